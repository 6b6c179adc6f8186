# The platform's X error handler in a real X session: an event sent to a window that is gone (what
# SDL's wake-up message meets when the game closes) lets the program go on; any other X error still
# ends it with Xlib's report and status 1, as before.
set -euo pipefail
. "$(dirname "$0")/quillane.sh"
: "${X_ERROR_PROBE:?the x_error_probe program}"

start_xvfb

status=0
"$X_ERROR_PROBE" send >"$E2E_OUT/send.out" 2>"$E2E_OUT/send.err" || status=$?
[ "$status" = 0 ] || fail "send: status $status; stderr: $(cat "$E2E_OUT/send.err")"
[ "$(cat "$E2E_OUT/send.out")" = survived ] || fail "send: printed $(cat "$E2E_OUT/send.out")"
[ ! -s "$E2E_OUT/send.err" ] || fail "send: stderr: $(cat "$E2E_OUT/send.err")"

status=0
"$X_ERROR_PROBE" map >"$E2E_OUT/map.out" 2>"$E2E_OUT/map.err" || status=$?
[ "$status" = 1 ] || fail "map: status $status, expected 1; stderr: $(cat "$E2E_OUT/map.err")"
[ ! -s "$E2E_OUT/map.out" ] || fail "map: printed $(cat "$E2E_OUT/map.out")"
grep -q '^X Error of failed request:  BadWindow' "$E2E_OUT/map.err" || fail "map: $(cat "$E2E_OUT/map.err")"
grep -q 'Major opcode of failed request:  8 (X_MapWindow)' "$E2E_OUT/map.err" ||
  fail "map: $(cat "$E2E_OUT/map.err")"
no_window x_error_probe || fail "a probe window is still on the screen"
