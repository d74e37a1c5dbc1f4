#!/usr/bin/env bash
# The demo as a user starts it: its M3U names the demo server's guide, every
# demo channel matches a guide channel with a programme on now, and every logo
# the playlist or the guide names is a PNG on the same loopback server.
#   demo_guide.sh <source dir> <build dir> <work dir> <velmaro-playlist>
SRC_DIR=$1
BIN_DIR=$2
E2E_DIR=$3
PLAYLIST_TOOL=$4
DEMO_DIR="$E2E_DIR/../demo"  # shared with the journeys
mkdir -p "$E2E_DIR"
source "$SRC_DIR/tests/e2e/lib.sh"
unset DISPLAY  # nothing here is drawn

port=$(free_port)
start_demo "$port"
base="http://127.0.0.1:$port"

curl -sf "$base/demo.m3u" | head -n1 | grep -qx "#EXTM3U url-tvg=\"$base/guide.xml\"" ||
  fail "the demo playlist names no guide"
report=$("$PLAYLIST_TOOL" --guide "$base/guide.xml" "$base/demo.m3u") ||
  fail "demo channels without a guide channel: $report"
echo "$report"
grep -q "unmatched 0" <<<"$report" || fail "the guide report counts unmatched channels"

guide=$(curl -sf "$base/guide.xml") || fail "the demo server gives no guide"
now=$(date -u +%Y%m%d%H%M%S)
for id in bars grid backup motion sunset; do
  # Programmes of a channel lie end to end: one starts no later than now and
  # one stops after it.
  starts=$(grep -o "start=\"[0-9]\{14\} +0000\" stop=\"[0-9]\{14\} +0000\" channel=\"$id\"" <<<"$guide" |
    awk -v now="$now" -F'"' '$2 + 0 <= now + 0 && $4 + 0 > now + 0' | wc -l)
  [ "$starts" -eq 1 ] || fail "channel $id has $starts programmes on now"
done

logos=$( (grep -o 'tvg-logo="[^"]*"' <(curl -sf "$base/demo.m3u"); grep -o 'icon src="[^"]*"' <<<"$guide") |
  cut -d'"' -f2 | sort -u)
[ "$(wc -l <<<"$logos")" -ge 5 ] || fail "too few logos named: $logos"
for logo in $logos; do
  case $logo in "$base"/*) ;; *) fail "logo off the demo server: $logo" ;; esac
  curl -sf "$logo" | head -c 8 | cmp -s - <(printf '\x89PNG\r\n\x1a\n') || fail "$logo is no PNG"
done
echo "demo guide and logos passed"
