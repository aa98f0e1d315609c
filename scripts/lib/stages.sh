# How the scripts tell what they do: a line on stderr as each stage starts, prefixed with the
# script's name, and a command's output kept out of the way unless it fails. Source it from a
# bash script.
#
#   source "$root/scripts/lib/stages.sh"
#   say "installing 3 Debian packages"      # install-deps: installing 3 Debian packages
#   run_quietly "$log" apt-get update       # its output in $log; shown whole when it fails
#   say "testing $(shown_path "$build")"    # test: testing build/

say() {
  echo "${0##*/}: $*" >&2
}

# Runs COMMAND with its arguments, all it prints going to LOG. When it fails, prints the command
# and LOG on stderr and returns its exit status.
run_quietly() {
  local log=$1 status=0
  shift
  "$@" >"$log" 2>&1 || status=$?
  [ "$status" -ne 0 ] || return 0
  say "$* failed with exit status $status; it printed:"
  cat "$log" >&2
  return "$status"
}

# Prints a folder's path as the user would type it from the current folder, with a final slash.
shown_path() {
  local path=${1%/}
  [[ $path != "$PWD"/* ]] || path=${path#"$PWD"/}
  echo "$path/"
}
