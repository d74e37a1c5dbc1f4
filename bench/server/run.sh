#!/usr/bin/env bash
# Load figures for velmaro-server: user/check, my_channel_list/list and
# my_favourite/list with the full envelope check, 64 keep-alive connections,
# wrk on loopback.
#   bash bench/server/run.sh [BUILD_DIR] [sqlite|postgres|postgres2|login-burst|postgres-login-burst|all]
# Each round measures the server and then the bare-handler yardstick
# (bare_handler_yardstick: envelope work, plus one indexed SELECT on PostgreSQL)
# on the same database, so that their ratio holds on a busy machine; ROUNDS=N
# repeats the round and the last lines give the medians.
# postgres2 also runs two other server processes on one database, 32 connections
# each, with 8 database connections each (TWO_PROCESS_FLAGS to change that).
# login-burst: user/check under load (48 connections) while 16 connections send
# logins (Argon2id); postgres-login-burst does it on PostgreSQL, in each round
# beside the same load without the burst and the yardstick at 48 connections;
# each login connection pauses LOGIN_PAUSE_MS (100) after each answer.
# BASELINE=OTHER_BUILD_DIR measures that build's server too, in each round beside
# this one on the same database (flags from BASELINE_FLAGS, not SERVER_FLAGS), so
# that a change is compared with what it changes in one run.
# SERVER_FLAGS=--time-split prints, at the end, where each operation's time went.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../../build}
which=${2:-all}
server=$build/server/velmaro-server
yardstick=$build/bench/server/bare_handler_yardstick
duration=${DURATION:-10s}
rounds=${ROUNDS:-1}
SERVER_FLAGS=${SERVER_FLAGS:-}
baseline=${BASELINE:+$BASELINE/server/velmaro-server}
BASELINE_FLAGS=${BASELINE_FLAGS:-}
YARDSTICK_FLAGS=${YARDSTICK_FLAGS:-}  # e.g. --connections 0: one per worker thread
# PG_OPTS: more settings for the throw-away PostgreSQL cluster, such as
# "-c shared_preload_libraries=pg_stat_statements" to see what its statements cost.
source "$here/common.sh"

# PostgreSQL puts every backend in a session of its own, and the kernel's
# autogroup scheduling makes each session a group with an equal claim on the
# cores: with it on, one phase in five had single requests stalled for up to
# two seconds (the bare yardstick too), with it off none in twenty. Operators
# who run the database beside the server turn it off (server/README.md), so the
# bench measures that way and puts the setting back when it ends; AUTOGROUP=keep
# measures the machine as it is.
autogroup=/proc/sys/kernel/sched_autogroup_enabled
restore_autogroup=
if [ "${AUTOGROUP:-off}" != keep ] && [ -w "$autogroup" ] && [ "$(cat "$autogroup")" = 1 ]; then
  echo 0 > "$autogroup"
  restore_autogroup=1
  echo "autogroup scheduling off while the bench runs (AUTOGROUP=keep leaves it on)"
fi

start_server() {  # start_server NAME extra-flags...; sets port
  local name=$1; shift
  start_process "$name" "$server" --listen 127.0.0.1:0 --data-dir "$work/$name" --quiet $SERVER_FLAGS "$@"
}

start_baseline() {  # start_baseline NAME DATA_DIR_NAME extra-flags...; sets port
  local name=$1 data=$2; shift 2
  start_process "$name" "$baseline" --listen 127.0.0.1:0 --data-dir "$work/$data" --quiet $BASELINE_FLAGS "$@"
}

start_yardstick() {  # start_yardstick [--database CONNINFO]; sets port
  start_process yardstick "$yardstick" $YARDSTICK_FLAGS "$@"
}

cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
# The PostgreSQL backends' CPU (all processes of the throw-away cluster, 0 without
# one): the database shares the cores, so what a statement costs it is taken
# from the server's throughput as surely as the server's own work.
db_ticks() {
  local pm; pm=$(head -n1 "$work/pg/data/postmaster.pid" 2>/dev/null) || { echo 0; return; }
  local t=0 p
  for p in $(pgrep -P "$pm"); do t=$(( t + $(cpu_ticks "$p" 2>/dev/null || echo 0) )); done
  echo "$t"
}

warm_up() {  # warm_up PORT...: connections, prepared statements and caches before measuring
  body "$work/warm.body" "$uid"
  local script; script=$(lua "$work/warm.body")
  # WARM_UP (5s) on each operation: with 2 s on user/check alone, whichever
  # server was measured first in the first round came out slower than in every
  # later round (a place in the order, not the server: swapping them moved it).
  for port in "$@"; do
    for op in user/check my_channel_list/list my_favourite/list; do
      wrk -t2 -c64 -d"${WARM_UP:-5s}" -s "$script" "http://127.0.0.1:$port/api/v1/$op" > /dev/null 2>&1
    done
  done
}

run_wrk() {  # run_wrk LABEL OP CONNECTIONS PORT...
  local label=$1 op=$2 conns=$3; shift 3
  local name=${op//\//_}
  body "$work/$name.body" "$uid"
  local script; script=$(lua "$work/$name.body")
  local outs=()
  declare -A before
  for port in "$@"; do before[$port]=$(cpu_ticks "${pid_of_port[$port]}"); done
  local db_before; db_before=$(db_ticks)
  # Two client threads in all, however many servers share the load: more
  # threads each with fewer connections cost the client more per request,
  # taken from the same cores as the servers.
  local clients=$(( $# >= 2 ? 1 : 2 ))
  for port in "$@"; do
    wrk -t"$clients" -c"$conns" -d"$duration" --latency -s "$script" "http://127.0.0.1:$port/api/v1/$op" > "$work/wrk.$port" 2>&1 &
    outs+=($!)
  done
  # A single probe during the load: wrk does not count requests that never get an answer.
  sleep 3
  local probe
  probe=$(curl -s -m 2 -o /dev/null -w '%{http_code} %{time_total}s' -H 'Content-Type: multipart/form-data; boundary=BENCHBOUNDARY' \
    --data-binary @"$work/$name.body" "http://127.0.0.1:$1/api/v1/$op" || echo "probe failed")
  for p in "${outs[@]}"; do wait "$p"; done
  local db_after; db_after=$(db_ticks)
  local sum=0 worst=0 answered=0
  for port in "$@"; do
    local rps p99 errs non2xx
    rps=$(awk '/Requests\/sec/ {print $2}' "$work/wrk.$port")
    p99=$(awk '$1 == "99%" {v = $2; if (v ~ /us$/) v = v / 1000; else if (v ~ /ms$/) v = v + 0; else v = v * 1000; print v "ms"}' "$work/wrk.$port")
    errs=$(grep -o 'Socket errors:.*' "$work/wrk.$port" || echo "Socket errors: none")
    non2xx=$(grep -o 'Non-2xx.*' "$work/wrk.$port" || echo "non-2xx: 0")
    bad=$(grep -o 'bad answers: [0-9]*' "$work/wrk.$port")
    # Server CPU per answered request: a figure that does not depend on how busy
    # the rest of the machine is.
    local total ticks cpu
    total=$(awk '/requests in/ {print $1}' "$work/wrk.$port")
    ticks=$(( $(cpu_ticks "${pid_of_port[$port]}") - before[$port] ))
    cpu=$(awk -v t="$ticks" -v n="$total" -v hz="$(getconf CLK_TCK)" 'BEGIN {printf "%.1f", t / hz * 1e6 / n}')
    sum=$(awk -v a="$sum" -v b="$rps" 'BEGIN {print a + b}')
    answered=$(( answered + total ))
    worst=$(awk -v a="$worst" -v b="${p99%ms}" 'BEGIN {print (b > a ? b : a)}')
    echo "$label $op port $port: $rps req/s, p99 $p99, $errs, $non2xx, $bad, server CPU ${cpu} us/request, probe $probe"
  done
  if [ -d "$work/pg" ]; then
    echo "$label $op: database CPU $(awk -v t="$(( db_after - db_before ))" -v n="$answered" -v hz="$(getconf CLK_TCK)" \
      'BEGIN {printf "%.1f", t / hz * 1e6 / n}') us/request"
  fi
  echo "$label $op $sum ${worst}ms" >> "$work/figures"
}

# medians LABEL...: the median rate and p99 of each label and operation over the rounds.
medians() {
  [ -s "$work/figures" ] || return 0
  echo "medians over $rounds round(s), load average $(cut -d' ' -f1-3 /proc/loadavg) at the end:"
  local key rate p99
  while read -r key; do
    rate=$(awk -v k="$key" '$1 " " $2 == k {print $3}' "$work/figures" | sort -n | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}')
    p99=$(awk -v k="$key" '$1 " " $2 == k {sub(/ms$/, "", $4); print $4}' "$work/figures" | sort -n | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}')
    echo "  $key: $rate req/s, p99 ${p99}ms"
  done < <(awk '{print $1 " " $2}' "$work/figures" | sort -u)
}
trap 'medians; cleanup; if [ -n "$restore_autogroup" ]; then echo 1 > "$autogroup"; fi' EXIT

login_burst() {  # login_burst PORT: user/check under load beside a burst of logins
  local port=$1
  body "$work/login.body" "" "account=$account" "pass=$(printf '%s' "${salt}pw" | md5sum | cut -c1-32)"
  login_script=$(lua "$work/login.body")
  # Each login connection is a client that tries again a while after its answer
  # (busy ones included), not a loop that floods the server with refusals.
  echo "function delay() return ${LOGIN_PAUSE_MS:-100} end" >> "$login_script"
  # The player waits 10 s for an answer; so does each login connection here.
  wrk -t1 -c16 -d"$duration" --timeout 10s --latency -s "$login_script" "http://127.0.0.1:$port/api/v1/user/login" > "$work/wrk.login" 2>&1 &
  lp=$!
  run_wrk "$2-with-login-burst" user/check 48 "$port"
  wait "$lp"
  local answered bad
  answered=$(awk '/requests in/ {print $1}' "$work/wrk.login")
  bad=$(grep -o 'bad answers: [0-9]*' "$work/wrk.login" | grep -o '[0-9]*$')
  echo "$2 logins: $(awk '/Requests\/sec/ {print $2}' "$work/wrk.login") req/s, p50 $(awk '$1 == "50%" {print $2}' "$work/wrk.login"), p99 $(awk '$1 == "99%" {print $2}' "$work/wrk.login"), $((answered - bad)) signed in and $bad busy or locked of $answered answered in $duration, $(grep -o 'Socket errors:.*' "$work/wrk.login" || echo "Socket errors: none")"
}

if [ "$which" = sqlite ] || [ "$which" = all ]; then
  start_server sqlite
  ps=$port
  signup "$ps"
  start_yardstick
  py=$port
  if [ -n "$baseline" ]; then
    # The same database file: SQLite takes several processes.
    start_baseline baseline-sqlite sqlite
    pb=$port
  fi
  warm_up "$ps" "$py" ${pb:-}
  for _ in $(seq "$rounds"); do
    run_wrk sqlite user/check 64 "$ps"
    run_wrk sqlite my_channel_list/list 64 "$ps"
    run_wrk sqlite my_favourite/list 64 "$ps"
    if [ -n "$baseline" ]; then
      run_wrk baseline-sqlite user/check 64 "$pb"
      run_wrk baseline-sqlite my_channel_list/list 64 "$pb"
      run_wrk baseline-sqlite my_favourite/list 64 "$pb"
    fi
    run_wrk yardstick-envelope user/check 64 "$py"
  done
fi
if [ "$which" = login-burst ]; then
  start_server burst
  signup "$port"
  warm_up "$port"
  login_burst "$port" sqlite
fi
if [ "$which" = postgres ] || [ "$which" = postgres2 ] || [ "$which" = all ]; then
  make_pg
  start_server pg1 --database "$pgurl"
  p1=$port
  signup "$p1"
  start_yardstick --database "$pgurl"
  py=$port
  if [ "$which" = postgres2 ]; then
    # Sized as server/README.md advises: the database's connections shared out.
    start_server pg2 --database "$pgurl" ${TWO_PROCESS_FLAGS:---db-connections 8}
    p2=$port
    start_server pg3 --database "$pgurl" ${TWO_PROCESS_FLAGS:---db-connections 8}
    p3=$port
  fi
  if [ -n "$baseline" ]; then
    start_baseline baseline-pg baseline-pg --database "$pgurl"
    pb=$port
    if [ "$which" = postgres2 ]; then
      start_baseline baseline-pg2 baseline-pg2 --database "$pgurl" ${TWO_PROCESS_FLAGS:---db-connections 8}
      pb2=$port
      start_baseline baseline-pg3 baseline-pg3 --database "$pgurl" ${TWO_PROCESS_FLAGS:---db-connections 8}
      pb3=$port
    fi
  fi
  warm_up "$p1" "$py" ${p2:-} ${p3:-} ${pb:-} ${pb2:-} ${pb3:-}
  for _ in $(seq "$rounds"); do
    run_wrk postgres user/check 64 "$p1"
    run_wrk postgres my_channel_list/list 64 "$p1"
    run_wrk postgres my_favourite/list 64 "$p1"
    if [ -n "$baseline" ]; then
      run_wrk baseline-postgres user/check 64 "$pb"
      run_wrk baseline-postgres my_channel_list/list 64 "$pb"
      run_wrk baseline-postgres my_favourite/list 64 "$pb"
    fi
    run_wrk yardstick-pg-select user/check 64 "$py"
    if [ "$which" = postgres2 ]; then
      run_wrk postgres-2proc user/check 32 "$p2" "$p3"
      run_wrk postgres-2proc my_channel_list/list 32 "$p2" "$p3"
      run_wrk postgres-2proc my_favourite/list 32 "$p2" "$p3"
      if [ -n "$baseline" ]; then
        run_wrk baseline-postgres-2proc user/check 32 "$pb2" "$pb3"
        run_wrk baseline-postgres-2proc my_channel_list/list 32 "$pb2" "$pb3"
        run_wrk baseline-postgres-2proc my_favourite/list 32 "$pb2" "$pb3"
      fi
    fi
  done
  if [ "$which" = all ]; then login_burst "$p1" postgres; fi
fi
if [ "$which" = postgres-login-burst ]; then
  make_pg
  start_server pgburst --database "$pgurl"
  pg=$port
  signup "$pg"
  start_yardstick --database "$pgurl"
  py=$port
  if [ -n "$baseline" ]; then
    start_baseline baseline-pgburst baseline-pgburst --database "$pgurl"
    pb=$port
  fi
  warm_up "$pg" "$py" ${pb:-}
  for _ in $(seq "$rounds"); do
    run_wrk postgres-without-burst user/check 48 "$pg"
    login_burst "$pg" postgres
    if [ -n "$baseline" ]; then
      run_wrk baseline-postgres-without-burst user/check 48 "$pb"
      login_burst "$pb" baseline-postgres
    fi
    run_wrk yardstick-pg-select user/check 48 "$py"
  done
fi
