#!/usr/bin/env bash
# What a screen reader gets of the real program under Xvfb, over AT-SPI as Orca reads it: on a
# private session bus with at-spi2-core's accessibility bus and registry, a client of GObject
# introspection's Atspi (screen_reader.py). The window is a frame named by its caption; the switches
# are check boxes with their states, Start! a push button, the author link a link that carries its
# address, whose action opens it through the desktop's opener (a stand-in first on PATH). At each
# step the chart is an image named by its source and the caption's time, and a listener that came
# before Start! hears the window's new name and the chart's.
source "$(dirname "$0")/../../scripts/lib/desktop.sh"
source "$(dirname "$0")/screen_reader.sh"

served=$(make_workdir)
exec 4> >("$E2E_TOOLS/chart_server" "$served" /dax=640x300 /intra=200x100 /5days=100x50)
wait_until 10 "the chart server's port" test -s "$served/port"
base="http://127.0.0.1:$(cat "$served/port")"

start_xvfb
start_accessibility_bus
opener=$(make_workdir)
printf '#!/bin/sh\nprintf "%%s\\n" "$1" >>"%s/opened"\n' "$opener" >"$opener/xdg-open"
chmod +x "$opener/xdg-open"
work=$(make_workdir)
printf '%s/dax\r\n%s/intra\r\n%s/5days\r\n' "$base" "$base" "$base" >"$work/urls.dat"
PATH=$opener:$PATH start_program "$work"
main=$(wait_for_window "$MainTitle" 30)

echo "-- before Start!: a frame, the switches, Start! and the author link, the chart not yet shown"
# The switches' sizes are their captions' (the rest of each switch is empty), in the font's widths.
expect_tree "frame \"$MainTitle\" {enabled showing} 411x211
  image \"\" {enabled} 0x0
  push button \"Start!\" {enabled focusable showing} Press SetFocus 315x190
  check box \"DAX\" {checked enabled focusable showing} Toggle SetFocus *x17
  check box \"W20 intra\" {checked enabled focusable showing} Toggle SetFocus *x17
  check box \"W20 5days\" {checked enabled focusable showing} Toggle SetFocus *x17
  link \"brelom.test\" (http://brelom.test) {enabled showing} Press 68x13" 30

echo "-- the link's action opens the author's page through the desktop's opener"
screen_reader press link brelom.test || fail "the link cannot be pressed"
wait_until 10 "the author's page at the desktop's opener" grep -qx 'http://brelom.test' "$opener/opened"

echo "-- each step names the chart by its source and the time; a listener hears the new names"
start_listening object:property-change:accessible-name
screen_reader press "push button" "Start!" || fail "Start! cannot be pressed"
previous=""
for chart in "DAX 640x300" "W20 intra 200x100" "W20 5days 100x50"; do
  name=${chart% *}
  time=$(expect_chart "$name" "${chart##* }" "$previous")
  previous="$name chart, $time"
  wait_until 5 "the window's new name heard" \
    grep -qFx "object:property-change:accessible-name frame \"$MainTitle - $time\"" "$HEARD"
  wait_until 5 "the chart's new name heard" \
    grep -qFx "object:property-change:accessible-name image \"$previous\"" "$HEARD"
done

echo "-- the switches and Start! keep their roles, disabled and hidden; the link is hidden"
# The rotation goes on meanwhile: any chart and time.
expect_tree "frame \"$MainTitle - *\" {enabled showing} *
  image \"* chart, *\" {enabled showing} *
  push button \"Loading ...\" {focusable} 0x0
  check box \"DAX\" {checked focusable} 0x0
  check box \"W20 intra\" {checked focusable} 0x0
  check box \"W20 5days\" {checked focusable} 0x0
  link \"brelom.test\" (http://brelom.test) {enabled} 0x0"

close_window "$main"
wait_for_exit 15
[ "$EXIT_CODE" -eq 1 ] || fail "closing the window ended the process with $EXIT_CODE"
[ "$(cat "$opener/opened")" = "http://brelom.test" ] || fail "the desktop's opener was asked: $(cat "$opener/opened")"
echo "PASS"
