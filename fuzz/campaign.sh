#!/usr/bin/env bash
# A long fuzzing campaign of every target: fuzz/campaign.sh [-b BUILD] MINUTES JOBS
#
# Runs every fuzz target of an existing fuzz build (BUILD, or
# MSXRIP_FUZZ_BUILD, default build/fuzz; this script builds nothing) for
# MINUTES, JOBS processes at a time, in parts of at most a minute. Each
# free process goes to the target furthest from its goal of runs
# (MSXRIP_FUZZ_RUNS, default ten million), counting what its parts in
# flight are expected to add; once every target has its runs, to the one
# that has had the least process time. So a target that runs a hundred
# times faster than another does not take the same share of the machine
# for runs it no longer needs, and the slow ones get the rest. The parts
# of a target that run side by side share its corpus. A part that stops at
# a finding is followed by another, so one shallow fault does not end a
# target's campaign.
#
# The corpus of each target is kept outside the source tree, in
# ${MSXRIP_FUZZ_CACHE:-${XDG_CACHE_HOME:-~/.cache}/msxrip-fuzz}/TARGET,
# seeded from the seeds the build makes (fuzz_seeds) and merged at the end
# (libFuzzer's -merge=1: the smallest set of inputs that keeps every
# feature). Each campaign's logs and findings go to runs/DATE/ there.
#
# Prints for each target its runs, its process time, runs per second of
# one process, the coverage of the merged corpus (libFuzzer's cov: edges,
# ft: features) and every finding (crash-, timeout-, oom-, leak- and
# slow-unit- files) by its path. Exits 1 when there was a finding, 0
# otherwise.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/targets.sh"

build=${MSXRIP_FUZZ_BUILD:-build/fuzz}
if [ "${1:-}" = -b ]; then build=$2; shift 2; fi
if [ $# -ne 2 ] || ! [[ $1 =~ ^[0-9]+$ && $2 =~ ^[0-9]+$ ]] || [ "$1" -eq 0 ] || [ "$2" -eq 0 ]; then
  echo "usage: fuzz/campaign.sh [-b BUILD] MINUTES JOBS" >&2
  exit 2
fi
minutes=$1
jobs=$2
[ -d "$build/fuzz" ] || { echo "campaign.sh: no fuzz build in $build (cmake --preset fuzz && cmake --build --preset fuzz)" >&2; exit 2; }
build=$(cd "$build" && pwd)
mapfile -t targets < <(fuzz_targets "$build")
[ ${#targets[@]} -gt 0 ] || { echo "campaign.sh: no fuzz target in $build/fuzz" >&2; exit 2; }

cache=${MSXRIP_FUZZ_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/msxrip-fuzz}
run=$cache/runs/$(date -u +%Y%m%dT%H%M%SZ)
mkdir -p "$run"
run=$(cd "$run" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fuzz_seeds "$build" "$work/seeds"

goal=${MSXRIP_FUZZ_RUNS:-10000000}
[[ $goal =~ ^[0-9]+$ ]] || { echo "campaign.sh: MSXRIP_FUZZ_RUNS is not a number of runs" >&2; exit 2; }
part_longest=60
# A part shorter than this would spend most of it loading the corpus.
part_shortest=5
declare -A runs secs flying expect names empty
declare -A part_target part_expect part_log part_started
for target in "${targets[@]}"; do
  name=$(basename "$target")
  names[$name]=$target
  runs[$name]=0 secs[$name]=0 flying[$name]=0 expect[$name]=0 empty[$name]=0
  mkdir -p "$cache/$name" "$run/$name"
  # The seeds join the corpus each time: a seed the merge found redundant
  # once may not be so for a changed target.
  if [ -d "$work/seeds/$name" ]; then cp -rn "$work/seeds/$name/." "$cache/$name/"; fi
done

# log_runs LOG: the runs a part's log reports, 0 if none.
log_runs() {
  local r
  r=$(fuzz_log_stat "$1" number_of_executed_units)
  [ -n "$r" ] || r=$(sed -n 's/^#\([0-9]*\).*/\1/p' "$1" | tail -1)
  echo "${r:-0}"
}

# pick: the target the next part goes to (see the head of this file); ties
# go to the one with fewer parts in flight, then to the first by name. A
# target whose parts ended three times without a run (it cannot start) is
# given no more; none left: empty.
pick() {
  local name best='' best_key='' key have
  for target in "${targets[@]}"; do
    name=$(basename "$target")
    ((empty[$name] < 3)) || continue
    have=$((runs[$name] + expect[$name]))
    # A part in flight whose target's rate is not known yet may bring all
    # the runs it needs: wait for it before giving that target another.
    ((secs[$name] > 0 || flying[$name] == 0)) || have=$goal
    if ((have < goal)); then
      key=$(printf '0 %020d %06d' "$have" "${flying[$name]}")
    else
      key=$(printf '1 %020d %06d' "$((secs[$name] + flying[$name] * part_longest))" "${flying[$name]}")
    fi
    if [ -z "$best" ] || [[ $key < $best_key ]]; then best=$name best_key=$key; fi
  done
  echo "$best"
}

# start NAME SECONDS: one part of a target, in the background.
start_part() {
  local name=$1 piece=$2 log opts rate pid
  log=$run/$name/part$(printf '%04d' "$parts").log
  mapfile -t opts < <(fuzz_options "$name")
  "${names[$name]}" -max_total_time="$piece" "${opts[@]}" -artifact_prefix="$run/$name/" -print_final_stats=1 \
    "$cache/$name" >"$log" 2>&1 &
  pid=$!
  # What the part should add, at the rate its target's parts have had so
  # far (none known yet: nothing, so the first parts go round the targets).
  rate=0
  ((secs[$name] > 0)) && rate=$((runs[$name] / secs[$name]))
  part_target[$pid]=$name part_expect[$pid]=$((rate * piece)) part_log[$pid]=$log part_started[$pid]=$SECONDS
  flying[$name]=$((flying[$name] + 1))
  expect[$name]=$((expect[$name] + rate * piece))
  parts=$((parts + 1))
}

echo "campaign: ${#targets[@]} targets, $jobs processes, $minutes min, $goal runs a target; corpus in $cache, logs in $run"
deadline=$((SECONDS + minutes * 60))
parts=0 running=0
while :; do
  left=$((deadline - SECONDS))
  name=''
  if ((running < jobs && left >= part_shortest)); then name=$(pick); fi
  if [ -n "$name" ]; then
    start_part "$name" $((left < part_longest ? left : part_longest))
    running=$((running + 1))
    continue
  fi
  ((running > 0)) || break
  pid=''
  wait -n -p pid || true
  [ -n "$pid" ] || continue
  name=${part_target[$pid]}
  got=$(log_runs "${part_log[$pid]}")
  runs[$name]=$((runs[$name] + got))
  ((got > 0)) || empty[$name]=$((empty[$name] + 1))
  took=$((SECONDS - part_started[$pid]))
  secs[$name]=$((secs[$name] + (took > 0 ? took : 1)))
  flying[$name]=$((flying[$name] - 1))
  expect[$name]=$((expect[$name] - part_expect[$pid]))
  running=$((running - 1))
done

# Merge each corpus into its smallest set and read the coverage of it.
findings=0
echo
echo "| target | runs | process time | runs/s (one process) | cov | ft | corpus | findings |"
echo "|---|---|---|---|---|---|---|---|"
for target in "${targets[@]}"; do
  name=$(basename "$target")
  mapfile -t opts < <(fuzz_options "$name")
  merged=$work/merged/$name
  mkdir -p "$merged"
  "$target" -merge=1 "${opts[@]}" -artifact_prefix="$run/$name/" "$merged" "$cache/$name" 2>&1 |
    cat >"$run/$name/merge.log" || true
  cov=$(sed -n 's/.* \([0-9]*\) new coverage edges.*/\1/p' "$run/$name/merge.log" | tail -1)
  ft=$(sed -n 's/.* \([0-9]*\) new features added.*/\1/p' "$run/$name/merge.log" | tail -1)
  if [ -n "$(ls -A "$merged")" ]; then
    rm -rf "$cache/$name"
    mv "$merged" "$cache/$name"
  fi
  mapfile -t found < <(find "$run/$name" -maxdepth 1 -type f \
    \( -name 'crash-*' -o -name 'timeout-*' -o -name 'oom-*' -o -name 'leak-*' -o -name 'slow-unit-*' \) | LC_ALL=C sort)
  rate=$(awk -v r="${runs[$name]}" -v s="${secs[$name]}" 'BEGIN { printf "%.0f", (s > 0 ? r / s : 0) }')
  list=none
  if [ ${#found[@]} -gt 0 ]; then list="${#found[@]}: ${found[*]}"; findings=$((findings + ${#found[@]})); fi
  echo "| $name | ${runs[$name]} | $((secs[$name] / 60)) min $((secs[$name] % 60)) s | $rate | ${cov:-?} | ${ft:-?} | $(find "$cache/$name" -type f | wc -l) files | $list |"
done
echo
echo "logs and findings: $run"
[ "$findings" -eq 0 ]
