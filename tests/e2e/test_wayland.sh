#!/usr/bin/env bash
# The real program as a native Wayland client, on Qt's Wayland platform under a headless weston.
# It starts without a word on its output; Start! is pressed through the accessibility bus, as a
# screen reader's user presses it (headless weston has no keyboard or mouse); the rotation shows
# the charts, each at its size, and writes the files; SIGTERM ends it with 0.
source "$(dirname "$0")/../../scripts/lib/desktop.sh"
source "$(dirname "$0")/screen_reader.sh"

served=$(make_workdir)
exec 4> >("$E2E_TOOLS/chart_server" "$served" /dax=640x300 /intra=200x100)
wait_until 10 "the chart server's port" test -s "$served/port"
base="http://127.0.0.1:$(cat "$served/port")"

start_weston
start_accessibility_bus
work=$(make_workdir)
printf '%s/dax\r\n%s/intra\r\n' "$base" "$base" >"$work/urls.dat"
start_program "$work"
# The window at its size with Start! to press; e2e_screen_reader reads the rest of it.
expect_tree "frame \"$MainTitle\" {enabled showing} 411x211
*
  push button \"Start!\" {enabled focusable showing} *" 30

echo "-- Start! shows the first chart, a tick later the second, and writes the files"
screen_reader press "push button" "Start!" || fail "Start! cannot be pressed"
time=$(expect_chart DAX 640x300 "")
cmp -s "$work/dax.png" "$served/dax.png" || fail "dax.png differs from what the server sent"
expect_chart "W20 intra" 200x100 "DAX chart, $time" >/dev/null
cmp -s "$work/wig20.png" "$served/intra.png" || fail "wig20.png differs from what the server sent"
# A 24-bit BMP of 200 x 100: 54 bytes of headers and rows of 600 bytes.
[ "$(stat -c %s "$work/brelom.bmp")" -eq $((54 + 600 * 100)) ] || fail "brelom.bmp is $(stat -c %s "$work/brelom.bmp") bytes"

kill -TERM "$PROGRAM_PID"
wait_for_exit 15
[ "$EXIT_CODE" -eq 0 ] || fail "SIGTERM ended the program with $EXIT_CODE"
[ ! -s "$DESKTOP_TEMP/program.log" ] || fail "the program said: $(cat "$DESKTOP_TEMP/program.log")"
echo "PASS"
