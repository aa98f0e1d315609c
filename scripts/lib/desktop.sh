# Helpers for the scripts and the end-to-end tests that drive the real program in a real X window
# under Xvfb, with no window manager unless DESKTOP_WINDOW_MANAGER=openbox asks for one, or in a
# Wayland window under a headless weston. Source it from a bash script; it sets `set -euo pipefail`.
#
#   source "$root/scripts/lib/desktop.sh"
#   start_xvfb                          # a free display; stopped again when the script exits
#                                       # (or start_weston, for Wayland)
#   workdir=$(make_workdir)             # an empty folder, removed when the script exits
#   start_program "$workdir"            # build/chartulo in that folder; PROGRAM_PID is its pid
#   id=$(wait_for_window "Chartulo by Brelom" 20)
#   click 100 120; screenshot shot.png; close_window "$id"
#   wait_for_exit 10; [ "$EXIT_CODE" -eq 1 ] || fail "exit code $EXIT_CODE"
#
# DESKTOP_BUILD is the build folder (default: build/ of this checkout); CTest passes its own.
# Screenshots that scripts keep go to DESKTOP_ARTIFACTS (default: e2e-artifacts/ in the build folder).
set -euo pipefail

DESKTOP_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
DESKTOP_BUILD=${DESKTOP_BUILD:-$DESKTOP_ROOT/build}
DESKTOP_PROGRAM=${DESKTOP_PROGRAM:-$DESKTOP_BUILD/chartulo}
DESKTOP_TOOLS=${DESKTOP_TOOLS:-$DESKTOP_BUILD/tools/desktop}
DESKTOP_ARTIFACTS=${DESKTOP_ARTIFACTS:-$DESKTOP_BUILD/e2e-artifacts}
# A bound on every run of the program, so that a hung window cannot hang the suite.
DESKTOP_PROGRAM_TIME_LIMIT=${DESKTOP_PROGRAM_TIME_LIMIT:-120}

DESKTOP_XVFB_PID=""
DESKTOP_WESTON_PID=""
DESKTOP_WINDOW_MANAGER_PID=""
DESKTOP_DEMO_SERVER_PID=""
# Further helper processes that a script starts, stopped with the others when it exits.
DESKTOP_HELPER_PIDS=()
DESKTOP_TEMP=$(mktemp -d "${TMPDIR:-/tmp}/chartulo-desktop.XXXXXX")
# Qt programs (the program and the screenshot tool) want a private runtime folder.
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
  export XDG_RUNTIME_DIR=$DESKTOP_TEMP/runtime
  mkdir -m 700 "$XDG_RUNTIME_DIR"
fi
PROGRAM_PID=""
EXIT_CODE=""
# The main window's caption before the first chart, and the title of the error boxes.
MainTitle="Chartulo by Brelom"
BoxTitle="Chartulo"

desktop_cleanup() {
  local status=$?
  if [ -n "$PROGRAM_PID" ] && kill -0 "$PROGRAM_PID" 2>/dev/null; then
    kill -KILL "$PROGRAM_PID" 2>/dev/null || true
    wait "$PROGRAM_PID" 2>/dev/null || true
  fi
  local helper
  for helper in "${DESKTOP_HELPER_PIDS[@]}" "$DESKTOP_DEMO_SERVER_PID" "$DESKTOP_WINDOW_MANAGER_PID" "$DESKTOP_XVFB_PID" "$DESKTOP_WESTON_PID"; do
    [ -n "$helper" ] || continue
    kill -TERM "$helper" 2>/dev/null || true
    wait "$helper" 2>/dev/null || true
  done
  rm -rf "$DESKTOP_TEMP"
  exit "$status"
}
trap desktop_cleanup EXIT
trap 'exit 130' INT TERM

# Prints the message and the windows the server knows, keeps a picture of the screen in
# DESKTOP_ARTIFACTS as failure-SCRIPT.png, then ends the script with status 1.
fail() {
  echo "FAIL: $*" >&2
  if [ -n "${DISPLAY:-}" ] && [ -n "$DESKTOP_XVFB_PID" ]; then
    echo "-- windows on $DISPLAY:" >&2
    xwininfo -root -tree 2>&1 | grep -E '^\s+0x' | grep -v 'has no name' >&2 || true
    local picture
    picture="$DESKTOP_ARTIFACTS/failure-$(basename "$0" .sh).png"
    mkdir -p "$DESKTOP_ARTIFACTS" && "$DESKTOP_TOOLS/screenshot" "$picture" 2>/dev/null && echo "-- screen: $picture" >&2
  fi
  exit 1
}

# Starts Xvfb on the first free display number (Xvfb picks it and reports it once it accepts
# connections) and exports DISPLAY. One 1024x768 screen, 24 bits; the window manager that
# DESKTOP_WINDOW_MANAGER names (openbox), or none.
start_xvfb() {
  local displayFile="$DESKTOP_TEMP/display"
  : >"$displayFile"
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$displayFile" \
    >"$DESKTOP_TEMP/xvfb.log" 2>&1 &
  DESKTOP_XVFB_PID=$!
  await_helper "$DESKTOP_XVFB_PID" "$DESKTOP_TEMP/xvfb.log" Xvfb grep -q . "$displayFile"
  export DISPLAY=":$(head -n1 "$displayFile")"
  unset XAUTHORITY
  case ${DESKTOP_WINDOW_MANAGER:-} in
    "") ;;
    openbox) start_openbox ;;
    *) fail "unknown window manager DESKTOP_WINDOW_MANAGER=$DESKTOP_WINDOW_MANAGER" ;;
  esac
}

# Starts weston with its headless back end, a Wayland compositor with no screen, keyboard or mouse,
# and has start_program run the program on Qt's Wayland platform there. No X display is left to
# fall back on.
start_weston() {
  local socket="chartulo-weston-$$"
  weston --backend=headless-backend.so --socket="$socket" --no-config --idle-time=0 \
    >"$DESKTOP_TEMP/weston.log" 2>&1 &
  DESKTOP_WESTON_PID=$!
  await_helper "$DESKTOP_WESTON_PID" "$DESKTOP_TEMP/weston.log" weston test -S "$XDG_RUNTIME_DIR/$socket"
  export WAYLAND_DISPLAY=$socket
  unset DISPLAY
  DESKTOP_PLATFORM=wayland
}

# A private session bus, on which no service of the machine's own is started on demand: only those
# that the script starts run there.
start_session_bus() {
  cat >"$DESKTOP_TEMP/bus.conf" <<CONFIG
<busconfig>
  <type>session</type>
  <listen>unix:dir=$DESKTOP_TEMP</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*"/>
    <allow receive_sender="*"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONFIG
  dbus-daemon --config-file="$DESKTOP_TEMP/bus.conf" --nofork --print-address=3 \
    3>"$DESKTOP_TEMP/bus-address" >"$DESKTOP_TEMP/bus.log" 2>&1 &
  local pid=$!
  DESKTOP_HELPER_PIDS+=("$pid")
  await_helper "$pid" "$DESKTOP_TEMP/bus.log" "the session bus" grep -q . "$DESKTOP_TEMP/bus-address"
  DBUS_SESSION_BUS_ADDRESS=$(head -n1 "$DESKTOP_TEMP/bus-address")
  export DBUS_SESSION_BUS_ADDRESS
}

# Starts openbox on DISPLAY with the system's default configuration (none of the user's) and
# waits until it manages the screen, that is until it names itself on the root window.
start_openbox() {
  mkdir -p "$DESKTOP_TEMP/config"
  XDG_CONFIG_HOME="$DESKTOP_TEMP/config" openbox --sm-disable >"$DESKTOP_TEMP/openbox.log" 2>&1 &
  DESKTOP_WINDOW_MANAGER_PID=$!
  await_helper "$DESKTOP_WINDOW_MANAGER_PID" "$DESKTOP_TEMP/openbox.log" openbox window_manager_runs
}

window_manager_runs() {
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'
}

# Runs CHECK (a command and its arguments) every 0.1 s until it succeeds; fails with the log of
# the helper process PID, named NAME, when the process ends first or after 10 s.
await_helper() {
  local pid=$1 log=$2 name=$3 tries
  shift 3
  for tries in $(seq 100); do
    "$@" && return 0
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  cat "$log" >&2
  fail "$name did not start"
}

# Prints the path of a new empty folder that is removed when the script exits.
make_workdir() {
  mktemp -d "$DESKTOP_TEMP/work.XXXXXX"
}

# Starts the program in the given folder, on the Xvfb display (or weston's), with the remaining
# arguments.
# PROGRAM_PID is the pid to signal and to pass to wait_for_exit; the program's output goes to
# $DESKTOP_TEMP/program.log. DESKTOP_CLOSED_DESCRIPTORS names standard descriptors ("0", "0 1 2")
# that the program starts with closed, as some launchers and services start programs;
# DESKTOP_PROGRAM_CPU a core that the program and every process it starts are pinned to.
start_program() {
  local folder=$1 descriptor pinned=()
  shift
  [ -x "$DESKTOP_PROGRAM" ] || fail "no program at $DESKTOP_PROGRAM"
  [ -z "${DESKTOP_PROGRAM_CPU:-}" ] || pinned=(taskset -c "$DESKTOP_PROGRAM_CPU")
  # The in-process tests' offscreen platform must not leak in: this is the real window.
  (
    cd "$folder"
    for descriptor in ${DESKTOP_CLOSED_DESCRIPTORS:-}; do
      exec {descriptor}>&-
    done
    QT_QPA_PLATFORM=${DESKTOP_PLATFORM:-xcb} exec "${pinned[@]}" "$DESKTOP_PROGRAM" "$@"
  ) >"$DESKTOP_TEMP/program.log" 2>&1 &
  PROGRAM_PID=$!
}

# Waits until the program has ended and sets EXIT_CODE to its exit code; fails after TIMEOUT
# seconds. Call it directly, not in $(...): only this shell can collect its child's status.
wait_for_exit() {
  local timeout=${1:-10}
  local deadline=$((${EPOCHREALTIME/./} + timeout * 1000000))
  while [ "$(ps -o stat= -p "$PROGRAM_PID" 2>/dev/null | cut -c1)" != "Z" ] && kill -0 "$PROGRAM_PID" 2>/dev/null; do
    [ "${EPOCHREALTIME/./}" -lt "$deadline" ] || fail "the program did not end within ${timeout}s"
    sleep 0.05
  done
  EXIT_CODE=0
  wait "$PROGRAM_PID" || EXIT_CODE=$?
  PROGRAM_PID=""
}

# Prints the id of the first shown window whose title is exactly NAME, once it is mapped;
# fails after TIMEOUT seconds (default 20).
wait_for_window() {
  local name=$1 timeout=${2:-20}
  local deadline=$((SECONDS + timeout)) id
  while :; do
    id=$(xdotool search --onlyvisible --name "^${name}\$" 2>/dev/null | head -n1 || true)
    if [ -n "$id" ]; then
      echo "$id"
      return 0
    fi
    if [ -n "$PROGRAM_PID" ] && ! kill -0 "$PROGRAM_PID" 2>/dev/null; then
      cat "$DESKTOP_TEMP/program.log" >&2 || true
      fail "the program ended before a window \"$name\" appeared"
    fi
    [ "$SECONDS" -lt "$deadline" ] || fail "no window \"$name\" within ${timeout}s"
    sleep 0.1
  done
}

# Waits until no shown window is titled NAME; fails after TIMEOUT seconds.
wait_for_window_gone() {
  local name=$1 timeout=${2:-10}
  local deadline=$((SECONDS + timeout))
  while xdotool search --onlyvisible --name "^${name}\$" >/dev/null 2>&1; do
    [ "$SECONDS" -lt "$deadline" ] || fail "window \"$name\" still shown after ${timeout}s"
    sleep 0.1
  done
}

# Runs COMMAND (with its arguments) every 0.1 s until it succeeds; fails after TIMEOUT seconds,
# saying WHAT was awaited.
wait_until() {
  local timeout=$1 what=$2
  shift 2
  local deadline=$((SECONDS + timeout))
  until "$@"; do
    [ "$SECONDS" -lt "$deadline" ] || fail "$what: not within ${timeout}s"
    sleep 0.1
  done
}

# Prints a window's client area as "WIDTH HEIGHT" (without a window manager there is no frame).
client_size() {
  xwininfo -id "$1" | awk '/^ +Width:/ { w = $2 } /^ +Height:/ { h = $2 } END { print w, h }'
}

# Prints a window's place on the screen as "X Y" (the top-left corner of its client area).
window_position() {
  xwininfo -id "$1" | awk '/Absolute upper-left X:/ { x = $4 } /Absolute upper-left Y:/ { y = $4 } END { print x, y }'
}

# Prints a window's frame as "X Y WIDTH HEIGHT": its place on the screen and its outer size, the
# frame that the window manager draws around it included (without one, the client area).
frame_geometry() {
  local x y width height left right top bottom
  read -r x y < <(window_position "$1")
  read -r width height < <(client_size "$1")
  # The window manager tells its frame as _NET_FRAME_EXTENTS = left, right, top, bottom.
  read -r left right top bottom < <(xprop -id "$1" _NET_FRAME_EXTENTS | sed -n 's/.* = //p' | tr -d , ; echo)
  echo "$((x - ${left:-0})) $((y - ${top:-0})) $((width + ${left:-0} + ${right:-0})) $((height + ${top:-0} + ${bottom:-0}))"
}

# Waits until the window's frame_geometry matches PATTERN, "X Y WIDTH HEIGHT" with * for any part
# ("192 106 *"); fails after TIMEOUT seconds (default 5), saying what the frame is.
expect_frame() {
  local id=$1 pattern=$2 timeout=${3:-5} frame
  local deadline=$((SECONDS + timeout))
  # shellcheck disable=SC2053 # the pattern is a glob on purpose
  until frame=$(frame_geometry "$id") && [[ $frame == $pattern ]]; do
    [ "$SECONDS" -lt "$deadline" ] || fail "the frame is \"$frame\" (x y width height), expected \"$pattern\""
    sleep 0.1
  done
}

# Prints the id of the frame window that the window manager put the window in, the ancestor just
# below the root window (the window itself without a window manager).
frame_window() {
  local id=$1 parent
  while :; do
    parent=$(xwininfo -id "$id" -tree | sed -n 's/^ *Parent window id: //p')
    [[ $parent != *"(the root window)"* ]] || break
    id=${parent%% *}
  done
  echo "$id"
}

# Saves the whole screen, or only the given window, as a PNG file. A bare file name goes to
# DESKTOP_ARTIFACTS, where it outlives the script.
screenshot() {
  local file=$1
  if [[ $file != */* ]]; then
    mkdir -p "$DESKTOP_ARTIFACTS"
    file=$DESKTOP_ARTIFACTS/$file
  fi
  "$DESKTOP_TOOLS/screenshot" "$file" ${2:+"$2"} || fail "screenshot $file failed"
}

# Asks a window to close (WM_DELETE_WINDOW), as its close box would.
close_window() {
  "$DESKTOP_TOOLS/send_close" "$1" || fail "cannot send WM_DELETE_WINDOW to $1"
}

# A left click at screen coordinates X Y. The pointer is moved there unless it is there already,
# as after a click on the same spot of an earlier window: mousemove --sync waits for a movement
# then, which never comes, until xdotool gives up after 15 s.
click() {
  if xdotool getmouselocation | grep -q "^x:$1 y:$2 "; then
    xdotool click 1
  else
    xdotool mousemove --sync "$1" "$2" click 1
  fi
}

# A left click at X Y inside a window's client area.
click_in_window() {
  local position
  read -r -a position < <(window_position "$1")
  click $((position[0] + $2)) $((position[1] + $3))
}

# Presses a key (xdotool's names: Return, Escape, alt+F4) in the window that has the focus, or
# in the given window after giving it the focus.
press_key() {
  if [ $# -ge 2 ]; then
    xdotool windowfocus --sync "$2" key "$1"
  else
    xdotool key "$1"
  fi
}

# Starts the demo chart server of DESKTOP_BUILD and sets DEMO_SERVER_ADDRESS (http://127.0.0.1:PORT/)
# once it listens; the server is stopped when the script exits.
DEMO_SERVER_ADDRESS=""
start_demo_server() {
  "$DESKTOP_BUILD/chartulo-demo-server" >"$DESKTOP_TEMP/demo-server.log" 2>&1 &
  DESKTOP_DEMO_SERVER_PID=$!
  await_helper "$DESKTOP_DEMO_SERVER_PID" "$DESKTOP_TEMP/demo-server.log" "the demo server" demo_server_listens
}

# Sets DEMO_SERVER_ADDRESS once the demo server has said where it listens.
demo_server_listens() {
  DEMO_SERVER_ADDRESS=$(sed -n 's|^chartulo-demo-server listening on \(http://127\.0\.0\.1:[0-9]*/\)$|\1|p' \
    "$DESKTOP_TEMP/demo-server.log")
  [ -n "$DEMO_SERVER_ADDRESS" ]
}

# Waits until the main window's caption differs from PREVIOUS and carries a time, that is until
# the next chart is shown, and prints the new caption. Fails when an error box shows up instead,
# keeping a picture of the screen as ERROR_PICTURE when one is named.
wait_for_next_chart() {
  local id=$1 previous=$2 errorPicture=${3:-} deadline=$((SECONDS + 20)) caption
  while :; do
    caption=$(xdotool getwindowname "$id" 2>/dev/null || true)
    if [ "$caption" != "$previous" ] && [[ $caption == "$MainTitle - "* ]]; then
      echo "$caption"
      return 0
    fi
    if xdotool search --onlyvisible --name "^$BoxTitle\$" >/dev/null 2>&1; then
      [ -z "$errorPicture" ] || screenshot "$errorPicture"
      fail "the program reported an error${errorPicture:+; the screen is in $errorPicture}"
    fi
    [ "$SECONDS" -lt "$deadline" ] || fail "no new chart within 20s (caption \"$caption\")"
    # As often as wait_for_window looks, since scripts/compare-feh times a first chart by both.
    sleep 0.1
  done
}
