#!/usr/bin/env bash
# The internet set-up of docs/online.md on loopback: a site configuration that includes the
# project's and adds TLS with a test authority's certificate; the referee connects over TLS when
# it trusts that authority and is refused when it does not, and plain connections get no service;
# the game likewise, trusting the authority OpenSSL's SSL_CERT_FILE names.
# Usage: check_tls.sh QUILLANE_REFEREE QUILLANE
set -euo pipefail

referee=$1
game=$2
root=$(cd "$(dirname "$0")/../.." && pwd)
dir=$(mktemp -d /tmp/quillane-tls-XXXXXX)
server_pid=""
referee_pid=""
# shellcheck disable=SC2317  # called by the trap
cleanup() {
  if [ -n "$referee_pid" ]; then kill -KILL "$referee_pid" 2>/dev/null || true; fi
  if [ -n "$server_pid" ]; then
    kill -TERM "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
  fi
  rm -rf "$dir"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

cd "$dir"
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 1 \
  -subj "/CN=Quillane test authority" -keyout ca.key -out ca.pem 2>/dev/null
openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -subj "/CN=localhost" \
  -keyout server.key -out server.csr 2>/dev/null
printf 'subjectAltName=DNS:localhost\n' >ext
openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 1 -extfile ext \
  -out server.pem 2>/dev/null
ln -s "$root/server/quillane.conf" quillane.conf
cat >site.conf <<CONF
include quillane.conf
tls {
  cert_file: "$dir/server.pem"
  key_file: "$dir/server.key"
}
websocket {
  host: 127.0.0.1
  port: -1
  tls {
    cert_file: "$dir/server.pem"
    key_file: "$dir/server.key"
  }
}
CONF
password=q$(head -c 16 /dev/urandom | od -An -tx1 | tr -d ' \n')
QUILLANE_NATS_PORT=-1 QUILLANE_WS_PORT=-1 QUILLANE_MONITOR_PORT=-1 QUILLANE_STORE="$dir/store" QUILLANE_REFEREE_PASSWORD=$password \
  QUILLANE_STATUS_PASSWORD=q$(head -c 16 /dev/urandom | od -An -tx1 | tr -d ' \n') \
  nats-server -c site.conf -l server.log &
server_pid=$!
for ((i = 0; i < 100; i++)); do
  grep -q "Server is ready" server.log 2>/dev/null && break
  sleep 0.1
done
grep -q "TLS required for client connections" server.log || fail "the server does not require TLS"
grep -q "Listening for websocket clients on wss://" server.log || fail "the WebSocket port has no TLS"
port=$(sed -n 's/.*Listening for client connections on 127.0.0.1:\([0-9]*\).*/\1/p' server.log | head -n 1)
[ -n "$port" ] || fail "no port in the server's log"

# A plain connection is told TLS is required and gets nothing done.
exec 3<>"/dev/tcp/127.0.0.1/$port"
IFS= read -r -t 3 info <&3 || true
exec 3<&-
[[ $info == *'"tls_required":true'* ]] || fail "the server offered a plain connection: $info"

# The referee without the test authority: refused, with the reason.
if said=$(QUILLANE_REFEREE_PASSWORD=$password timeout 20 "$referee" --server "tls://localhost:$port" 2>&1); then
  fail "the referee connected without trusting the server's authority"
fi
[[ $said == *"unable to get local issuer certificate"* ]] || fail "unexpected refusal: $said"

# With it: serving.
QUILLANE_REFEREE_PASSWORD=$password "$referee" --server "tls://localhost:$port" --ca-file ca.pem \
  2>referee.log &
referee_pid=$!
for ((i = 0; i < 100; i++)); do
  grep -q "serving at" referee.log && break
  sleep 0.1
done
grep -q "serving at tls://localhost:$port" referee.log || fail "the referee did not serve: $(cat referee.log)"

# The game, joining a game nobody made: without the authority it cannot even ask; with it, the
# referee's answer comes back over TLS.
export XDG_STATE_HOME=$dir/state
if said=$(SSL_CERT_FILE=/dev/null/none timeout 20 "$game" --join 2222-2222-2222 \
  --server "tls://localhost:$port" 2>&1); then
  fail "the game went on without the server's authority: $said"
fi
[[ $said == *"certificate authorities"* ]] || fail "unexpected refusal: $said"
if said=$(timeout 20 "$game" --join 2222-2222-2222 --server "tls://localhost:$port" 2>&1); then
  fail "the game trusted a server whose authority is unknown: $said"
fi
[[ $said == *"cannot reach the server"* ]] || fail "unexpected refusal: $said"
if said=$(SSL_CERT_FILE=$dir/ca.pem timeout 20 "$game" --join 2222-2222-2222 \
  --server "tls://localhost:$port" 2>&1); then
  fail "the game joined a game nobody made: $said"
fi
[[ $said == *"no such game"* ]] || fail "the game did not reach the referee over TLS: $said"
# A cluster's list of servers, the first of them gone: the game reaches the referee through the
# other.
if said=$(SSL_CERT_FILE=$dir/ca.pem timeout 20 "$game" --join 2222-2222-2222 \
  --server "tls://localhost:1,tls://localhost:$port" 2>&1); then
  fail "the game joined a game nobody made: $said"
fi
[[ $said == *"no such game"* ]] || fail "the game did not try the second server: $said"
echo "TLS set-up: ok"
