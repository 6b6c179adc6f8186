#!/usr/bin/env bash
# The real quillane-engine over pipes: a session, EOF without quit, an over-long line and binary
# garbage each get their replies and a clean exit, never a crash or a hang; an output nobody can
# read ends it with one line on standard error and status 1.
set -euo pipefail
engine=${1:?the quillane-engine executable}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# Runs the engine on standard input $1 (a file) with a time limit; its status in $status.
run() {
  status=0
  timeout 60 "$engine" <"$1" >"$out/stdout" 2>"$out/stderr" || status=$?
  [ "$status" -ne 124 ] || fail "the engine hung on $2"
  [ "$status" -eq 0 ] || fail "the engine exited with $status on $2: $(head -c 500 "$out/stderr")"
  [ ! -s "$out/stderr" ] || fail "the engine wrote to standard error on $2: $(head -c 500 "$out/stderr")"
}

# A whole session: every reply is followed by a blank line; quit ends it, later lines are unread.
printf 'name\nplay ob2,rc3\ngenmove hard\nshowboard\nquit\nname\n' >"$out/session"
run "$out/session" "a session"
[ "$(grep -c '^= quillane-engine$' "$out/stdout")" = 1 ] || fail "name answered other than once"
[ "$(grep -c '^$' "$out/stdout")" = 5 ] || fail "not five replies: $(cat "$out/stdout")"
grep -q '^turn 3, black to move$' "$out/stdout" || fail "showboard after two turns: $(cat "$out/stdout")"

# End of input without quit, the last line without its line break.
printf 'name\nversion' >"$out/eof"
run "$out/eof" "input ending without quit"
[ "$(tail -n 2 "$out/stdout" | head -n 1)" = "= $(sed -n 's/^= //p' "$out/stdout" | tail -n 1)" ] ||
  fail "no reply to the unterminated last line"
[ "$(grep -c '^$' "$out/stdout")" = 2 ] || fail "input ending without quit: $(cat "$out/stdout")"

# A line of 3 MB is refused as a whole, and the next line is answered as usual.
{ head -c 3000000 /dev/zero | tr '\0' 'x'; printf '\nname\n'; } >"$out/long"
run "$out/long" "an over-long line"
[ "$(cat "$out/stdout")" = $'? line too long\n\n= quillane-engine' ] ||
  fail "over-long line: $(head -c 300 "$out/stdout")"

# Every byte value, in lines of all lengths: each non-blank line gets "= …" or "? …", and only
# printable characters come back.
for seed in 1 2 3; do
  LC_ALL=C awk -v seed="$seed" 'BEGIN { srand(seed); for (i = 0; i < 400; i++) { n = int(rand() * 80);
    s = ""; for (j = 0; j < n; j++) { c = int(rand() * 256); if (c == 10) c = 11; s = s sprintf("%c", c) }
    print s } }' >"$out/garbage"
  printf 'showboard\n' >>"$out/garbage"
  run "$out/garbage" "binary garbage (seed $seed)"
  LC_ALL=C grep -q '[^[:print:]]' "$out/stdout" && fail "unprintable bytes in the replies (seed $seed)"
  LC_ALL=C grep -v '^$' "$out/stdout" | grep -qv '^\(= \|? \|=$\|   a\|[1-4]  \|[a-d][1-4]: \|turn \)' &&
    fail "a reply line of no known form (seed $seed): $(LC_ALL=C grep -v '^$' "$out/stdout" | grep -v '^\(= \|? \|=$\|   a\|[1-4]  \|[a-d][1-4]: \|turn \)' | head -n 3)"
  tail -n 2 "$out/stdout" | head -n 1 | grep -q '^turn [0-9]*, ' || fail "no board at the end (seed $seed)"
done
# Replies that cannot be written: a full device, a closed descriptor, and a reader that went away
# with SIGPIPE ignored (as a controller's shell may leave it), the input never ending. Each ends the
# engine within the time limit with status 1 and one line on standard error.
write_fails() {
  [ "$status" -ne 124 ] || fail "the engine ran on behind $1"
  [ "$status" -eq 1 ] || fail "the engine exited with $status behind $1"
  if [ "$(wc -l <"$out/stderr")" != 1 ] ||
    ! grep -q '^quillane-engine: cannot write to standard output' "$out/stderr"; then
    fail "not one line on standard error behind $1: $(head -c 500 "$out/stderr")"
  fi
}
for output in /dev/full closed; do
  status=0
  if [ "$output" = closed ]; then
    yes name | timeout 60 "$engine" >&- 2>"$out/stderr" || status=$?
  else
    yes name | timeout 60 "$engine" >"$output" 2>"$out/stderr" || status=$?
  fi
  write_fails "$output"
done
yes name | { trap '' PIPE; status=0; timeout 60 "$engine" 2>"$out/stderr" || status=$?; echo "$status" >"$out/status"; } |
  head -n 1 >/dev/null || true
status=$(cat "$out/status")
write_fails "a closed pipe"

# A pile far taller than a line may be long: every reply line stays within the input limit, and
# the grid's columns stay in line.
{ for _ in $(seq 12000); do echo 'play ra1,ra1,ra1'; done; echo 'play ob2'; echo showboard; } >"$out/tall"
run "$out/tall" "a tall pile"
awk 'length($0) > 65536 { exit 1 }' "$out/stdout" || fail "a reply line longer than the input limit"
grep -q '^1  R36000  \.       \.       \.$' "$out/stdout" || fail "the grid out of line: $(grep -m 3 '^[1-4 ]  ' "$out/stdout")"
grep -q '^2  \.       B1      \.       \.$' "$out/stdout" || fail "the grid out of line: $(grep -m 3 '^[1-4 ]  ' "$out/stdout")"
[ "$(grep '^a1:' "$out/stdout" | tr -cd R | wc -c)" = 36000 ] || fail "the tall pile not shown whole"

# review, asked before anything is played, with no side, a wrong side, a side 60 KB long, too many
# words, and over the tall pile's 12,000 turns: one line of reply each, and the game carries on.
{
  echo review
  echo 'review green'
  printf 'review %s\n' "$(head -c 60000 /dev/zero | tr '\0' 'w')"
  echo 'review black white'
  for _ in $(seq 12000); do echo 'play ra1,ra1,ra1'; done
  echo 'review black'
  echo 'review white'
  echo 'play oa2,ob2'
  echo 'play pass'
  echo 'play oc2,od2'
  echo review
  echo 'play pass'
  echo showboard
} >"$out/review"
run "$out/review" "review"
expected_review="? the game is not over: name a side (review black or review white)
? not a side (black or white): green
? not a side (black or white): wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww...
? wrong arguments for review
= none
= none
= turn 12002 white played pass lines a2-d2 held ob2
? the game is over: black has won"
[ "$(grep -v '^=$' "$out/stdout" | grep '^[=?]')" = "$expected_review" ] ||
  fail "review: $(grep -v '^=$' "$out/stdout" | grep '^[=?]' | head -n 12)"
grep -q '^turn 12004, black has won$' "$out/stdout" || fail "review changed the game"

echo "engine protocol: all cases passed"
