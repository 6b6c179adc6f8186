# What `quillane --host` and `--join` refuse at start: one line on standard error with the reason,
# nothing on standard output, status 1, and no window.
set -euo pipefail
. "$(dirname "$0")/quillane.sh"
. "$(dirname "$0")/online.sh"

start_online
host_game host
join_game guest

# Runs the game as player $1 with arguments $2... and expects refusal line $REASON.
expect_refused() {
  local name=$1
  shift
  launch_player "$name" "$@"
  await_exit "$name"
  [ "$STATUS" = 1 ] || fail "$*: status $STATUS"
  [ "$(cat "$ROOT_OUT/$name/stderr")" = "quillane: $REASON" ] ||
    fail "$*: stderr is '$(cat "$ROOT_OUT/$name/stderr")', expected 'quillane: $REASON'"
  [ ! -s "$ROOT_OUT/$name/stdout" ] || fail "$*: printed $(cat "$ROOT_OUT/$name/stdout")"
}

# A code nobody hosts: the canonical form of a code is its symbols without hyphens.
UNKNOWN=0000-0000-0000
[ "$CODE" != "$UNKNOWN" ] || fail "the invite code is all zeros"
NOWHERE=nats://127.0.0.1:1

REASON="cannot reach the server at $NOWHERE: no server answers there"
expect_refused third --join "$CODE" --server "$NOWHERE"
expect_refused third --host --server "$NOWHERE"
# A plain server on another computer is refused before anything is sent to it (192.0.2.1, an
# address kept for documentation, is never tried).
ELSEWHERE=nats://192.0.2.1:4222
REASON="the server $ELSEWHERE is a plain connection to another computer, which anyone on the way could read and change: use tls://, or --trust-network on a network you trust"
expect_refused third --join "$CODE" --server "$ELSEWHERE"
expect_refused third --host --server "$ELSEWHERE"
REASON="not an invite code: invite code has 11 symbols, not 12"
expect_refused third --join "${CODE%?}" --server "$SERVER_URL"
REASON="not an invite code: invite code has 'U', which is not a code symbol"
expect_refused third --join "${CODE%?}U" --server "$SERVER_URL"
REASON="no such game"
expect_refused third --join "$UNKNOWN" --server "$SERVER_URL"
REASON="seat already taken"
expect_refused third --join "$CODE" --server "$SERVER_URL"
# Refused joins leave no seat file behind: a later join is a new player again.
expect_refused third --join "$CODE" --server "$SERVER_URL"
[ -z "$(ls -A "$ROOT_OUT/third/state/quillane" 2>/dev/null)" ] || fail "a refused join kept a seat file"

# A seat file that is not one is named, not read.
game=$(printf 'quillane-game:%s' "${CODE//-/}" | sha256sum | cut -c1-32)
mkdir -p "$ROOT_OUT/fourth/state/quillane"
chmod 700 "$ROOT_OUT/fourth/state/quillane"
ln -s /etc/passwd "$ROOT_OUT/fourth/state/quillane/$game"
REASON="cannot read the seat file $ROOT_OUT/fourth/state/quillane/$game: it is a symbolic link"
expect_refused fourth --join "$CODE" --server "$SERVER_URL"

# No referee serving.
"$LOCAL_SERVER" kill-referee "$SERVER_DIR" 1
REASON="no referee answers at $SERVER_URL"
expect_refused third --join "$UNKNOWN" --server "$SERVER_URL"

# The two players were never disturbed.
for name in host guest; do
  kill -0 "${PID[$name]}" 2>/dev/null || fail "$name ended"
done
