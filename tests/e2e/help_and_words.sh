# How to play and the game's words in the real window: the title says which key shows how to play,
# F1 shows it over the board and Esc takes it away, leaving the first frame; once a key is used the
# title carries what the ring surrounds, what a press did and, on B, the whole board, while the
# console stays as it was.
set -euo pipefail
. "$(dirname "$0")/quillane.sh"

# Waits until the window's title is exactly $1.
expect_title() {
  local want=$1 got="" deadline=$((SECONDS + E2E_PATIENCE))
  while :; do
    got=$(xprop -id "$GAME_WIN" _NET_WM_NAME 2>/dev/null |
      sed -n 's/^_NET_WM_NAME(UTF8_STRING) = "\(.*\)"$/\1/p')
    [ "$got" = "$want" ] && return 0
    [ "$SECONDS" -le "$deadline" ] || fail "the title is '$got', expected '$want'"
    sleep 0.05
  done
}

start_xvfb
start_game
focus_game
expect_title "$GAME_TITLE"

# F1: the help over the whole window, its background dark where the panel was tan.
xdotool key F1 || fail "cannot type"
sleep 0.4
shot="$E2E_OUT/help.png"
screenshot "$GAME_WIN" "$shot"
for point in "5 5" "120 300" "600 480"; do
  read -r x y <<<"$point"
  IFS=, read -r r g b <<<"$(pixel "$shot" "$x" "$y")"
  if [ "$r" -ge 80 ] || [ "$g" -ge 80 ] || [ "$b" -ge 80 ]; then
    fail "no dark help panel at $x,$y: $r,$g,$b"
  fi
done
# Its title is white on that background: some pixels of the first line are light.
light=$(convert "$shot" -crop 200x30+18+18 -colorspace gray -threshold 60% -format "%[fx:mean]" info:)
awk "BEGIN { exit !($light > 0.02) }" || fail "no words in the help's first line ($light)"

# Esc: the game's own first frame again; a press meanwhile would only have closed it.
xdotool key Escape || fail "cannot type"
expect_frame first-frame

# The keys: the ring's place, then what Enter did, then the whole board.
xdotool key Down || fail "cannot type"
expect_title "a1: empty. — $GAME_TITLE"
xdotool key Return || fail "cannot type"
put 0 0 black
expect_title "Black placed a stone on a1. Black to move, red stone next, 1 move left. — $GAME_TITLE"
xdotool key b || fail "cannot type"
expect_title "Black to move, red stone next, 1 move left. Row 1: a1 black; b1 empty; c1 empty; d1 empty. Row 2: a2 empty; b2 empty; c2 empty; d2 empty. Row 3: a3 empty; b3 empty; c3 empty; d3 empty. Row 4: a4 empty; b4 empty; c4 empty; d4 empty. — $GAME_TITLE"
[ ! -s "$E2E_OUT/stdout" ] || fail "the console has more than the game's lines: $(cat "$E2E_OUT/stdout")"

close_window
expect_exit 0
[ ! -s "$E2E_OUT/stderr" ] || fail "standard error: $(cat "$E2E_OUT/stderr")"
