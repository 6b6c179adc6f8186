# tools/install-web: a built page put into web roots, new, relative, replaced, and the folders it
# must refuse. It runs on a copy of the command beside a small stand-in for build/web, so that no
# page has to be built for it.
set -euo pipefail
: "${SOURCE_DIR:?}"

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
tree=$work/tree
mkdir -p "$tree/tools" "$tree/build/web/assets"
cp "$SOURCE_DIR/tools/install-web" "$tree/tools/"
echo '<!doctype html>' >"$tree/build/web/index.html"
echo 'one' >"$tree/build/web/assets/game.js"
echo 'body {}' >"$tree/build/web/assets/old.css"
# A file only its owner reads in the build: a web server's user must read it once installed.
chmod 0600 "$tree/build/web/assets/game.js"
install_web() { "$tree/tools/install-web" "$@"; }

# Whether folder $1 holds the page as built now, readable by others, and nothing else.
holds_page() {
  diff -r -x .quillane-page "$tree/build/web" "$1" >/dev/null || return 1
  [ -z "$(find "$1" ! -perm -o=r)" ] || return 1
  [ -z "$(find "$1" -type d ! -perm -o=x)" ]
}

# A new folder, whose parents are made too.
install_web "$work/www/quillane" >"$work/out" || fail "a new folder was refused: $(cat "$work/out")"
holds_page "$work/www/quillane" || fail "the new folder does not hold the page, readable by all"
grep -q "^install-web: the page is in $work/www/quillane (3 files)$" "$work/out" ||
  fail "it did not say where the page went: $(cat "$work/out")"

# The page rebuilt and installed again: the new one in place, the old one's files gone, no copy
# left beside it.
echo 'two' >"$tree/build/web/assets/game.js"
rm "$tree/build/web/assets/old.css"
echo '<!doctype html><title>new</title>' >"$tree/build/web/index.html"
install_web "$work/www/quillane/" >/dev/null || fail "a page installed before was not replaced"
holds_page "$work/www/quillane" || fail "the replaced folder does not hold the new page alone"
[ "$(ls -A "$work/www")" = quillane ] || fail "left beside the page: $(ls -A "$work/www")"

# A relative folder is the caller's.
mkdir "$work/caller"
(cd "$work/caller" && install_web site >/dev/null) || fail "a relative folder was refused"
holds_page "$work/caller/site" || fail "a relative folder was not taken from the caller's folder"
[ ! -e "$tree/site" ] || fail "a relative folder was taken from the source tree"

# An empty folder is taken.
mkdir "$work/empty"
install_web "$work/empty" >/dev/null || fail "an empty folder was refused"
holds_page "$work/empty" || fail "the empty folder does not hold the page"

# Refused, each with a reason and untouched: someone else's files, a file, no folder, an option.
mkdir "$work/theirs"
echo 'mine' >"$work/theirs/index.html"
echo 'a file' >"$work/a-file"
while IFS='|' read -r what status; do
  before=$(ls -lR "$work/theirs" "$work/a-file" 2>&1)
  rc=0
  # shellcheck disable=SC2086 # an empty $what is no argument at all
  install_web $what >"$work/out" 2>"$work/err" || rc=$?
  [ "$rc" = "$status" ] || fail "install-web '$what' exited $rc, not $status"
  [ -s "$work/err" ] || fail "install-web '$what' said nothing on standard error"
  [ "$(ls -lR "$work/theirs" "$work/a-file" 2>&1)" = "$before" ] || fail "install-web '$what' changed files"
done <<CASES
$work/theirs|1
$work/a-file|1
/|2
|2
--help|2
CASES
[ "$(cat "$work/theirs/index.html")" = mine ] || fail "someone else's page was changed"
echo "install-web: new, replaced, relative and empty folders filled; foreign ones refused"
