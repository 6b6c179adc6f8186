# Starts an installed Quillane in a real X window and checks the game it runs, its window and its end.
# The right binary in the right folder, its pictures drawn, a clean end on SIGTERM (see lib.sh).
# Usage: bash launch.sh ROOT DIR LOG COMMAND...
#   ROOT: the prefix as on disk, DIR: where to start it, LOG: an empty folder for its output.
# SCREENSHOT_TO, when set, names a file to keep the window's picture in.
set -euo pipefail
root=$1 dir=$2 log=$3
shift 3
# shellcheck source=../e2e/xvfb.sh
source "$(dirname "$0")/../e2e/xvfb.sh"

fail() {
  echo "FAIL: $*" >&2
  [ -s "$log/err" ] && { echo "--- the game's standard error:" >&2; cat "$log/err" >&2; }
  exit 1
}

# Mean colour of a WxH+X+Y part of a PNG, as "r g b standard-deviation" in 0..255.
mean_colour() {
  convert "$1" -crop "$2" +repage \
    -format '%[fx:int(255*mean.r)] %[fx:int(255*mean.g)] %[fx:int(255*mean.b)] %[fx:int(255*standard_deviation)]\n' info:
}

start_xvfb
(cd "$dir" && exec "$@") >"$log/out" 2>"$log/err" &
pid=$!
xvfb_track "$pid"

# An ended but not yet reaped process stays in /proc as a zombie (state Z).
running() { [ -e "/proc/$pid" ] && [ "$(sed 's/.*) //' "/proc/$pid/stat" | cut -c 1)" != Z ]; }

# Waits in short steps, so that a game that stops at once fails the test at once.
deadline=$((SECONDS + 60))
until window=$(wait_for_window Quillane 1 2>/dev/null); do
  running || fail "the game ended before its window appeared"
  [ "$SECONDS" -le "$deadline" ] || fail "no Quillane window after 60 s"
done

# The launcher must exec the game: the window then belongs to the very process that was started,
# and that process runs the installed binary in the installed data folder.
[ "$(xdotool getwindowpid "$window")" = "$pid" ] ||
  fail "the window's process is not the one started (the launcher did not exec the game)"
[ "$(readlink -f "/proc/$pid/exe")" = "$(readlink -f "$root/$LIBEXECDIR/quillane/quillane")" ] ||
  fail "the running program is $(readlink -f "/proc/$pid/exe"), not the installed game"
[ "$(readlink -f "/proc/$pid/cwd")" = "$(readlink -f "$root/$GAME_DATADIR")" ] ||
  fail "the game runs in $(readlink -f "/proc/$pid/cwd"), not the installed data folder"

# Docks and task bars match the window to the desktop entry by its class.
class=$(sed -n 's/^StartupWMClass=//p' "$root/$DATADIR/applications/$APP_ID.desktop")
xdotool search --classname "^$class\$" | grep -qx "$window" ||
  fail "the window's WM_CLASS name is not $class"
xdotool search --class "^$class\$" | grep -qx "$window" || fail "the window's WM_CLASS class is not $class"
xdotool getwindowgeometry "$window" | grep -q "Geometry: 750x500" || fail "the window is not 750x500"

# The first frame can come a little after the window is mapped: wait for the board's wood, a
# picture read from the installed images/ (the window's plain fill is a single flat colour).
deadline=$((SECONDS + 30))
while :; do
  screenshot "$window" "$log/window.png"
  read -r r g b sd < <(mean_colour "$log/window.png" 500x500+250+0)
  if [ "$sd" -ge 5 ] && [ "$r" -gt "$g" ] && [ "$g" -gt "$b" ] && [ "$g" -lt 200 ]; then
    break
  fi
  [ "$SECONDS" -le "$deadline" ] || fail "no wooden board drawn: board mean $r,$g,$b deviation $sd"
  sleep 0.2
done
# And the red "3 red stones" button, another picture, on the left panel.
read -r r g b sd < <(mean_colour "$log/window.png" 150x30+50+246)
[ "$r" -gt $((g + 60)) ] || fail "no red button drawn: mean $r,$g,$b"
if [ -n "${SCREENSHOT_TO:-}" ]; then cp "$log/window.png" "$SCREENSHOT_TO"; fi

# SDL turns SIGTERM into a quit event: the game then closes its window and returns 0. Had the
# signal stopped at a shell in between, the status would be 143 and the game would live on.
kill -TERM "$pid"
deadline=$((SECONDS + 30))
while running; do
  [ "$SECONDS" -le "$deadline" ] || fail "the game is still running 30 s after SIGTERM"
  sleep 0.1
done
status=0
wait "$pid" || status=$?
[ "$status" -eq 0 ] || fail "the game exited with status $status after SIGTERM, expected 0"
[ ! -s "$log/err" ] || fail "the game wrote to standard error"
[ ! -s "$log/out" ] || fail "the game wrote to standard output: $(cat "$log/out")"
echo "launched from $dir: window $window, pid $pid, class $class, ended with status 0"
