# Started where there is no images folder, on a real display: one line on standard error naming
# the first picture, status 1, nothing printed on standard output and no window left behind.
set -euo pipefail
. "$(dirname "$0")/quillane.sh"

start_xvfb
empty=$E2E_OUT/empty-folder
mkdir -p "$empty"
expect_refusal "$empty" images/BlackGoStone.png
