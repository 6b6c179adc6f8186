# The server stopped for five seconds (SIGSTOP, then SIGCONT), then killed and started again on the
# same store: both games carry on, a press made while the server only stood still shows once it is
# through, presses made while the connection was lost do nothing and the window says so, and no
# press is lost or doubled (the whole game then matches a local game of the same presses).
set -euo pipefail
. "$(dirname "$0")/quillane.sh"
. "$(dirname "$0")/online.sh"

start_online
host_game host
join_game guest
expect_frames first
put_stone host 0 0 black

# Stopped: the press waits and shows in both windows once the server runs again.
"$LOCAL_SERVER" signal-server "$SERVER_DIR" STOP
as host
press_counted "${CELL_X[3]}" "${CELL_Y[3]}"
put 3 3 red
sleep 5
"$LOCAL_SERVER" signal-server "$SERVER_DIR" CONT
expect_frames after-stop
turn_ends host

# Killed: both windows say so, in the title and above the buttons. Presses made meanwhile do
# nothing (the window says why): once the server is back the board is the record's, with no press
# made on a board the player no longer sees. Once three clicks on a4 came back as a black stone,
# a red one over it, and the out-of-moves notice.
status_of guest "$ROOT_OUT/guest-status-up.png"
"$LOCAL_SERVER" kill-server "$SERVER_DIR"
expect_title guest "Quillane — invite $CODE — reconnecting"
expect_title host "Quillane — invite $CODE — reconnecting"
expect_status_change guest "$ROOT_OUT/guest-status-up.png"
cp "$ROOT_OUT/guest-status-now.png" "$ROOT_OUT/guest-status-down.png"
as guest
for _ in 1 2 3; do
  press "${CELL_X[0]}" "${CELL_Y[3]}"
done
press $((BUTTON_LEFT + BUTTON_WIDTH / 2)) $((NEUTRAL_TOP + BUTTON_HEIGHT / 2))
expect_status_change guest "$ROOT_OUT/guest-status-down.png"
cp "$ROOT_OUT/guest-status-now.png" "$ROOT_OUT/guest-status-not-sent.png"
sleep 1
"$LOCAL_SERVER" start-server "$SERVER_DIR"
expect_title guest "Quillane — invite $CODE"
expect_title host "Quillane — invite $CODE"
sleep 1
expect_consoles
expect_frames after-restart
expect_status_as guest "$ROOT_OUT/guest-status-up.png"

# Pressed again now, the button counts.
mode_button guest neutral
put_stone guest 2 2 red
play_on_to_black_win
