# Install test: the uninstall target removes what the install put down, and nothing else.
# Every installed file and the game's own folders go, with and without DESTDIR; shared folders and
# other programs' files stay.
# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh"

# Installs into ROOT (DESTDIR and PREFIX as given), adds a stranger's file to a shared folder,
# uninstalls, and checks that only that file and the shared folders are left.
round() {
  local destdir=$1 prefix=$2 root=$1$2 remaining d
  DESTDIR=$destdir "$CMAKE_COMMAND" --install "$BUILD_DIR" --prefix "$prefix" >"$work/install.log" ||
    { cat "$work/install.log" >&2; fail "cmake --install failed"; }
  check_layout "$root"
  touch "$root/$DATADIR/applications/other.desktop"
  DESTDIR=$destdir "$CMAKE_COMMAND" --build "$BUILD_DIR" --target uninstall >"$work/uninstall.log" ||
    { cat "$work/uninstall.log" >&2; fail "the uninstall target failed"; }
  remaining=$(cd "$root" && find . ! -type d | sed 's|^\./||')
  [ "$remaining" = "$DATADIR/applications/other.desktop" ] ||
    fail "after uninstalling, left under $root: $remaining"
  for d in "$LIBEXECDIR/quillane" "$GAME_DATADIR" "$DOCDIR"; do
    [ ! -e "$root/$d" ] || fail "the uninstall left the folder $d"
  done
  for d in "$BINDIR" "$DATADIR/applications" "$DATADIR/icons/hicolor/48x48/apps"; do
    [ -d "$root/$d" ] || fail "the uninstall removed the shared folder $d"
  done
}

round "" "$work/prefix"
round "$work/stage" /usr
echo "uninstall removed everything it installed, with and without DESTDIR"
