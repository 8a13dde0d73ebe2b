# Sourced by every script in .ci/: how a check fails, its scratch folder,
# how a built tree is installed, and which programs the toolkit has.
#   top       the checkout this script belongs to
#   fail MESSAGE...            "NAME: MESSAGE" on stderr, status 1
#   scratch                    work: a fresh folder, removed when the script ends
#   at_exit COMMAND            COMMAND run when the script ends (after the ones before it)
#   logged LOG WHAT CMD...     CMD with its output in LOG; if it fails, LOG is shown and WHAT named
#   install_tree BUILD PREFIX  cmake --install of BUILD into PREFIX
#   read_programs BUILD        programs: the toolkit's programs, as BUILD's configure wrote them
ci_name=$(basename "$0")
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

fail() { echo "$ci_name: $*" >&2; exit 1; }

ci_exit=()
at_exit() { ci_exit+=("$1"); }
ci_finish() {
  local command
  for command in "${ci_exit[@]}"; do eval "$command"; done
}
trap ci_finish EXIT

scratch() {
  work=$(mktemp -d "${TMPDIR:-/tmp}/msxrip-$ci_name.XXXXXX")
  at_exit 'rm -rf "$work"'
}

logged() {
  local log=$1 what=$2; shift 2
  "$@" >"$log" 2>&1 || { cat "$log" >&2; fail "$what failed"; }
}

install_tree() { cmake --install "$1" --prefix "$2" >/dev/null; }

# The list is MSXRIP_PROGRAMS of the top CMakeLists.txt, one name a line.
read_programs() {
  [ -f "$1/programs.txt" ] || fail "$1/programs.txt missing: not a configured build tree"
  mapfile -t programs <"$1/programs.txt"
  [ ${#programs[@]} -gt 0 ] || fail "$1/programs.txt names no program"
}
