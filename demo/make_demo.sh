#!/usr/bin/env bash
# Makes the demo channels (short HLS streams with distinct test patterns), their
# logos and two demo playlists, an M3U (with a guide address and logos) and a
# text-form one, in the folder given.
#   demo/make_demo.sh <folder> [port]
set -euo pipefail
out=${1:?folder}
port=${2:-8791}
base="http://127.0.0.1:$port"
mkdir -p "$out/channels"

make_channel() {  # name, lavfi source
  local dir="$out/channels/$1"
  [ -f "$dir/index.m3u8" ] && return 0
  mkdir -p "$dir"
  ffmpeg -loglevel error -nostdin -y -f lavfi -i "$2" -f lavfi -i "sine=frequency=440:sample_rate=48000" \
    -t 120 -c:v libx264 -preset ultrafast -tune zerolatency -pix_fmt yuv420p -g 25 \
    -c:a aac -b:a 64k -f hls -hls_time 2 -hls_list_size 0 -hls_playlist_type vod \
    -hls_segment_filename "$dir/seg%03d.ts" "$dir/index.m3u8"
}

make_channel bars "smptebars=size=640x360:rate=25"
make_channel grid "testsrc=size=640x360:rate=25"
make_channel motion "testsrc2=size=640x360:rate=25"
make_channel colours "rgbtestsrc=size=640x360:rate=25"
make_channel sunset "color=c=0xE8702A:size=640x360:rate=25,drawbox=x='mod(t*80,640)':y=140:w=80:h=80:color=white:t=fill"

# Each channel's logo is a still of its own picture; the guide itself
# (guide.xml, programmes around the present hour) is written by the demo
# server when asked, so it never runs out.
make_logo() {  # name, lavfi source
  [ -f "$out/logos/$1.png" ] && return 0
  mkdir -p "$out/logos"
  ffmpeg -loglevel error -nostdin -y -f lavfi -i "$2" -frames:v 1 "$out/logos/$1.png"
}
make_logo bars "smptebars=size=96x54"
make_logo grid "testsrc=size=96x54"
make_logo motion "testsrc2=size=96x54"
make_logo colours "rgbtestsrc=size=96x54"
make_logo sunset "color=c=0xE8702A:size=96x54,drawbox=x=30:y=14:w=26:h=26:color=white:t=fill"

# A port nobody listens on: the backup channel's first address is dead, so the
# player falls back to its second.
dead="http://127.0.0.1:9/channels/missing/index.m3u8"

cat >"$out/demo.m3u" <<M3U
#EXTM3U url-tvg="$base/guide.xml"
#EXTINF:-1 tvg-id="bars" tvg-logo="$base/logos/bars.png" group-title="News",Colour Bars
$base/channels/bars/index.m3u8
#EXTINF:-1 tvg-id="grid" tvg-logo="$base/logos/grid.png" group-title="News",Test Grid
$base/channels/grid/index.m3u8
#EXTINF:-1 tvg-id="backup" tvg-logo="$base/logos/colours.png" group-title="News",Backup Channel (fallback)
$dead
#EXTINF:-1 tvg-id="backup" tvg-logo="$base/logos/colours.png" group-title="News",Backup Channel
$base/channels/colours/index.m3u8
#EXTINF:-1 tvg-id="motion" tvg-logo="$base/logos/motion.png" group-title="Sports",Motion [HD]
$base/channels/motion/index.m3u8
#EXTINF:-1 tvg-id="sunset" group-title="Sports",Sunset
$base/channels/sunset/index.m3u8
M3U

cat >"$out/demo.txt" <<TXT
Sunset,Nature,$base/channels/sunset/index.m3u8
Motion,Nature,$base/channels/motion/index.m3u8
Colour Bars,Studio,$base/channels/bars/index.m3u8
Test Grid,$base/channels/grid/index.m3u8
TXT
echo "demo made in $out"
