# Debian package test: tools/build-deb's package installed with apt, started from elsewhere, purged.
# It installs into the system itself, so it needs root (or sudo without a password), holds a lock
# that every checkout on this machine shares, and purges the package again however it ends.
# CMake passes the source folder, a folder for the package and the project's version.
set -euo pipefail
: "${SOURCE_DIR:?}" "${PACKAGE_DIR:?}" "${VERSION:?}"

if [ "$(id -u)" -eq 0 ]; then
  sudo=()
elif sudo -n true 2>/dev/null; then
  sudo=(sudo -n)
else
  echo "SKIP: installing the package needs root or sudo without a password"
  exit 77
fi

# Where Debian puts a game, relative to /usr; lib.sh's expected files follow them.
export BINDIR=games LIBEXECDIR=lib/games DATADIR=share GAME_DATADIR=share/games/quillane
export DOCDIR=share/doc/quillane APP_ID=io.github.quillane.Quillane
# shellcheck source-path=SCRIPTDIR source=../install/lib.sh
source "$SOURCE_DIR/tests/install/lib.sh"

# Whether dpkg holds quillane in any state short of purged.
known() {
  local status
  status=$(dpkg-query -W -f='${db:Status-Status}' quillane 2>/dev/null) || return 1
  [ "$status" != not-installed ]
}

# Someone's own install of the game is left alone.
skip_if_installed() {
  if known; then
    echo "SKIP: quillane is installed here, and this test would replace and purge it;" \
         "apt-get purge quillane first"
    exit 77
  fi
}
skip_if_installed

apt=("${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 -y -qq)
installed=false
cleanup() {
  if [ "$installed" = true ]; then
    "${apt[@]}" purge quillane >/dev/null || echo "could not purge quillane: run apt-get purge quillane" >&2
  fi
  rm -rf "$work"
}
trap cleanup EXIT

"$SOURCE_DIR/tools/build-deb" "$PACKAGE_DIR"
debs=("$PACKAGE_DIR/quillane_${VERSION}"-*_"$(dpkg --print-architecture)".deb)
if [ ${#debs[@]} -ne 1 ] || [ ! -f "${debs[0]}" ]; then
  fail "no single quillane_${VERSION}-*.deb in $PACKAGE_DIR (is debian/changelog at $VERSION?)"
fi
deb=${debs[0]}

# SDL2 and SDL2_image come in through the package's dependencies, found by dpkg-shlibdeps.
depends=$(dpkg-deb -f "$deb" Depends | tr ',|' '\n' | sed 's/(.*)//; s/[[:space:]]//g')
for library in libsdl2-2.0-0 libsdl2-image-2.0-0; do
  grep -qx "$library" <<<"$depends" || fail "the package does not depend on $library: $depends"
done
dpkg-deb -x "$deb" "$work/tree"
validate "$work/tree/usr"

# One package test at a time on this machine, whichever checkout runs it.
# Whoever comes first creates the lock file; a read-only descriptor is enough to lock it.
lockfile=/run/lock/quillane-deb-test.lock
[ -e "$lockfile" ] || : >"$lockfile"
exec 9<"$lockfile"
flock -w 900 9 || fail "another package test held its lock for 15 minutes"
skip_if_installed

installed=true
"${apt[@]}" install "$deb" >"$work/install.log" ||
  { cat "$work/install.log" >&2; fail "apt-get install $deb failed"; }
[ "$(dpkg-query -W -f='${db:Status-Abbrev}' quillane)" = "ii " ] || fail "quillane is not installed"

# Exactly the files of an install into /usr, less the licence, which Debian keeps in copyright,
# plus what the packaging adds.
dpkg-query -L quillane >"$work/list"
while IFS= read -r path; do [ -d "$path" ] || echo "$path"; done <"$work/list" | LC_ALL=C sort \
  >"$work/files"
{
  expected_files | grep -vx "$DOCDIR/LICENSE"
  echo "$DOCDIR/copyright"
  echo "$DOCDIR/changelog.Debian.gz"
  echo share/man/man6/quillane.6.gz
  echo share/man/man6/quillane-engine.6.gz
  echo share/lintian/overrides/quillane
} | sed 's|^|/usr/|' | LC_ALL=C sort >"$work/expected"
diff "$work/expected" "$work/files" >&2 ||
  fail "the installed files differ from the expected list (< expected, > installed)"

# As the menu starts it: the desktop entry's command, found on a user's PATH, from another folder.
command=$(desktop_value "/usr/$DATADIR/applications/$APP_ID.desktop" Exec)
mkdir "$work/elsewhere" "$work/launch"
launch /usr "$work/elsewhere" "$work/launch" env PATH=/usr/bin:/bin:/usr/games "$command"
[ -z "$(ls -A "$work/elsewhere")" ] || fail "the game left files in its starting folder"

"${apt[@]}" purge quillane >"$work/purge.log" || { cat "$work/purge.log" >&2; fail "apt-get purge failed"; }
installed=false
if known; then
  fail "dpkg still knows quillane after the purge: $(dpkg-query -W -f='${db:Status-Abbrev}' quillane)"
fi
# Every file is gone; a folder may stay only while another package owns it or it holds others' files.
while IFS= read -r path; do
  if [ -d "$path" ]; then
    [ "$path" = /. ] || dpkg-query -S "$path" >/dev/null 2>&1 || [ -n "$(ls -A "$path")" ] ||
      fail "the purge left the empty folder $path"
  elif [ -e "$path" ] || [ -L "$path" ]; then
    fail "the purge left $path"
  fi
done <"$work/list"
left=$(find /usr/games /usr/lib/games /usr/share/games /usr/share/doc /usr/share/applications \
         /usr/share/metainfo /usr/share/icons/hicolor /usr/share/man/man6 /var/lib/dpkg/info \
         -iname '*quillane*' 2>/dev/null || true)
[ -z "$left" ] || fail "left after the purge: $left"
echo "$(basename "$deb"): lintian-clean, installed with apt, started from $work/elsewhere, purged"
