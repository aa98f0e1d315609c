# Configuring and building the project's CMake trees, saying what happens (scripts/lib/stages.sh).
# CMake's output goes to configure.log and build.log in the tree and is shown when a step fails,
# the compiler's errors whole; while the build runs, its progress (the steps done, as a share of
# all) is one line rewritten in place on a terminal, a line at every tenth otherwise.
#
# The generator is the one CMAKE_GENERATOR names, else the one the tree was configured with, else
# Ninja when it is installed, else Make. A tree configured with another generator than
# CMAKE_GENERATOR names is configured afresh, and then built whole.
#
#   source "$root/scripts/lib/cmake.sh"
#   configure_tree "$build" -DCMAKE_BUILD_TYPE=Release
#   build_tree "$build" --target chartulo-bench

source "$(dirname "${BASH_SOURCE[0]}")/stages.sh"
CMakeSourceRoot=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
# A progress line: "[7/212] Building ..." from Ninja (with NINJA_STATUS as build_tree sets it),
# "[ 42%] Building ..." from Make.
NinjaProgress='^\[([0-9]+)/([0-9]+)\] (.*)$'
MakeProgress='^\[ *([0-9]+)%\] (.*)$'

# Configures TREE with the further arguments given to CMake.
configure_tree() {
  local tree=${1%/} cache=${1%/}/CMakeCache.txt configured="" generator
  shift
  [ ! -f "$cache" ] || configured=$(sed -n 's/^CMAKE_GENERATOR:INTERNAL=//p' "$cache")
  if [ -n "${CMAKE_GENERATOR:-}" ]; then
    generator=$CMAKE_GENERATOR
  elif [ -n "$configured" ]; then
    generator=$configured
  elif command -v ninja >/dev/null; then
    generator=Ninja
  else
    generator="Unix Makefiles"
  fi
  if [ -n "$configured" ] && [ "$configured" != "$generator" ]; then
    # CMake refuses another generator in a configured tree until its cache is gone.
    say "$(shown_path "$tree") was configured for $configured; configuring it afresh for" \
      "$generator, so all of it is built again"
    rm -rf "$tree/CMakeCache.txt" "$tree/CMakeFiles"
  fi
  say "configuring $(shown_path "$tree") ($generator)"
  mkdir -p "$tree"
  run_quietly "$tree/configure.log" cmake -G "$generator" -S "$CMakeSourceRoot" -B "$tree" "$@"
}

# Builds TREE, every core at work; further arguments go to `cmake --build` (--target NAME).
build_tree() {
  local tree=${1%/} status=0
  shift
  say "building $(shown_path "$tree")"
  NINJA_STATUS='[%f/%t] ' cmake --build "$tree" -j"$(nproc)" "$@" 2>&1 |
    show_progress "$tree/build.log" || status=$?
  local progress="$NinjaProgress|$MakeProgress"
  if [ "$status" -eq 0 ]; then
    grep -qE "$progress" "$tree/build.log" || say "$(shown_path "$tree") is up to date"
    return 0
  fi
  say "the build failed; it printed, its progress lines left out (all of it is in $tree/build.log):"
  grep -Ev "$progress" "$tree/build.log" >&2 || true
  return "$status"
}

# Copies the build's output from stdin to LOG and shows its progress on stderr: on a terminal one
# line rewritten in place, naming the step last done; otherwise a line at each tenth of the steps.
show_progress() {
  local log=$1 line percent counter step progress="" next=10 started=$SECONDS width=0
  if [ -t 2 ] && [ "${TERM:-dumb}" != dumb ]; then
    width=$(stty size <&2 2>/dev/null | cut -d' ' -f2) || true
    [ "${width:-0}" -gt 0 ] || width=80
  fi
  while IFS= read -r line; do
    printf '%s\n' "$line" >&3
    if [[ $line =~ $NinjaProgress ]]; then
      percent=$((100 * BASH_REMATCH[1] / BASH_REMATCH[2]))
      counter=" [${BASH_REMATCH[1]}/${BASH_REMATCH[2]}]"
      step=${BASH_REMATCH[3]}
    elif [[ $line =~ $MakeProgress ]]; then
      percent=${BASH_REMATCH[1]}
      counter=""
      step=${BASH_REMATCH[2]}
    else
      continue
    fi
    progress="${0##*/}: $percent%$counter $(elapsed_since "$started")"
    if [ "$width" -gt 0 ]; then
      line="$progress $step"
      printf '\r\033[K%s' "${line:0:width-1}" >&2
    elif [ "$percent" -ge "$next" ]; then
      echo "$progress" >&2
      next=$((percent / 10 * 10 + 10))
    fi
  done 3>"$log"
  # The step's name goes; the line with the last count stays.
  if [ "$width" -gt 0 ] && [ -n "$progress" ]; then
    printf '\r\033[K%s\n' "$progress" >&2
  fi
}

# Prints the time since SECONDS was STARTED as minutes:seconds.
elapsed_since() {
  local seconds=$((SECONDS - $1))
  printf '%d:%02d' $((seconds / 60)) $((seconds % 60))
}
