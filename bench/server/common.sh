# Shared by the server benches: a throw-away PostgreSQL cluster, the server
# processes, and signed requests made as the player makes them. Sourced, not run.

key=${CIPHER_KEY:-vLm4r0DevKey2026}
iv=${CIPHER_IV:-vLm4r0DevIv00001}
salt=${CLIENT_SALT:-velmaro}
work=$(mktemp -d)
chmod 711 "$work"  # the PostgreSQL cluster below runs as postgres
pids=()
declare -A pid_of_port
pgbin=$(ls -d /usr/lib/postgresql/*/bin | sort -V | tail -n1)
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; wait "$p" 2>/dev/null || true; done
  for f in "$work"/*.err; do
    if [ -e "$f" ]; then sed -n "s|^time split|$(basename "$f" .err): time split|p" "$f"; fi
  done
  if [ -d "$work/pg" ]; then
    runuser -u postgres -- "$pgbin/pg_ctl" -D "$work/pg/data" -m fast stop >/dev/null 2>&1 || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

enc() { printf '%s' "$1" | openssl enc -aes-128-cbc -K "$(printf %s "$key" | xxd -p)" \
  -iv "$(printf %s "$iv" | xxd -p)" -base64 -A; }
dec() { printf '%s' "$1" | base64 -d | openssl enc -d -aes-128-cbc -K "$(printf %s "$key" | xxd -p)" \
  -iv "$(printf %s "$iv" | xxd -p)"; }

# body FILE uid field=value...: a signed multipart body as the player sends it
body() {
  local file=$1 uid=$2; shift 2
  local ts; ts=$(date +%s)
  : > "$file"
  for kv in "$@" "platform=windows" "uid=$uid" "device=Bench PC/1/2/3" "version=1" "timestamp=$ts" \
            "sign=$(enc "$salt$uid$ts")"; do
    printf -- '--BENCHBOUNDARY\r\nContent-Disposition: form-data; name="%s"\r\n\r\n%s\r\n' \
      "${kv%%=*}" "${kv#*=}" >> "$file"
  done
  printf -- '--BENCHBOUNDARY--\r\n' >> "$file"
}

start_process() {  # start_process NAME COMMAND...; sets port
  local name=$1; shift
  "$@" > "$work/$name.out" 2>"$work/$name.err" &
  pids+=($!)
  for _ in $(seq 600); do grep -q listening "$work/$name.out" 2>/dev/null && break; sleep 0.1; done
  port=$(sed -n 's/^listening on 127.0.0.1://p' "$work/$name.out")
  pid_of_port[$port]=${pids[-1]}
}

signup() {  # signup PORT -> uid with 3 sources and 10 favourites
  local port=$1
  account="bench$RANDOM@example.com"
  body "$work/signup" "" "account=$account" "pass=$(printf '%s' "${salt}pw" | md5sum | cut -c1-32)"
  local user
  user=$(curl -s "http://127.0.0.1:$port/api/v1/user/signup" -H 'Content-Type: multipart/form-data; boundary=BENCHBOUNDARY' \
    --data-binary @"$work/signup" | sed -n 's/.*"user":"\([^"]*\)".*/\1/p')
  uid=$(dec "$user" | sed -n 's/.*"id":"\([0-9a-f]*\)".*/\1/p')
  local sources=()
  for n in 1 2 3; do
    body "$work/add" "$uid" from=1 "name=Source $n" "url=http://example.com/$n.m3u"
    sources+=("$(curl -s "http://127.0.0.1:$port/api/v1/my_channel_list/add_from_url" \
      -H 'Content-Type: multipart/form-data; boundary=BENCHBOUNDARY' --data-binary @"$work/add" |
      sed -n 's/.*"id":"\([0-9]*\)".*/\1/p')")
  done
  # The handful of channels a household watches, spread over its sources.
  for n in $(seq 10); do
    body "$work/favourite" "$uid" "channel_list_id=${sources[$(( n % 3 ))]}" "group=Group $(( n % 3 ))" \
      "name=Channel $n"
    curl -s "http://127.0.0.1:$port/api/v1/my_favourite/add" \
      -H 'Content-Type: multipart/form-data; boundary=BENCHBOUNDARY' --data-binary @"$work/favourite" |
      grep -q '"succeed":1' || { echo "adding the bench account's favourites failed" >&2; return 1; }
  done
}

lua() {  # lua BODYFILE -> script
  local script=$1.lua
  {
    echo 'wrk.method = "POST"'
    echo 'wrk.headers["Content-Type"] = "multipart/form-data; boundary=BENCHBOUNDARY"'
    printf 'local f = io.open("%s", "rb"); wrk.body = f:read("*a"); f:close()\n' "$1"
    # Count answers that are not {"succeed":1...} as errors.
    echo 'bad = 0'
    echo 'local threads = {}'
    echo 'function setup(thread) table.insert(threads, thread) end'
    echo 'function response(status, headers, body) if status ~= 200 or not body:find("\"succeed\":1", 1, true) then bad = bad + 1 end end'
    echo 'function done(summary, latency, requests) local b = 0; for _, t in ipairs(threads) do b = b + t:get("bad") end; io.write("bad answers: " .. b .. "\n") end'
  } > "$script"
  echo "$script"
}

make_pg() {
  mkdir -p "$work/pg"; chown postgres "$work/pg"
  runuser -u postgres -- "$pgbin/initdb" -N -A trust -U postgres -D "$work/pg/data" >/dev/null
  pgport=$(( 20000 + RANDOM % 20000 ))
  runuser -u postgres -- "$pgbin/pg_ctl" -D "$work/pg/data" -l "$work/pg/log" -w \
    -o "-c listen_addresses=127.0.0.1 -c port=$pgport -c unix_socket_directories=$work/pg -c max_connections=200 ${PG_OPTS:-}" start >/dev/null
  "$pgbin/psql" -q "host=127.0.0.1 port=$pgport user=postgres dbname=postgres" -c 'CREATE DATABASE bench'
  # PG_VIA=socket: the servers and the yardstick reach it through its Unix
  # socket, as a server on the database's machine would.
  local host=127.0.0.1
  if [ "${PG_VIA:-tcp}" = socket ]; then host=$work/pg; fi
  pgurl="host=$host port=$pgport user=postgres dbname=bench"
}
