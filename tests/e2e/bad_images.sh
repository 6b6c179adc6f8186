# Damaged, wrong-format and wrong-size pictures, through the real game in a real window. Each case
# either plays correctly (its window shows exactly the expected frames) or stops with status 1 and
# one line on standard error naming the file: no crash, no hang, no window left behind.
# Usage: bad_images.sh [refuse|play] runs only the cases with that verdict (default: all).
# shellcheck disable=SC2016 # each case's damage is run by eval in its copy: single-quoted on purpose
set -euo pipefail
. "$(dirname "$0")/quillane.sh"

ONLY=${1:-}

ROOT=$E2E_OUT
ORIG=$PWD/images # the intact pictures, for the damage commands below

# Makes $1/images a copy of the game's pictures.
copy_images() { mkdir -p "$1" && cp -r images "$1/"; }

# Starts the game in folder $1, expects the first frame drawn from the pictures in folder $3, plays
# the moves $2 (a function name, or "none"), then closes the window: status 0, nothing on stderr.
expect_play() {
  IMAGES=$3
  start_game "$1"
  [ "$2" = none ] || "$2"
  close_window
  expect_exit 0
  [ ! -s "$E2E_OUT/stderr" ] || fail "standard error: $(cat "$E2E_OUT/stderr")"
}

# Moves that bring each kind of picture on screen.
stones() {
  place 0 0 black
  place 1 1 red
  end_turn
  place 2 2 white
}
out_of_moves() {
  place 0 0 black
  place 0 1 red
  press_cell 0 2
  OVERLAY=1
  expect_frame out-of-moves
  end_turn
}

# Flips bytes in the middle of the first image data chunk of PNG file $1: the file keeps its
# size and its chunk layout, but the compressed pixels no longer make sense.
scramble_image_data() {
  local at
  at=$(grep -obUa IDAT "$1" | head -n 1 | cut -d: -f1)
  [ -n "$at" ] || return 1
  printf '\xde\xad\xbe\xef\xde\xad\xbe\xef' | dd of="$1" bs=1 seek=$((at + 200)) conv=notrunc status=none
}

# Flips a byte of the checksum of the first image data chunk of PNG file $1.
break_image_data_crc() {
  local at length
  at=$(grep -obUa IDAT "$1" | head -n 1 | cut -d: -f1)
  [ -n "$at" ] || return 1
  length=$(od -An -tu1 -j $((at - 4)) -N4 "$1" | awk '{ print $1 * 16777216 + $2 * 65536 + $3 * 256 + $4 }')
  printf '\x5a' | dd of="$1" bs=1 seek=$((at + 4 + length)) conv=notrunc status=none
}

# Runs case $1: sets up a folder with a copy of the pictures, runs command $2 in it, and expects
# "refuse FILE [REASON]" or "play MOVES [FOLDER]". A refusal names FILE and says why, matching the
# extended regular expression REASON when given. A case that should play shows the pictures of its
# own folder, or those of FOLDER when ImageMagick cannot read them but they hold the same pixels.
# With UNPRIVILEGED=1 the game runs without the power to read any file, which root has.
run_case() {
  local name=$1 damage=$2 verdict=$3 arg=$4 extra=${5:-} dir
  [ -z "$ONLY" ] || [ "$ONLY" = "$verdict" ] || return 0
  echo "--- $name"
  E2E_OUT=$ROOT/$name
  mkdir -p "$E2E_OUT"
  dir=$E2E_OUT/game
  copy_images "$dir"
  (cd "$dir" && eval "$damage") || fail "$name: cannot set the case up"
  STACK=() MOVER=Black OVERLAY=0 WINNER="" EXPECTED_OUT=() IMAGES=images GAME_WRAPPER=()
  if [ "${UNPRIVILEGED:-}" = 1 ] && [ "$(id -u)" = 0 ]; then
    # shellcheck disable=SC2054 # setpriv takes its capabilities as one comma-separated word
    GAME_WRAPPER=(setpriv --bounding-set -dac_override,-dac_read_search --)
  fi
  case $verdict in
    refuse) expect_refusal "$dir" "$arg" "$extra" ;;
    play) expect_play "$dir" "$arg" "${extra:-$dir/images}" ;;
  esac
}

start_xvfb

: "${MAKE_PICTURE:?the make_picture tool}"
BIG="larger than 2048 × 2048"

#        case                 damage done in the copy                                           verdict  what
run_case no-folder            'rm -r images'                                                    refuse   images/BlackGoStone.png "No such file or directory"
run_case fifo-as-wood         'rm images/wood.jpg && mkfifo images/wood.jpg'                    refuse   images/wood.jpg "not a regular file \(a FIFO\)"
UNPRIVILEGED=1 \
run_case unreadable-stone     'chmod 000 images/RedGoStone.png'                                 refuse   images/RedGoStone.png "Permission denied"
run_case png-claiming-65535   '"$MAKE_PICTURE" png-claiming 65535 65535 images/Remove.png'      refuse   images/Remove.png "picture is 65535 × 65535, $BIG"
run_case png-30000-square     '"$MAKE_PICTURE" png-zeros 30000 30000 images/BlackWins.png'      refuse   images/BlackWins.png "picture is 30000 × 30000, $BIG"
run_case jpeg-claiming-30000  '"$MAKE_PICTURE" jpeg-claiming 30000 30000 images/wood.jpg'       refuse   images/wood.jpg "picture is 30000 × 30000, $BIG"
run_case truncated-jpeg       'head -c 30000 "$ORIG/wood.jpg" >images/wood.jpg'                 refuse   images/wood.jpg "damaged JPEG picture: Premature end of JPEG file"
run_case cmyk-jpeg            'convert "$ORIG/wood.jpg" -colorspace CMYK images/wood.jpg'       refuse   images/wood.jpg "CMYK JPEG pictures are not supported"
run_case png-data-crc         'break_image_data_crc images/EndTurn.png'                         refuse   images/EndTurn.png ".*CRC error.*"
run_case zero-byte-stone      ': >images/WhiteGoStone.png'                                      refuse   images/WhiteGoStone.png
run_case zero-byte-last       ': >images/OutOfMoves.png'                                        refuse   images/OutOfMoves.png
run_case signature-only       'head -c 8 "$ORIG/Remove.png" >images/Remove.png'                 refuse   images/Remove.png
run_case truncated-png        'head -c 3000 "$ORIG/BlackWins.png" >images/BlackWins.png'        refuse   images/BlackWins.png
run_case scrambled-png-data   'scramble_image_data images/Remove.png'                           refuse   images/Remove.png
run_case text-as-png          'echo "not a picture" >images/RedButton.png'                      refuse   images/RedButton.png
run_case folder-as-png        'rm images/EndTurn.png && mkdir images/EndTurn.png'               refuse   images/EndTurn.png
run_case png-without-end      'head -c -12 "$ORIG/OutOfMoves.png" >images/OutOfMoves.png'       play     out_of_moves "$ORIG"
run_case jpeg-as-png-button   'convert images/EndTurn.png jpg:images/EndTurn.png'               play     none
run_case jpeg-as-png-stone    'convert images/RedGoStone.png jpg:images/RedGoStone.png'         play     stones
run_case palette-png          'convert images/BlackButton.png PNG8:images/BlackButton.png'      play     none
run_case grey-png-stone       'convert images/WhiteGoStone.png -colorspace Gray images/WhiteGoStone.png' play stones
run_case stone-3x-too-big     'convert images/BlackGoStone.png -sample 300% images/BlackGoStone.png' play stones
run_case button-123x31        'convert images/BlackButton.png -resize 123x31! images/BlackButton.png' play none
run_case wood-half-size       'convert images/wood.jpg -resize 250x250 images/wood.jpg'         play     stones
run_case overlay-600x600      'convert images/OutOfMoves.png -resize 600x600 images/OutOfMoves.png' play out_of_moves
