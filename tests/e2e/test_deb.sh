#!/usr/bin/env bash
# The Debian package: CPack builds it from this build, it declares its library dependencies, and
# the program unpacked from it into a scratch root starts under Xvfb and shows its window.
source "$(dirname "$0")/lib.sh"

echo "-- the package is built and declares what it needs"
packages="$E2E_TEMP/packages"
cpack -G DEB --config "$E2E_BUILD/CPackConfig.cmake" -B "$packages" >"$E2E_TEMP/cpack.log" 2>&1 ||
  { cat "$E2E_TEMP/cpack.log" >&2; fail "cpack failed"; }
deb=$(find "$packages" -maxdepth 1 -name 'chartulo_*.deb' | head -n1)
[ -n "$deb" ] || fail "cpack made no chartulo_*.deb"
depends=$(dpkg-deb -f "$deb" Depends)
for library in libc6 libstdc++6 libpng16-16 libqt6widgets6 libqt6gui6; do
  grep -q "\b$library\b" <<<"$depends" || fail "Depends lacks $library: $depends"
done

echo "-- unpacked into a scratch root: the program, a valid desktop entry and the icon"
root="$E2E_TEMP/root"
dpkg-deb -x "$deb" "$root"
for file in usr/bin/chartulo usr/share/applications/chartulo.desktop \
  usr/share/icons/hicolor/scalable/apps/chartulo.svg; do
  [ -f "$root/$file" ] || fail "the package lacks /$file"
done
desktop-file-validate "$root/usr/share/applications/chartulo.desktop" ||
  fail "the desktop entry does not validate"
exec_line=$(grep '^Exec=' "$root/usr/share/applications/chartulo.desktop")
[ "$exec_line" = "Exec=chartulo" ] || fail "the desktop entry starts '$exec_line', not the installed program"

echo "-- the installed program starts and shows its window; closing it ends it with 1"
E2E_PROGRAM="$root/usr/bin/chartulo"
start_xvfb
work=$(make_workdir)
printf 'http://127.0.0.1:9/a.png\r\nhttp://127.0.0.1:9/b.png\r\nhttp://127.0.0.1:9/c.png\r\n' >"$work/urls.dat"
start_program "$work"
main=$(wait_for_window "$MainTitle" 30)
close_window "$main"
wait_for_exit 15
[ "$EXIT_CODE" -eq 1 ] || fail "closing the window ended the installed program with $EXIT_CODE, expected 1"
echo "PASS"
