# Helpers for playing the real quillane in a private X server and checking what a player sees (source this file).
#
# The environment, set by CTest (tests/e2e/CMakeLists.txt):
#   QUILLANE    the game's executable
#   SEND_CLOSE  the tool that asks a window to close as a window manager does
#   E2E_OUT     a folder in the build tree for this test's screenshots and console logs
#   E2E_PATIENCE  optional: seconds to wait for any one thing before failing (default 15)
# The working directory is the source root, so the game finds images/ there.
#
# What a frame should look like is composed with ImageMagick from the same pictures the game reads,
# laid out where a player sees them, and compared with a screenshot of the window.

# shellcheck source=tests/e2e/xvfb.sh
. "$(dirname "${BASH_SOURCE[0]}")/xvfb.sh"

: "${QUILLANE:?the game executable}" "${SEND_CLOSE:?the send_close tool}" "${E2E_OUT:?an output folder}"
rm -rf "$E2E_OUT"
mkdir -p "$E2E_OUT"

# Generous: the game answers in milliseconds, but a loaded machine running sanitized builds side
# by side may not, and a test only waits this long when it is about to fail anyway.
E2E_PATIENCE=${E2E_PATIENCE:-15}

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# --- Where things are, in window pixels ----------------------------------------------------------

# CELL_X, CELL_Y, BUTTON_LEFT, COLOUR_TOP ... OVERLAY_TOP, TAN, GRAY: the table written from the
# game's own layout.
# shellcheck source=tests/layout.env
. "$(dirname "${BASH_SOURCE[0]}")/../layout.env"

# --- The game process ----------------------------------------------------------------------------

GAME_PID=""
GAME_WIN=""
GAME_WRAPPER=()  # a command the game is started through, e.g. one that drops privileges
# The window's own title.
GAME_TITLE="Quillane"

# Starts the game with its console captured in $E2E_OUT/stdout and $E2E_OUT/stderr. Optional
# argument: the folder to start it in (default: the current one). QUILLANE_ARGS holds the game's
# command line (none by default: two people at the mouse).
QUILLANE_ARGS=()
launch_game() {
  local dir=${1:-.}
  (cd "$dir" && exec "${GAME_WRAPPER[@]}" "$QUILLANE" "${QUILLANE_ARGS[@]}") >"$E2E_OUT/stdout" 2>"$E2E_OUT/stderr" &
  GAME_PID=$!
  xvfb_track "$GAME_PID"
}

# Starts the game, waits for its window and for the first frame to be the expected one, and a
# moment more: SDL on X11 drops a press that comes within 10 ms of the window getting the focus
# unless told not to. The game tells it not to, but these tests should not depend on that.
start_game() {
  launch_game "$@"
  GAME_WIN=$(wait_for_window "$GAME_TITLE" "$E2E_PATIENCE") || fail "the game's window did not appear"
  expect_frame first-frame
  sleep 0.05
}

# Waits up to $1 seconds (default: the patience) for the game to end and sets GAME_STATUS to its
# exit status, or to "still running".
GAME_STATUS=""
wait_for_exit() {
  local timeout=${1:-$E2E_PATIENCE} deadline
  deadline=$(($(date +%s%N) + timeout * 1000000000))
  GAME_STATUS="still running"
  # An ended process answers kill -0 until it is reaped: look at its state too.
  while kill -0 "$GAME_PID" 2>/dev/null && [ "$(ps -o stat= -p "$GAME_PID" | cut -c1)" != Z ]; do
    [ "$(date +%s%N)" -lt "$deadline" ] || return 0
    sleep 0.02
  done
  GAME_STATUS=0
  wait "$GAME_PID" || GAME_STATUS=$?
}

# Checks that the game ends with status $1 and leaves no process and no window behind.
expect_exit() {
  wait_for_exit
  [ "$GAME_STATUS" = "$1" ] ||
    fail "the game's status is $GAME_STATUS, expected $1; stderr: $(cat "$E2E_OUT/stderr")"
  kill -0 "$GAME_PID" 2>/dev/null && fail "the game's process is still there"
  # The title may have the game's words before it, and how to play after it.
  no_window ".*Quillane.*" || fail "a window named Quillane is still on the screen"
}

# True when no window named exactly $1 exists, shown or not.
no_window() { ! xdotool search --name "^$1\$" >/dev/null 2>&1; }

# Sends the window the close request a window manager sends for its close button.
close_window() { "$SEND_CLOSE" "$GAME_WIN" || fail "send_close could not reach window $GAME_WIN"; }

# --- Mouse ---------------------------------------------------------------------------------------

# Presses the left button at ($1, $2) in the window, $3 times (default once) at most $4 ms apart.
# The game reads the pointer when it handles a press, so a caller that goes on to press somewhere
# else must first wait for this press to show (expect_frame or expect_console).
press() {
  local x=$1 y=$2 times=${3:-1} delay=${4:-20}
  # One xdotool call, so the server takes the move before the presses. (Not --sync: it waits for
  # the pointer to change place, a long timeout when it is already there.)
  xdotool mousemove --window "$GAME_WIN" "$x" "$y" click --repeat "$times" --delay "$delay" 1 ||
    fail "cannot press at $x,$y"
}

press_cell() { press "${CELL_X[$2]}" "${CELL_Y[$1]}" "${@:3}"; }     # row, column, [times]
press_colour() { press $((BUTTON_LEFT + BUTTON_WIDTH / 2)) $((COLOUR_TOP + BUTTON_HEIGHT / 2)) "$@"; }
press_neutral() { press $((BUTTON_LEFT + BUTTON_WIDTH / 2)) $((NEUTRAL_TOP + BUTTON_HEIGHT / 2)) "$@"; }
press_remove() { press $((BUTTON_LEFT + BUTTON_WIDTH / 2)) $((REMOVE_TOP + BUTTON_HEIGHT / 2)) "$@"; }
press_end_turn() { press $((BUTTON_LEFT + BUTTON_WIDTH / 2)) $((END_TURN_TOP + BUTTON_HEIGHT / 2)) "$@"; }

# Waits out the moment in which the end screen lets presses pass, then presses at ($1, $2).
dismiss_end_screen() {
  sleep "$(awk "BEGIN { print $END_SCREEN_WAIT_MS / 1000 + 0.1 }")"
  press "$1" "$2"
}

# --- Keyboard ------------------------------------------------------------------------------------

# Gives the game's window the keyboard: there is no window manager to do it. Keys are then typed
# with `xdotool key`, as a keyboard would.
focus_game() { xdotool windowfocus --sync "$GAME_WIN" || fail "cannot focus window $GAME_WIN"; }

# --- Console -------------------------------------------------------------------------------------

EXPECTED_OUT=()  # every line the game should have printed so far

# The line a press on the button whose top edge is $1 prints first.
button_line() { echo "($BUTTON_LEFT, $1, $BUTTON_WIDTH, $BUTTON_HEIGHT)"; }

# Appends lines to what the game should have printed and waits until it has printed exactly that.
expect_console() {
  EXPECTED_OUT+=("$@")
  local want deadline
  want=$(printf '%s\n' "${EXPECTED_OUT[@]}")
  deadline=$(($(date +%s%N) + E2E_PATIENCE * 1000000000))
  while [ "$(cat "$E2E_OUT/stdout")" != "$want" ]; do
    if [ "$(date +%s%N)" -ge "$deadline" ]; then
      diff <(echo "$want") "$E2E_OUT/stdout" >&2 || true
      fail "the console differs from what was expected (diff above: < expected, > printed)"
    fi
    # Quick to fail once the game has printed more lines than expected.
    [ "$(wc -l <"$E2E_OUT/stdout")" -le "${#EXPECTED_OUT[@]}" ] || {
      sleep 0.2
      diff <(echo "$want") "$E2E_OUT/stdout" >&2 || true
      fail "the game printed more than expected (diff above: < expected, > printed)"
    }
    sleep 0.02
  done
}

# --- The board as it should look -----------------------------------------------------------------

IMAGES=images      # the pictures the game reads; a test with its own folder sets this
declare -A STACK=()  # "row,column" → the stones of the cell, bottom first, e.g. "black red"
MOVER=Black        # the colour button's picture: Black or White
OVERLAY=0          # 1 while the out-of-moves picture shows
WINNER=""          # Black or White once the game is won

# Plain parameter expansion, no subshell: a test may play hundreds of presses on this board.
put() { STACK[$1,$2]="${STACK[$1,$2]:-} $3"; }  # row, column, black|white|red
take() { local s=${STACK[$1,$2]:-}; STACK[$1,$2]=${s% *}; }  # row, column: the top stone off
top() { local s=${STACK[$1,$2]:-}; TOP=${s##* }; }  # row, column: TOP is its top stone, or empty

stone_file() {
  case $1 in
    black) echo "$IMAGES/BlackGoStone.png" ;;
    white) echo "$IMAGES/WhiteGoStone.png" ;;
    red) echo "$IMAGES/RedGoStone.png" ;;
    *) fail "no stone of colour $1" ;;
  esac
}

# Writes to $1 the frame a player should see now: the tan panel with the four buttons, the gray
# line left of the board, the wood, the top stone of every cell and the pictures shown over them.
# Each picture is first brought to the size the game gives it, by the same nearest-pixel scaling.
expected_frame() {
  local out=$1 key row col layers=() TOP
  layers+=("$IMAGES/wood.jpg" "$BOARD_SIZE" "$BOARD_SIZE" "$BOARD_LEFT" 0)
  layers+=("$IMAGES/${MOVER}Button.png" "$BUTTON_WIDTH" "$BUTTON_HEIGHT" "$BUTTON_LEFT" "$COLOUR_TOP")
  layers+=("$IMAGES/RedButton.png" "$BUTTON_WIDTH" "$BUTTON_HEIGHT" "$BUTTON_LEFT" "$NEUTRAL_TOP")
  layers+=("$IMAGES/Remove.png" "$BUTTON_WIDTH" "$BUTTON_HEIGHT" "$BUTTON_LEFT" "$REMOVE_TOP")
  layers+=("$IMAGES/EndTurn.png" "$BUTTON_WIDTH" "$BUTTON_HEIGHT" "$BUTTON_LEFT" "$END_TURN_TOP")
  for key in "${!STACK[@]}"; do
    row=${key%,*} col=${key#*,}
    top "$row" "$col"
    [ -n "$TOP" ] || continue
    layers+=("$(stone_file "$TOP")" "$STONE_SIZE" "$STONE_SIZE" $((CELL_X[col] - STONE_SIZE / 2)) $((CELL_Y[row] - STONE_SIZE / 2)))
  done
  [ "$OVERLAY" = 1 ] && layers+=("$IMAGES/OutOfMoves.png" "$OVERLAY_SIZE" "$OVERLAY_SIZE" "$OVERLAY_LEFT" "$OVERLAY_TOP")
  [ -n "$WINNER" ] && layers+=("$IMAGES/${WINNER}Wins.png" "$OVERLAY_SIZE" "$OVERLAY_SIZE" "$OVERLAY_LEFT" "$OVERLAY_TOP")

  local args=(-size "${WINDOW_WIDTH}x$WINDOW_HEIGHT" "xc:rgb($TAN)" -fill "rgb($GRAY)"
    -draw "rectangle $((BOARD_LEFT - 1)),0 $((BOARD_LEFT - 1)),$((WINDOW_HEIGHT - 1))")
  while [ ${#layers[@]} -gt 0 ]; do
    args+=("(" "${layers[0]}" -sample "${layers[1]}x${layers[2]}!" ")")
    args+=(-geometry "+${layers[3]}+${layers[4]}" -composite)
    layers=("${layers[@]:5}")
  done
  # What a layer paints over the pictures (BAND: "fill rectangle"), for the frames that have it.
  [ -n "${BAND:-}" ] && args+=(-fill "${BAND%% *}" -draw "rectangle ${BAND#* }")
  convert "${args[@]}" -alpha off -quality 10 "$out" || fail "cannot compose the expected frame $out"
}

# How many pixels of PNG files $1 and $2 differ by more than rounding in the blending explains.
# SDL blends translucent pictures with integer arithmetic and lands up to 4 levels (of 255) per
# channel away from ImageMagick's exact blend; anything a player could notice is far larger.
E2E_FUZZ=3%
differing_pixels() { compare -metric AE -fuzz "$E2E_FUZZ" "$1" "$2" null: 2>&1 || true; }

# Saves window $1 as PNG file $2, compressed lightly: these are taken many times a second.
quick_screenshot() { xwd -silent -id "$1" 2>/dev/null | convert xwd:- -quality 10 "$2" 2>/dev/null; }

# A part of the window that expect_frame leaves out, as "x0,y0 x1,y1" (corners included), painted
# the panel's tan in the screenshot before it is compared: an online game's lines above the
# buttons, which a local game has not and which tests look at themselves. Empty: the whole frame.
FRAME_MASK=""
masked() {
  [ -n "$FRAME_MASK" ] || [ -n "${BAND_WORDS:-}" ] || return 0
  local draw=()
  [ -n "$FRAME_MASK" ] && draw+=(-fill "rgb($TAN)" -draw "rectangle $FRAME_MASK")
  # Words drawn in a BAND, which a composed frame cannot hold: the band's own fill there.
  [ -n "${BAND_WORDS:-}" ] && draw+=(-fill "${BAND%% *}" -draw "rectangle $BAND_WORDS")
  convert "$1" "${draw[@]}" -quality 10 "$1"
}

# Waits until the window shows the frame expected_frame describes; keeps the screenshot as
# $E2E_OUT/$1.png and, on a mismatch, the expected frame and a picture of the differences.
expect_frame() {
  local name=$1 deadline count=""
  expected_frame "$E2E_OUT/$name.expected.png"
  deadline=$(($(date +%s%N) + E2E_PATIENCE * 1000000000))
  while :; do
    if quick_screenshot "$GAME_WIN" "$E2E_OUT/$name.png" && masked "$E2E_OUT/$name.png"; then
      count=$(differing_pixels "$E2E_OUT/$name.png" "$E2E_OUT/$name.expected.png")
      [ "$count" = 0 ] && break
    fi
    if [ "$(date +%s%N)" -ge "$deadline" ]; then
      compare -fuzz "$E2E_FUZZ" "$E2E_OUT/$name.png" "$E2E_OUT/$name.expected.png" "$E2E_OUT/$name.diff.png" 2>/dev/null || true
      fail "frame '$name': ${count:-no screenshot} pixels differ from $E2E_OUT/$name.expected.png (see $name.diff.png)"
    fi
    sleep 0.03
  done
  rm -f "$E2E_OUT/$name.expected.png"
}

# Prints the colours of the given "x,y" points of PNG file $1, one "r,g,b" a line.
pixels() {
  local file=$1 format="" p x y
  shift
  for p in "$@"; do
    x=${p%,*} y=${p#*,}
    format+="%[fx:round(255*p{$x,$y}.r)],%[fx:round(255*p{$x,$y}.g)],%[fx:round(255*p{$x,$y}.b)]\n"
  done
  convert "$file" -format "$format" info:
}

# Checks that pixel ($2, $3) of PNG file $1 is colour $4 ("r,g,b"); $5 names the place.
expect_pixel() {
  local got
  got=$(pixels "$1" "$2,$3")
  [ "$got" = "$4" ] || fail "$5: pixel ($2, $3) is $got, expected $4"
}

# --- Whole moves, each waited for ----------------------------------------------------------------

# Presses cell (row $1, column $2), which should now show a $3 (black, white or red) stone on top.
place() {
  press_cell "$1" "$2"
  put "$1" "$2" "$3"
  expect_frame "${4:-place-$1-$2-$3}"
}

# Presses End turn: the console says so, the out-of-moves picture goes and the colour button flips.
end_turn() {
  press_end_turn
  expect_console "$(button_line "$END_TURN_TOP")" "end turn"
  OVERLAY=0
  if [ "$MOVER" = Black ]; then MOVER=White; else MOVER=Black; fi
  expect_frame "${1:-end-turn-$MOVER}"
}

# Starts the game in folder $1 and expects it to refuse picture $2 (e.g. images/Remove.png): status 1,
# one line on standard error naming the file and giving a reason (matching the extended regular
# expression $3 when given), nothing on standard output.
expect_refusal() {
  launch_game "$1"
  expect_exit 1
  [ "$(wc -l <"$E2E_OUT/stderr")" = 1 ] || fail "standard error is not one line: $(cat "$E2E_OUT/stderr")"
  # shellcheck disable=SC2016 # the single quotes are literal text inside the double quotes
  grep -qE "^quillane: cannot load ${2//./\\.}: ${3:-.+}\$" "$E2E_OUT/stderr" ||
    fail "standard error does not name $2${3:+ and say '$3'}: $(cat "$E2E_OUT/stderr")"
  [ ! -s "$E2E_OUT/stdout" ] || fail "printed: $(cat "$E2E_OUT/stdout")"
}
