#!/usr/bin/env bash
# A fault costs one step, never the rest of the run, in the real program under its own confinement.
# Every reader killed after each of four charts: each next step shows its chart, and no process of
# the program stays a zombie. The first source's reader killed as its download is decoded: the
# other sources keep theirs. The reader's program replaced by a rename while the program runs: the
# readers started after it are the program's own version; readers that hang, the first one among
# them, are ended by the window; with no reader's program at all, each step says so. dax.png a pipe with no reader: a box at once, and the next source is shown; a pipe
# whose reader takes nothing: SIGTERM ends the waiting step and the program with 0 within a second;
# a pipe whose reader leaves after 100 bytes: a box, and the program goes on. The file keeper killed:
# the next step's files are written by a new one; the keeper and its maker killed: the box says that
# the files can no longer be written. SIGTERM to every process of the program, ten times: exit code
# 0 and no box. The boxes' texts are read as a screen reader reads them.
source "$(dirname "$0")/../../scripts/lib/desktop.sh"
source "$(dirname "$0")/screen_reader.sh"

served=$(make_workdir)
exec 4> >("$E2E_TOOLS/chart_server" "$served" /dax=320x150 /intra=200x100 /5days=100x50 /big=300x300,noise \
  /large=2000x1500,noise /silent=stall)
wait_until 10 "the chart server's port" test -s "$served/port"
base="http://127.0.0.1:$(cat "$served/port")"
start_xvfb
start_accessibility_bus

# The processes the program started, and theirs, one a line.
descendants() {
  local child
  for child in $(pgrep -P "$1"); do
    echo "$child"
    descendants "$child"
  done
}

# How many requests the chart server has seen.
requests_seen() {
  find "$served" -name '*.request' | wc -l
}

no_zombie() {
  ! ps -o stat= --ppid "$PROGRAM_PID" | grep -q '^Z'
}

# The texts of the error boxes shown, one a line, as a screen reader reads them.
box_texts() {
  screen_reader tree | awk '/^alert / { box = 1; next } /^[^ ]/ { box = 0 } box' | sed -n 's/^  label "\(.*\)" {.*$/\1/p'
}

box_says() {
  box_texts | grep -qxF "$1"
}

box_shown() {
  xdotool search --onlyvisible --name "^$BoxTitle\$" >/dev/null 2>&1
}

# Closes every error box, as its OK does.
close_boxes() {
  local box
  for box in $(xdotool search --onlyvisible --name "^$BoxTitle\$" 2>/dev/null); do
    close_window "$box"
  done
  wait_for_window_gone "$BoxTitle" 5
}

# Milliseconds since MARK, a reading of EPOCHREALTIME.
milliseconds_since() {
  echo $(((${EPOCHREALTIME/./} - ${1/./}) / 1000))
}

# Makes a new folder (WORK) with the three addresses in urls.dat, and named pipes of the further
# names.
prepare_rotation() {
  local dax=$1 intra=$2 days=$3 pipe
  shift 3
  WORK=$(make_workdir)
  for pipe in "$@"; do
    mkfifo "$WORK/$pipe"
  done
  printf '%s\r\n%s\r\n%s\r\n' "$dax" "$intra" "$days" >"$WORK/urls.dat"
}

# Starts the program in WORK and presses Start!; MAIN is its window, CLICKED the time of the click.
start_rotation() {
  start_program "$WORK"
  MAIN=$(wait_for_window "$MainTitle" 30)
  CLICKED=$EPOCHREALTIME
  click_in_window "$MAIN" 165 103
}

end_program() {
  close_boxes
  close_window "$MAIN"
  wait_for_exit 15
  [ "$EXIT_CODE" -eq 1 ] || fail "closing the window ended the process with $EXIT_CODE"
}

echo "-- every reader killed after each of four charts: each next step shows its chart, no zombie stays"
prepare_rotation "$base/dax" "$base/intra" "$base/5days"
start_rotation
caption=$(wait_for_next_chart "$MAIN" "$MainTitle")
for chart in 1 2 3 4; do
  readers=$(pgrep -P "$PROGRAM_PID" -x chartulo-reader) || fail "no reader after chart $chart"
  [ "$(wc -l <<<"$readers")" -le 3 ] || fail "more readers than sources: ${readers//$'\n'/ }"
  kill -KILL $readers
  wait_until 5 "the killed readers reaped" no_zombie
  caption=$(wait_for_next_chart "$MAIN" "$caption")
done
end_program

echo "-- the first source's reader killed as its download is decoded: that source alone gets a new one"
prepare_rotation "$base/large" "$base/intra" "$base/5days"
start_program "$WORK"
MAIN=$(wait_for_window "$MainTitle" 30)
# Started in the order of their sources, the readers have rising numbers.
mapfile -t readers < <(pgrep -P "$PROGRAM_PID" -x chartulo-reader | sort -n)
[ "${#readers[@]}" -eq 3 ] || fail "the readers of three sources are: ${readers[*]}"
click_in_window "$MAIN" 165 103
wait_until 10 "the first source's download" test -f "$WORK/dax.png"
kill -KILL "${readers[0]}"
# The step shows the box, or its chart where the decode was done before the kill.
wait_until 20 "the next source's chart" cmp -s "$WORK/wig20.png" "$served/intra.png"
close_boxes
mapfile -t now < <(pgrep -P "$PROGRAM_PID" -x chartulo-reader | sort -n)
# A new reader of the first source, should it have come already, has the highest number.
[ "${now[*]:0:2}" = "${readers[1]} ${readers[2]}" ] || fail "the other sources' readers were ${readers[*]:1}, they are ${now[*]}"
end_program

echo "-- the reader's program replaced by a rename, then the readers killed: the next step shows its chart"
installed=$(make_workdir)
mkdir -p "$installed/bin" "$installed/libexec/chartulo"
cp "$DESKTOP_PROGRAM" "$installed/bin/chartulo"
cp "$DESKTOP_BUILD/libexec/chartulo/chartulo-reader" "$installed/libexec/chartulo/chartulo-reader"
prepare_rotation "$base/dax" "$base/intra" "$base/5days"
DESKTOP_PROGRAM=$installed/bin/chartulo start_rotation
caption=$(wait_for_next_chart "$MAIN" "$MainTitle")
printf '#!/bin/sh\nexit 1\n' >"$installed/libexec/chartulo/upgraded"
chmod +x "$installed/libexec/chartulo/upgraded"
mv -f "$installed/libexec/chartulo/upgraded" "$installed/libexec/chartulo/chartulo-reader"
kill -KILL $(pgrep -P "$PROGRAM_PID" -x chartulo-reader)
caption=$(wait_for_next_chart "$MAIN" "$caption")
end_program

echo "-- a reader that says nothing and takes no notice: the window ends it, the first one too"
cp "$E2E_TOOLS/hanging_reader" "$installed/libexec/chartulo/chartulo-reader"
# One source: a step waiting on a silent reader holds the window, whose box shows between steps.
prepare_rotation "$base/dax" "" ""
DESKTOP_PROGRAM=$installed/bin/chartulo start_rotation
first=$(pgrep -P "$PROGRAM_PID" -x chartulo-reader | head -n1) || fail "no reader beside the program"
wait_until 15 "the box of the silent reader" box_says "The chart reader did not answer in time."
! kill -0 "$first" 2>/dev/null || fail "the silent reader $first still runs"
kill -TERM "$PROGRAM_PID"
wait_for_exit 5
[ "$EXIT_CODE" -eq 0 ] || fail "SIGTERM ended the program with $EXIT_CODE"

echo "-- no reader's program: each step says why"
rm "$installed/libexec/chartulo/chartulo-reader"
prepare_rotation "$base/dax" "$base/intra" "$base/5days"
DESKTOP_PROGRAM=$installed/bin/chartulo start_rotation
wait_until 10 "the box of the missing reader" box_says "Cannot start the chart reader: No such file or directory."
end_program

echo "-- dax.png a pipe with no reader: a box within a second, and the next source shown"
prepare_rotation "$base/dax" "$base/intra" "$base/5days" dax.png
start_rotation
wait_until 5 "the box of the pipe" box_shown
shown=$(milliseconds_since "$CLICKED")
[ "$shown" -lt 1000 ] || fail "the box came $shown ms after Start!"
box_says "Cannot create file dax.png." || fail "the box says: $(box_texts)"
close_boxes
wait_for_next_chart "$MAIN" "$MainTitle" >/dev/null
cmp -s "$WORK/wig20.png" "$served/intra.png" || fail "wig20.png is not the next source's chart"
end_program

echo "-- dax.png a pipe whose reader takes nothing: SIGTERM ends the waiting step with 0 within a second"
prepare_rotation "$base/big" "$base/intra" "$base/5days" dax.png
# The test holds the pipe open for reading and reads nothing, so that the program's write waits
# once the pipe's 64 KiB are full.
exec 7<>"$WORK/dax.png"
start_rotation
wait_until 10 "the pipe filled by the program" python3 -c \
  'import array, fcntl, termios; n = array.array("i", [0]); fcntl.ioctl(7, termios.FIONREAD, n); exit(n[0] < 65536)'
kill -TERM "$PROGRAM_PID"
wait_for_exit 1
[ "$EXIT_CODE" -eq 0 ] || fail "SIGTERM during the write ended the program with $EXIT_CODE"
exec 7<&-
left=$(cd "$WORK" && LC_ALL=C ls -A | tr '\n' ' ')
[ "$left" = "dax.png urls.dat " ] || fail "the program's folder holds: $left"

echo "-- dax.png a pipe whose reader leaves after 100 bytes: a box, and the program goes on"
prepare_rotation "$base/big" "$base/intra" "$base/5days" dax.png
head -c 100 "$WORK/dax.png" >"$WORK/.taken" &
taker=$!
start_rotation
wait_until 10 "the box of the pipe that broke" box_shown
wait "$taker"
[ "$(stat -c %s "$WORK/.taken")" -eq 100 ] || fail "the pipe's reader took $(stat -c %s "$WORK/.taken") bytes"
box_says "Stream write error." || fail "the box says: $(box_texts)"
close_boxes
wait_for_next_chart "$MAIN" "$MainTitle" >/dev/null
end_program

echo "-- the file keeper killed after a chart: a new one writes the next step's files"
prepare_rotation "$base/dax" "$base/intra" "$base/5days"
start_rotation
caption=$(wait_for_next_chart "$MAIN" "$MainTitle")
maker=$(pgrep -P "$PROGRAM_PID" -x chartulo-files) || fail "no keepers' maker beside the program"
keeper=$(pgrep -P "$maker" -x chartulo-keeper) || fail "no file keeper beside the program"
kill -KILL "$keeper"
caption=$(wait_for_next_chart "$MAIN" "$caption")
cmp -s "$WORK/wig20.png" "$served/intra.png" || fail "wig20.png is not the next source's chart"

echo "-- the keeper and its maker killed: the box says that the files can no longer be written"
kill -KILL "$maker" $(pgrep -P "$maker")
wait_until 5 "the maker reaped" no_zombie
wait_until 10 "the box of the files" box_shown
box_says "The program can no longer write its files: the process that keeps them has ended. Start Chartulo again to have them written." ||
  fail "the box says: $(box_texts)"
end_program

echo "-- SIGTERM to every process of the program, ten times: exit code 0, no box"
for run in $(seq 10); do
  requests=$(requests_seen)
  prepare_rotation "$base/silent" "$base/intra" "$base/5days"
  start_rotation
  wait_until 10 "the request of run $run" test "$(requests_seen)" -gt "$requests"
  helpers=$(descendants "$PROGRAM_PID")
  if [ $((run % 2)) -eq 1 ]; then
    kill -TERM "$PROGRAM_PID" $helpers
  else
    # The helpers first: a box would show while the program is still to get its own.
    kill -TERM $helpers
    deadline=$((${EPOCHREALTIME/./} + 300000))
    while [ "${EPOCHREALTIME/./}" -lt "$deadline" ]; do
      ! box_shown || fail "a box after SIGTERM to the helpers (run $run)"
      sleep 0.02
    done
    kill -TERM "$PROGRAM_PID"
  fi
  wait_for_exit 1
  [ "$EXIT_CODE" -eq 0 ] || fail "SIGTERM ended run $run with $EXIT_CODE"
done

echo "PASS"
