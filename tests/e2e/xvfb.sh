# Shared shell helpers for tests that run a program in a real X window (source this file).
# Each test gets its own Xvfb on a display number the server picks itself, so parallel runs
# never collide, and everything started here is ended when the test exits.

_xvfb_pids=()

# Programs are ended before the X server they draw on, newest first.
_xvfb_cleanup() {
  local i pid
  for ((i = ${#_xvfb_pids[@]} - 1; i >= 0; i--)); do
    pid=${_xvfb_pids[i]}
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
}
trap _xvfb_cleanup EXIT

# Remembers a background process so that it is killed when the test ends.
xvfb_track() { _xvfb_pids+=("$1"); }

# Starts Xvfb (24-bit colour, so screenshots hold exact colours) and exports DISPLAY. Arguments are
# passed on to Xvfb.
start_xvfb() {
  local fifo display
  fifo=$(mktemp -u)
  mkfifo "$fifo"
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset "$@" 3>"$fifo" >/dev/null 2>&1 &
  xvfb_track $!
  read -r -t 10 display <"$fifo" || { echo "Xvfb did not start" >&2; rm -f "$fifo"; return 1; }
  rm -f "$fifo"
  export DISPLAY=":$display"
}

# Prints the id of the first visible window whose title is exactly $1, waiting up to $2 seconds.
wait_for_window() {
  local name=$1 timeout=${2:-10} id deadline=$((SECONDS + ${2:-10}))
  while [ "$SECONDS" -le "$deadline" ]; do
    id=$(xdotool search --onlyvisible --name "^${name}\$" 2>/dev/null | head -n 1)
    if [ -n "$id" ]; then
      echo "$id"
      return 0
    fi
    sleep 0.05
  done
  echo "no window named $name after ${timeout}s" >&2
  return 1
}

# Saves window $1 as the PNG file $2.
screenshot() { xwd -silent -id "$1" | convert xwd:- "$2"; }

# Prints the colour of pixel ($2, $3) of PNG file $1 as "r,g,b".
pixel() {
  convert "$1" -format "%[fx:int(255*p{$2,$3}.r)],%[fx:int(255*p{$2,$3}.g)],%[fx:int(255*p{$2,$3}.b)]\n" info:
}
