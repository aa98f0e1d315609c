#!/usr/bin/env bash
# The Debian package: CPack builds it from this build, it declares what it needs, lintian finds
# nothing to report in it (copyright file, manual pages and changelog included), its AppStream
# metadata validates, and the program and the tools answer --help, listing every option, and
# --version. Unpacked into a scratch root, the menu's launcher starts the program with --https
# under Xvfb in a folder of its own, made when missing, where urls.dat is read; while urls.dat is
# missing it first sends a desktop notification naming it and that folder, on a private session
# bus, to a stand-in notification service, and starts the program all the same without one.
source "$(dirname "$0")/../../scripts/lib/desktop.sh"

echo "-- the package is built and declares what it needs"
packages="$DESKTOP_TEMP/packages"
cpack -G DEB --config "$DESKTOP_BUILD/CPackConfig.cmake" -B "$packages" >"$DESKTOP_TEMP/cpack.log" 2>&1 ||
  { cat "$DESKTOP_TEMP/cpack.log" >&2; fail "cpack failed"; }
deb=$(find "$packages" -maxdepth 1 -name 'chartulo_*.deb' | head -n1)
[ -n "$deb" ] || fail "cpack made no chartulo_*.deb"
depends=$(dpkg-deb -f "$deb" Depends)
for package in libc6 libstdc++6 libpng16-16 libqt6widgets6 libqt6gui6 libssl3 fonts-liberation ca-certificates \
  libglib2.0-bin; do
  grep -q "\b$package\b" <<<"$depends" || fail "Depends lacks $package: $depends"
done

echo "-- lintian: nothing to report"
# lintian warns on stderr when run as root; its findings go to stdout.
findings=$(lintian "$deb" 2>"$DESKTOP_TEMP/lintian.log") ||
  { cat "$DESKTOP_TEMP/lintian.log" >&2; fail "lintian failed: $findings"; }
[ -z "$findings" ] || fail "lintian: $findings"

# lintian has looked for the manual pages and the changelog.
echo "-- unpacked into a scratch root: the programs, their answers, the desktop entry, the icon, the metadata"
root="$DESKTOP_TEMP/root"
dpkg-deb -x "$deb" "$root"
metainfo=usr/share/metainfo/test.brelom.chartulo.metainfo.xml
for file in usr/bin/chartulo usr/bin/chartulo-desktop usr/share/applications/chartulo.desktop \
  usr/share/icons/hicolor/scalable/apps/chartulo.svg "$metainfo"; do
  [ -f "$root/$file" ] || fail "the package lacks /$file"
done
version=$(dpkg-deb -f "$deb" Version)
for tool in chartulo chartulo-png2bmp chartulo-get chartulo-demo-server; do
  [ -x "$root/usr/bin/$tool" ] || fail "the package lacks /usr/bin/$tool"
  help=$("$root/usr/bin/$tool" --help) || fail "$tool --help ended with $?"
  [[ $help == "Usage: $tool"* ]] || fail "$tool --help says: $help"
  # Each option of the usage line, and --help and --version, has a line of its own.
  for option in $(grep -o '\[--[a-z-]*\]' <<<"${help%%$'\n'*}" | tr -d '[]') --help --version; do
    grep -q -- "^  $option  " <<<"$help" || fail "$tool --help does not list $option: $help"
  done
  answer=$("$root/usr/bin/$tool" --version) || fail "$tool --version ended with $?"
  # The program says too what it confines on this kernel.
  if [ "$tool" = chartulo ]; then
    [[ $(sed -n 2p <<<"$answer") == "confinement: "* ]] || fail "chartulo --version says: $answer"
    answer=$(head -n1 <<<"$answer")
  fi
  [ "$answer" = "$tool (Chartulo) $version" ] || fail "$tool --version says: $answer"
done
desktop-file-validate "$root/usr/share/applications/chartulo.desktop" ||
  fail "the desktop entry does not validate"
exec_line=$(grep '^Exec=' "$root/usr/share/applications/chartulo.desktop")
[ "$exec_line" = "Exec=chartulo-desktop" ] || fail "the desktop entry starts '$exec_line', not the launcher"
appstreamcli validate --no-net "$root/$metainfo" >"$DESKTOP_TEMP/appstream.log" 2>&1 ||
  { cat "$DESKTOP_TEMP/appstream.log" >&2; fail "the AppStream metadata does not validate"; }
# The tree's check besides: the desktop entry that the metadata names is the one installed.
appstreamcli validate-tree --no-net "$root" >"$DESKTOP_TEMP/appstream.log" 2>&1 ||
  { cat "$DESKTOP_TEMP/appstream.log" >&2; fail "the AppStream metadata does not fit the installed tree"; }

# Starts the unpacked launcher from an unrelated folder. The launcher becomes the program, so
# PROGRAM_PID is the program's.
start_from_menu() {
  DESKTOP_PROGRAM="$root/usr/bin/chartulo-desktop" start_program "$(make_workdir)"
}
# The folder the program runs in.
program_folder() {
  readlink "/proc/$PROGRAM_PID/cwd"
}
# The program's arguments, one a line.
program_arguments() {
  tail -n +2 < <(tr '\0' '\n' <"/proc/$PROGRAM_PID/cmdline")
}

# Closes the main window: the program ends with exit code 1.
close_main_window() {
  close_window "$1"
  wait_for_exit 15
  [ "$EXIT_CODE" -eq 1 ] || fail "closing the window ended the installed program with $EXIT_CODE, expected 1"
}
# Answers the box of a missing urls.dat with OK, then closes the main window.
answer_box_and_close() {
  press_key Return "$1"
  local main
  main=$(wait_for_window "$MainTitle" 30)
  close_main_window "$main"
}

# The stand-in notification service writes what it is sent to NOTIFICATIONS.
NOTIFICATIONS="$DESKTOP_TEMP/notifications"
NOTIFICATION_SERVICE_PID=""
start_notification_service() {
  "$E2E_TOOLS/notification_service" >"$NOTIFICATIONS" 2>"$DESKTOP_TEMP/notification-service.log" &
  NOTIFICATION_SERVICE_PID=$!
  DESKTOP_HELPER_PIDS+=("$NOTIFICATION_SERVICE_PID")
  await_helper "$NOTIFICATION_SERVICE_PID" "$DESKTOP_TEMP/notification-service.log" \
    "the notification service" grep -qx ready "$NOTIFICATIONS"
}
stop_notification_service() {
  kill -TERM "$NOTIFICATION_SERVICE_PID"
  wait "$NOTIFICATION_SERVICE_PID" || true
}
notification_count() {
  grep -cx notification "$NOTIFICATIONS" || true
}

start_xvfb
start_session_bus
start_notification_service
# A home whose name the notification's text must carry through gdbus's quoting and the body's
# markup.
export HOME="$DESKTOP_TEMP/Ann & Bob's \"home\" <1\\2>"
unset XDG_DATA_HOME

echo "-- from the menu, the first time: ~/.local/share/chartulo is made, and a notification says urls.dat goes there"
start_from_menu
box=$(wait_for_window "$BoxTitle" 30)
[ "$(program_folder)" = "$HOME/.local/share/chartulo" ] || fail "the program runs in $(program_folder)"
[ "$(program_arguments)" = "--https" ] || fail "the launcher started the program with: $(program_arguments)"
# The launcher waits for the service's answer before it starts the program.
[ "$(notification_count)" -eq 1 ] || fail "$(notification_count) notifications, expected 1: $(cat "$NOTIFICATIONS")"
grep -Fxq "body: Put the file urls.dat in" "$NOTIFICATIONS" ||
  fail "the notification does not begin with urls.dat: $(cat "$NOTIFICATIONS")"
grep -Fxq "body: $DESKTOP_TEMP/Ann &amp; Bob's \"home\" &lt;1\\2&gt;/.local/share/chartulo" "$NOTIFICATIONS" ||
  fail "the notification does not name the folder on a line of its own: $(cat "$NOTIFICATIONS")"
answer_box_and_close "$box"

echo "-- from the menu with XDG_DATA_HOME: urls.dat is read in \$XDG_DATA_HOME/chartulo, and nothing is notified"
export XDG_DATA_HOME="$DESKTOP_TEMP/data"
mkdir -p "$XDG_DATA_HOME/chartulo"
printf 'http://127.0.0.1:9/a.png\r\nhttp://127.0.0.1:9/b.png\r\nhttp://127.0.0.1:9/c.png\r\n' \
  >"$XDG_DATA_HOME/chartulo/urls.dat"
start_from_menu
main=$(wait_for_window "$MainTitle" 30)
[ "$(program_folder)" = "$XDG_DATA_HOME/chartulo" ] || fail "the program runs in $(program_folder)"
if xdotool search --onlyvisible --name "^$BoxTitle\$" >/dev/null 2>&1; then
  fail "an error box is shown although urls.dat is in the program's folder"
fi
[ "$(notification_count)" -eq 1 ] || fail "a notification although urls.dat is there: $(cat "$NOTIFICATIONS")"
close_main_window "$main"

echo "-- with no notification service: the launcher starts the program all the same, and says nothing"
stop_notification_service
export XDG_DATA_HOME="$DESKTOP_TEMP/bare"
start_from_menu
box=$(wait_for_window "$BoxTitle" 30)
[ "$(program_folder)" = "$XDG_DATA_HOME/chartulo" ] || fail "the program runs in $(program_folder)"
! grep -q 'Notifications' "$DESKTOP_TEMP/program.log" ||
  fail "the launcher reported: $(cat "$DESKTOP_TEMP/program.log")"
answer_box_and_close "$box"
echo "PASS"
