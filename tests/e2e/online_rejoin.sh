# A player killed with SIGKILL in the middle of a turn comes back with the same `quillane --join
# CODE`: the other's title says the player is away meanwhile; the returning window shows the same
# board and console, and the game plays on to the end as a local game of the same presses would.
set -euo pipefail
. "$(dirname "$0")/quillane.sh"
. "$(dirname "$0")/online.sh"

start_online
host_game host
join_game guest
expect_frames first

put_stone host 0 0 black
put_stone host 3 3 red
turn_ends host
mode_button guest neutral
put_stone guest 2 2 red

# White is killed halfway through its turn.
kill -KILL "${PID[guest]}"
await_exit guest
expect_title host "Quillane — invite $CODE — White is away" 30

join_game guest
expect_title guest "Quillane — invite $CODE"
expect_title host "Quillane — invite $CODE" 10
expect_consoles
expect_frames back

play_on_to_black_win
close_both_end_screens
