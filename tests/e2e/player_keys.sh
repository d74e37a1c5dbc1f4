#!/usr/bin/env bash
# The real player started from a prepared store (a source already opened), driven
# by real key events under Xvfb: the remote's Select (XF86Select) and OK (Return)
# open the channel menu with the playing row marked, Down/Up zap and store the
# position, Back does nothing on the player and closes the menu, Page keys and
# digits change the channel, a restart comes back to the stored channel.
# Screenshots show the picture.
#   player_keys.sh <source dir> <build dir> <work dir> <store preparer> <api port>
# The api port is the one of the build's server address, which the player has
# built in.
SRC_DIR=$1
BIN_DIR=$2
E2E_DIR=$3
PREPARE_STORE=$4
API_PORT=$5
LANG_TAG=en
source "$SRC_DIR/tests/e2e/lib.sh"

rm -rf "$E2E_DIR/server-data" "$E2E_DIR/home" "$E2E_DIR/screenshots" "$E2E_DIR/stuck.log"
mkdir -p "$E2E_DIR"
SHOT_DIR="$E2E_DIR/screenshots"
DEMO_DIR="$E2E_DIR/demo"
mkdir -p "$SHOT_DIR"
unset LC_ALL LC_MESSAGES LANGUAGE
export LANG=en_US.UTF-8

# The picture region of a 16:9 window at the top left holds a test pattern.
picture_shown() {
  shot_quiet
  LAST_SHOT=$QUIET_SHOT
  [ "$(colours 800x400+560+200)" -gt 6 ]
}

# The names of the menu's channel column (140 px from the window's left edge,
# the first 170 of its 240) as a region of the screen: WxH+X+Y. The rest holds
# the channels' logos, whose pictures may hold the focus red themselves.
channel_column() {
  local X Y WIDTH HEIGHT SCREEN WINDOW_ID
  find_window
  eval "$(bounded xdotool getwindowgeometry --shell "$WINDOW")"
  echo "170x$HEIGHT+$((X + 140))+$Y"
}

# Bounding box (WxH+X+Y, screen coordinates) of the pure red in the channel
# column of the last screenshot: the menu's selected, focused row.
red_box() {
  local column box
  column=$(channel_column)
  box=$(bounded /usr/bin/convert "$LAST_SHOT" -crop "$column" +repage -fx '(r>0.95&&g<0.05&&b<0.05)' \
    -colorspace Gray -threshold 50% -format '%@' info: 2>/dev/null)
  [[ $box =~ ^([0-9]+)x([0-9]+)\+([0-9]+)\+([0-9]+)$ ]] || return 1
  [[ $column =~ \+([0-9]+)\+([0-9]+)$ ]] || return 1
  local cx=${BASH_REMATCH[1]} cy=${BASH_REMATCH[2]}
  [[ $box =~ ^([0-9]+)x([0-9]+)\+([0-9]+)\+([0-9]+)$ ]]
  echo "${BASH_REMATCH[1]}x${BASH_REMATCH[2]}+$((BASH_REMATCH[3] + cx))+$((BASH_REMATCH[4] + cy))"
}

# True while the menu is open: a red row (about 50 px high, most of the column
# wide) in its channel column. The focused row may be any row, so the whole
# column is searched.
menu_open() {
  local box
  shot_quiet
  LAST_SHOT=$QUIET_SHOT
  box=$(red_box) || return 1
  [[ $box =~ ^([0-9]+)x([0-9]+)\+ ]] || return 1
  [ "${BASH_REMATCH[2]}" -ge 30 ] && [ "${BASH_REMATCH[2]}" -le 70 ] && [ "${BASH_REMATCH[1]}" -ge 150 ]
}

menu_closed() {
  ! menu_open
}

# True when the menu's red row carries the white play-circle in its lead (the
# 28 px before the name), i.e. the focused row is the playing channel.
playing_row_marked() {
  local box w h x y
  box=$(red_box) || return 1
  [[ $box =~ ^([0-9]+)x([0-9]+)\+([0-9]+)\+([0-9]+)$ ]] || return 1
  w=${BASH_REMATCH[1]} h=${BASH_REMATCH[2]} x=${BASH_REMATCH[3]} y=${BASH_REMATCH[4]}
  # One row (about 50 px high), not a red picture.
  [ "$h" -ge 30 ] && [ "$h" -le 70 ] && [ "$w" -ge 150 ] || return 1
  [ "$(bounded /usr/bin/convert "$LAST_SHOT" -crop "28x$h+$x+$y" +repage \
        -fx '(r>0.9&&g>0.9&&b>0.9)' -colorspace Gray -format "%[fx:mean>0.02]" info:)" = 1 ]
}

# Opens the menu with the given key and checks the playing row; Left from the
# channel column leaves the row, so the mark must go with the focus.
open_menu_with() {  # key name
  key "$1"
  wait_until 20 menu_open || fail "$1 did not open the channel menu"
  playing_row_marked || fail "the menu opened by $1 does not mark the playing row"
}

fresh_home
start_xvfb
start_server "$API_PORT"
demo_port=$(free_port)
# Live channels: on a loaded machine the steps after the restart outlast a
# two-minute channel, whose end would move the player on by itself.
start_demo "$demo_port" --live
"$PREPARE_STORE" "$DEMO_DIR/demo.m3u" "http://127.0.0.1:$demo_port/demo.m3u" >"$E2E_DIR/store.path" ||
  fail "the store could not be prepared"
start_app

# Start state 2: the launcher opens the player on group 1, channel 0 (Colour Bars).
wait_until 30 picture_shown || fail "the first channel shows no picture"
shot first-channel

key Down
expect_store cachedPlayingChannelIndex 1
expect_store cachedPlayingMenuIndex 1
wait_until 20 picture_shown || fail "the second channel shows no picture"
key Up
expect_store cachedPlayingChannelIndex 0

# Select right after a zap, without waiting for the new screen to settle.
key Down
open_menu_with XF86Select
shot menu-select
# Picking with Return: Down to the third row of the group, then OK.
key Down Return
expect_store cachedPlayingChannelIndex 2
wait_until 20 menu_closed || fail "the menu stayed open after a pick"
wait_until 30 picture_shown || fail "the picked channel shows no picture"
shot picked

# The remote's OK key (Return under X) opens the menu too; Left, Down, Right
# and XF86Select pick the first channel of the second group.
open_menu_with Return
key Left Down Right XF86Select
expect_store cachedPlayingMenuIndex 2
expect_store cachedPlayingChannelIndex 0
wait_until 30 picture_shown || fail "the channel of the second group shows no picture"
shot other-group
# Up from the first channel of group 2 goes to the last channel of group 1.
key Up
expect_store cachedPlayingMenuIndex 1
expect_store cachedPlayingChannelIndex 2

# The remote's other keys. Back and Escape leave the player where it is (the
# launcher underneath is no screen to go back to); Page Down/Up step like
# Down/Up; digits jump by the menu's numbering (News 1-3, Sports 4-5), after
# a pause or at once on OK.
# Keys are handled in the order sent: once Page Down has stepped from 1/2 to
# 2/0, Escape and Back were handled before it, and had they closed the player
# or changed the channel, Page Down could not have landed there.
key Escape XF86Back
key Next
expect_store cachedPlayingMenuIndex 2
expect_store cachedPlayingChannelIndex 0
wait_until 30 picture_shown || fail "Escape or Back took the player away"
key Prior
expect_store cachedPlayingMenuIndex 1
expect_store cachedPlayingChannelIndex 2
key 4
expect_store cachedPlayingMenuIndex 2
expect_store cachedPlayingChannelIndex 0
wait_until 30 picture_shown || fail "channel 4 shows no picture"
shot number-4
# That OK takes the number before the pause runs out is shown by the player's
# own key tests; a few seconds' window here only fails on a loaded machine.
key 3 Return
expect_store cachedPlayingMenuIndex 1
expect_store cachedPlayingChannelIndex 2

# A restart opens the stored channel and its row in the menu.
stop_app
start_app
wait_until 30 picture_shown || fail "no picture after the restart"
[ "$(store_get cachedPlayingMenuIndex)/$(store_get cachedPlayingChannelIndex)" = 1/2 ] ||
  fail "the restart changed the stored position"
open_menu_with XF86Select
shot restart-menu

# Back closes the menu as a TV's overlay closes, and the channel plays on; from
# the group column the first Back comes back to the playing row. OK on the
# playing row closes it too, without changing the channel.
key XF86Back
wait_until 20 menu_closed || fail "Back did not close the channel menu"
wait_until 30 picture_shown || fail "no picture after Back closed the menu"
open_menu_with Return
key Left
# With the keys in the group column no channel row is red.
wait_until 20 menu_closed || fail "Left did not take the keys to the group column"
key XF86Back
wait_until 20 menu_open || fail "Back from the group column did not come back to the channels"
playing_row_marked || fail "Back from the group column did not come back to the playing row"
key Escape
wait_until 20 menu_closed || fail "Escape did not close the channel menu"
open_menu_with XF86Select
key Return
wait_until 20 menu_closed || fail "OK on the playing row did not close the menu"
wait_until 30 picture_shown || fail "no picture after OK on the playing row"
[ "$(store_get cachedPlayingMenuIndex)/$(store_get cachedPlayingChannelIndex)" = 1/2 ] ||
  fail "closing the menu changed the channel"
shot menu-closed
stop_app
echo "player keys passed; screenshots in $SHOT_DIR"
