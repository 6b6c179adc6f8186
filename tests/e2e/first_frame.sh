# The first frame in a real window: size, caption, panel, buttons, the gray line and the wood.
set -euo pipefail
. "$(dirname "$0")/quillane.sh"

start_xvfb
start_game # waits until the whole window equals the composed first frame
shot=$E2E_OUT/first-frame.png

# The window a player gets: 750 × 500, captioned Quillane with the key that shows how to play, of
# class quillane.
geometry=$(xwininfo -id "$GAME_WIN")
grep -q '^ *Width: 750$' <<<"$geometry" || fail "window width: $(grep Width <<<"$geometry")"
grep -q '^ *Height: 500$' <<<"$geometry" || fail "window height: $(grep Height <<<"$geometry")"
[ "$(xdotool getwindowname "$GAME_WIN")" = "$GAME_TITLE" ] || fail "caption: $(xdotool getwindowname "$GAME_WIN")"
xprop -id "$GAME_WIN" WM_CLASS | grep -q '= "quillane", "quillane"$' ||
  fail "class: $(xprop -id "$GAME_WIN" WM_CLASS)"

# The same frame, said point by point for a reader: tan panel, buttons that are not tan where
# they should be and tan just outside them, the 1-pixel gray column, then the wood.
expect_pixel "$shot" 10 10 "$TAN" "panel corner"
expect_pixel "$shot" 125 100 "$TAN" "panel above the buttons"
expect_pixel "$shot" 125 390 "$TAN" "panel between Remove and End turn"
for top in "$COLOUR_TOP" "$NEUTRAL_TOP" "$REMOVE_TOP" "$END_TURN_TOP"; do
  for point in "125 $((top + 25))" "30 $((top + 25))" "219 $((top + 25))"; do
    [ "$(pixels "$shot" "${point/ /,}")" != "$TAN" ] || fail "button at top $top: tan at $point"
  done
  expect_pixel "$shot" 20 $((top + 25)) "$TAN" "left of the button at top $top"
  expect_pixel "$shot" 230 $((top + 25)) "$TAN" "right of the button at top $top"
done
for y in 0 62 250 499; do
  expect_pixel "$shot" 248 "$y" "$TAN" "panel's last column"
  expect_pixel "$shot" 249 "$y" "$GRAY" "the line left of the board"
  expect_pixel "$shot" 250 "$y" "$(pixels images/wood.jpg "0,$y")" "the board's first column"
done
# The wood shows at every cell centre: no stone yet.
for y in "${CELL_Y[@]}"; do
  for x in "${CELL_X[@]}"; do
    expect_pixel "$shot" "$x" "$y" "$(pixels images/wood.jpg "$((x - BOARD_LEFT)),$y")" "empty cell"
  done
done

# Nothing is printed before the first press.
[ ! -s "$E2E_OUT/stdout" ] || fail "printed before any press: $(cat "$E2E_OUT/stdout")"
[ ! -s "$E2E_OUT/stderr" ] || fail "standard error: $(cat "$E2E_OUT/stderr")"

close_window
expect_exit 0
