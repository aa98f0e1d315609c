#!/usr/bin/env bash
# SIGTERM, as log-off and shut-down send it, ends the real program with exit code 0 within a few
# seconds: while it waits for events, while a download waits on a server that never answers, while
# the chart host's name is looked up at a name server that never answers, and while the report of
# a missing urls.dat waits for its OK. Nothing is left in the program's folder but urls.dat.
# Started with standard input closed, or all three standard descriptors, as some launchers start
# programs, it shows a chart and ends on SIGTERM within a second.
source "$(dirname "$0")/../../scripts/lib/desktop.sh"

# The program's folder holds urls.dat alone: no download, no temporary file.
expect_only_urls_dat() {
  local left
  left=$(ls -A "$1")
  [ "$left" = urls.dat ] || fail "the program's folder holds: ${left//$'\n'/ }"
}

# Sends SIGTERM to the program and expects it to end with exit code 0 within 5 seconds.
expect_sigterm_ends_with_zero() {
  local when=$1
  kill -TERM "$PROGRAM_PID"
  wait_for_exit 5
  [ "$EXIT_CODE" -eq 0 ] || fail "SIGTERM $when ended the process with $EXIT_CODE, expected 0"
}

served=$(make_workdir)
exec 4> >("$E2E_TOOLS/chart_server" "$served" /silent=stall /dax=64x32)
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
expect_only_urls_dat "$work"

echo "-- SIGTERM while the chart host's name is looked up at a name server that never answers"
if unshare --mount true 2>/dev/null; then
  dns=$(make_workdir)
  exec 5> >("$E2E_TOOLS/silent_name_server" "$dns")
  wait_until 10 "the name server's address" test -s "$dns/address"
  # Names go to that name server alone, which the resolver would wait for 30 s.
  printf 'nameserver %s\noptions timeout:30 attempts:1\n' "$(cat "$dns/address")" >"$dns/resolv.conf"
  printf 'passwd: files\ngroup: files\nhosts: files dns\n' >"$dns/nsswitch.conf"
  # The program sees both in place of the machine's, in a mount namespace of its own.
  cat >"$dns/chartulo" <<EOF
#!/bin/sh
exec unshare --mount sh -c 'mount --bind "\$0" /etc/resolv.conf && mount --bind "\$1" /etc/nsswitch.conf && shift && exec "\$@"' \\
  "$dns/resolv.conf" "$dns/nsswitch.conf" "$DESKTOP_PROGRAM" "\$@"
EOF
  chmod +x "$dns/chartulo"
  work=$(make_workdir)
  printf 'http://charts.example.net/dax.png\r\n%s/silent\r\n%s/silent\r\n' "$base" "$base" >"$work/urls.dat"
  DESKTOP_PROGRAM=$dns/chartulo start_program "$work"
  main=$(wait_for_window "Chartulo by Brelom" 30)
  click_in_window "$main" 165 103
  wait_until 10 "the name server's first query after Start!" test -e "$dns/queried"
  expect_sigterm_ends_with_zero "during the lookup"
  expect_only_urls_dat "$work"
else
  echo "SKIP: no private mount namespace here (unshare --mount needs root), so no name server of the test's own"
fi

echo "-- SIGTERM while the report of a missing urls.dat waits for its OK"
work=$(make_workdir)
start_program "$work"
wait_for_window "Chartulo" 30 >/dev/null
expect_sigterm_ends_with_zero "during the start-up report"

for closed in 0 "0 1 2"; do
  echo "-- started with descriptors $closed closed: a chart, and SIGTERM ends the program within a second"
  work=$(make_workdir)
  printf '%s/dax\r\n' "$base" >"$work/urls.dat"
  DESKTOP_CLOSED_DESCRIPTORS=$closed start_program "$work"
  main=$(wait_for_window "Chartulo by Brelom" 30)
  # Each closed one is held by /dev/null, so that nothing the program opens lands there.
  for descriptor in $closed; do
    held=$(readlink "/proc/$PROGRAM_PID/fd/$descriptor" || true)
    [ "$held" = /dev/null ] || fail "descriptor $descriptor of the program is ${held:-closed}"
  done
  click_in_window "$main" 165 103
  wait_for_next_chart "$main" "Chartulo by Brelom" >/dev/null
  kill -TERM "$PROGRAM_PID"
  wait_for_exit 1
  [ "$EXIT_CODE" -eq 0 ] || fail "SIGTERM ended the process with $EXIT_CODE, expected 0"
done

echo "PASS"
