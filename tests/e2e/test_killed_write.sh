#!/usr/bin/env bash
# A kill in the middle of a replace: the keeper of the real program's files, killed as it renames
# each of the three files into place (strace turns the rename into SIGKILL), leaves the hidden
# temporary file behind, and the program is killed after it, as a power cut would end both; the
# next run removes the file before its window comes, and after a step of it no hidden file is
# left. Then two programs in one folder: the second starts, and sweeps, while the first's keeper
# holds its temporary file (strace holds it at its rename); neither loses a file or sees one
# removed.
source "$(dirname "$0")/../../scripts/lib/desktop.sh"

program=$DESKTOP_PROGRAM
strace=$(command -v strace) || fail "no strace; scripts/install-deps installs it"
if ! "$strace" -qq -o /dev/null true 2>/dev/null; then
  echo "SKIP: strace cannot trace here (ptrace is refused), so no rename can be interrupted"
  exit 0
fi
renames=rename,renameat,renameat2

# Has strace do ACTION (strace's inject= action) as the keeper of the program's files enters its
# COUNT-th rename, from its first on: dax.png, brelom.bmp, then a tick later wig20.png.
# KEEPER_PID is the keeper's pid; the keepers' maker made it.
hold_keeper_at_rename() {
  local count=$1 action=$2 maker
  maker=$(pgrep -P "$PROGRAM_PID" -x chartulo-files) || fail "no keepers' maker beside the program"
  KEEPER_PID=$(pgrep -P "$maker" -x chartulo-keeper) || fail "no file keeper beside the program"
  "$strace" -qq -o /dev/null -p "$KEEPER_PID" -e trace=$renames -e inject=$renames:"$action":when=$count &
  straces+=("$!")
  wait_until 10 "strace on the keeper" grep -qE '^TracerPid:[[:space:]]*[1-9]' "/proc/$KEEPER_PID/status"
}

# Whether the keeper has ended, or is a zombie the maker has not yet reaped.
keeper_ended() {
  [ "$(awk '/^State:/ { print $2 }' "/proc/$KEEPER_PID/status" 2>/dev/null)" = Z ] || ! kill -0 "$KEEPER_PID" 2>/dev/null
}

# Should the script end early, strace is killed before desktop_cleanup: it would not end on its
# SIGTERM while it holds a rename.
straces=()
end_script() {
  local status=$? pid
  for pid in "${straces[@]}"; do
    kill -KILL "$pid" 2>/dev/null || true
  done
  set +e
  (exit "$status")
  desktop_cleanup
}
trap end_script EXIT

# The hidden temporary files in FOLDER, one a line.
hidden_files() {
  LC_ALL=C ls -A "$1" | grep -E '^\.(dax\.png|wig20\.png|brelom\.bmp)\.chartulo-[A-Za-z0-9]{6}$' || true
}

has_hidden_file() {
  [ -n "$(hidden_files "$1")" ]
}

# Fails when an error box of either program is shown.
expect_no_error_box() {
  if xdotool search --onlyvisible --name "^$BoxTitle\$" >/dev/null 2>&1; then
    fail "a program reported an error: $1"
  fi
}

# Clicks "Start!" in the window. The pointer goes away first: every window of this test opens at the
# same place, and xdotool's --sync waits long for a move to where the pointer already is.
press_start() {
  xdotool mousemove 0 0
  click_in_window "$1" 165 103
}

# Sets secondWindow to a shown main window other than the first program's, once there is one.
second_window_shown() {
  secondWindow=$(xdotool search --onlyvisible --name "^$MainTitle\$" 2>/dev/null | grep -vx "$firstWindow" | head -n1 || true)
  [ -n "$secondWindow" ]
}

# Closes the window of the program PID and expects the process to end with exit code 1.
close_and_expect_one() {
  close_window "$1"
  PROGRAM_PID=$2
  wait_for_exit 15
  [ "$EXIT_CODE" -eq 1 ] || fail "closing a window ended its process with $EXIT_CODE"
}

served=$(make_workdir)
exec 4> >("$E2E_TOOLS/chart_server" "$served" /dax=320x150 /intra=200x100 /5days=100x50)
wait_until 10 "the chart server's port" test -s "$served/port"
base="http://127.0.0.1:$(cat "$served/port")"

start_xvfb
work=$(make_workdir)
printf '%s/dax\r\n%s/intra\r\n%s/5days\r\n' "$base" "$base" "$base" >"$work/urls.dat"

# The renames of the first step (dax.png, brelom.bmp) and of the second (wig20.png), a tick later.
# Each run removes what the run before left, before its window comes.
count=0
for file in dax.png brelom.bmp wig20.png; do
  echo "-- the keeper killed as it renames $file into place, and the program after it"
  count=$((count + 1))
  start_program "$work"
  main=$(wait_for_window "$MainTitle" 30)
  hold_keeper_at_rename "$count" signal=SIGKILL
  press_start "$main"
  wait_until 20 "the keeper's end" keeper_ended
  kill -KILL "$PROGRAM_PID"
  wait_for_exit 15
  left=$(hidden_files "$work")
  [[ $left == ."$file".chartulo-?????? ]] || fail "the hidden files are not the one of $file: ${left//$'\n'/ }"
done

echo "-- the next run removes it before its window comes; one step leaves no hidden file"
start_program "$work"
main=$(wait_for_window "$MainTitle" 30)
! has_hidden_file "$work" || fail "a temporary file stayed after start-up: $(hidden_files "$work" | tr '\n' ' ')"
press_start "$main"
wait_for_next_chart "$main" "$MainTitle" >/dev/null
close_window "$main"
wait_for_exit 15
[ "$EXIT_CODE" -eq 1 ] || fail "closing the window ended the process with $EXIT_CODE"
cmp -s "$work/dax.png" "$served/dax.png" || fail "dax.png differs from what the server sent"
left=$(cd "$work" && LC_ALL=C ls -A | tr '\n' ' ')
[ "$left" = "brelom.bmp dax.png urls.dat " ] || fail "the program's folder holds: $left"

echo "-- two programs in one folder: the second starts while the first holds its temporary file"
work=$(make_workdir)
printf '%s/dax\r\n%s/intra\r\n%s/5days\r\n' "$base" "$base" "$base" >"$work/urls.dat"
# The first's keeper waits 8 s at its rename of dax.png, its temporary file written, long enough
# for the second to start.
start_program "$work"
first=$PROGRAM_PID
firstWindow=$(wait_for_window "$MainTitle" 30)
hold_keeper_at_rename 1 delay_enter=8000000
press_start "$firstWindow"
wait_until 10 "the first program's temporary file" has_hidden_file "$work"
start_program "$work"
second=$PROGRAM_PID
wait_until 30 "the second program's window" second_window_shown
# The second's sweep is done before its window comes: the first's file must still be there, and
# the first still held, or this run shows nothing.
[ "$(xdotool getwindowname "$firstWindow")" = "$MainTitle" ] ||
  fail "the first program renamed before the second started; the check did not take place"
has_hidden_file "$work" || fail "the second program removed the first one's temporary file"
wait_for_next_chart "$firstWindow" "$MainTitle" >/dev/null
cmp -s "$work/dax.png" "$served/dax.png" || fail "dax.png differs from what the server sent"

echo "-- both go on stepping in that folder"
press_start "$secondWindow"
wait_for_next_chart "$secondWindow" "$MainTitle" >/dev/null
firstCaption=$(xdotool getwindowname "$firstWindow")
secondCaption=$(xdotool getwindowname "$secondWindow")
wait_for_next_chart "$firstWindow" "$firstCaption" >/dev/null
wait_for_next_chart "$secondWindow" "$secondCaption" >/dev/null
expect_no_error_box "while both stepped"
close_and_expect_one "$firstWindow" "$first"
close_and_expect_one "$secondWindow" "$second"
left=$(cd "$work" && LC_ALL=C ls -A | tr '\n' ' ')
[ "$left" = "brelom.bmp dax.png urls.dat wig20.png " ] || fail "the programs' folder holds: $left"
echo "PASS"
