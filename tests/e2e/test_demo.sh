#!/usr/bin/env bash
# The built-in demo without a display: scripts/demo serves the three charts, runs the program
# under Xvfb, presses "Start!", saves the window before the start and after each chart, and ends
# with 0, its server stopped. Its folder chartulo-demo/ in the current folder outlives it, with
# every file it printed, also when there is no XDG_RUNTIME_DIR; a next run replaces the files.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
scratch=$(mktemp -d "${TMPDIR:-/tmp}/chartulo-demo-test.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
fail() {
  echo "FAIL: $*" >&2
  cat "$scratch/demo.log" >&2 || true
  exit 1
}

# What an earlier run left is replaced; a file of the user's stays.
mkdir "$scratch/chartulo-demo"
touch "$scratch/chartulo-demo/error.png" "$scratch/chartulo-demo/notes.txt"
shots=$(cd "$scratch" && env -u DISPLAY -u XDG_RUNTIME_DIR BUILD_DIR="$DESKTOP_BUILD" \
  timeout 150 "$root/scripts/demo" 2>"$scratch/demo.log") || fail "scripts/demo ended with $?"
mapfile -t shots <<<"$shots"

demo="$scratch/chartulo-demo"
for shot in "${shots[@]}"; do
  [ -s "$shot" ] || fail "the demo printed $shot, which does not exist after it ended"
  [ "$(dirname "$shot")" = "$demo" ] || fail "the demo printed $shot, outside $demo"
done
grep -qF "stay in $demo" "$scratch/demo.log" || fail "the demo did not say that its files stay in $demo"
[ ! -e "$demo/error.png" ] || fail "the last run's error.png was not replaced"
[ -e "$demo/notes.txt" ] || fail "the demo removed a file that it did not make"

# The window as created, then sized to each picture plus its allowance of 23 x 43 pixels.
expected=("0-start.png 411 x 211" "1-dax.png 663 x 343" "2-w20-intraday.png 503 x 303" "3-w20-5days.png 503 x 303")
[ "${#shots[@]}" -eq "${#expected[@]}" ] || fail "printed ${#shots[@]} screenshot paths: ${shots[*]}"
for index in "${!expected[@]}"; do
  read -r name width _ height <<<"${expected[index]}"
  [ "$(basename "${shots[index]}")" = "$name" ] || fail "screenshot $index is ${shots[index]}, expected $name"
  file "${shots[index]}" | grep -q "PNG image data, $width x $height," ||
    fail "$(file "${shots[index]}"), expected $width x $height"
done

for file in urls.dat dax.png wig20.png brelom.bmp; do
  [ -s "$demo/$file" ] || fail "the demo folder lacks $file"
done

port=$(sed -n 's|^demo: charts from http://127\.0\.0\.1:\([0-9]*\)/.*|\1|p' "$scratch/demo.log")
[ -n "$port" ] || fail "the demo did not say where its server listens"
if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
  fail "the demo server still listens on port $port"
fi
echo "PASS"
