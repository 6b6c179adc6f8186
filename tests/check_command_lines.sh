#!/usr/bin/env bash
# The programs' command lines where they must fail: --help and --version with an output that cannot
# be written, and the arena's values out of range. Each gets one line on standard error naming the
# cause and a non-zero status, never a silent success or a wrapped value.
set -euo pipefail
game=${1:?the quillane executable}
arena=${2:?the quillane-arena executable}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# Runs a command (the rest of the arguments) with standard output to $1 and a time limit; expects
# status $2 and one line on standard error matching the pattern $3.
expect_refusal() {
  local output=$1 expected=$2 pattern=$3 status=0
  shift 3
  timeout 60 "$@" >"$output" 2>"$out/stderr" || status=$?
  [ "$status" -eq "$expected" ] || fail "$* >$output: status $status, not $expected"
  [ "$(wc -l <"$out/stderr")" = 1 ] || fail "$* >$output: not one line on standard error: $(head -c 500 "$out/stderr")"
  grep -q -- "$pattern" "$out/stderr" || fail "$* >$output: $(cat "$out/stderr")"
}

for option in --help --version; do
  expect_refusal /dev/full 1 '^quillane: cannot write to standard output$' "$game" "$option"
  timeout 60 "$game" "$option" >"$out/stdout" || fail "$option failed with a writable output"
  [ -s "$out/stdout" ] || fail "$option wrote nothing"
done

range='whole number from 0 to 18446744073709551615'
cases=(
  "--seed|-1|--seed takes a $range, not -1"
  "--seed|99999999999999999999999|--seed takes a $range, not 99999999999999999999999"
  "--seed||--seed takes a $range, not an empty value"
  "--games|4294967297|--games takes a whole number from 1 to 2147483647, not 4294967297"
  "--games|0|--games takes a whole number from 1 to 2147483647, not 0"
  "--cap|-5|--cap takes a whole number from 1 to 2147483647, not -5"
  "--epsilon|nan|--epsilon takes a number from 0 to 1, not nan"
  "--epsilon|inf|--epsilon takes a number from 0 to 1, not inf"
  "--epsilon|1.01|--epsilon takes a number from 0 to 1, not 1.01"
  "--match|hard|--match takes FIRST:SECOND, not hard"
  "--match|hard:nobody|no player called nobody"
)
for case in "${cases[@]}"; do
  IFS='|' read -r option value message <<<"$case"
  expect_refusal "$out/stdout" 2 "^quillane-arena: $message" "$arena" "$option" "$value"
  [ ! -s "$out/stdout" ] || fail "quillane-arena $option $value played: $(head -c 300 "$out/stdout")"
done
expect_refusal /dev/full 1 '^quillane-arena: cannot write to standard output$' \
  "$arena" --games 1 --cap 2 --match random:random
echo "command lines: all cases passed"
