# Five turns in a real window: placing, covering and removing stones, running out of moves,
# locked mode buttons, End turn flipping the colour button, and every console line on the way.
set -euo pipefail
. "$(dirname "$0")/quillane.sh"

# The colour a player sees at the middle of each stone, read from the pictures themselves.
BLACK=$(pixels images/BlackGoStone.png 50,50)
WHITE=$(pixels images/WhiteGoStone.png 50,50)
RED=$(pixels images/RedGoStone.png 50,50)
wood_at() { pixels images/wood.jpg "$((CELL_X[$2] - BOARD_LEFT)),${CELL_Y[$1]}"; }

# Checks the colour at the centre of cell (row $2, column $3) of the latest screenshot $1.
expect_cell() {
  expect_pixel "$E2E_OUT/$1.png" "${CELL_X[$3]}" "${CELL_Y[$2]}" "$4" "cell ($2, $3) after $1"
}

# Cuts the colour button out of screenshot $1 into $2.
colour_button_of() { convert "$1" -crop "${BUTTON_WIDTH}x$BUTTON_HEIGHT+$BUTTON_LEFT+$COLOUR_TOP" +repage "$2"; }

start_xvfb
start_game

# --- Black's turn: a black stone, a red one, then no moves left -----------------------------------
press_cell 0 0
put 0 0 black
expect_frame black-placed
expect_cell black-placed 0 0 "$BLACK"

press_cell 0 1
put 0 1 red
expect_frame red-placed
expect_cell red-placed 0 1 "$RED"

# A third stone is one too many: the out-of-moves picture shows and the cell stays empty.
press_cell 0 2
OVERLAY=1
expect_frame out-of-moves
expect_cell out-of-moves 0 2 "$(wood_at 0 2)"
[ "$(pixels "$E2E_OUT/out-of-moves.png" 500,250)" != "$(pixels images/wood.jpg 250,250)" ] ||
  fail "no out-of-moves picture over the middle of the board"

press_end_turn
expect_console "$(button_line $END_TURN_TOP)" "end turn"
OVERLAY=0 MOVER=White
expect_frame white-to-move
expect_cell white-to-move 0 2 "$(wood_at 0 2)"
# The colour button changed picture, to exactly the white one.
colour_button_of "$E2E_OUT/black-placed.png" "$E2E_OUT/button-before.png"
colour_button_of "$E2E_OUT/white-to-move.png" "$E2E_OUT/button-after.png"
[ "$(differing_pixels "$E2E_OUT/button-before.png" "$E2E_OUT/button-after.png")" -gt 1000 ] ||
  fail "End turn did not change the colour button"
[ "$(differing_pixels "$E2E_OUT/button-after.png" images/WhiteButton.png)" = 0 ] ||
  fail "after End turn the colour button is not the White one"

# --- White's turn: the colour button, then white covers black; the other modes are locked ---------
press_colour
expect_console "$(button_line $COLOUR_TOP)" "both"

press_cell 0 0
put 0 0 white
expect_frame white-covers-black
expect_cell white-covers-black 0 0 "$WHITE"

press_cell 1 1
put 1 1 red
expect_frame white-red-placed
expect_cell white-red-placed 1 1 "$RED"

press_neutral
expect_console "$(button_line $NEUTRAL_TOP)" # locked: no "neutral"
press_end_turn
expect_console "$(button_line $END_TURN_TOP)" "end turn"
MOVER=Black
expect_frame black-to-move

# --- Black's turn: three red stones, one of them on top of the white; Remove is locked ------------
press_neutral
expect_console "$(button_line $NEUTRAL_TOP)" "neutral"
press_remove
expect_console "$(button_line $REMOVE_TOP)" # locked: no "remove"
for cell in "2 0" "2 1" "0 0"; do
  # shellcheck disable=SC2086 # a row and a column
  press_cell $cell
  # shellcheck disable=SC2086
  put $cell red
  expect_frame "neutral-${cell/ /-}"
done
expect_cell neutral-0-0 0 0 "$RED"
press_cell 3 3
OVERLAY=1
expect_frame neutral-out-of-moves
press_end_turn
expect_console "$(button_line $END_TURN_TOP)" "end turn"
OVERLAY=0 MOVER=White
expect_frame white-to-remove

# --- White's turn: remove the red and then the white off cell (0, 0); an empty cell costs nothing --
press_remove
expect_console "$(button_line $REMOVE_TOP)" "remove"
press_cell 0 0
take 0 0
expect_frame red-removed
expect_cell red-removed 0 0 "$WHITE"

press_cell 3 2 # empty: free, and nothing shows
# Nothing to wait for on screen; give the game a moment before the pointer leaves the cell. Were
# the press read at the next cell instead, the frames below would fail, not pass wrongly.
sleep 0.5

press_cell 0 0
take 0 0
expect_frame white-removed
expect_cell white-removed 0 0 "$BLACK"
press_cell 0 0 # both removals used: out of moves, the black stays
OVERLAY=1
expect_frame remove-out-of-moves
press_end_turn
expect_console "$(button_line $END_TURN_TOP)" "end turn"
OVERLAY=0 MOVER=Black
expect_frame black-to-remove

# --- Black's turn: removing the last stones of two cells shows the wood again ---------------------
press_remove
expect_console "$(button_line $REMOVE_TOP)" "remove"
press_cell 1 1
take 1 1
expect_frame wood-again-1-1
expect_cell wood-again-1-1 1 1 "$(wood_at 1 1)"
press_cell 0 1
take 0 1
expect_frame wood-again-0-1
expect_cell wood-again-0-1 0 1 "$(wood_at 0 1)"

close_window
expect_exit 0

# The whole console, exactly: each button press prints its rectangle, then what it did if anything.
diff - "$E2E_OUT/stdout" <<'EOF' || fail "console differs (< expected, > printed)"
(25, 425, 200, 50)
end turn
(25, 175, 200, 50)
both
(25, 237, 200, 50)
(25, 425, 200, 50)
end turn
(25, 237, 200, 50)
neutral
(25, 300, 200, 50)
(25, 425, 200, 50)
end turn
(25, 300, 200, 50)
remove
(25, 425, 200, 50)
end turn
(25, 300, 200, 50)
remove
EOF
[ ! -s "$E2E_OUT/stderr" ] || fail "standard error: $(cat "$E2E_OUT/stderr")"
