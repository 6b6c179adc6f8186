# The server stopped for five seconds (SIGSTOP, then SIGCONT), then killed and started again on the
# same store: both games carry on, the presses made meanwhile show once they are through, and no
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

# Killed: both titles say so; a press made meanwhile goes through once the server is back.
"$LOCAL_SERVER" kill-server "$SERVER_DIR"
expect_title guest "Quillane — invite $CODE — reconnecting"
expect_title host "Quillane — invite $CODE — reconnecting"
as guest
press_counted $((BUTTON_LEFT + BUTTON_WIDTH / 2)) $((NEUTRAL_TOP + BUTTON_HEIGHT / 2))
sleep 1
"$LOCAL_SERVER" start-server "$SERVER_DIR"
expect_consoles "$(button_line "$NEUTRAL_TOP")" neutral
expect_title guest "Quillane — invite $CODE"
expect_title host "Quillane — invite $CODE"

put_stone guest 2 2 red
play_on_to_black_win
