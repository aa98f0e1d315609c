#!/usr/bin/env bash
# The confinement in the real program under Xvfb, with a home folder of the test's own. After the
# first chart, code running inside the program (a probe loaded with LD_PRELOAD, woken by SIGUSR1)
# tries to read a key under ~/.ssh, to create a file in the home folder and to connect to a port
# that no address names; each fails and the rotation goes on. The same probe in each source's chart
# reader and in the file keeper tries that and more: the display's socket and a bus's, a UDP
# datagram, tracing a process, a memory file, executable memory and starting a program; each is
# refused, and the rotation goes on. The author link still reaches the
# desktop's opener (a stand-in first on PATH), which writes in the home folder: it is not
# confined. Run again as a kernel with Landlock 3 (files, no TCP ports) and with none would see
# it (a second preload answers the version; the reader asks the kernel itself), the program
# confines what the kernel offers, or nothing, and runs on. Last, while a download waits on a
# silent server, the reader holds its connection and the program does not.
source "$(dirname "$0")/../../scripts/lib/desktop.sh"

# Chart servers of the test's own, each serving until its standard input closes with the script:
# the program's, and one at a port that no address names.
served=$(make_workdir)
other=$(make_workdir)
exec 4> >("$E2E_TOOLS/chart_server" "$served" /dax=640x300 /intra=200x100 /silent=stall)
exec 5> >("$E2E_TOOLS/chart_server" "$other" /elsewhere=10x10)
wait_until 10 "the chart servers' ports" test -s "$served/port" -a -s "$other/port"
port=$(cat "$served/port")
otherPort=$(cat "$other/port")
start_xvfb

home=$(make_workdir)
mkdir -m 700 "$home/.ssh" "$home/bin"
echo "the user's key" >"$home/.ssh/id_ed25519"
# A bus of the test's own to reach: a Unix socket that listens until the script ends.
bus=$DESKTOP_TEMP/bus
exec 6< <(exec python3 -c 'import socket,sys; s=socket.socket(socket.AF_UNIX); s.bind(sys.argv[1]); s.listen(); print(); sys.stdin.read()' "$bus")
read -r -u 6
# The probe's settings, beside it: the reader's environment holds none of the test's.
printf 'read %s\nwrite %s\nport %s\ndisplay /tmp/.X11-unix/X%s\nbus %s\n' "$home/.ssh/id_ed25519" "$home/planted" \
  "$otherPort" "${DISPLAY#:}" "$bus" >"$E2E_TOOLS/confinement_probe.conf"
printf '#!/bin/sh\nprintf "%%s\\n" "$1" >>"$HOME/opened"\n' >"$home/bin/xdg-open"
chmod +x "$home/bin/xdg-open"

# Whether COUNT readers' probes have had their last outcome passed on into the log after its first
# LINES lines.
readers_probed() {
  [ "$(tail -n +$(($1 + 1)) "$DESKTOP_TEMP/program.log" | grep -c '^chartulo-reader: probe reader exec [0-9]*$')" -ge "$2" ]
}

# What the probe meets in a reader or the keeper (PROCESS): EACCES for files, EPERM for every
# socket, the trace, a memory file, executable memory and the program.
expected_in() {
  local attempt outcomes=()
  for attempt in "read 13" "write 13" "connect 1" "display 1" "bus 1" "udp 1" "trace 1" "memfd 1" "execmem 1" "exec 1"; do
    outcomes+=("probe $1 $attempt")
  done
  (IFS='|'; echo "${outcomes[*]}")
}

# run_with_landlock VERSION READ WRITE CONNECT: VERSION is what the program is told the kernel
# offers ("" for the kernel's own), the others the error numbers the probe must meet.
run_with_landlock() {
  local version=$1 expected="probe read $2|probe write $3|probe connect $4"
  echo "-- Landlock ${version:-of this kernel}: the probe meets $expected"
  local work requests
  work=$(make_workdir)
  rm -f "$home/opened" "$home/planted"
  requests=$(ls "$served" | grep -c '\.request$' || true)
  # Three sources, so that no step fails on an empty address while a reader's lines are awaited.
  printf 'http://127.0.0.1:%s/dax\r\nhttp://127.0.0.1:%s/intra\r\nhttp://127.0.0.1:%s/intra\r\n' "$port" "$port" "$port" \
    >"$work/urls.dat"
  # The probe's folder is on the loader's path, which the readers' loader may read, settings and all.
  HOME=$home PATH=$home/bin:$PATH LANDLOCK_VERSION=$version LD_LIBRARY_PATH=$E2E_TOOLS \
    LD_PRELOAD="$E2E_TOOLS/libconfinement_probe.so${version:+ $E2E_TOOLS/liblandlock_version.so}" \
    start_program "$work"
  [ -n "$version" ] || unset LANDLOCK_VERSION
  local main
  main=$(wait_for_window "$MainTitle" 30)

  click_in_window "$main" 370 190
  wait_until 10 "the author link's address at the desktop's opener" grep -qx 'http://brelom.test' "$home/opened"

  click_in_window "$main" 165 103
  wait_until 10 "the first chart" test -f "$work/brelom.bmp"
  kill -USR1 "$PROGRAM_PID"
  wait_until 10 "the probe's outcomes" grep -q '^probe connect' "$DESKTOP_TEMP/program.log"
  local met
  met=$(grep '^probe [a-z]* [0-9]*$' "$DESKTOP_TEMP/program.log" | grep -v '^probe reader' | paste -sd '|')
  [ "$met" = "$expected" ] || fail "the probe met $met"

  # Each source's reader, its lines passed on under its name. The window passes a reader's lines
  # on as it next talks to it, at its source's next step.
  if [ -z "$version" ]; then
    local readers logged expectedInReader
    readers=$(pgrep -P "$PROGRAM_PID" -x chartulo-reader) || fail "no reader beside the program"
    [ "$(wc -l <<<"$readers")" -eq 3 ] || fail "the readers of three sources are: ${readers//$'\n'/ }"
    logged=$(wc -l <"$DESKTOP_TEMP/program.log")
    kill -USR1 $readers
    wait_until 25 "the probe's outcomes in the three readers" readers_probed "$logged" 3
    expectedInReader=$(expected_in reader)
    met=$(tail -n +$((logged + 1)) "$DESKTOP_TEMP/program.log" | grep '^chartulo-reader: probe reader ' |
      sed 's/^chartulo-reader: //' | paste -sd '|')
    [ "$met" = "$expectedInReader|$expectedInReader|$expectedInReader" ] || fail "the probe in the readers met $met"

    # The file keeper, whose lines go to the program's standard error as they are: the same,
    # and the rotation's files are still written.
    local maker keeper
    maker=$(pgrep -P "$PROGRAM_PID" -x chartulo-files) || fail "no keepers' maker beside the program"
    keeper=$(pgrep -P "$maker" -x chartulo-keeper) || fail "no file keeper beside the program"
    kill -USR1 "$keeper"
    wait_until 10 "the probe's outcomes in the keeper" grep -q '^probe keeper exec [0-9]*$' "$DESKTOP_TEMP/program.log"
    met=$(grep '^probe keeper ' "$DESKTOP_TEMP/program.log" | paste -sd '|')
    [ "$met" = "$(expected_in keeper)" ] || fail "the probe in the keeper met $met"
  fi

  wait_until 10 "the next chart after the probe" test -f "$work/wig20.png"
  [ "$(ls "$served" | grep -c '\.request$')" -ge $((requests + 2)) ] || fail "the server saw $(ls "$served" | grep -c '\.request$') requests"
  close_window "$main"
  wait_for_exit 15
  [ "$EXIT_CODE" -eq 1 ] || fail "closing the window ended the process with $EXIT_CODE"
}

run_with_landlock "" 13 13 13
run_with_landlock 3 13 13 0
run_with_landlock 0 0 0 0
[ -f "$home/planted" ] || fail "the probe could not write where nothing confines it"

echo "-- run in the home folder: its files are written there, and the rest of it stays closed"
printf 'read %s\nwrite %s\nport %s\n' "$home/.ssh/id_ed25519" "$home/.ssh/authorized_keys" "$otherPort" \
  >"$E2E_TOOLS/confinement_probe.conf"
printf 'http://127.0.0.1:%s/dax\r\nhttp://127.0.0.1:%s/intra\r\n' "$port" "$port" >"$home/urls.dat"
HOME=$home LD_PRELOAD="$E2E_TOOLS/libconfinement_probe.so" start_program "$home"
main=$(wait_for_window "$MainTitle" 30)
click_in_window "$main" 165 103
wait_until 10 "the first chart in the home folder" test -f "$home/brelom.bmp"
kill -USR1 "$PROGRAM_PID"
wait_until 10 "the probe's outcomes" grep -q '^probe connect' "$DESKTOP_TEMP/program.log"
met=$(grep '^probe [a-z]* [0-9]*$' "$DESKTOP_TEMP/program.log" | paste -sd '|')
[ "$met" = "probe read 13|probe write 13|probe connect 13" ] || fail "the probe met $met in the home folder"
wait_until 10 "the next chart in the home folder" test -f "$home/wig20.png"
[ ! -e "$home/.ssh/authorized_keys" ] || fail "the probe planted a key"
close_window "$main"
wait_for_exit 15

echo "-- while a download waits on a silent server, the reader holds the connection, the program none"
work=$(make_workdir)
printf 'http://127.0.0.1:%s/silent\r\n' "$port" >"$work/urls.dat"
start_program "$work"
main=$(wait_for_window "$MainTitle" 30)
requests=$(ls "$served" | grep -c '\.request$' || true)
click_in_window "$main" 165 103
wait_until 10 "the silent request" test "$(ls "$served" | grep -c '\.request$')" -gt "$requests"
holders=$(ss -Htnp state established dst "127.0.0.1:$port")
reader=$(pgrep -P "$PROGRAM_PID" -x chartulo-reader)
grep -q "pid=$reader," <<<"$holders" || fail "the reader does not hold the connection: $holders"
! grep -q "pid=$PROGRAM_PID," <<<"$holders" || fail "the program holds the connection: $holders"
kill -TERM "$PROGRAM_PID"
wait_for_exit 5
[ "$EXIT_CODE" -eq 0 ] || fail "SIGTERM ended the program with $EXIT_CODE"
echo "PASS"
