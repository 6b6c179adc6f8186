# The README's quick start as a new player tries it: one user, one state folder, one display, a
# game hosted in one window and joined with its code in another. The second window gets the other
# seat (White) and plays it; killed, it comes back to White; a third window, while both seats are
# played here, is refused.
set -euo pipefail
. "$(dirname "$0")/quillane.sh"
. "$(dirname "$0")/online.sh"

# Every window keeps its seats where the user's are: one folder for all.
launch_player() {
  local name=$1
  shift
  mkdir -p "$ROOT_OUT/$name" "$ROOT_OUT/state"
  (XDG_STATE_HOME="$ROOT_OUT/state" exec "$QUILLANE" "$@") \
    >"$ROOT_OUT/$name/stdout" 2>"$ROOT_OUT/$name/stderr" &
  PID[$name]=$!
  xvfb_track "$!"
}

start_online
host_game host
join_game guest
# Both seats taken: the host waits for nobody, and the second window plays White.
expect_title host "Quillane — invite $CODE"
expect_title guest "Quillane — invite $CODE"
expect_frames first
put_stone host 1 1 black
turn_ends host
put_stone guest 2 2 white
expect_consoles

# White's window is killed; the same command brings White back.
kill -KILL "${PID[guest]}"
await_exit guest
expect_title host "Quillane — invite $CODE — White is away" 30
join_game guest
expect_title guest "Quillane — invite $CODE"
expect_title host "Quillane — invite $CODE" 10
expect_frames back
put_stone guest 2 3 red
turn_ends guest
put_stone host 0 0 black

# A third window while both seats are played on this computer: one line, no window.
launch_player third --join "$CODE" --server "$SERVER_URL"
await_exit third
[ "$STATUS" = 1 ] || fail "the third window's status: $STATUS"
[ "$(cat "$ROOT_OUT/third/stderr")" = \
  "quillane: both seats of this game are being played on this computer already" ] ||
  fail "the third window said: $(cat "$ROOT_OUT/third/stderr")"
