# Install test: an install with CMAKE_INSTALL_PREFIX is complete, valid, and still starts once moved.
# After the whole prefix is moved, the launcher, reached through a symlink on PATH, starts the game
# from an unrelated folder, and the game's exit status comes back through it.
# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh"

prefix=$work/prefix
"$CMAKE_COMMAND" -DCMAKE_INSTALL_PREFIX="$prefix" -P "$BUILD_DIR/cmake_install.cmake" \
  >"$work/install.log" || { cat "$work/install.log" >&2; fail "cmake_install.cmake failed"; }
check_layout "$prefix"
validate "$prefix"
# The manifest, which uninstalling reads, lists exactly the installed files.
diff <(sed "s|^$prefix/||" "$BUILD_DIR/install_manifest.txt" | LC_ALL=C sort) <(expected_files) ||
  fail "install_manifest.txt does not list the installed files"

moved=$work/moved/elsewhere/quillane-prefix
mkdir -p "$(dirname "$moved")"
mv "$prefix" "$moved"
mkdir "$work/path" "$work/elsewhere" "$work/launch"
ln -s "$moved/$BINDIR/quillane" "$work/path/quillane"
launch "$moved" "$work/elsewhere" "$work/launch" env PATH="$work/path:$PATH" quillane

# The launcher hands the command line through: what the menu's second action relies on.
[ "$(cd "$work/elsewhere" && "$work/path/quillane" --version)" = "quillane $VERSION" ] ||
  fail "the launcher did not pass --version through"
status=0
(cd "$work/elsewhere" && "$work/path/quillane" --computer purple >"$work/out" 2>"$work/err") || status=$?
{ [ "$status" -eq 2 ] && grep -q "^usage: quillane" "$work/err"; } ||
  fail "a bad argument through the launcher: status $status, $(cat "$work/err")"

# Without its pictures the game stops with status 1 and one line naming the first one missing;
# the launcher must hand both back unchanged.
rm -r "$moved/$GAME_DATADIR/images"
status=0
(cd "$work/elsewhere" && SDL_VIDEODRIVER=dummy "$work/path/quillane" >"$work/out" 2>"$work/err") ||
  status=$?
[ "$status" -eq 1 ] || fail "without pictures the launcher returned $status, expected 1"
if ! grep -qx "quillane: cannot load images/BlackGoStone.png: .*" "$work/err" ||
   [ "$(wc -l <"$work/err")" -ne 1 ]; then
  fail "unexpected standard error without pictures: $(cat "$work/err")"
fi

# Without its data folder at all, the launcher says so itself instead of starting the game.
rm -r "${moved:?}/$GAME_DATADIR"
status=0
(cd "$work/elsewhere" && "$work/path/quillane" >"$work/out" 2>"$work/err") || status=$?
[ "$status" -eq 1 ] || fail "without its data folder the launcher returned $status, expected 1"
grep -qx "quillane: cannot enter .*/$GAME_DATADIR" "$work/err" ||
  fail "unexpected standard error without the data folder: $(cat "$work/err")"
[ ! -s "$work/out" ] || fail "unexpected standard output: $(cat "$work/out")"
echo "install into a prefix: complete, valid, starts after being moved, passes the exit status on"
