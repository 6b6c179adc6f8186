# The computer opponent in a real window: a person (black) who never defends loses to hard (white).
# Each of the computer's turns is predicted by quillane-engine with the same seed and checked on
# the board and in the console; presses the person makes during the computer's turn do nothing.
set -euo pipefail
. "$(dirname "$0")/quillane.sh"
: "${ENGINE:?the quillane-engine executable}"

SEED=7
mkfifo "$E2E_OUT/to-engine" "$E2E_OUT/from-engine"
"$ENGINE" <"$E2E_OUT/to-engine" >"$E2E_OUT/from-engine" &
xvfb_track $!
exec 3>"$E2E_OUT/to-engine" 4<"$E2E_OUT/from-engine"

# Sends one command to the engine and sets REPLY_TEXT to its reply (the lines up to the blank one).
REPLY_TEXT=""
ask() {
  local line
  REPLY_TEXT=""
  echo "$1" >&3
  while IFS= read -r -t "$E2E_PATIENCE" line <&4; do
    [ -n "$line" ] || return 0
    REPLY_TEXT+="$line"$'\n'
  done
  fail "no reply from the engine to $1"
}
ask "seed $SEED"
[ "$REPLY_TEXT" = $'=\n' ] || fail "the engine refused the seed: $REPLY_TEXT"

# The console lines the game prints for a move's presses: a mode button's rectangle and name when
# the move needs one (see the engine's presses), then End turn unless the move wins.
console_of() {
  local move=$1 won=$2 shape
  shape=$(echo "$move" | sed 's/[a-d][1-4]//g; s/,//g' | tr 'orx' 'ORX')
  case $shape in
    OO* | ORO*) printf '%s\n' "$(button_line "$COLOUR_TOP")" both ;;
    *X*) printf '%s\n' "$(button_line "$REMOVE_TOP")" remove ;;
    R* | ORR*) printf '%s\n' "$(button_line "$NEUTRAL_TOP")" neutral ;;
  esac
  [ "$won" = 1 ] || printf '%s\n' "$(button_line "$END_TURN_TOP")" "end turn"
}

# Carries out a move of white's on the expected board.
put_move() {
  local step row col
  for step in ${1//,/ }; do
    [ "$step" != pass ] || continue
    col=$(($(printf '%d' "'${step:1:1}") - 97)) row=$((${step:2:1} - 1))
    case ${step:0:1} in
      o) put "$row" "$col" white ;;
      r) put "$row" "$col" red ;;
      x) take "$row" "$col" ;;
    esac
  done
}

QUILLANE_ARGS=(--computer white --level hard --seed "$SEED")
start_xvfb
start_game

# The person places one black stone a turn along the rows, never covering anything of white's.
plan=(a1 b1 c1 d1 a2 b2 c2 d2 a3 b3 c3 d3)
for turn in "${!plan[@]}"; do
  cell=${plan[turn]}
  col=$(($(printf '%d' "'${cell:0:1}") - 97)) row=$((${cell:1:1} - 1))
  place "$row" "$col" black "person-$turn"
  ask "play o$cell"
  [ "$REPLY_TEXT" = $'=\n' ] || fail "the engine refused black's o$cell: $REPLY_TEXT"
  ask "genmove hard"
  move=$(echo "$REPLY_TEXT" | sed -n 's/^= //p')
  [ -n "$move" ] || fail "the engine gave no move after o$cell: $REPLY_TEXT"
  ask showboard
  won=0
  if echo "$REPLY_TEXT" | grep -q "^turn [0-9]*, white has won"; then won=1; fi

  # End turn, and at once a press on a cell: the computer's turn has begun, so it does nothing.
  press_end_turn
  press_cell 3 3
  lines=()
  mapfile -t lines < <(printf '%s\n' "$(button_line "$END_TURN_TOP")" "end turn"; console_of "$move" "$won")
  expect_console "${lines[@]}"
  put_move "$move"
  if [ "$won" = 1 ]; then
    MOVER=White  # no End turn after the winning press
    WINNER=White
    expect_frame "computer-wins"
    dismiss_end_screen 500 250
    expect_exit 0
    [ ! -s "$E2E_OUT/stderr" ] || fail "standard error: $(cat "$E2E_OUT/stderr")"
    echo "hard won on its turn $((turn + 1)) with $move"
    exit 0
  fi
  expect_frame "computer-$turn"
done
fail "hard did not win against a person who never defends in ${#plan[@]} turns"
