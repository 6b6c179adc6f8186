# No usable X display: no DISPLAY, a display where no server listens, a server that refuses the
# game's authorization, a server whose table of clients is full. Each time the game says so in one
# line on standard error and ends with status 1, rather than running unseen on a driver that shows
# nothing. A server that turns the first connections away, as a busy one now and then does, is
# tried again, and the game plays.
set -euo pipefail
. "$(dirname "$0")/quillane.sh"
: "${FILL_X_CLIENTS:?the fill_x_clients tool}" "${FLAKY_DISPLAY:?the flaky_display tool}"

ROOT=$E2E_OUT

# Starts the game with the environment changes $2... (as for env) and expects it to refuse: status
# 1, nothing printed, one line on standard error matching $1.
expect_no_display() {
  local reason=$1
  shift
  (exec env "$@" "$QUILLANE") >"$E2E_OUT/stdout" 2>"$E2E_OUT/stderr" &
  GAME_PID=$!
  xvfb_track "$GAME_PID"
  wait_for_exit
  [ "$GAME_STATUS" = 1 ] || fail "the game's status is $GAME_STATUS, expected 1; stderr: $(cat "$E2E_OUT/stderr")"
  [ "$(wc -l <"$E2E_OUT/stderr")" = 1 ] || fail "standard error is not one line: $(cat "$E2E_OUT/stderr")"
  grep -qE "^quillane: cannot start the video system: $reason\$" "$E2E_OUT/stderr" ||
    fail "standard error does not say '$reason': $(cat "$E2E_OUT/stderr")"
  [ ! -s "$E2E_OUT/stdout" ] || fail "printed: $(cat "$E2E_OUT/stdout")"
}

# Starts helper program $2... in the background with its standard output in file $1, and waits
# until it has written there that it is ready.
start_helper() {
  local out=$1 deadline=$((SECONDS + E2E_PATIENCE))
  shift
  "$@" >"$out" 2>"$out.log" &
  xvfb_track $!
  until [ -s "$out" ]; do
    [ "$SECONDS" -le "$deadline" ] || fail "$1 did not get ready: $(cat "$out.log")"
    sleep 0.05
  done
}

case_dir() {
  echo "--- $1"
  E2E_OUT=$ROOT/$1
  mkdir -p "$E2E_OUT"
}

# No display named at all (and no Wayland one either).
case_dir no-display-named
expect_no_display 'no display to show the window on \(DISPLAY is not set\)' \
  -u DISPLAY -u WAYLAND_DISPLAY

# A display number where no server listens: its lock file keeps any X server started meanwhile off it.
case_dir no-server
for ((n = 500; ; n++)); do
  [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ] && continue
  (set -o noclobber && printf '%10d\n' $$ >"/tmp/.X$n-lock") 2>/dev/null && break
done
trap 'rm -f "/tmp/.X$n-lock"; _xvfb_cleanup' EXIT
expect_no_display "cannot connect to the X display \":$n\"" -u WAYLAND_DISPLAY DISPLAY=":$n"
rm -f "/tmp/.X$n-lock"
trap _xvfb_cleanup EXIT

# A server that wants a cookie the game does not have.
case_dir authorization-refused
xauth -q -f "$E2E_OUT/server-cookies" add :0 . "$(mcookie)"
start_xvfb -auth "$E2E_OUT/server-cookies"
expect_no_display "cannot connect to the X display \"$DISPLAY\": Authorization required, but no authorization protocol specified" \
  -u WAYLAND_DISPLAY XAUTHORITY="$E2E_OUT/no-cookies"

# A server whose table of clients is full.
case_dir clients-full
start_xvfb -maxclients 64
start_helper "$E2E_OUT/held" "$FILL_X_CLIENTS"
expect_no_display "cannot connect to the X display \"$DISPLAY\": Maximum number of clients reached" \
  -u WAYLAND_DISPLAY

# A server that turns the first two connections away: the game tries again and plays.
case_dir flaky-server
start_xvfb
start_helper "$E2E_OUT/flaky-number" "$FLAKY_DISPLAY" "${DISPLAY#:}" 2
flaky=":$(cat "$E2E_OUT/flaky-number")"
(export DISPLAY=$flaky && unset WAYLAND_DISPLAY && exec "$QUILLANE") >"$E2E_OUT/stdout" 2>"$E2E_OUT/stderr" &
GAME_PID=$!
xvfb_track "$GAME_PID"
GAME_WIN=$(wait_for_window "$GAME_TITLE" "$E2E_PATIENCE") || fail "the game's window did not appear"
expect_frame first-frame
close_window
expect_exit 0
[ ! -s "$E2E_OUT/stderr" ] || fail "standard error: $(cat "$E2E_OUT/stderr")"
grep -qx "dropped 2" "$E2E_OUT/flaky-number.log" || fail "the server did not turn two connections away"
