# What the end-to-end tests of a screen reader share; source it after scripts/lib/desktop.sh. The
# accessibility bus of a desktop whose screen reader is on, and a client of it (screen_reader.py)
# that reads the program started by start_program as Orca does.

# The system's python3, which has the gi module, not whichever python3 comes first on PATH.
SCREEN_READER_CLIENT=(/usr/bin/python3 "$(dirname "${BASH_SOURCE[0]}")/screen_reader.py")
# What the listener started by start_listening has heard, one event a line.
HEARD="$DESKTOP_TEMP/heard"

# Runs the client on the program: screen_reader tree, screen_reader press ROLE NAME.
screen_reader() {
  "${SCREEN_READER_CLIENT[@]}" "$PROGRAM_PID" "$@"
}

# A private session bus with at-spi2-core's accessibility bus, which starts its registry on demand,
# saying that a screen reader is on, as Orca says when it starts. A Qt program looks at that once,
# as it starts, and offers itself to screen readers only when it is on.
start_accessibility_bus() {
  start_session_bus
  # Its socket goes in a runtime folder of its own, named after the display: two tests running at
  # once may share XDG_RUNTIME_DIR and a display number (none, under Wayland).
  mkdir -m 700 "$DESKTOP_TEMP/at-spi-runtime"
  # Its settings (the switch that says a screen reader is on) kept in memory: the private bus runs
  # no dconf service, and where dconf is the settings' backend, the switch would not stay on.
  GSETTINGS_BACKEND=memory XDG_RUNTIME_DIR="$DESKTOP_TEMP/at-spi-runtime" \
    /usr/libexec/at-spi-bus-launcher --launch-immediately >"$DESKTOP_TEMP/at-spi.log" 2>&1 &
  local pid=$!
  DESKTOP_HELPER_PIDS+=("$pid")
  await_helper "$pid" "$DESKTOP_TEMP/at-spi.log" "the accessibility bus" accessibility_bus_runs
  gdbus call --session --dest org.a11y.Bus --object-path /org/a11y/bus \
    --method org.freedesktop.DBus.Properties.Set org.a11y.Status ScreenReaderEnabled '<true>' >/dev/null
  wait_until 5 "the screen reader's switch on" screen_reader_switched_on
}

screen_reader_switched_on() {
  gdbus call --session --dest org.a11y.Bus --object-path /org/a11y/bus \
    --method org.freedesktop.DBus.Properties.Get org.a11y.Status ScreenReaderEnabled 2>/dev/null | grep -q true
}

accessibility_bus_runs() {
  gdbus call --session --dest org.a11y.Bus --object-path /org/a11y/bus --method org.a11y.Bus.GetAddress \
    >/dev/null 2>&1
}

# Starts a listener for the program's events of the given kinds (screen_reader listen), which
# writes them to HEARD, and waits until it listens.
start_listening() {
  "${SCREEN_READER_CLIENT[@]}" "$PROGRAM_PID" listen "$@" >"$HEARD" 2>"$DESKTOP_TEMP/listener.log" &
  local pid=$!
  DESKTOP_HELPER_PIDS+=("$pid")
  await_helper "$pid" "$DESKTOP_TEMP/listener.log" "the screen reader's listener" grep -qx listening "$HEARD"
}

# Waits until what the screen reader reads of the program (screen_reader tree) matches PATTERN, a
# glob with * for what may vary; fails after TIMEOUT seconds (default 10), showing what it read.
expect_tree() {
  local pattern=$1 timeout=${2:-10} tree
  local deadline=$((SECONDS + timeout))
  # shellcheck disable=SC2053 # the pattern is a glob on purpose
  until tree=$(screen_reader tree) && [[ $tree == $pattern ]]; do
    if ! kill -0 "$PROGRAM_PID" 2>/dev/null; then
      cat "$DESKTOP_TEMP/program.log" >&2 || true
      fail "the program ended"
    fi
    if [ "$SECONDS" -ge "$deadline" ]; then
      printf -- '-- the screen reader read:\n%s\n-- expected:\n%s\n' "$tree" "$pattern" >&2
      fail "what the screen reader reads is not as expected"
    fi
    sleep 0.1
  done
}

# Waits until the next chart is shown, that is until the picture's accessible name differs from
# PREVIOUS and ends in the time that the window's caption, its accessible name, ends in. Checks
# that it is an image of SIZE ("640x300") named "SOURCE chart, " and that time, and prints the
# time. Fails when an error box shows up instead, or after 20 s.
expect_chart() {
  local source=$1 size=$2 previous=$3 deadline=$((SECONDS + 20)) tree image time
  while :; do
    tree=$(screen_reader tree || true)
    image=$(sed -n 's/^  image "\(.*\)" {.*$/\1/p' <<<"$tree")
    time=$(sed -n "s/^frame \"$MainTitle - \\(.*\\)\" {.*\$/\\1/p" <<<"$tree")
    # A step may come between the reading of the window and that of the picture: read again.
    [ "$image" = "$previous" ] || [ -z "$time" ] || [[ $image != *", $time" ]] || break
    if grep -q '^alert ' <<<"$tree"; then
      printf -- '-- the screen reader read:\n%s\n' "$tree" >&2
      fail "the program reported an error"
    fi
    if [ "$SECONDS" -ge "$deadline" ]; then
      printf -- '-- the screen reader read:\n%s\n' "$tree" >&2
      fail "no new chart named with the caption's time within 20s"
    fi
    sleep 0.1
  done
  [[ $time =~ ^[0-9]{1,2}.[0-9]{2}.[0-9]{2} ]] || fail "the window is named: $(head -n1 <<<"$tree")"
  grep -qFx "  image \"$source chart, $time\" {enabled showing} $size" <<<"$tree" ||
    fail "the chart of $source at $time ($size) reads: $(grep '^  image ' <<<"$tree")"
  echo "$time"
}
