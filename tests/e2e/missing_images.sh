# Started where there is no images folder, on a real display: one line on standard error naming
# the first picture, status 1, nothing printed on standard output and no window left behind.
set -euo pipefail
. "$(dirname "$0")/quillane.sh"

start_xvfb
empty=$E2E_OUT/empty-folder
mkdir -p "$empty"
launch_game "$empty"
expect_exit 1
[ "$(wc -l <"$E2E_OUT/stderr")" = 1 ] || fail "standard error is not one line: $(cat "$E2E_OUT/stderr")"
grep -qE '^quillane: cannot load images/BlackGoStone\.png: .+$' "$E2E_OUT/stderr" ||
  fail "standard error: $(cat "$E2E_OUT/stderr")"
[ ! -s "$E2E_OUT/stdout" ] || fail "printed: $(cat "$E2E_OUT/stdout")"
