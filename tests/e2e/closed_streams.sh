# Started with standard input, output or error closed (quillane <&-, >&-, 2>&-), the game plays
# as usual: its console lines go nowhere, presses still change the board, and closing the window
# ends it with status 0. A refusal with standard error closed still ends it with status 1.
set -euo pipefail
. "$(dirname "$0")/quillane.sh"

ROOT=$E2E_OUT

# Starts the game in folder $2 with the redirections $1 (as written on a command line), whatever
# is left open going to $E2E_OUT/stdout and $E2E_OUT/stderr.
launch_with() {
  local redirections=$1 dir=${2:-.}
  # shellcheck disable=SC2016 # expanded by the eval below
  (cd "$dir" && eval 'exec "$QUILLANE"' "$redirections") >"$E2E_OUT/stdout" 2>"$E2E_OUT/stderr" &
  GAME_PID=$!
  xvfb_track "$GAME_PID"
}

case_dir() {
  echo "--- $1"
  E2E_OUT=$ROOT/$1
  mkdir -p "$E2E_OUT"
  STACK=() MOVER=Black OVERLAY=0 WINNER="" EXPECTED_OUT=()
}

# Presses buttons (each prints two lines) and a cell, and checks every frame on the way.
play_a_little() {
  press_end_turn
  MOVER=White
  expect_frame after-end-turn
  press_colour
  press_cell 1 1
  put 1 1 white
  expect_frame white-placed
  press_end_turn
  MOVER=Black
  expect_frame black-to-move
}

start_xvfb

for closed in '<&-' '>&-' '2>&-' '<&- >&- 2>&-'; do
  case_dir "plays-with-${closed//[^0-9&<>-]/}"
  launch_with "$closed"
  GAME_WIN=$(wait_for_window "$GAME_TITLE" "$E2E_PATIENCE") || fail "$closed: the game's window did not appear"
  expect_frame first-frame
  play_a_little
  close_window
  expect_exit 0
  [ ! -s "$E2E_OUT/stderr" ] || fail "$closed: standard error: $(cat "$E2E_OUT/stderr")"
  if [[ " $closed " == *" >&- "* ]]; then
    [ ! -s "$E2E_OUT/stdout" ] || fail "$closed: printed: $(cat "$E2E_OUT/stdout")"
  else
    [ "$(grep -c '^end turn$' "$E2E_OUT/stdout")" = 2 ] || fail "$closed: printed: $(cat "$E2E_OUT/stdout")"
  fi
done

# No pictures: the refusal cannot be read, but the game still ends at once with status 1.
for closed in '2>&-' '>&- 2>&-'; do
  case_dir "refuses-with-${closed//[^0-9&<>-]/}"
  mkdir -p "$E2E_OUT/empty"
  launch_with "$closed" "$E2E_OUT/empty"
  expect_exit 1
  [ ! -s "$E2E_OUT/stdout" ] || fail "$closed: printed: $(cat "$E2E_OUT/stdout")"
done
