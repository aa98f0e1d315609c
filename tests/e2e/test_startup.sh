#!/usr/bin/env bash
# Start-up and closing of the real program under Xvfb: the window, its size, the report of a
# missing urls.dat before the window, and the exit code of closing the window (SIGTERM:
# test_termination.sh). Also run under openbox (DESKTOP_WINDOW_MANAGER=openbox): the frame then goes
# where the window asked, and the window manager offers no maximising.
source "$(dirname "$0")/../../scripts/lib/desktop.sh"

expect_main_window_as_created() {
  local id=$1
  [ "$(client_size "$id")" = "411 211" ] || fail "client size $(client_size "$id"), expected 411 211"
  expect_frame "$id" "192 106 *"
  # Fixed size: the size hints pin the smallest and the largest size to the client size.
  local hints
  hints=$(xprop -id "$id" WM_NORMAL_HINTS)
  grep -q "minimum size: 411 by 211" <<<"$hints" || fail "no minimum size 411x211: $hints"
  grep -q "maximum size: 411 by 211" <<<"$hints" || fail "no maximum size 411x211: $hints"
  if [ -n "${DESKTOP_WINDOW_MANAGER:-}" ]; then
    local actions
    actions=$(xprop -id "$id" _NET_WM_ALLOWED_ACTIONS)
    grep -q _NET_WM_ACTION_MINIMIZE <<<"$actions" || fail "the window cannot be minimised: $actions"
    if grep -q MAXIMIZE <<<"$actions"; then
      fail "the window manager offers to maximise the window: $actions"
    fi
  fi
}

start_xvfb

echo "-- with urls.dat: the window comes at once; closing it ends the process with 1"
work=$(make_workdir)
printf 'http://127.0.0.1:9/a.png\r\nhttp://127.0.0.1:9/b.png\r\nhttp://127.0.0.1:9/c.png\r\n' >"$work/urls.dat"
start_program "$work"
main=$(wait_for_window "$MainTitle" 30)
expect_main_window_as_created "$main"
if xdotool search --onlyvisible --name "^$BoxTitle\$" >/dev/null 2>&1; then
  fail "an error box is shown although urls.dat exists"
fi
screenshot startup.png
close_window "$main"
wait_for_exit 15
[ "$EXIT_CODE" -eq 1 ] || fail "closing the window ended the process with $EXIT_CODE, expected 1"

echo "-- without urls.dat: the error box comes first, the window after it is dismissed"
work=$(make_workdir)
start_program "$work"
box=$(wait_for_window "$BoxTitle" 30)
# The report is a dialog, and the main window stays hidden while it is open.
xprop -id "$box" _NET_WM_WINDOW_TYPE | grep -q _NET_WM_WINDOW_TYPE_DIALOG || fail "the report is no dialog"
# Watched for a second while the report waits, failing as soon as the main window shows.
for _ in $(seq 10); do
  if xdotool search --onlyvisible --name "^$MainTitle\$" >/dev/null 2>&1; then
    fail "the main window is shown while the report is open"
  fi
  sleep 0.1
done
screenshot startup-file-not-found.png
press_key Return "$box"
wait_for_window_gone "$BoxTitle" 10
main=$(wait_for_window "$MainTitle" 30)
expect_main_window_as_created "$main"
close_window "$main"
wait_for_exit 15
[ "$EXIT_CODE" -eq 1 ] || fail "closing the window after the report ended the process with $EXIT_CODE, expected 1"

echo "PASS"
