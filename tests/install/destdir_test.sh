# Install test: a staged install (DESTDIR, prefix /usr) is complete, valid, and starts the game.
# The launcher runs straight out of the staging tree, from an unrelated folder, as a packager's would.
# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh"

stage=$work/stage
DESTDIR=$stage "$CMAKE_COMMAND" --install "$BUILD_DIR" --prefix /usr >"$work/install.log" ||
  { cat "$work/install.log" >&2; fail "cmake --install with DESTDIR failed"; }
# Everything lands under DESTDIR + prefix, nothing beside it.
[ "$(ls -A "$stage")" = usr ] || fail "DESTDIR holds more than usr/: $(ls -A "$stage")"
root=$stage/usr

check_layout "$root"
validate "$root"

mkdir "$work/elsewhere" "$work/launch"
launch "$root" "$work/elsewhere" "$work/launch" "$root/$BINDIR/quillane"
[ -z "$(ls -A "$work/elsewhere")" ] || fail "the game left files in its starting folder"
echo "staged install under $root: complete, valid, starts"
