# Another program destroys the game's window (as `xdotool windowclose` does): the game ends with one
# line of its own on standard error and status 0, not with Xlib's report of the failed request.
set -euo pipefail
. "$(dirname "$0")/quillane.sh"

start_xvfb
start_game
place 1 1 black

xdotool windowclose "$GAME_WIN" || fail "cannot destroy window $GAME_WIN"
expect_exit 0
[ "$(wc -l <"$E2E_OUT/stderr")" = 1 ] || fail "standard error is not one line: $(cat "$E2E_OUT/stderr")"
grep -qx "quillane: the window was destroyed by another program" "$E2E_OUT/stderr" ||
  fail "standard error: $(cat "$E2E_OUT/stderr")"
