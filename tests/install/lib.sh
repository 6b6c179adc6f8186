# Shared shell helpers for the install tests (source this file): scratch folder, layout, validators.
# CMake passes the build and source folders and the install dirs in the environment.
set -euo pipefail
: "${CMAKE_COMMAND:?}" "${BUILD_DIR:?}" "${SOURCE_DIR:?}" "${BINDIR:?}" "${LIBEXECDIR:?}"
: "${DATADIR:?}" "${GAME_DATADIR:?}" "${DOCDIR:?}" "${APP_ID:?}" "${VERSION:?}"

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/quillane-install.XXXXXX")
trap 'rm -rf "$work"' EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

pictures=(BlackButton.png BlackGoStone.png BlackWins.png EndTurn.png OutOfMoves.png RedButton.png
          RedGoStone.png Remove.png WhiteButton.png WhiteGoStone.png WhiteWins.png wood.jpg)
icon_sizes=(48 64 128 256)

# Every file an install must leave, relative to the prefix, sorted.
expected_files() {
  local p s
  {
    echo "$BINDIR/quillane"
    echo "$BINDIR/quillane-engine"
    echo "$BINDIR/quillane-referee"
    echo "$LIBEXECDIR/quillane/quillane"
    for p in "${pictures[@]}"; do echo "$GAME_DATADIR/images/$p"; done
    echo "$DATADIR/applications/$APP_ID.desktop"
    echo "$DATADIR/metainfo/$APP_ID.metainfo.xml"
    for s in "${icon_sizes[@]}"; do echo "$DATADIR/icons/hicolor/${s}x$s/apps/quillane.png"; done
    echo "$DATADIR/icons/hicolor/scalable/apps/quillane.svg"
    echo "$DOCDIR/LICENSE"
  } | LC_ALL=C sort
}

# Prints the value of KEY in group GROUP (default: the main one) of the desktop entry FILE.
desktop_value() {
  awk -v key="$2" -v group="[${3:-Desktop Entry}]" '
    /^\[/ { inside = ($0 == group); next }
    inside && index($0, key "=") == 1 { print substr($0, length(key) + 2) }' "$1"
}

# Checks the installed tree under ROOT (a prefix as it is on disk): exactly the expected files,
# each the right one, and nothing in them pointing back at the source or build folders.
check_layout() {
  local root=$1 actual p s
  actual=$(cd "$root" && find . ! -type d | sed 's|^\./||' | LC_ALL=C sort)
  if [ "$actual" != "$(expected_files)" ]; then
    diff <(expected_files) <(echo "$actual") >&2 || true
    fail "installed files under $root differ from the expected list (< expected, > installed)"
  fi

  [ -x "$root/$BINDIR/quillane" ] || fail "the launcher is not executable"
  [ -x "$root/$LIBEXECDIR/quillane/quillane" ] || fail "the game is not executable"
  [ "$(head -c 4 "$root/$LIBEXECDIR/quillane/quillane")" = $'\x7fELF' ] ||
    fail "the installed game is not an ELF executable"
  [ "$(head -n 1 "$root/$BINDIR/quillane")" = "#!/bin/sh" ] || fail "the launcher is not a sh script"
  for p in "${pictures[@]}"; do
    cmp -s "$SOURCE_DIR/images/$p" "$root/$GAME_DATADIR/images/$p" || fail "picture $p differs"
  done
  for s in "${icon_sizes[@]}"; do
    cmp -s "$SOURCE_DIR/data/icons/quillane-$s.png" \
      "$root/$DATADIR/icons/hicolor/${s}x$s/apps/quillane.png" || fail "icon $s differs"
  done
  cmp -s "$SOURCE_DIR/data/icons/quillane.svg" "$root/$DATADIR/icons/hicolor/scalable/apps/quillane.svg" ||
    fail "scalable icon differs"
  cmp -s "$SOURCE_DIR/LICENSE" "$root/$DOCDIR/LICENSE" || fail "LICENSE differs"

  # Once installed, nothing may depend on the tree it was built from: no library search path
  # into it in the game, no path to it in the text files.
  if readelf -d "$root/$LIBEXECDIR/quillane/quillane" | grep -E 'RPATH|RUNPATH' |
     grep -qF -e "$SOURCE_DIR" -e "$BUILD_DIR"; then
    fail "the installed game searches for libraries in the source or build folder"
  fi
  local text
  for text in "$BINDIR/quillane" "$DATADIR/applications/$APP_ID.desktop" \
              "$DATADIR/metainfo/$APP_ID.metainfo.xml"; do
    if grep -qF -e "$SOURCE_DIR" -e "$BUILD_DIR" "$root/$text"; then
      fail "$text names the source or build folder"
    fi
  done

  # What the desktop ties together: the command on PATH, the icon's name, the window's class.
  local desktop=$root/$DATADIR/applications/$APP_ID.desktop
  [ "$(desktop_value "$desktop" Exec)" = quillane ] || fail "desktop Exec is not quillane"
  [ "$(desktop_value "$desktop" Icon)" = quillane ] || fail "desktop Icon is not quillane"
  [ "$(desktop_value "$desktop" StartupWMClass)" = quillane ] ||
    fail "desktop StartupWMClass is not quillane"
  [ "$(desktop_value "$desktop" Categories)" = "Game;BoardGame;" ] || fail "desktop Categories"
  # The menu's actions: a game against the computer, which plays white, and How to play.
  [ "$(desktop_value "$desktop" Actions)" = "play-computer;how-to-play;" ] || fail "desktop Actions"
  [ "$(desktop_value "$desktop" Name "Desktop Action play-computer")" = "Play against the computer" ] ||
    fail "the play-computer action's Name"
  [ "$(desktop_value "$desktop" Exec "Desktop Action play-computer")" = "quillane --computer white" ] ||
    fail "the play-computer action's Exec"
  [ "$(desktop_value "$desktop" Name "Desktop Action how-to-play")" = "How to play" ] ||
    fail "the how-to-play action's Name"
  [ "$(desktop_value "$desktop" Exec "Desktop Action how-to-play")" = "quillane --how-to-play" ] ||
    fail "the how-to-play action's Exec"

  # The engine program answers its protocol from anywhere.
  [ "$(printf 'name\nquit\n' | (cd / && "$root/$BINDIR/quillane-engine"))" = $'= quillane-engine\n\n=' ] ||
    fail "the installed quillane-engine does not answer name"
  # And the referee, a server's program, starts from anywhere and tells how to use it.
  (cd / && "$root/$BINDIR/quillane-referee" --help) | head -n 1 | grep -q "^usage: quillane-referee" ||
    fail "the installed quillane-referee does not answer --help"

  local metainfo=$root/$DATADIR/metainfo/$APP_ID.metainfo.xml
  grep -q "<id>$APP_ID</id>" "$metainfo" || fail "metainfo id is not $APP_ID"
  grep -q "<launchable type=\"desktop-id\">$APP_ID.desktop</launchable>" "$metainfo" ||
    fail "metainfo does not launch $APP_ID.desktop"
  # The screenshots it names are the ones kept in docs/, the game under way first as the default.
  local images shot
  images=$(grep -o '<image>[^<]*</image>' "$metainfo" | sed 's|</image>||; s|.*/||')
  [ "$(grep -A 2 '<screenshot type="default">' "$metainfo" | grep -o '[^/]*</image>')" = \
    "mid-game.png</image>" ] || fail "the default screenshot is not mid-game.png"
  [ -n "$images" ] || fail "the metainfo names no screenshot"
  for shot in $images; do
    [ "$(head -c 8 "$SOURCE_DIR/docs/$shot" 2>/dev/null | od -An -tx1 | tr -d ' \n')" = \
      89504e470d0a1a0a ] || fail "screenshot $shot is not a PNG in docs/"
  done
  # The newest release comes first and must be the version CMake builds.
  [ "$(grep -o '<release version="[^"]*"' "$metainfo" | head -n 1)" = "<release version=\"$VERSION\"" ] ||
    fail "the metainfo's newest release is not $VERSION"
}

# Runs the freedesktop.org and AppStream validators on what is installed under ROOT.
validate() {
  local root=$1
  desktop-file-validate "$root/$DATADIR/applications/$APP_ID.desktop" ||
    fail "desktop-file-validate rejected the desktop entry"
  appstreamcli validate --no-net "$root/$DATADIR/metainfo/$APP_ID.metainfo.xml" ||
    fail "appstreamcli rejected the metainfo"
  # The whole tree: the metainfo's launchable desktop entry must be installed beside it.
  appstreamcli validate-tree --no-net "$root" || fail "appstreamcli rejected the installed tree"
}

# Starts COMMAND... in a real X window from DIR and checks it is the game installed under ROOT.
launch() {
  bash "$here/launch.sh" "$@"
}
