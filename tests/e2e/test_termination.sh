#!/usr/bin/env bash
# SIGTERM, as log-off and shut-down send it, ends the real program with exit code 0 within a few
# seconds: also while a download waits on a server that never answers, and while the report of a
# missing urls.dat waits for its OK.
source "$(dirname "$0")/lib.sh"

served=$(make_workdir)
exec 4> >("$E2E_TOOLS/chart_server" "$served" /silent=stall)
wait_until 10 "the chart server's port" test -s "$served/port"
base="http://127.0.0.1:$(cat "$served/port")"

start_xvfb

echo "-- SIGTERM while the download waits: the GET ends, nothing is written, exit code 0"
work=$(make_workdir)
printf '%s/silent\r\n%s/silent\r\n%s/silent\r\n' "$base" "$base" "$base" >"$work/urls.dat"
start_program "$work"
main=$(wait_for_window "Chartulo by Brelom" 30)
click_in_window "$main" 165 103
wait_until 10 "the request after Start!" test -e "$served/1.request"
kill -TERM "$PROGRAM_PID"
wait_for_exit 5
[ "$EXIT_CODE" -eq 0 ] || fail "SIGTERM during the download ended the process with $EXIT_CODE, expected 0"
[ ! -e "$work/dax.png" ] || fail "dax.png was written"

echo "-- SIGTERM while the report of a missing urls.dat is open: exit code 0"
work=$(make_workdir)
start_program "$work"
wait_for_window "Chartulo" 30 >/dev/null
kill -TERM "$PROGRAM_PID"
wait_for_exit 5
[ "$EXIT_CODE" -eq 0 ] || fail "SIGTERM during the start-up report ended the process with $EXIT_CODE, expected 0"

echo "PASS"
