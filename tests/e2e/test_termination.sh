#!/usr/bin/env bash
# SIGTERM, as log-off and shut-down send it, ends the real program with exit code 0 within a few
# seconds: while it waits for events, while a download waits on a server that never answers, and
# while the report of a missing urls.dat waits for its OK.
source "$(dirname "$0")/../../scripts/lib/desktop.sh"

# Sends SIGTERM to the program and expects it to end with exit code 0 within 5 seconds.
expect_sigterm_ends_with_zero() {
  local when=$1
  kill -TERM "$PROGRAM_PID"
  wait_for_exit 5
  [ "$EXIT_CODE" -eq 0 ] || fail "SIGTERM $when ended the process with $EXIT_CODE, expected 0"
}

served=$(make_workdir)
exec 4> >("$E2E_TOOLS/chart_server" "$served" /silent=stall)
wait_until 10 "the chart server's port" test -s "$served/port"
base="http://127.0.0.1:$(cat "$served/port")"

start_xvfb

echo "-- SIGTERM while the window waits for events"
work=$(make_workdir)
: >"$work/urls.dat"
start_program "$work"
wait_for_window "Chartulo by Brelom" 30 >/dev/null
expect_sigterm_ends_with_zero "while waiting for events"

echo "-- SIGTERM while the download waits: the GET ends and nothing is written"
work=$(make_workdir)
printf '%s/silent\r\n%s/silent\r\n%s/silent\r\n' "$base" "$base" "$base" >"$work/urls.dat"
start_program "$work"
main=$(wait_for_window "Chartulo by Brelom" 30)
click_in_window "$main" 165 103
wait_until 10 "the request after Start!" test -e "$served/1.request"
expect_sigterm_ends_with_zero "during the download"
[ ! -e "$work/dax.png" ] || fail "dax.png was written"

echo "-- SIGTERM while the report of a missing urls.dat waits for its OK"
work=$(make_workdir)
start_program "$work"
wait_for_window "Chartulo" 30 >/dev/null
expect_sigterm_ends_with_zero "during the start-up report"

echo "PASS"
