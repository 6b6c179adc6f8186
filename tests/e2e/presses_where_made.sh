# Presses made in quick succession are each handled where they were made, not where the pointer
# has gone by the time the game gets to them: End turn followed at once by a cell puts the next
# player's stone there, ten times over; and 500 presses at random places, at full speed, leave the
# console and the board exactly as the rules say.
# Usage: presses_where_made.sh [end-turn-then-cell|random] runs one part (default: both).
set -euo pipefail
. "$(dirname "$0")/quillane.sh"

PART=${1:-}
SEED=${E2E_SEED:-20261215}

start_xvfb

# --- End turn, then at once a cell ----------------------------------------------------------------

if [ -z "$PART" ] || [ "$PART" = end-turn-then-cell ]; then
  start_game
  for k in $(seq 0 9); do
    row=$((k / 4)) col=$((k % 4))
    # One xdotool call, without click's pause of 0.1 s: both presses reach the game together.
    xdotool mousemove --window "$GAME_WIN" $((BUTTON_LEFT + 100)) $((END_TURN_TOP + 25)) \
      mousedown 1 mouseup 1 mousemove --window "$GAME_WIN" "${CELL_X[col]}" "${CELL_Y[row]}" \
      mousedown 1 mouseup 1 || fail "xdotool"
    expect_console "$(button_line "$END_TURN_TOP")" "end turn"
    if [ "$MOVER" = Black ]; then MOVER=White; else MOVER=Black; fi
    put "$row" "$col" "${MOVER,,}"
    expect_frame "end-turn-then-cell-$k"
  done
  close_window
  expect_exit 0
  [ ! -s "$E2E_OUT/stderr" ] || fail "standard error: $(cat "$E2E_OUT/stderr")"
  STACK=() MOVER=Black OVERLAY=0 EXPECTED_OUT=()
fi

# --- The rules, played on the expected board ------------------------------------------------------
# STACK, MOVER, OVERLAY and EXPECTED_OUT (quillane.sh) are the board, the colour button, the
# out-of-moves picture and the console; these are the rest of the game's state.
MODE=both MOVES=2 LOCKED=0

# True when a row, column or diagonal has four black or four white tops.
won() {
  local line i colour
  for line in "0,0 0,1 0,2 0,3" "1,0 1,1 1,2 1,3" "2,0 2,1 2,2 2,3" "3,0 3,1 3,2 3,3" \
    "0,0 1,0 2,0 3,0" "0,1 1,1 2,1 3,1" "0,2 1,2 2,2 3,2" "0,3 1,3 2,3 3,3" \
    "0,0 1,1 2,2 3,3" "3,0 2,1 1,2 0,3"; do
    colour=""
    for i in $line; do
      top "${i%,*}" "${i#*,}"
      [ "$TOP" = black ] || [ "$TOP" = white ] || continue 2
      [ -z "$colour" ] || [ "$colour" = "$TOP" ] || continue 2
      colour=$TOP
    done
    return 0
  done
  return 1
}

# What a press at ($1, $2) does: a button under it, then, moves permitting, a cell within 62 pixels
# of its centre.
rules_press() {
  local x=$1 y=$2 t r c dx dy
  for t in "$COLOUR_TOP" "$NEUTRAL_TOP" "$REMOVE_TOP" "$END_TURN_TOP"; do
    ((BUTTON_LEFT <= x && x < BUTTON_LEFT + 200 && t <= y && y < t + 50)) || continue
    EXPECTED_OUT+=("$(button_line "$t")")
    if [ "$LOCKED" = 0 ]; then
      case $t in
        "$COLOUR_TOP") MODE=both MOVES=2 LOCKED=1 EXPECTED_OUT+=(both) ;;
        "$NEUTRAL_TOP") MODE=neutral MOVES=3 LOCKED=1 EXPECTED_OUT+=(neutral) ;;
        "$REMOVE_TOP") MODE=remove MOVES=2 LOCKED=1 EXPECTED_OUT+=(remove) ;;
      esac
    fi
    if [ "$t" = "$END_TURN_TOP" ]; then
      LOCKED=0 MODE=both MOVES=2 OVERLAY=0 EXPECTED_OUT+=("end turn")
      if [ "$MOVER" = Black ]; then MOVER=White; else MOVER=Black; fi
    fi
  done
  if ((MOVES <= 0)); then
    OVERLAY=1
    return
  fi
  for r in 0 1 2 3; do
    for c in 0 1 2 3; do
      dx=$((CELL_X[c] - x)) dy=$((CELL_Y[r] - y))
      ((dx * dx + dy * dy < 62 * 62)) || continue
      MOVES=$((MOVES - 1))
      case $MODE in
        neutral) put "$r" "$c" red ;;
        both)
          put "$r" "$c" "${MOVER,,}"
          MODE=neutral
          ;;
        remove)
          top "$r" "$c"
          if [ -z "$TOP" ]; then MOVES=$((MOVES + 1)); else take "$r" "$c"; fi
          ;;
      esac
    done
  done
}

# --- 500 presses at random places, at full speed --------------------------------------------------

if [ -z "$PART" ] || [ "$PART" = random ]; then
  start_game
  # A press is drawn at random, a quarter of them on a button, the rest anywhere in the window;
  # one that would win is drawn again, so that the whole run is play.
  RANDOM=$SEED
  moves=()
  for ((n = 0; n < 500; n++)); do
    for ((try = 0; ; try++)); do
      ((try < 100)) || fail "no press found that does not win"
      if ((RANDOM % 4 == 0)); then
        tops=("$COLOUR_TOP" "$NEUTRAL_TOP" "$REMOVE_TOP" "$END_TURN_TOP")
        x=$((BUTTON_LEFT + RANDOM % 200)) y=$((tops[RANDOM % 4] + RANDOM % 50))
      else
        x=$((RANDOM % 750)) y=$((RANDOM % 500))
      fi
      saved_stack=$(declare -p STACK) saved=("$MOVER" "$OVERLAY" "$MODE" "$MOVES" "$LOCKED" "${#EXPECTED_OUT[@]}")
      rules_press "$x" "$y"
      won || break
      eval "${saved_stack/declare -A/declare -gA}"
      MOVER=${saved[0]} OVERLAY=${saved[1]} MODE=${saved[2]} MOVES=${saved[3]} LOCKED=${saved[4]}
      EXPECTED_OUT=("${EXPECTED_OUT[@]:0:${saved[5]}}")
    done
    moves+=(mousemove --window "$GAME_WIN" "$x" "$y" mousedown 1 mouseup 1)
    echo "$x $y" >>"$E2E_OUT/presses"
  done
  xdotool "${moves[@]}" || fail "xdotool"
  expect_console
  expect_frame random-presses
  close_window
  expect_exit 0
  [ ! -s "$E2E_OUT/stderr" ] || fail "standard error: $(cat "$E2E_OUT/stderr")"
fi
