# Two windows play a whole online game through a real server and referee, with presses on both:
# each press shows in both windows, presses out of turn do nothing, both end on the winner's
# picture (which a press does not take away), and a local game of the same presses prints the same
# lines and ends on the same frame. A finished game then refuses anyone else who joins it, and
# shows its end to a player who comes back.
set -euo pipefail
. "$(dirname "$0")/quillane.sh"
. "$(dirname "$0")/online.sh"

start_online
host_game host
expect_title host "Quillane — invite $CODE — waiting for White"
join_game guest
expect_title host "Quillane — invite $CODE"
expect_title guest "Quillane — invite $CODE"
expect_frames first

# Black (the host): a stone and a red one. The guest's presses meanwhile do nothing.
as guest
press_cell 2 2
press_end_turn
put_stone host 0 0 black
put_stone host 3 3 red
turn_ends host

# White: three red stones, then a press on nothing shows the out-of-moves notice.
mode_button guest neutral
put_stone guest 2 2 red
put_stone guest 2 1 red
put_stone guest 2 0 red
as guest
press_counted 125 20
OVERLAY=1
expect_frames guest-out-of-moves
turn_ends guest

# Black takes two tops.
mode_button host remove
take_stone host 3 3
take_stone host 2 2
turn_ends host

put_stone guest 0 3 white
put_stone guest 3 2 red
turn_ends guest
put_stone host 0 1 black
turn_ends host
put_stone guest 1 0 white
turn_ends guest
put_stone host 0 2 black
turn_ends host
put_stone guest 1 1 white
turn_ends guest

# Black covers White's stone at the row's end.
black_wins_on_row_0
close_both_end_screens
for name in host guest; do
  [ ! -s "$ROOT_OUT/$name/stderr" ] || fail "$name's stderr: $(cat "$ROOT_OUT/$name/stderr")"
done

# Nobody else joins a finished game; its players come back to its end screen.
launch_player third --join "$CODE" --server "$SERVER_URL"
await_exit third
[ "$STATUS" = 1 ] || fail "joining the finished game as a third player: status $STATUS"
[ "$(cat "$ROOT_OUT/third/stderr")" = "quillane: game is over" ] ||
  fail "joining the finished game as a third player: $(cat "$ROOT_OUT/third/stderr")"
PLAYING=(host)
join_game host
expect_frames back-to-the-end
close_window
await_exit host
[ "$STATUS" = 0 ] || fail "the host's status after coming back: $STATUS"
