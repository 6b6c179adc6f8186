# Black wins a row, one of whose cells had a white stone under the black: the winner's picture
# shows over the board, and a press on it ends the game with status 0.
set -euo pipefail
. "$(dirname "$0")/quillane.sh"

start_xvfb
start_game

place 0 0 black
place 3 3 red
end_turn
place 0 3 white
place 3 2 red
end_turn
place 0 1 black
end_turn
place 1 0 white
end_turn
place 0 2 black
end_turn
place 1 1 white
end_turn

# Black covers the white at the row's end: four black tops in row 0.
press_cell 0 3
put 0 3 black
WINNER=Black
expect_frame black-wins

# The end screen ignores nothing but waits: a press anywhere ends the game, once it has been seen.
dismiss_end_screen 500 250
expect_exit 0

# Six end turns and nothing else printed: the win itself is shown, not printed.
expected=$(for _ in 1 2 3 4 5 6; do printf '(25, 425, 200, 50)\nend turn\n'; done)
[ "$(cat "$E2E_OUT/stdout")" = "$expected" ] || {
  diff <(echo "$expected") "$E2E_OUT/stdout" >&2
  fail "console differs (< expected, > printed)"
}
[ ! -s "$E2E_OUT/stderr" ] || fail "standard error: $(cat "$E2E_OUT/stderr")"
