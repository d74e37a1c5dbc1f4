# Helpers for whole-journey tests: a private X server, the real server, the
# demo channels, the real player, real key events and screenshots.
# Sourced by the journey scripts; every process started here is ended by PID.

set -euo pipefail

E2E_PIDS=()
e2e_cleanup() {
  local pid
  if [ -s "${E2E_DIR:-}/stuck.log" ]; then cat "$E2E_DIR/stuck.log" >&2; fi
  for pid in "${E2E_PIDS[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${E2E_PIDS[@]}"; do wait "$pid" 2>/dev/null || true; done
}
trap e2e_cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  [ -n "${DISPLAY:-}" ] && shot "failure" || true
  exit 1
}

# Runs an X, image or database tool for at most a minute: one that stops
# answering fails its step (and is named at the end) instead of holding the
# whole journey until the test's time-out.
bounded() {
  local rc=0
  timeout 60 "$@" || rc=$?
  if [ "$rc" = 124 ]; then echo "stuck for 60 s: $*" >>"$E2E_DIR/stuck.log"; fi
  return "$rc"
}

# Polls a command until it succeeds or the seconds run out. The seconds are
# what a quiet machine needs; a limit only tells a hang from a slow step, so it
# stretches by E2E_PATIENCE (3 by default): on a machine with a build running
# beside the suite the player took over 20 s to show its first dialog.
wait_until() {
  local seconds=$(($1 * ${E2E_PATIENCE:-3}))
  shift
  local end=$((SECONDS + seconds))
  until "$@" >/dev/null 2>&1; do
    [ $SECONDS -lt $end ] || return 1
    sleep 0.2
  done
}

# Below the kernel's ephemeral range: a port picked there can be taken as the
# source port of any outgoing connection before our server binds it.
free_port() {
  local port first
  read -r first _ </proc/sys/net/ipv4/ip_local_port_range
  for port in $(shuf -i 20000-$((first - 1)) -n 50); do
    if ! (exec 3<>/dev/tcp/127.0.0.1/$port) 2>/dev/null; then
      echo "$port"
      return 0
    fi
  done
  return 1
}

# The test display the C++ tests use too (tests/support/xvfb_display.h):
# velmaro-test-xvfb names it once it accepts clients and holds it until it is
# ended. Its keymap is the build tree's, where F13 gives XF86Select as on a
# remote. 1920x1080: the regions the checks below look at are laid out on it.
start_xvfb() {
  local n fifo="$E2E_DIR/xvfb.display"
  [ -x "${VELMARO_TEST_XVFB:-}" ] || fail "VELMARO_TEST_XVFB names no velmaro-test-xvfb"
  rm -f "$fifo"
  mkfifo "$fifo"
  "$VELMARO_TEST_XVFB" 1920x1080x24 >"$fifo" 2>"$E2E_DIR/xvfb.log" &
  E2E_PIDS+=($!)
  read -r n <"$fifo" || true
  rm -f "$fifo"
  [[ $n =~ ^:[0-9]+$ ]] || fail "Xvfb did not start: $(cat "$E2E_DIR/xvfb.log")"
  export DISPLAY=$n
}

# A private home, so the player starts from an empty store.
fresh_home() {
  export HOME="$E2E_DIR/home"
  export XDG_RUNTIME_DIR="$E2E_DIR/run"
  export XDG_DATA_HOME="$HOME/.local/share" XDG_CONFIG_HOME="$HOME/.config"
  rm -rf "$HOME"
  mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
  chmod 700 "$XDG_RUNTIME_DIR"
}

start_server() {  # port
  "$BIN_DIR/server/velmaro-server" --listen "127.0.0.1:$1" --data-dir "$E2E_DIR/server-data" \
    >"$E2E_DIR/server.log" 2>&1 &
  E2E_PIDS+=($!)
  wait_until 20 grep -q listening "$E2E_DIR/server.log" || fail "server did not start"
}

start_demo() {  # port [--live]
  bash "$SRC_DIR/demo/make_demo.sh" "$DEMO_DIR" "$1" >/dev/null
  "$BIN_DIR/demo/velmaro-demo-server" "$DEMO_DIR" "$@" >"$E2E_DIR/demo.log" 2>&1 &
  E2E_PIDS+=($!)
  wait_until 10 grep -q "demo playlists" "$E2E_DIR/demo.log" || fail "demo server did not start"
}

APP_PID=""
WINDOW=""
start_app() {
  "$BIN_DIR/client/velmaro" >"$E2E_DIR/app-$LANG_TAG.log" 2>&1 &
  APP_PID=$!
  E2E_PIDS+=($APP_PID)
  wait_until 30 window_found || fail "the player window did not appear"
  bounded xdotool windowfocus --sync "$WINDOW" 2>/dev/null || true
}

# A player that outlives its SIGTERM is a fault to report, not a wait without
# end: once a run hung here until ctest's own time-out, with no word of where.
app_gone() {
  local state
  state=$(ps -o stat= -p "$APP_PID" 2>/dev/null)
  [ -z "$state" ] || [[ $state == Z* ]]
}

stop_app() {
  [ -n "$APP_PID" ] || return 0
  kill "$APP_PID" 2>/dev/null || true
  if ! wait_until 20 app_gone; then
    kill -9 "$APP_PID" 2>/dev/null || true
    fail "the player did not end within $((20 * ${E2E_PATIENCE:-3})) s of SIGTERM"
  fi
  wait "$APP_PID" 2>/dev/null || true
  APP_PID=""
}

# xdotool's search gives up with BadWindow when any window goes away while it
# looks (Qt makes and drops windows as pages and dialogs come and go), so an
# empty answer is asked again before the window counts as gone.
window_found() {
  WINDOW=$(bounded xdotool search --onlyvisible --name '^Velmaro$' 2>/dev/null | head -n1)
  [ -n "$WINDOW" ]
}

# The window is searched again for every key, so that a key never goes to a
# window that is gone.
find_window() {
  window_found || wait_until 5 window_found || fail "the player window is gone"
}

# Sends keys. The player takes them in the order sent, so keys that only move
# the focus follow each other at once; a step that needs what a key brings
# about (a page, a dialog, a stored value) waits on it.
key() {  # xdotool key names
  local k
  for k in "$@"; do
    find_window
    bounded xdotool key --window "$WINDOW" --clearmodifiers "$k"
  done
}

# Sends keys one at a time, each once the screen has answered the one before
# and holds still again (no busy indicator): for keys that open or close a
# page or a dialog, whose next key must go to what comes up. Not for screens
# that show a moving picture.
step() {  # xdotool key names
  local k before="$E2E_DIR/probe-step.png"
  for k in "$@"; do
    shot_quiet
    mv "$QUIET_SHOT" "$before"
    key "$k"
    wait_until 20 differs_from "$before" || fail "the screen did not answer $k"
    await_screen
  done
}

# Keys typed before the text box is up go to the page beneath it, so the
# text waits for the box.
type_text() {
  wait_until 20 text_box_shown || fail "no text box to type into"
  find_window
  bounded xdotool type --window "$WINDOW" --delay 30 -- "$1"
}

SHOT_INDEX=0
shot() {  # name
  SHOT_INDEX=$((SHOT_INDEX + 1))
  local file
  file=$(printf '%s/%02d-%s-%s.png' "$SHOT_DIR" "$SHOT_INDEX" "$LANG_TAG" "$1")
  bounded /usr/bin/import -display "$DISPLAY" -window root "$file" 2>/dev/null || true
  LAST_SHOT=$file
}

store_file() {
  find "$HOME" -name 'preferences.sqlite' | head -n1
}

store_get() {  # key
  local file
  file=$(store_file)
  [ -n "$file" ] || return 0
  bounded sqlite3 "file:$file?mode=ro" "SELECT value FROM prefs WHERE key='$1'" 2>/dev/null || true
}

store_is() {  # key value
  [ "$(store_get "$1")" = "$2" ]
}

expect_store() {  # key value seconds
  wait_until "${3:-10}" store_is "$1" "$2" ||
    fail "store key $1 is '$(store_get "$1")', expected '$2'"
}

server_sources() {
  bounded sqlite3 "file:$E2E_DIR/server-data/velmaro.db?mode=ro" "SELECT count(*) FROM sources" 2>/dev/null || echo 0
}

sources_are() {  # count
  [ "$(server_sources)" = "$1" ]
}

# True once the centre of the window holds a light dialog (the consent box).
dialog_shown() {
  shot_quiet
  [ "$(bounded /usr/bin/convert "$QUIET_SHOT" -crop 200x100+860+490 -colorspace Gray -format '%[fx:mean>0.8]' info:)" = 1 ]
}

# True once the text box of an entry dialog (white, centred) is up.
text_box_shown() {
  shot_quiet
  [ "$(bounded /usr/bin/convert "$QUIET_SHOT" -crop 300x30+780+538 -colorspace Gray -format '%[fx:mean>0.8]' info:)" = 1 ]
}

shot_quiet() {
  QUIET_SHOT="$E2E_DIR/probe.png"
  bounded /usr/bin/import -display "$DISPLAY" -window root "$QUIET_SHOT" 2>/dev/null
}

# True once the screen holds still: two screenshots in a row differ in fewer
# than 0.1% of their pixels (a text cursor may blink), so a page transition or
# a dialog's entrance is over. Not for screens that show a moving picture.
settled() {
  local before="$E2E_DIR/probe-before.png" differing
  shot_quiet
  mv "$QUIET_SHOT" "$before"
  shot_quiet
  differing=$(bounded /usr/bin/compare -metric AE -fuzz 3% "$before" "$QUIET_SHOT" null: 2>&1) || true
  [[ $differing =~ ^[0-9]+$ ]] && [ "$differing" -lt 2000 ]
}

# True once the screen differs from an earlier screenshot in more than a
# blinking text cursor's pixels.
differs_from() {  # screenshot
  local differing
  shot_quiet
  differing=$(bounded /usr/bin/compare -metric AE -fuzz 3% "$1" "$QUIET_SHOT" null: 2>&1) || true
  # Large counts come as 2.0736e+06.
  [[ $differing =~ ^[0-9.]+e\+ ]] || { [[ $differing =~ ^[0-9]+$ ]] && [ "$differing" -gt 200 ]; }
}

# True while the busy indicator is up: its dark box in the middle of the
# window with the spinner's white arc in it. It takes every key until the
# request it stands for has come back, and its turning arc is too small to
# keep the screen from counting as settled.
busy_shown() {
  local X Y WIDTH HEIGHT SCREEN WINDOW_ID
  find_window
  eval "$(bounded xdotool getwindowgeometry --shell "$WINDOW")"
  shot_quiet
  local box="96x96+$((X + WIDTH / 2 - 48))+$((Y + HEIGHT / 2 - 48))"
  [ "$(bounded /usr/bin/convert "$QUIET_SHOT" -crop "$box" +repage -colorspace Gray \
        -format '%[fx:mean<0.2]' info:)" = 1 ] &&
    [ "$(bounded /usr/bin/convert "$QUIET_SHOT" -crop "$box" +repage -colorspace Gray \
          -threshold 80% -format '%[fx:mean>0.02]' info:)" = 1 ]
}

not_busy() {
  ! busy_shown
}

# Waits for the screen to hold still after a key opened a page or a dialog,
# and for the request the page may have started on coming in.
await_screen() {
  wait_until 60 settled || fail "the screen did not settle"
  wait_until 60 not_busy || fail "the busy indicator stayed up"
}

# True while a region of the screen (WxH+X+Y) shows a test picture.
picture_in() {
  shot_quiet
  LAST_SHOT=$QUIET_SHOT
  [ "$(colours "$1")" -gt 6 ]
}

# True while the channel menu is open on the first row of its channel column:
# the focused row is drawn pure red, which no test picture of the demo
# channels holds. (A menu opened on another playing row is not seen.)
menu_shown() {
  shot_quiet
  [ "$(bounded /usr/bin/convert "$QUIET_SHOT" -crop 300x60+460+200 -fx '(r>0.95&&g<0.05&&b<0.05)' \
        -colorspace Gray -format '%[fx:mean>0.3]' info:)" = 1 ]
}

# Mean brightness (0..1) of a region of the last screenshot: WxH+X+Y.
brightness() {
  bounded /usr/bin/convert "$LAST_SHOT" -crop "$1" -colorspace Gray -format '%[fx:mean]' info:
}

# 1 when most of a region of the last screenshot is the focus red.
red_share() {
  bounded /usr/bin/convert "$LAST_SHOT" -crop "$1" +repage -fx '(r>0.95&&g<0.05&&b<0.05)' \
    -colorspace Gray -format '%[fx:mean>0.5]' info:
}

# True once most of a region of the screen is the focus red.
red_in() {
  shot_quiet
  LAST_SHOT=$QUIET_SHOT
  [ "$(red_share "$1")" = 1 ]
}

# True once most of a region of the screen is the Sunset channel's orange.
orange_in() {
  shot_quiet
  LAST_SHOT=$QUIET_SHOT
  [ "$(orange "$1")" = 1 ]
}

# 1 when most of a region of the last screenshot is the Sunset channel's orange (#E8702A).
orange() {
  bounded /usr/bin/convert "$LAST_SHOT" -crop "$1" +repage \
    -fx '(abs(r-0.91)<0.1&&abs(g-0.44)<0.1&&abs(b-0.16)<0.1)' \
    -colorspace Gray -format '%[fx:mean>0.5]' info:
}

# Number of distinct colours in a region: a test picture has many, black has one.
colours() {
  bounded /usr/bin/convert "$LAST_SHOT" -crop "$1" +repage -format '%k' info:
}
