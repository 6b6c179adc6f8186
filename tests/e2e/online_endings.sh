# How online games end and go on, in real windows through a real server and referee: a watcher
# joins mid-game and sees the whole game from its first press and each press after; White offers a
# draw, Black declines it, White offers again on a later turn and Black accepts; both end screens
# stay on presses; both ask for a rematch and both windows move to a new game with the colours
# swapped, where the host resigns. The host's record then replays frame for frame what its window
# showed, and so does the finished game by its code. Bad watch codes and broken records are said.
set -euo pipefail
. "$(dirname "$0")/quillane.sh"
. "$(dirname "$0")/online.sh"

PLACE[watcher]=1600
PLACE[replay]=1600
PLAYING=(host guest)

# A game's watch code: its id (the first 128 bits of SHA-256 of "quillane-game:" and the code), in
# 26 symbols of the codes' alphabet, five bits each after two zero bits.
watch_code_of() {
  local id bits="00" i digit alphabet=0123456789ABCDEFGHJKMNPQRSTVWXYZ out=""
  id=$(printf 'quillane-game:%s' "${1//-/}" | sha256sum | cut -c1-32)
  for ((i = 0; i < 32; i++)); do
    digit=$((16#${id:i:1}))
    bits+=$(((digit >> 3) & 1))$(((digit >> 2) & 1))$(((digit >> 1) & 1))$((digit & 1))
  done
  for ((i = 0; i < 130; i += 5)); do
    out+=${alphabet:$((2#${bits:i:5})):1}
  done
  echo "$out"
}

# Types keys into player $1's window.
keys_to() {
  local name=$1
  shift
  xdotool windowfocus --sync "${WIN[$name]}" || fail "cannot focus $name's window"
  xdotool key --delay 50 "$@" || fail "cannot type $* to $name"
}

# The host's frame now, its online lines masked, as the frame of step $1 of the record.
STEPS=0
snap() {
  quick_screenshot "${WIN[host]}" "$ROOT_OUT/step-$STEPS.png" || fail "no screenshot of the host"
  masked "$ROOT_OUT/step-$STEPS.png"
  STEPS=$((STEPS + 1))
}
# Step $1's frame again for the next step: an act the board does not show.
snap_same() {
  cp "$ROOT_OUT/step-$((STEPS - 1)).png" "$ROOT_OUT/step-$STEPS.png"
  STEPS=$((STEPS + 1))
}

# Waits until player $1's window, its online lines masked, is PNG $2.
expect_window_as() {
  local name=$1 want=$2 deadline=$((SECONDS + E2E_PATIENCE)) count=""
  while :; do
    quick_screenshot "${WIN[$name]}" "$ROOT_OUT/$name-now.png" && masked "$ROOT_OUT/$name-now.png" &&
      count=$(compare -metric AE "$want" "$ROOT_OUT/$name-now.png" null: 2>&1 || true)
    [ "$count" = 0 ] && return 0
    [ "$SECONDS" -le "$deadline" ] || fail "$name's window is not $want ($count pixels differ; see $name-now.png)"
    sleep 0.05
  done
}

start_xvfb -screen 0 2400x600x24
SERVER_URL=$("$LOCAL_SERVER" start "$SERVER_DIR") || fail "the server and referee did not start"
host_game host --record "$ROOT_OUT/host.rec"
join_game guest
expect_frames first
snap

put_stone host 0 0 black
snap
put_stone host 3 3 red
snap
turn_ends host
snap
put_stone guest 1 1 white
snap

# A watcher joins mid-game: it shows the latest frame, the first one on S, and follows on E.
launch_player watcher --watch "$(watch_code_of "$CODE")" --server "$SERVER_URL"
await_window watcher
expect_window_as watcher "$ROOT_OUT/step-$((STEPS - 1)).png"
keys_to watcher s
expect_window_as watcher "$ROOT_OUT/step-0.png"
keys_to watcher Right Right
expect_window_as watcher "$ROOT_OUT/step-2.png"
keys_to watcher e

# White offers a draw in its turn; Black declines. White ends its turn, Black plays one, and
# White offers again: Black accepts.
status_of host "$ROOT_OUT/host-before-offer.png"
keys_to guest d
expect_status_change host "$ROOT_OUT/host-before-offer.png"
snap
status_of guest "$ROOT_OUT/guest-before-decline.png"
keys_to host n
expect_status_change guest "$ROOT_OUT/guest-before-decline.png"
snap
expect_window_as watcher "$ROOT_OUT/step-$((STEPS - 1)).png"
turn_ends guest
snap
put_stone host 2 3 black
snap
turn_ends host
snap
status_of host "$ROOT_OUT/host-before-offer-2.png"
keys_to guest d
expect_status_change host "$ROOT_OUT/host-before-offer-2.png"
snap
keys_to host a
# The end on both sides: the board as it stood, no winner's picture, and the end's words.
expect_frames draw
snap
expect_window_as watcher "$ROOT_OUT/step-$((STEPS - 1)).png"
for name in host guest; do
  status_of "$name" "$ROOT_OUT/$name-draw-status.png"
done
grep -qx 'result: draw agreed' "$ROOT_OUT/host.rec" || fail "the host's record: $(cat "$ROOT_OUT/host.rec")"

# Presses on the end screen change nothing there.
as host
dismiss_end_screen "${CELL_X[1]}" "${CELL_Y[1]}"
expect_status_as host "$ROOT_OUT/host-draw-status.png"
expect_frames draw-after-press

# The rematch: the host asks, the guest agrees. Both windows show a new game, the host now White.
keys_to host m
expect_status_change guest "$ROOT_OUT/guest-draw-status.png"
snap_same
keys_to guest m
snap_same
declare -A STACK=()
MOVER=Black
expect_frames rematch-first
expect_title host "Quillane — invite $CODE"
# The host's press does nothing now: it is Black's turn, and Black is the guest.
as host
press_cell 2 2
sleep 0.3
put_stone guest 1 2 black
turn_ends guest
# The host, White now, resigns: R, then Y. The guest's picture shows on both sides.
keys_to host r
sleep 0.2
expect_frames not-resigned-yet
keys_to host y
WINNER=Black
# The picture's last words say who resigned: a band of its brown over "four in a row", and the
# words in its gold within.
BAND="rgb(69,53,37) 410,344 589,368"
BAND_WORDS="415,345 584,368"
expect_frames resigned
# The picture as it is, for its own words there.
BAND="" expected_frame "$ROOT_OUT/picture-as-is.png"
convert "$ROOT_OUT/picture-as-is.png" -crop 170x24+415+345 +repage "$ROOT_OUT/words-as-is.png"
for name in host guest; do
  quick_screenshot "${WIN[$name]}" "$ROOT_OUT/$name-band.png" || fail "no screenshot of the $name"
  convert "$ROOT_OUT/$name-band.png" -crop 170x24+415+345 +repage "$ROOT_OUT/$name-words.png"
  gold=$(convert "$ROOT_OUT/$name-words.png" -fuzz 12% -fill black +opaque "rgb($TAN)" \
    -fill white -opaque "rgb($TAN)" -format "%[fx:round(mean*w*h)]" info:)
  [ "$gold" -gt 100 ] || fail "the $name's picture has no words in its band ($gold gold pixels)"
  changed=$(differing_pixels "$ROOT_OUT/$name-words.png" "$ROOT_OUT/words-as-is.png")
  [ "$changed" -gt 200 ] ||
    fail "the $name's picture still says how a line was won ($changed pixels differ from it)"
done
BAND="" BAND_WORDS=""
grep -qx 'result: white resigned' "$ROOT_OUT/host-2.rec" ||
  fail "the host's second record: $(cat "$ROOT_OUT/host-2.rec")"
close_both_end_screens
kill "${PID[watcher]}"
await_exit watcher

# The host's first record replayed: every step is the frame the host's window showed.
grep -qx 'rematch white' "$ROOT_OUT/host.rec" || fail "no rematch in $(cat "$ROOT_OUT/host.rec")"
entries=$(sed '1,/^$/d' "$ROOT_OUT/host.rec" | grep -c .)
[ "$entries" = $((STEPS - 1)) ] || fail "the record holds $entries entries, the game made $((STEPS - 1))"
launch_player replay --replay "$ROOT_OUT/host.rec"
await_window replay
for ((k = 0; k < STEPS; k++)); do
  expect_window_as replay "$ROOT_OUT/step-$k.png"
  keys_to replay Right
done
for ((k = STEPS - 1; k >= 0; k--)); do
  expect_window_as replay "$ROOT_OUT/step-$k.png"
  keys_to replay Left
done
kill "${PID[replay]}"
await_exit replay

# And by its code, from the server: the same last frame.
launch_player replay --replay "$CODE" --server "$SERVER_URL"
await_window replay
expect_window_as replay "$ROOT_OUT/step-0.png"
keys_to replay e
expect_window_as replay "$ROOT_OUT/step-$((STEPS - 1)).png"
kill "${PID[replay]}"
await_exit replay

# A broken record is shown up to its bad line, which is named; a watch code of the wrong form and
# a file that is no record are refused before any window.
head -c -1 "$ROOT_OUT/host.rec" >"$ROOT_OUT/cut.rec"
lines=$(wc -l <"$ROOT_OUT/host.rec")
launch_player replay --replay "$ROOT_OUT/cut.rec"
await_window replay
keys_to replay e
expect_window_as replay "$ROOT_OUT/step-$((STEPS - 2)).png"
[ "$(cat "$ROOT_OUT/replay/stderr")" = "quillane: $ROOT_OUT/cut.rec: line $lines is cut short (it has no line end): the record is truncated" ] ||
  fail "the cut record: $(cat "$ROOT_OUT/replay/stderr")"
kill "${PID[replay]}"
await_exit replay
sed '0,/^a1$/s//z9/' "$ROOT_OUT/host.rec" >"$ROOT_OUT/typo.rec"
typo=$(grep -n '^z9$' "$ROOT_OUT/typo.rec" | cut -d: -f1)
launch_player replay --replay "$ROOT_OUT/typo.rec"
await_window replay
expect_window_as replay "$ROOT_OUT/step-0.png"
grep -q "^quillane: $ROOT_OUT/typo.rec: line $typo: unknown press \"z9\"$" "$ROOT_OUT/replay/stderr" ||
  fail "the mistyped record: $(cat "$ROOT_OUT/replay/stderr")"
kill "${PID[replay]}"
await_exit replay
expect_refused_start() {  # reason, arguments...
  local reason=$1
  shift
  launch_player refused "$@"
  await_exit refused
  [ "$STATUS" = 1 ] || fail "$*: status $STATUS"
  [ "$(cat "$ROOT_OUT/refused/stderr")" = "quillane: $reason" ] ||
    fail "$*: $(cat "$ROOT_OUT/refused/stderr")"
}
short=$(watch_code_of "$CODE")
expect_refused_start "not a watch code: watch code has 25 symbols, not 26" --watch "${short%?}" --server "$SERVER_URL"
expect_refused_start "not a watch code: watch code has 'U', which is not a code symbol" --watch "${short%?}U" --server "$SERVER_URL"
expect_refused_start "no such game" --watch "00000000000000000000000000" --server "$SERVER_URL"
expect_refused_start "$ROOT_OUT/host/stdout: line 1: not a Quillane record (it should begin \"quillane record 1\")" --replay "$ROOT_OUT/host/stdout"
for name in host guest; do
  [ ! -s "$ROOT_OUT/$name/stderr" ] || fail "$name's stderr: $(cat "$ROOT_OUT/$name/stderr")"
done
