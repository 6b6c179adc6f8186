# Debian package test: tools/build-deb's two packages, quillane and quillane-server, installed with
# apt; the game started from elsewhere; the server started as installed, an online game played on it
# by two installed games, the packages upgraded mid-game and the game played on; then both purged.
# It installs into the system itself, so it needs root (or sudo without a password), holds a lock
# that every checkout on this machine shares, and purges the packages again however it ends.
# CMake passes the source folder, a folder for the packages and the project's version.
set -euo pipefail
: "${SOURCE_DIR:?}" "${PACKAGE_DIR:?}" "${VERSION:?}"

if [ "$(id -u)" -eq 0 ]; then
  sudo=()
elif sudo -n true 2>/dev/null; then
  sudo=(sudo -n)
else
  echo "SKIP: installing the packages needs root or sudo without a password"
  exit 77
fi

# Where Debian puts a game, relative to /usr; lib.sh's expected files follow them.
export BINDIR=games LIBEXECDIR=lib/games DATADIR=share GAME_DATADIR=share/games/quillane
export DOCDIR=share/doc/quillane APP_ID=io.github.quillane.Quillane
# shellcheck source-path=SCRIPTDIR source=../install/lib.sh
source "$SOURCE_DIR/tests/install/lib.sh"
# shellcheck source=../e2e/xvfb.sh
source "$SOURCE_DIR/tests/e2e/xvfb.sh"
# shellcheck source=../layout.env
source "$SOURCE_DIR/tests/layout.env"
packages=(quillane quillane-server)

# Whether dpkg holds package $1 in any state short of purged.
known() {
  local status
  status=$(dpkg-query -W -f='${db:Status-Status}' "$1" 2>/dev/null) || return 1
  [ "$status" != not-installed ]
}

# Someone's own install of the game or the server is left alone.
skip_if_installed() {
  local p
  for p in "${packages[@]}"; do
    if known "$p"; then
      echo "SKIP: $p is installed here, and this test would replace and purge it;" \
           "apt-get purge ${packages[*]} first"
      exit 77
    fi
  done
}
skip_if_installed

systemd=false
[ -d /run/systemd/system ] && systemd=true

# Starts unit $1 (instance $2) by hand as systemd would: its environment files (KEY=VALUE lines,
# one level of quotes taken off), its user, its command line with $VAR split into words; output
# in $work/run/<name>.log.
start_unit() {
  local unit=/lib/systemd/system/$1 instance=${2:-} name line file key value user="" command=""
  name=${1%.service}${instance}
  local -a files=()
  while IFS= read -r line; do
    case $line in
      EnvironmentFile=-*) file=${line#EnvironmentFile=-}; [ -e "$file" ] && files+=("$file") ;;
      EnvironmentFile=*) files+=("${line#EnvironmentFile=}") ;;
      User=*) user=${line#User=} ;;
      ExecStart=*) command=${line#ExecStart=} ;;
    esac
  done <"$unit"
  if [ -z "$user" ] || [ -z "$command" ]; then fail "$unit has no User or ExecStart"; fi
  command=${command//%i/$instance}
  (
    for file in "${files[@]}"; do
      while IFS= read -r line; do
        [[ -z $line || $line == \#* ]] && continue
        key=${line%%=*} value=${line#*=}
        if [[ $value =~ ^\"(.*)\"$ || $value =~ ^\'(.*)\'$ ]]; then value=${BASH_REMATCH[1]}; fi
        export "$key=$value"
      done <"$file"
    done
    # shellcheck disable=SC2086 # the unit's $VARIABLES are split into words, as systemd does
    eval "set -- $command"
    cd /
    exec setsid setpriv --reuid="$user" --regid="$user" --init-groups "$@"
  ) </dev/null >"$work/run/$name.log" 2>&1 &
  echo $! >"$work/run/$name.pid"
  started+=("$name")
}

# Stops what start_unit started as $1, as systemd's SIGTERM would, waiting for it to end.
stop_unit() {
  local pid i
  [ -f "$work/run/$1.pid" ] || return 0
  pid=$(cat "$work/run/$1.pid")
  kill -TERM "$pid" 2>/dev/null || true
  for ((i = 0; i < 300; i++)); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -KILL "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  rm -f "$work/run/$1.pid"
}
stop_started() {
  local i
  for ((i = ${#started[@]} - 1; i >= 0; i--)); do stop_unit "${started[i]}"; done
  started=()
}

apt=("${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 -y -qq)
installed=false
started=()       # the units started by hand (start_unit)
brought_in=()    # the packages apt installed with them, purged with them
cleanup() {
  stop_started
  _xvfb_cleanup
  if [ "$installed" = true ]; then
    "${apt[@]}" purge "${packages[@]}" "${brought_in[@]}" >/dev/null ||
      echo "could not purge: run apt-get purge ${packages[*]} ${brought_in[*]}" >&2
  fi
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/run"

# The unit tests have run in this tree's own build already: the package is built without them,
# which halves its build (QUILLANE_DEB_CHECK=1 builds and runs them as a package build does).
if [ "${QUILLANE_DEB_CHECK:-0}" = 1 ]; then
  "$SOURCE_DIR/tools/build-deb" "$PACKAGE_DIR"
else
  DEB_BUILD_OPTIONS="nocheck ${DEB_BUILD_OPTIONS:-}" "$SOURCE_DIR/tools/build-deb" "$PACKAGE_DIR"
fi
arch=$(dpkg --print-architecture)
declare -A deb=()
for p in "${packages[@]}"; do
  debs=("$PACKAGE_DIR/${p}_${VERSION}"-*_"$arch".deb)
  if [ ${#debs[@]} -ne 1 ] || [ ! -f "${debs[0]}" ]; then
    fail "no single ${p}_${VERSION}-*.deb in $PACKAGE_DIR (is debian/changelog at $VERSION?)"
  fi
  deb[$p]=${debs[0]}
done
version=$(dpkg-deb -f "${deb[quillane]}" Version)

# The upgrade: the same packages under a later version, and the project's server configuration
# changed a little, as a new release would change it.
for p in "${packages[@]}"; do
  mkdir -p "$work/repack/$p"
  dpkg-deb -R "${deb[$p]}" "$work/repack/$p"
  sed -i "s/^Version: .*/Version: $version+upgrade1/" "$work/repack/$p/DEBIAN/control"
done
echo "# (the next release's configuration)" >>"$work/repack/quillane-server/etc/quillane/quillane.conf"
declare -A upgrade=()
for p in "${packages[@]}"; do
  upgrade[$p]=$work/${p}_$version+upgrade1_$arch.deb
  dpkg-deb --root-owner-group -b "$work/repack/$p" "${upgrade[$p]}" >/dev/null
done

# SDL2 and SDL2_image come in through the game's dependencies, found by dpkg-shlibdeps; the
# server's NATS server, and the tool that hashes its passwords, through the server's.
depends_of() { dpkg-deb -f "$1" Depends | tr ',|' '\n' | sed 's/(.*)//; s/[[:space:]]//g'; }
for library in libsdl2-2.0-0 libsdl2-image-2.0-0; do
  grep -qx "$library" <<<"$(depends_of "${deb[quillane]}")" || fail "quillane does not depend on $library"
done
for needed in nats-server apache2-utils adduser libnats3.4; do
  grep -qx "$needed" <<<"$(depends_of "${deb[quillane-server]}")" ||
    fail "quillane-server does not depend on $needed"
done
dpkg-deb -x "${deb[quillane]}" "$work/tree"
validate "$work/tree/usr"

# One package test at a time on this machine, whichever checkout runs it.
# Whoever comes first creates the lock file; a read-only descriptor is enough to lock it.
lockfile=/run/lock/quillane-deb-test.lock
[ -e "$lockfile" ] || : >"$lockfile"
exec 9<"$lockfile"
flock -w 900 9 || fail "another package test held its lock for 15 minutes"
skip_if_installed

# Debian's own nats-server service, as it was: the server package turns it off, its purge back on.
# systemctl reads the unit links without a running systemd; deb-systemd-helper answers only dpkg.
stock_enabled() { if systemctl --quiet is-enabled nats-server.service 2>/dev/null; then echo yes; else echo no; fi; }
stock_before=$(stock_enabled)

# What apt brings in besides (the server's dependencies, when missing) goes again at the end.
mapfile -t brought_in < <("${apt[@]}" -s install "${deb[quillane]}" "${deb[quillane-server]}" |
  sed -n 's/^Inst \([^ ]*\) .*/\1/p' | grep -vx -e quillane -e quillane-server || true)
installed=true
"${apt[@]}" install "${deb[quillane]}" "${deb[quillane-server]}" >"$work/install.log" ||
  { cat "$work/install.log" >&2; fail "apt-get install failed"; }
for p in "${packages[@]}"; do
  [ "$(dpkg-query -W -f='${db:Status-Abbrev}' "$p")" = "ii " ] || fail "$p is not installed"
done

# Exactly the files of an install into /usr, less the licence, which Debian keeps in copyright,
# and the referee, which is the server's; plus what the packaging adds.
installed_files() {
  dpkg-query -L "$1" >"$work/list-$1"
  while IFS= read -r path; do [ -d "$path" ] || echo "$path"; done <"$work/list-$1" | LC_ALL=C sort
}
{
  expected_files | grep -vx -e "$DOCDIR/LICENSE" -e "$BINDIR/quillane-referee"
  echo "$DOCDIR/copyright"
  echo "$DOCDIR/changelog.Debian.gz"
  echo share/man/man6/quillane.6.gz
  echo share/man/man6/quillane-engine.6.gz
  echo share/lintian/overrides/quillane
} | sed 's|^|/usr/|' | LC_ALL=C sort >"$work/expected"
diff "$work/expected" <(installed_files quillane) >&2 ||
  fail "the game's installed files differ from the expected list (< expected, > installed)"
server_doc=/usr/share/doc/quillane-server
conffiles=(/etc/quillane/cluster.conf /etc/quillane/nats.env /etc/quillane/quillane.conf
           /etc/quillane/referee.env /etc/quillane/site.conf)
units=(/lib/systemd/system/quillane-nats.service /lib/systemd/system/quillane-referee@.service
       /lib/systemd/system/quillane-server.target)
printf '%s\n' "${conffiles[@]}" "${units[@]}" /usr/bin/quillane-referee "$server_doc/copyright" \
  "$server_doc/changelog.Debian.gz" "$server_doc/examples/Caddyfile" "$server_doc/README.Debian" \
  /usr/share/man/man1/quillane-referee.1.gz /usr/share/lintian/overrides/quillane-server |
  LC_ALL=C sort >"$work/expected-server"
diff "$work/expected-server" <(installed_files quillane-server) >&2 ||
  fail "the server's installed files differ from the expected list (< expected, > installed)"
for f in "${conffiles[@]}"; do
  cmp -s "$f" "$SOURCE_DIR/server/${f#/etc/quillane/}" || cmp -s "$f" "$SOURCE_DIR/server/etc/${f#/etc/quillane/}" ||
    fail "$f is not the project's"
done
diff <(printf '%s\n' "${conffiles[@]}") \
  <(dpkg-query -W -f='${Conffiles}\n' quillane-server | awk 'NF { print $1 }' | LC_ALL=C sort) >&2 ||
  fail "the server's conffiles are not the files under /etc/quillane it ships"

# As the menu starts it: the desktop entry's command, found on a user's PATH, from another folder.
command=$(desktop_value "/usr/$DATADIR/applications/$APP_ID.desktop" Exec)
mkdir "$work/elsewhere" "$work/launch"
launch /usr "$work/elsewhere" "$work/launch" env PATH=/usr/bin:/bin:/usr/games "$command"
[ -z "$(ls -A "$work/elsewhere")" ] || fail "the game left files in its starting folder"

# What the configuration made: a system user, its state folder, and passwords only it reads.
user=quillane
getent passwd "$user" >/dev/null || fail "no user $user"
[ "$(id -u "$user")" -lt 1000 ] || fail "$user is not a system user"
[ "$(stat -c '%U %a' /var/lib/quillane)" = "$user 700" ] ||
  fail "/var/lib/quillane is $(stat -c '%U %a' /var/lib/quillane), not $user's alone"
declare -A password=()
for name in referee status cluster; do
  file=/etc/quillane/$name-password
  [ "$(stat -c '%U:%G %a' "$file")" = "$user:$user 600" ] ||
    fail "$file is $(stat -c '%U:%G %a' "$file"), expected $user:$user 600"
  password[$name]=$(cat "$file")
  [[ ${password[$name]} =~ ^q[0-9a-f]{48}$ ]] || fail "$file does not hold one made password"
done
[ "${password[referee]}" != "${password[status]}" ] || fail "the referee's and the status passwords are the same"
[ "$(stat -c '%U:%G %a' /etc/quillane/passwords.env)" = "root:root 600" ] ||
  fail "passwords.env is $(stat -c '%U:%G %a' /etc/quillane/passwords.env)"
# It holds the hashes alone, and each is the hash of its password.
for name in referee status cluster; do
  hash=$(sed -n "s/^QUILLANE_${name^^}_PASSWORD='\"\\(.*\\)\"'\$/\\1/p" /etc/quillane/passwords.env)
  [[ $hash == "\$2y\$11\$"* ]] || fail "passwords.env has no bcrypt hash for $name"
  printf '%s:%s\n' x "$hash" >"$work/htpasswd"
  htpasswd -vi "$work/htpasswd" x <<<"${password[$name]}" >/dev/null 2>&1 ||
    fail "the hash for $name is not its password's"
  if grep -rqF "${password[$name]}" /etc/quillane --exclude="$name-password"; then
    fail "the $name password is written elsewhere under /etc/quillane"
  fi
done
[ "$(stock_enabled)" = no ] || fail "Debian's nats-server service is still enabled beside quillane-nats"
[ "$stock_before" = no ] || grep -q "turning off Debian's default nats-server" "$work/install.log" ||
  fail "the install did not say that it turned Debian's nats-server service off"
sum_of_secrets() { sha256sum /etc/quillane/*-password; }
secrets_before=$(sum_of_secrets)

# This host's ports, changed in the configuration as an administrator would: free ones, since
# other tests and servers may hold the usual ones. The upgrade must keep them.
free_port() {
  local i port
  for ((i = 0; i < 100; i++)); do
    port=$((20000 + RANDOM % 40000))
    (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null || { echo "$port"; return 0; }
  done
  fail "no free port"
}
port=$(free_port) ws_port=$(free_port) monitor_port=$(free_port)
sed -i "s/^QUILLANE_NATS_PORT=.*/QUILLANE_NATS_PORT=$port/; s/^QUILLANE_WS_PORT=.*/QUILLANE_WS_PORT=$ws_port/;
        s/^QUILLANE_MONITOR_PORT=.*/QUILLANE_MONITOR_PORT=$monitor_port/" /etc/quillane/nats.env
sed -i "s|^QUILLANE_SERVER=.*|QUILLANE_SERVER=nats://127.0.0.1:$port|" /etc/quillane/referee.env
url=nats://127.0.0.1:$port

# --- The server, as its units run it -------------------------------------------------------------

# Waits (bounded) for a line holding $2 in the log of $1.
await_line() {
  local i
  for ((i = 0; i < 300; i++)); do
    grep -q -- "$2" "$work/run/$1.log" 2>/dev/null && return 0
    sleep 0.1
  done
  cat "$work/run/$1.log" >&2 || true
  fail "no \"$2\" from $1"
}

start_server() {
  start_unit quillane-nats.service
  await_line quillane-nats "Server is ready"
}
start_referee() {
  start_unit quillane-referee@.service "$1"
  await_line "quillane-referee@$1" "judging the games of partitions"
}

# The referees' counts as the operator asks for them: as root, with the installed password.
status_until_ok() {
  local i
  for ((i = 0; i < 50; i++)); do
    if quillane-referee --status --server "$url" >"$work/status" 2>&1; then return 0; fi
    sleep 0.2
  done
  cat "$work/status" >&2
  fail "the status never said ok"
}
# The presses the referees say they accepted, added up.
accepted() { grep -o 'accepted [0-9]* presses' "$work/status" | awk '{ n += $2 } END { print n + 0 }'; }

if [ "$systemd" = true ]; then
  # A real host: the package started its units; only the ports changed since.
  systemctl restart quillane-server.target
else
  start_server
  start_referee 1
  start_referee 2
fi
status_until_ok
grep -q "^2 referees answered; 16 of 16 partitions judged" "$work/status" ||
  fail "not two referees judging every game: $(cat "$work/status")"
# The server holds the hash and checks passwords against it: the hash itself is no password.
sed -n "s/^QUILLANE_STATUS_PASSWORD='\"\\(.*\\)\"'\$/\\1/p" /etc/quillane/passwords.env >"$work/status-hash"
if quillane-referee --status --server "$url" --password-file "$work/status-hash" >"$work/status" 2>&1 ||
  ! grep -q "Authorization Violation" "$work/status"; then
  fail "the server took the status password's hash for the password: $(cat "$work/status")"
fi

# --- An online game between two installed games --------------------------------------------------

start_xvfb -screen 0 1600x600x24
declare -A window=()
# Starts an installed game as player $1 with arguments $2...; its console in $work/$1.out.
player() {
  local name=$1
  shift
  mkdir -p "$work/$name"
  (cd "$work/$name" && XDG_STATE_HOME="$work/$name" exec env PATH=/usr/bin:/bin:/usr/games quillane "$@") \
    >"$work/$name.out" 2>"$work/$name.err" &
  xvfb_track $!
  local pid=$! id="" deadline=$((SECONDS + 30))
  until id=$(xdotool search --onlyvisible --pid "$pid" 2>/dev/null | head -n 1) && [ -n "$id" ]; do
    kill -0 "$pid" 2>/dev/null || fail "$name ended: $(cat "$work/$name.err")"
    [ "$SECONDS" -le "$deadline" ] || fail "no window for $name"
    sleep 0.1
  done
  window[$name]=$id
}
title_is() {
  local got="" deadline=$((SECONDS + 30))
  while :; do
    got=$(xprop -id "${window[$1]}" _NET_WM_NAME 2>/dev/null | sed -n 's/^_NET_WM_NAME(UTF8_STRING) = "\(.*\)"$/\1/p')
    [ "$got" = "$2" ] && return 0
    [ "$SECONDS" -le "$deadline" ] || fail "$1's title is '$got', expected '$2'"
    sleep 0.1
  done
}
# Player $1 puts a stone of their own on cell (row $2, column $3) and ends the turn; both consoles
# then show the turn's end, the $4th.
turn() {
  local name deadline
  xdotool mousemove --window "${window[$1]}" "${CELL_X[$3]}" "${CELL_Y[$2]}" click 1
  sleep 0.3
  xdotool mousemove --window "${window[$1]}" $((BUTTON_LEFT + BUTTON_WIDTH / 2)) \
    $((END_TURN_TOP + BUTTON_HEIGHT / 2)) click 1
  for name in host guest; do
    deadline=$((SECONDS + 30))
    until [ "$(grep -c '^end turn$' "$work/$name.out")" -ge "$4" ]; do
      [ "$SECONDS" -le "$deadline" ] || fail "turn $4 never showed in $name's window: $(cat "$work/$name.err")"
      sleep 0.1
    done
  done
}

player host --host --server "$url"
deadline=$((SECONDS + 30))
until code=$(sed -n 's/^invite \([0-9A-Z-]*\)$/\1/p' "$work/host.out") && [ -n "$code" ]; do
  [ "$SECONDS" -le "$deadline" ] || fail "the host printed no invite: $(cat "$work/host.err")"
  sleep 0.1
done
xdotool windowmove "${window[host]}" 0 0
player guest --join "$code" --server "$url"
xdotool windowmove "${window[guest]}" 800 0
title_is host "Quillane — invite $code"
title_is guest "Quillane — invite $code"
turn host 0 0 1
turn guest 1 0 2
status_until_ok
[ "$(accepted)" = 4 ] || fail "the referees accepted $(accepted) presses, not 4: $(cat "$work/status")"

# --- The upgrade, mid-game -----------------------------------------------------------------------

"${apt[@]}" install "${upgrade[quillane]}" "${upgrade[quillane-server]}" >"$work/upgrade.log" ||
  { cat "$work/upgrade.log" >&2; fail "the upgrade failed"; }
for p in "${packages[@]}"; do
  [ "$(dpkg-query -W -f='${Version}' "$p")" = "$version+upgrade1" ] || fail "$p was not upgraded"
done
# The administrator's ports stay; the project's configuration is the new one; the passwords and
# their hashes are those made at the install.
grep -qx "QUILLANE_NATS_PORT=$port" /etc/quillane/nats.env || fail "the upgrade lost nats.env's changes"
[ "$(tail -n 1 /etc/quillane/quillane.conf)" = "# (the next release's configuration)" ] ||
  fail "the upgrade did not bring the new quillane.conf"
[ "$(sum_of_secrets)" = "$secrets_before" ] || fail "the upgrade changed the passwords"
if [ "$systemd" = false ]; then
  # What the package's postinst has systemd do, by hand: the server restarted on its store, then
  # each referee in turn, once the one before judges again.
  stop_unit quillane-nats
  start_server
  for k in 1 2; do
    stop_unit "quillane-referee@$k"
    start_referee "$k"
  done
fi
title_is host "Quillane — invite $code"
title_is guest "Quillane — invite $code"
sleep 1
turn host 0 1 3
turn guest 1 1 4
status_until_ok
# The referees restarted with the upgrade: they count what came after it.
[ "$(accepted)" = 4 ] || fail "after the upgrade the referees accepted $(accepted) presses, not 4: $(cat "$work/status")"
# Both windows saw every press of the game, before and after.
[ "$(grep -v '^invite ' "$work/host.out")" = "$(cat "$work/guest.out")" ] ||
  fail "the two windows printed different games: $(diff "$work/host.out" "$work/guest.out")"
for name in host guest; do
  [ ! -s "$work/$name.err" ] || fail "$name's standard error: $(cat "$work/$name.err")"
done

# --- Gone without a trace ------------------------------------------------------------------------

_xvfb_cleanup
stop_started
"${apt[@]}" purge "${packages[@]}" "${brought_in[@]}" >"$work/purge.log" || { cat "$work/purge.log" >&2; fail "apt-get purge failed"; }
installed=false
for p in "${packages[@]}"; do
  if known "$p"; then
    fail "dpkg still knows $p after the purge: $(dpkg-query -W -f='${db:Status-Abbrev}' "$p")"
  fi
done
# Every file is gone; a folder may stay only while another package owns it or it holds others' files.
cat "$work/list-quillane" "$work/list-quillane-server" | while IFS= read -r path; do
  if [ -d "$path" ]; then
    [ "$path" = /. ] || dpkg-query -S "$path" >/dev/null 2>&1 || [ -n "$(ls -A "$path")" ] ||
      fail "the purge left the empty folder $path"
  elif [ -e "$path" ] || [ -L "$path" ]; then
    fail "the purge left $path"
  fi
done
for gone in /etc/quillane /var/lib/quillane; do
  [ ! -e "$gone" ] || fail "the purge left $gone: $(ls -A "$gone")"
done
left=$(find /usr/games /usr/lib/games /usr/share/games /usr/share/doc /usr/share/applications \
         /usr/share/metainfo /usr/share/icons/hicolor /usr/share/man /usr/bin /lib/systemd/system \
         /etc/systemd/system /var/lib/systemd /var/lib/dpkg/info -iname '*quillane*' 2>/dev/null || true)
[ -z "$left" ] || fail "left after the purge: $left"
! pgrep -u "$user" >/dev/null || fail "processes of $user are still running: $(pgrep -a -u "$user")"
[ "$(stock_enabled)" = "$stock_before" ] ||
  fail "Debian's nats-server service is $(stock_enabled) enabled after the purge, $stock_before before"
echo "quillane and quillane-server $version: lintian-clean, installed with apt, a game played on the" \
     "installed server, upgraded to $version+upgrade1 mid-game and played on, purged"
