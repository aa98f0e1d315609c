#!/usr/bin/env bash
# The rotation in the real program under Xvfb: "Start!" fetches the first chart, the window takes
# its size and the caption the time, the files appear; one tick later the second source comes.
# Also run under openbox (DESKTOP_WINDOW_MANAGER=openbox), whose frame the window's size includes.
source "$(dirname "$0")/../../scripts/lib/desktop.sh"

served=$(make_workdir)
exec 4> >("$E2E_TOOLS/chart_server" "$served" /dax=640x300 /intra=200x100 /5days=100x50)
for _ in $(seq 100); do [ -s "$served/port" ] && break; sleep 0.1; done
[ -s "$served/port" ] || fail "the chart server did not start"
base="http://127.0.0.1:$(cat "$served/port")"

start_xvfb
work=$(make_workdir)
printf '%s/dax\r\n%s/intra\r\n%s/5days\r\n' "$base" "$base" "$base" >"$work/urls.dat"
start_program "$work"
main=$(wait_for_window "$MainTitle" 30)

echo "-- Start! fetches source 1 and shows it"
click_in_window "$main" 165 103
deadline=$((SECONDS + 10))
until [ -f "$work/brelom.bmp" ] && xdotool getwindowname "$main" | grep -q '^Chartulo by Brelom - '; do
  [ "$SECONDS" -lt "$deadline" ] || fail "no chart shown 10 s after Start!"
  sleep 0.1
done
head -n1 "$served/1.request" | grep -q $'^GET /dax HTTP/1.0\r$' || fail "first request: $(head -n1 "$served/1.request")"
[ ! -e "$served/2.request" ] || fail "Start! fetched more than one source"
cmp -s "$work/dax.png" "$served/dax.png" || fail "dax.png differs from what the server sent"
# A 24-bit BMP of 640 x 300: 54 bytes of headers and rows of 1920 bytes.
[ "$(stat -c %s "$work/brelom.bmp")" -eq $((54 + 1920 * 300)) ] || fail "brelom.bmp is $(stat -c %s "$work/brelom.bmp") bytes"
caption=$(xdotool getwindowname "$main")
[[ $caption =~ ^Chartulo\ by\ Brelom\ -\ [0-9]{1,2}.[0-9]{2}.[0-9]{2} ]] || fail "caption \"$caption\""
# The window keeps its place and takes the picture's size with an allowance of 23 x 43 pixels
# for the frame, whatever frame the window manager draws (without one, the client area).
expect_frame "$main" "192 106 663 343"
screenshot rotation-dax.png "$main"

echo "-- one tick later, source 2"
deadline=$((SECONDS + 8))
until [ -e "$served/2.request" ] && [ -f "$work/wig20.png" ]; do
  [ "$SECONDS" -lt "$deadline" ] || fail "no second fetch within 8 s of the first"
  sleep 0.1
done
head -n1 "$served/2.request" | grep -q $'^GET /intra HTTP/1.0\r$' || fail "second request: $(head -n1 "$served/2.request")"
expect_frame "$main" "192 106 223 143"

close_window "$main"
wait_for_exit 15
[ "$EXIT_CODE" -eq 1 ] || fail "closing the window ended the process with $EXIT_CODE"
# The files the steps wrote, each put in place whole, and no temporary file beside them.
left=$(cd "$work" && LC_ALL=C ls -A | tr '\n' ' ')
[ "$left" = "brelom.bmp dax.png urls.dat wig20.png " ] || fail "the program's folder holds: $left"
echo "PASS"
