# Helpers for two real game windows playing one online game through a real server and referee
# (source after quillane.sh). The environment, set by CTest besides quillane.sh's:
#   LOCAL_SERVER      tests/online/local-server: a nats-server and referees on free loopback ports
#   QUILLANE_REFEREE  the referee program it starts
# Each player has its own state folder, console files and window; the host's window sits at the
# left of a wide screen, the guest's at the right, so neither hides the other in a screenshot.

# shellcheck disable=SC2034 # OVERLAY and STATUS are read by quillane.sh and the scripts
: "${LOCAL_SERVER:?the local-server fixture}" "${QUILLANE_REFEREE:?the referee program}"
export QUILLANE_REFEREE

ROOT_OUT=$E2E_OUT
SERVER_DIR=$ROOT_OUT/server
# The online game's lines above the buttons are compared on their own (status_of), not with the
# local game's frame.
FRAME_MASK="0,0 $((BOARD_LEFT - 2)),$((COLOUR_TOP - 1))"
SERVER_URL=""
CODE=""  # the invite code as the host printed it
declare -A PID=() WIN=() PLACE=([host]=0 [guest]=800 [third]=0 [local]=0)

# Players first, then the servers, then the X server.
_online_cleanup() {
  local name
  for name in "${!PID[@]}"; do
    kill "${PID[$name]}" 2>/dev/null || true
  done
  if [ -d "$SERVER_DIR" ]; then
    "$LOCAL_SERVER" stop "$SERVER_DIR" || true
  fi
  _xvfb_cleanup
}
trap _online_cleanup EXIT

start_online() {
  start_xvfb -screen 0 1600x600x24
  SERVER_URL=$("$LOCAL_SERVER" start "$SERVER_DIR") || fail "the server and referee did not start"
}

# Starts player $1 with the game's arguments $2...; console in $ROOT_OUT/$1/{stdout,stderr}, seat
# files in $ROOT_OUT/$1/state.
launch_player() {
  local name=$1
  shift
  mkdir -p "$ROOT_OUT/$name/state"
  (cd "$PWD" && XDG_STATE_HOME="$ROOT_OUT/$name/state" exec "$QUILLANE" "$@") \
    >"$ROOT_OUT/$name/stdout" 2>"$ROOT_OUT/$name/stderr" &
  PID[$name]=$!
  xvfb_track "$!"
}

# Waits for player $1's window, puts it in its place and makes it the one pressed.
await_window() {
  local name=$1 deadline=$((SECONDS + E2E_PATIENCE)) id=""
  while [ -z "$id" ]; do
    id=$(xdotool search --onlyvisible --pid "${PID[$name]}" 2>/dev/null | head -n 1 || true)
    [ -n "$id" ] && break
    kill -0 "${PID[$name]}" 2>/dev/null || fail "$name ended: $(cat "$ROOT_OUT/$name/stderr")"
    [ "$SECONDS" -le "$deadline" ] || fail "no window for $name"
    sleep 0.05
  done
  WIN[$name]=$id
  xdotool windowmove "$id" "${PLACE[$name]}" 0
  as "$name"
}

# Presses, screenshots and frames go to player $1's window from now on.
as() { GAME_WIN=${WIN[$1]}; }

# Hosts a game as player $1 with extra arguments $2...; sets CODE from the invite line.
host_game() {
  local name=$1 deadline=$((SECONDS + E2E_PATIENCE))
  shift
  launch_player "$name" --host --server "$SERVER_URL" "$@"
  until grep -q '^invite ' "$ROOT_OUT/$name/stdout" 2>/dev/null; do
    kill -0 "${PID[$name]}" 2>/dev/null || fail "$name ended: $(cat "$ROOT_OUT/$name/stderr")"
    [ "$SECONDS" -le "$deadline" ] || fail "$name printed no invite"
    sleep 0.05
  done
  CODE=$(sed -n 's/^invite \([0-9A-Z]\{4\}-[0-9A-Z]\{4\}-[0-9A-Z]\{4\}\)$/\1/p' "$ROOT_OUT/$name/stdout")
  [ -n "$CODE" ] || fail "not an invite line: $(head -n 1 "$ROOT_OUT/$name/stdout")"
  await_window "$name"
}

join_game() {
  launch_player "$1" --join "${2:-$CODE}" --server "$SERVER_URL"
  await_window "$1"
}

# Waits until player $1's window title is exactly $2.
expect_title() {
  local name=$1 want=$2 got="" deadline=$((SECONDS + ${3:-$E2E_PATIENCE}))
  while :; do
    got=$(xprop -id "${WIN[$name]}" _NET_WM_NAME 2>/dev/null | sed -n 's/^_NET_WM_NAME(UTF8_STRING) = "\(.*\)"$/\1/p')
    [ "$got" = "$want" ] && return 0
    [ "$SECONDS" -le "$deadline" ] || fail "$name's title is '$got', expected '$want'"
    sleep 0.1
  done
}

# Writes to $2 the lines player $1's window shows above its buttons, alone; fails when there are
# none (the panel bare tan there).
status_of() {
  quick_screenshot "${WIN[$1]}" "$2.full.png" || fail "no screenshot of $1"
  convert "$2.full.png" -crop "$((BOARD_LEFT - 1))x${COLOUR_TOP}+0+0" +repage "$2"
  rm -f "$2.full.png"
  [ -f "$ROOT_OUT/bare-panel.png" ] ||
    convert -size "$((BOARD_LEFT - 1))x$COLOUR_TOP" "xc:rgb($TAN)" "$ROOT_OUT/bare-panel.png"
  [ "$(compare -metric AE "$2" "$ROOT_OUT/bare-panel.png" null: 2>&1 || true)" != 0 ] ||
    fail "$1's window shows no online lines above its buttons"
}

# Waits until player $1's lines above the buttons differ from those in PNG $2 (a change of state).
expect_status_change() {
  local deadline=$((SECONDS + E2E_PATIENCE))
  while :; do
    status_of "$1" "$ROOT_OUT/$1-status-now.png"
    [ "$(compare -metric AE "$2" "$ROOT_OUT/$1-status-now.png" null: 2>&1 || true)" != 0 ] && return 0
    [ "$SECONDS" -le "$deadline" ] || fail "$1's online lines never changed from $2"
    sleep 0.1
  done
}

# Waits until player $1's lines above the buttons are those in PNG $2 again.
expect_status_as() {
  local deadline=$((SECONDS + E2E_PATIENCE))
  while :; do
    status_of "$1" "$ROOT_OUT/$1-status-now.png"
    [ "$(compare -metric AE "$2" "$ROOT_OUT/$1-status-now.png" null: 2>&1 || true)" = 0 ] && return 0
    [ "$SECONDS" -le "$deadline" ] || fail "$1's online lines are not those of $2 (see $1-status-now.png)"
    sleep 0.1
  done
}

# Checks that every player named in $PLAYING shows the frame expected_frame describes.
PLAYING=(host guest)
expect_frames() {
  local name saved=$GAME_WIN
  for name in "${PLAYING[@]}"; do
    GAME_WIN=${WIN[$name]}
    expect_frame "$name-$1"
  done
  GAME_WIN=$saved
}

# A player's console as a local game would print it: the host's invite line is its own.
console_of() { grep -v '^invite ' "$ROOT_OUT/$1/stdout" || true; }

# Appends lines to what every playing window should have printed and waits for exactly that.
expect_consoles() {
  EXPECTED_OUT+=("$@")
  local want name deadline=$(($(date +%s%N) + E2E_PATIENCE * 1000000000))
  want=$(printf '%s\n' "${EXPECTED_OUT[@]}")
  [ ${#EXPECTED_OUT[@]} -gt 0 ] || want=""
  for name in "${PLAYING[@]}"; do
    while [ "$(console_of "$name")" != "$want" ]; do
      if [ "$(date +%s%N)" -ge "$deadline" ]; then
        diff <(echo "$want") <(console_of "$name") >&2 || true
        fail "$name's console differs (diff above: < expected, > printed)"
      fi
      sleep 0.02
    done
  done
}

# Every press that counts, as "x y", to replay on a local game at the end.
PRESSES=()
press_counted() {
  PRESSES+=("$1 $2")
  press "$1" "$2"
}

# The mover's moves, in the window of player $1, each waited for in both windows.
put_stone() {  # player, row, column, colour
  as "$1"
  press_counted "${CELL_X[$3]}" "${CELL_Y[$2]}"
  put "$2" "$3" "$4"
  expect_frames "$1-place-$2-$3-$4-${#PRESSES[@]}"
}
take_stone() {  # player, row, column
  as "$1"
  press_counted "${CELL_X[$3]}" "${CELL_Y[$2]}"
  take "$2" "$3"
  expect_frames "$1-take-$2-$3-${#PRESSES[@]}"
}
mode_button() {  # player, neutral|remove|colour
  local top
  case $2 in
    neutral) top=$NEUTRAL_TOP ;;
    remove) top=$REMOVE_TOP ;;
    colour) top=$COLOUR_TOP ;;
  esac
  as "$1"
  press_counted $((BUTTON_LEFT + BUTTON_WIDTH / 2)) $((top + BUTTON_HEIGHT / 2))
  expect_consoles "$(button_line "$top")" "$([ "$2" = colour ] && echo both || echo "$2")"
}
turn_ends() {  # player
  as "$1"
  press_counted $((BUTTON_LEFT + BUTTON_WIDTH / 2)) $((END_TURN_TOP + BUTTON_HEIGHT / 2))
  expect_consoles "$(button_line "$END_TURN_TOP")" "end turn"
  OVERLAY=0
  if [ "$MOVER" = Black ]; then MOVER=White; else MOVER=Black; fi
  expect_frames "$1-end-turn-${#PRESSES[@]}"
}

# Waits (bounded) for player $1 to end; its status in STATUS.
STATUS=""
await_exit() {
  local name=$1 deadline=$((SECONDS + ${2:-$E2E_PATIENCE}))
  STATUS="still running"
  while kill -0 "${PID[$name]}" 2>/dev/null && [ "$(ps -o stat= -p "${PID[$name]}" | cut -c1)" != Z ]; do
    [ "$SECONDS" -le "$deadline" ] || return 0
    sleep 0.05
  done
  STATUS=0
  wait "${PID[$name]}" || STATUS=$?
  unset "PID[$name]"
}

# Plays PRESSES on a local game (no arguments, no network) in the same X server, then checks that
# its console and its last frame are those of every playing window, pixel for pixel. Ends the
# local game.
compare_with_local_game() {
  local p name
  # Before the local window opens over the host's.
  for name in "${PLAYING[@]}"; do
    quick_screenshot "${WIN[$name]}" "$ROOT_OUT/$name-last.png"
    masked "$ROOT_OUT/$name-last.png"
  done
  launch_player local
  await_window local
  sleep 0.1
  for p in "${PRESSES[@]}"; do
    # shellcheck disable=SC2086 # "x y"
    press $p
    sleep 0.05
  done
  local want
  want=$(console_of "${PLAYING[0]}")
  local deadline=$((SECONDS + E2E_PATIENCE))
  while [ "$(console_of local)" != "$want" ]; do
    [ "$SECONDS" -le "$deadline" ] || {
      diff <(echo "$want") <(console_of local) >&2 || true
      fail "the local game's console differs (< online, > local)"
    }
    sleep 0.05
  done
  sleep 0.2
  quick_screenshot "${WIN[local]}" "$ROOT_OUT/local-last.png"
  for name in "${PLAYING[@]}"; do
    [ "$(compare -metric AE "$ROOT_OUT/local-last.png" "$ROOT_OUT/$name-last.png" null: 2>&1)" = 0 ] ||
      fail "$name's last frame differs from the local game's ($ROOT_OUT/$name-last.png)"
  done
  [ "$(console_of local)" = "$(console_of "${PLAYING[1]}")" ] || fail "the consoles differ"
  kill "${PID[local]}"
  await_exit local
}

# The host covers the end of row 0: four black tops win on both screens, and the game matches a
# local one of the same presses.
black_wins_on_row_0() {
  as host
  press_counted "${CELL_X[3]}" "${CELL_Y[0]}"
  put 0 3 black
  WINNER=Black
  expect_frames black-wins
  compare_with_local_game
}

# The rest of a game interrupted early, from White's turn with its first red stone at (2, 2): two
# more red stones, then the stones that give Black row 0.
play_on_to_black_win() {
  put_stone guest 2 1 red
  put_stone guest 2 0 red
  turn_ends guest
  put_stone host 0 1 black
  turn_ends host
  put_stone guest 0 3 white
  turn_ends guest
  put_stone host 0 2 black
  turn_ends host
  put_stone guest 1 1 white
  turn_ends guest
  black_wins_on_row_0
}

# The end screen stays on both sides whatever is pressed there (a rematch may yet be asked for);
# closing each window ends its game with status 0.
close_both_end_screens() {
  local name
  for name in host guest; do
    as "$name"
    quick_screenshot "$GAME_WIN" "$ROOT_OUT/$name-end-before-press.png"
    dismiss_end_screen 500 250
    sleep 0.3
    kill -0 "${PID[$name]}" 2>/dev/null || fail "a press on $name's end screen ended the game"
    quick_screenshot "$GAME_WIN" "$ROOT_OUT/$name-end-after-press.png"
    [ "$(compare -metric AE "$ROOT_OUT/$name-end-before-press.png" \
      "$ROOT_OUT/$name-end-after-press.png" null: 2>&1 || true)" = 0 ] ||
      fail "a press changed $name's end screen"
    close_window
    await_exit "$name"
    [ "$STATUS" = 0 ] || fail "$name's status is $STATUS; stderr: $(cat "$ROOT_OUT/$name/stderr")"
  done
}
