#!/usr/bin/env bash
# Instructions velmaro-server spends per request, counted by callgrind.
#   bash bench/server/instructions.sh [BUILD_DIR] [postgres|sqlite]
# The load figures of run.sh swing by a quarter from one minute to the next on
# a shared machine; this count does not: the same binary and requests give the
# same figure however busy the machine is, so a change to the server's own work
# shows here first. It counts the worker thread's part of a request (reading
# it, routing, the operation, the client side of its SQL, the answer), not the
# kernel's nor the database's; run.sh prints those as CPU per request.
# The bare-handler yardstick is counted beside it, and BASELINE=OTHER_BUILD_DIR
# counts that build's server too. Each operation runs on one keep-alive
# connection for DURATION (10s) after 2 s that prepare statements and fill
# caches; under callgrind that is some thousand requests.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../../build}
engine=${2:-postgres}
duration=${DURATION:-10s}
baseline=${BASELINE:+$BASELINE/server/velmaro-server}
source "$here/common.sh"

start_counted() {  # start_counted NAME COMMAND...; sets port
  local name=$1; shift
  start_process "$name" valgrind --tool=callgrind --callgrind-out-file="$work/$name.cg" \
    --collect-atstart=no --toggle-collect='httplib::Server::process_request*' "$@"
}

count() {  # count NAME PORT OP: instructions per request of OP
  local name=$1 port=$2 op=$3 pid=${pid_of_port[$2]}
  local file=$work/${name}_${op//\//_}
  body "$file.body" "$uid"
  local script; script=$(lua "$file.body")
  wrk -t1 -c1 -d2s -s "$script" "http://127.0.0.1:$port/api/v1/$op" > /dev/null
  callgrind_control -z "$pid" > /dev/null 2>&1
  wrk -t1 -c1 -d"$duration" -s "$script" "http://127.0.0.1:$port/api/v1/$op" > "$file.wrk"
  callgrind_control -d "$pid" > /dev/null 2>&1
  local requests bad dump
  requests=$(awk '/requests in/ {print $1}' "$file.wrk")
  bad=$(grep -o 'bad answers: [0-9]*' "$file.wrk" | grep -o '[0-9]*$')
  dump=$(ls -t "$work/$name".cg* | head -n1)
  awk -v n="$requests" -v label="$name $op" -v bad="$bad" '/^summary:/ {
    printf "%s: %d instructions/request (%d requests, %d not answered with success)\n", label, $2 / n, n, bad
  }' "$dump"
  rm -f "$dump"
}

db=()
if [ "$engine" = postgres ]; then
  make_pg
  db=(--database "$pgurl")
fi
start_counted velmaro-server "$build/server/velmaro-server" --listen 127.0.0.1:0 \
  --data-dir "$work/server" --quiet "${db[@]}"
ps=$port
signup "$ps"
if [ -n "$baseline" ]; then
  # SQLite: the same database file, as run.sh does.
  start_counted baseline "$baseline" --listen 127.0.0.1:0 --data-dir "$work/server" --quiet "${db[@]}"
  pb=$port
fi
start_counted yardstick "$build/bench/server/bare_handler_yardstick" "${db[@]}"
py=$port
for op in user/check my_channel_list/list my_favourite/list; do
  count velmaro-server "$ps" "$op"
  if [ -n "$baseline" ]; then count baseline "$pb" "$op"; fi
done
count yardstick "$py" user/check
