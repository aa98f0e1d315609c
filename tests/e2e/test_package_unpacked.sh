#!/usr/bin/env bash
# The Debian package: CPack builds it from this build, it declares what it needs, lintian finds
# nothing to report in it (copyright file, manual pages and changelog included), and the program
# and the tools answer --help and --version. Unpacked into a scratch root, the menu's launcher
# starts the program with --https under Xvfb in a folder of its own, made when missing, where
# urls.dat is read.
source "$(dirname "$0")/../../scripts/lib/desktop.sh"

echo "-- the package is built and declares what it needs"
packages="$DESKTOP_TEMP/packages"
cpack -G DEB --config "$DESKTOP_BUILD/CPackConfig.cmake" -B "$packages" >"$DESKTOP_TEMP/cpack.log" 2>&1 ||
  { cat "$DESKTOP_TEMP/cpack.log" >&2; fail "cpack failed"; }
deb=$(find "$packages" -maxdepth 1 -name 'chartulo_*.deb' | head -n1)
[ -n "$deb" ] || fail "cpack made no chartulo_*.deb"
depends=$(dpkg-deb -f "$deb" Depends)
for package in libc6 libstdc++6 libpng16-16 libqt6widgets6 libqt6gui6 libssl3 fonts-liberation ca-certificates; do
  grep -q "\b$package\b" <<<"$depends" || fail "Depends lacks $package: $depends"
done

echo "-- lintian: nothing to report"
# lintian warns on stderr when run as root; its findings go to stdout.
findings=$(lintian "$deb" 2>"$DESKTOP_TEMP/lintian.log") ||
  { cat "$DESKTOP_TEMP/lintian.log" >&2; fail "lintian failed: $findings"; }
[ -z "$findings" ] || fail "lintian: $findings"

# lintian has looked for the manual pages and the changelog.
echo "-- unpacked into a scratch root: the programs, their answers, the desktop entry, the icon"
root="$DESKTOP_TEMP/root"
dpkg-deb -x "$deb" "$root"
for file in usr/bin/chartulo usr/bin/chartulo-desktop usr/share/applications/chartulo.desktop \
  usr/share/icons/hicolor/scalable/apps/chartulo.svg; do
  [ -f "$root/$file" ] || fail "the package lacks /$file"
done
version=$(dpkg-deb -f "$deb" Version)
for tool in chartulo chartulo-png2bmp chartulo-get chartulo-demo-server; do
  [ -x "$root/usr/bin/$tool" ] || fail "the package lacks /usr/bin/$tool"
  help=$("$root/usr/bin/$tool" --help) || fail "$tool --help ended with $?"
  [[ $help == "Usage: $tool"* ]] || fail "$tool --help says: $help"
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

start_xvfb
export HOME="$DESKTOP_TEMP/home"
unset XDG_DATA_HOME

echo "-- from the menu, the first time: ~/.local/share/chartulo is made, and holds no urls.dat yet"
start_from_menu
box=$(wait_for_window "$BoxTitle" 30)
[ "$(program_folder)" = "$HOME/.local/share/chartulo" ] || fail "the program runs in $(program_folder)"
[ "$(program_arguments)" = "--https" ] || fail "the launcher started the program with: $(program_arguments)"
press_key Return "$box"
main=$(wait_for_window "$MainTitle" 30)
close_window "$main"
wait_for_exit 15
[ "$EXIT_CODE" -eq 1 ] || fail "closing the window ended the installed program with $EXIT_CODE, expected 1"

echo "-- from the menu with XDG_DATA_HOME: urls.dat is read in \$XDG_DATA_HOME/chartulo"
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
close_window "$main"
wait_for_exit 15
[ "$EXIT_CODE" -eq 1 ] || fail "closing the window ended the installed program with $EXIT_CODE, expected 1"
echo "PASS"
