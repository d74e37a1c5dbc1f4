# shellcheck shell=bash disable=SC2154
# Part of scripts/package-check (sourced; uses its work folder, secrets and
# signed_body/post_form/expect_success): the packaged unit run by systemd
# itself. A container boots systemd on this machine's own /usr, where the
# package is installed, with a copy of its /etc, on a network of its own that
# has loopback only. There the unit must start (readiness after the bind),
# refuse the development secrets off loopback without restarting, and serve
# with its sandbox on SQLite, on PostgreSQL through its socket and with a mail
# relay; an upgrade restarts it, and the TLS drop-in works once uncommented.
# Where no container can boot, it says so and checks the unit file alone.

root="$work/root"
inside() { timeout 120 nsenter -t "$leader" -a "$@"; }
fail() {
  echo "package-check: $*" >&2
  inside journalctl -u velmaro-server --no-pager 2>/dev/null | tail -20 >&2 || true
  exit 1
}

boot_container() {
  command -v systemd-nspawn >/dev/null || return 1
  mkdir -p "$root"/{usr,var,tmp,root,run,dev,proc,sys}
  for dir in bin lib lib64 sbin; do
    if [ -L "/$dir" ]; then ln -s "$(readlink "/$dir")" "$root/$dir"; fi
  done
  cp -a /etc "$root/etc"
  rm -f "$root/etc/machine-id"
  systemd-machine-id-setup --root="$root" >/dev/null 2>&1
  cp --remove-destination /usr/lib/os-release "$root/etc/os-release"
  # A policy-rc.d that forbids starting services (as container images ship)
  # would keep the maintainer scripts from what they do on a real system.
  local hide=()
  if [ -e /usr/sbin/policy-rc.d ]; then
    : > "$work/no-policy"
    hide=(--bind-ro="$work/no-policy:/usr/sbin/policy-rc.d")
  fi
  systemd-nspawn -q -D "$root" -M velmaro-package-check --bind-ro=/usr "${hide[@]}" \
    --register=no --keep-unit --private-network --boot --console=passive > "$work/boot.log" 2>&1 &
  nspawn_pid=$!
  leader=""
  for _ in $(seq 300); do
    leader=$(pgrep -P "$nspawn_pid" -x systemd || true)
    [ -n "$leader" ] && break
    kill -0 "$nspawn_pid" 2>/dev/null || return 1
    sleep 0.1
  done
  [ -n "$leader" ] || return 1
  # Until systemd has its own socket up, systemctl answers nothing at all.
  for _ in $(seq 600); do
    case "$(inside systemctl is-system-running --wait 2>/dev/null || true)" in
      running | degraded) return 0 ;;
    esac
    kill -0 "$nspawn_pid" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}

# The configuration the operator writes: the shipped /etc/velmaro/server.conf
# (its data-dir included) with the lines read here after it, which win.
configure() {
  cat /etc/velmaro/server.conf - > "$root/etc/velmaro/server.conf"
  chmod 600 "$root/etc/velmaro/server.conf"
}
own_secrets() {
  printf 'hash-cost = min\ncipher-key = %s\ncipher-iv = %s\nclient-salt = %s\n' "$key" "$iv" "$salt"
}
signed_inside() {  # NAME URL FIELD=VALUE... ; prints the answer
  local name=$1 url=$2
  shift 2
  signed_body "$root/root/$name" "$@"
  inside curl -sS --cacert /root/tls.crt "$url" \
    -H 'Content-Type: multipart/form-data; boundary=PKGCHECK' --data-binary @"/root/$name"
}
main_pid() { inside systemctl show -p MainPID --value velmaro-server; }

if ! boot_container; then
  echo "package-check: no container with systemd boots here (systemd-nspawn): the unit was" \
    "checked with systemd-analyze verify only" >&2
  cat "$work/boot.log" >&2 2>/dev/null || true
  return 0
fi

# 1. The development secrets off loopback: `systemctl start` fails, once.
configure <<CONF
listen = 0.0.0.0:8790
CONF
if inside systemctl start velmaro-server 2>/dev/null; then fail "started on the development secrets"; fi
journal=$(inside journalctl -u velmaro-server --no-pager)
case "$journal" in
  *"refusing to serve on 0.0.0.0"*"set cipher-key, cipher-iv and client-salt in /etc/velmaro/server.conf"*) ;;
  *) fail "no refusal naming the file in the journal" ;;
esac
[ "$(inside systemctl show -p NRestarts --value velmaro-server)" = 0 ] || fail "restarted a refused configuration"
inside systemctl reset-failed velmaro-server

# 2. SQLite, mail to the outbox, admin from another folder on the same database.
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=localhost \
  -addext "subjectAltName=DNS:localhost" -keyout "$root/root/tls.key" \
  -out "$root/root/tls.crt" 2>/dev/null
{ echo "listen = 127.0.0.1:8790"; own_secrets; } | configure
inside systemctl start velmaro-server || fail "the unit did not start"
pid=$(main_pid)
inside grep -q "^Seccomp:[[:space:]]2" "/proc/$pid/status" || fail "no seccomp filter"
inside grep -q "^NoNewPrivs:[[:space:]]1" "/proc/$pid/status" || fail "NoNewPrivs is off"
[ "$(inside cat "/proc/$pid/uid_map" | awk '{print $3}' | sort -n | tail -1)" -lt 65536 ] \
  || fail "no private user namespace"
base=http://127.0.0.1:8790/api/v1
expect_success "signup on SQLite under systemd" \
  "$(signed_inside a "$base/user/signup" "account=unit@example.com" "pass=$(pass_of pw)")"
expect_success "a mailed code on SQLite under systemd" \
  "$(signed_inside b "$base/user/verify_code" "account=unit@example.com" "action=reset_pass")"
ls "$root"/var/lib/private/velmaro/data/outbox/*.eml >/dev/null 2>&1 || fail "no mail in the outbox"
inside journalctl -u velmaro-server --no-pager | grep -q "written to /var/lib/velmaro/data/outbox" \
  || fail "no word of the outbox"
inside sh -c 'cd / && velmaro-server admin list-accounts' | grep -q "^unit@example.com" \
  || fail "admin does not see the service's database"
if inside velmaro-server admin list-accounts --data-dir /var/lib/nothing 2>/dev/null; then
  fail "admin made a database"
fi
[ ! -e "$root/var/lib/nothing" ] || fail "admin made a data folder"

# 3. An upgrade restarts the running service.
cp "$build/packaging/server/postinst" "$root/root/postinst"
inside sh /root/postinst configure 0.0.1-1
restarted=$(main_pid)
if [ "$restarted" = "$pid" ] || [ "$restarted" = 0 ]; then fail "the upgrade did not restart the service"; fi

# 4. The mail relay: SMTPS on this container's loopback, trusted by the container.
cat "$root/root/tls.crt" >> "$root/etc/ssl/certs/ca-certificates.crt"
cat > "$root/root/relay.py" <<'PY'
import socket, ssl, sys
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain("/root/tls.crt", "/root/tls.key")
server = socket.socket()
server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
server.bind(("127.0.0.1", 8465))
server.listen(4)
open("/root/relay.ready", "w").close()
while True:
    conn, _ = server.accept()
    with context.wrap_socket(conn, server_side=True) as tls:
        stream = tls.makefile("rwb")
        def say(text):
            stream.write(text.encode() + b"\r\n")
            stream.flush()
        say("220 localhost ESMTP")
        data, message = False, []
        for raw in stream:
            line = raw.decode().rstrip("\r\n")
            if data:
                if line == ".":
                    data = False
                    with open("/root/relay.mail", "a") as out:
                        out.write("\n".join(message) + "\n")
                    say("250 queued")
                else:
                    message.append(line)
            elif line[:4].upper() in ("EHLO", "HELO"):
                say("250 localhost")
            elif line[:4].upper() == "DATA":
                data = True
                say("354 go on")
            elif line[:4].upper() == "QUIT":
                say("221 bye")
                break
            else:
                say("250 ok")
PY
inside systemd-run -q --unit velmaro-check-relay /usr/bin/python3 /root/relay.py
for _ in $(seq 100); do [ -e "$root/root/relay.ready" ] && break; sleep 0.1; done
{ echo "listen = 127.0.0.1:8790"; own_secrets
  echo "smtp-url = smtps://localhost:8465"; } | configure
inside systemctl restart velmaro-server || fail "the unit did not start with a relay"
expect_success "signup for the relay" \
  "$(signed_inside c "$base/user/signup" "account=relay@example.com" "pass=$(pass_of pw)")"
expect_success "a code through the relay under systemd" \
  "$(signed_inside d "$base/user/verify_code" "account=relay@example.com" "action=reset_pass")"
grep -q "Your verification code is" "$root/root/relay.mail" 2>/dev/null || fail "no mail reached the relay"

# 5. PostgreSQL through its socket, a throw-away cluster in the container.
pgbin=$(ls -d /usr/lib/postgresql/*/bin | sort -V | tail -1)
inside install -d -o postgres -g postgres /var/lib/pgcheck /run/postgresql
inside runuser -u postgres -- "$pgbin/initdb" -N -A trust -D /var/lib/pgcheck >/dev/null
inside runuser -u postgres -- "$pgbin/pg_ctl" -D /var/lib/pgcheck -l /var/lib/pgcheck/log -w \
  -o "-c listen_addresses='' -c unix_socket_directories=/run/postgresql" start >/dev/null
inside runuser -u postgres -- psql -q -h /run/postgresql -c "CREATE ROLE velmaro LOGIN" \
  -c "CREATE DATABASE velmaro OWNER velmaro"
{ echo "listen = 127.0.0.1:8790"; own_secrets
  echo "database = host=/run/postgresql dbname=velmaro user=velmaro"; } | configure
inside systemctl restart velmaro-server || fail "the unit did not start on PostgreSQL"
expect_success "signup on PostgreSQL under systemd" \
  "$(signed_inside e "$base/user/signup" "account=pg@example.com" "pass=$(pass_of pw)")"
inside velmaro-server admin list-accounts | grep -q "^pg@example.com" || fail "admin on PostgreSQL"

# 6. HTTPS through the shipped drop-in, uncommented: key and certificate as credentials.
install -m 600 "$root/root/tls.crt" "$root/etc/velmaro/cert.pem"
install -m 600 "$root/root/tls.key" "$root/etc/velmaro/key.pem"
mkdir -p "$root/etc/systemd/system/velmaro-server.service.d"
sed -n '/^# \[Service\]/,$ s/^# //p' /usr/share/doc/velmaro-server/examples/tls.conf \
  > "$root/etc/systemd/system/velmaro-server.service.d/tls.conf"
inside systemctl daemon-reload
inside systemctl restart velmaro-server || fail "the unit did not start with the TLS drop-in"
expect_success "signup over HTTPS under systemd" \
  "$(signed_inside f "https://localhost:8790/api/v1/user/signup" "account=tls@example.com" "pass=$(pass_of pw)")"

echo "package-check: $(inside systemd-analyze security velmaro-server.service 2>/dev/null | tail -1)"
inside systemctl stop velmaro-server velmaro-check-relay
inside runuser -u postgres -- "$pgbin/pg_ctl" -D /var/lib/pgcheck -m fast stop >/dev/null
kill -TERM "$nspawn_pid"
wait "$nspawn_pid" || true
nspawn_pid=""
echo "package-check: the unit ran under systemd: SQLite, PostgreSQL, mail relay, upgrade, TLS"
