#!/usr/bin/env bash
# A new user's first journey with real key events only, from an empty store:
# consent, sign-up, adding the demo playlist by its URL, watching it, zapping,
# picking a channel of another group from the menu, switching to the text-form
# playlist from the play-source settings inside the player, and logging out.
#   journey.sh <source dir> <build dir> <work dir> <en|zh> <api port>
# The api port is the one of the build's server address, which the player has
# built in.
SRC_DIR=$1
BIN_DIR=$2
E2E_DIR=$3
LANG_TAG=$4
API_PORT=$5
source "$SRC_DIR/tests/e2e/lib.sh"

rm -rf "$E2E_DIR/server-data" "$E2E_DIR/home" "$E2E_DIR/stuck.log"
mkdir -p "$E2E_DIR"
SHOT_DIR="$E2E_DIR/screenshots"
DEMO_DIR="$E2E_DIR/../demo"  # shared by both languages
mkdir -p "$SHOT_DIR"
# Qt takes the language from LANG even where the C library lacks the locale.
unset LC_ALL LC_MESSAGES LANGUAGE
case $LANG_TAG in
  zh) export LANG=zh_CN.UTF-8 ;;
  *) export LANG=en_US.UTF-8 ;;
esac

fresh_home
start_xvfb
start_server "$API_PORT"
demo_port=$(free_port)
start_demo "$demo_port"
start_app
FIRST_WINDOW=$WINDOW

# Consent: the dialog opens by itself; focus starts on "disagree".
wait_until 20 dialog_shown || fail "the consent dialog did not appear"
shot consent
step Right
key Return
expect_store checkInState 1
await_screen

# Add with nobody signed in opens the sign-up-or-login prompt; sign-up is focused.
step Return Return
key Return
type_text "journey.$LANG_TAG@example.com"
step Return Down
key Return
type_text "secret12"
step Return Down
shot signup
key Return
expect_store cachedClient orvantis 15

# Add the demo playlist from its URL.
step Return
key Return
type_text "Demo"
step Return Down
key Return
type_text "http://127.0.0.1:$demo_port/demo.m3u"
key Return
wait_until 20 sources_are 1 || fail "the source was not added"
await_screen
shot list-with-source

# Open it: the list replaces itself by the player, on the first channel.
step Down
key Return
expect_store checkInState 2 15
wait_until 60 picture_in 800x400+560+340 || fail "the first channel shows no picture"
shot first-channel
# The picture must not cost the window its identity (and so its keyboard focus).
find_window
[ "$WINDOW" = "$FIRST_WINDOW" ] || fail "the window was made again when the picture came"

key Down
expect_store cachedPlayingChannelIndex 1
key Up
expect_store cachedPlayingChannelIndex 0
# Another source of the same channel: the player stays, with a toast.
key Right

# The menu: the remote's OK (Return under X) opens it on the playing group;
# Left, Down, Right, Return picks the first channel of the second group.
key Return
wait_until 20 menu_shown || fail "the channel menu did not open"
shot menu
key Left Down Right Return
expect_store cachedPlayingMenuIndex 2
expect_store cachedPlayingChannelIndex 0
wait_until 60 picture_in 800x400+560+340 || fail "the picked channel shows no picture"
shot other-group

# The play-source settings from the menu's user column (a remote's Select key
# this time): add the text-form playlist and open it. The channels zapped to
# above stand in the Recent group between "my" and the playlist's groups.
key XF86Select
wait_until 20 menu_shown || fail "Select did not open the channel menu"
key Left Up Up Up Right Return
await_screen
shot play-settings
step Return
key Return
type_text "Text list"
step Return Down
key Return
type_text "http://127.0.0.1:$demo_port/demo.txt"
key Return
wait_until 20 sources_are 2 || fail "the text-form source was not added"
await_screen
step Down Down
key Return
# The player starts again on the new playlist's first channel (Sunset, orange):
# the remembered position is gone.
expect_store cachedPlayingMenuIndex "" 15
expect_store cachedPlayingChannelIndex ""
wait_until 60 orange_in 400x200+760+440 || fail "the text-form playlist's first channel is not playing"
shot text-playlist

# Settings from the menu, then log out: the play-source list without a user.
key Return
wait_until 20 menu_shown || fail "the channel menu did not open again"
key Left Up Right Down Return
await_screen
shot settings
step Right Down Down Down Down Return
shot logout-question
step Down
key Return
expect_store checkInState 1 15
expect_store cachedUser ""
wait_until 60 red_in 1100x40+410+260 || fail "the add button of the play-source list is not focused"
shot signed-out

stop_app
echo "journey ($LANG_TAG) passed; screenshots in $SHOT_DIR"
