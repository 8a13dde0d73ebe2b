#!/usr/bin/env bash
# A long fuzzing campaign of every target: fuzz/campaign.sh [-b BUILD] MINUTES JOBS
#
# Runs every fuzz target of an existing fuzz build (BUILD, or
# MSXRIP_FUZZ_BUILD, default build/fuzz; this script builds nothing) side by
# side for MINUTES, JOBS processes in all: each target gets an equal share
# of JOBS x MINUTES process-minutes, laid out so that the campaign ends
# after MINUTES. With more jobs than targets a target's processes share its
# corpus; with fewer, the targets take turns. A process that stops at a
# finding is started again for what is left of its time, so one shallow
# fault does not end a target's campaign.
#
# The corpus of each target is kept outside the source tree, in
# ${MSXRIP_FUZZ_CACHE:-${XDG_CACHE_HOME:-~/.cache}/msxrip-fuzz}/TARGET,
# seeded from the seeds the build makes (fuzz_seeds) and merged at the end
# (libFuzzer's -merge=1: the smallest set of inputs that keeps every
# feature). Each campaign's logs and findings go to runs/DATE/ there.
#
# Prints for each target its runs, runs per second of one process, the
# coverage of the merged corpus (libFuzzer's cov: edges, ft: features) and
# every finding (crash-, timeout-, oom-, leak- and slow-unit- files) by its
# path. Exits 1 when there was a finding, 0 otherwise.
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

# Each target's share, SECONDS of process time, laid into JOBS slots of
# MINUTES each one after the other, a share that passes a slot's end going
# on at the start of the next: every slot is busy to the end, and since no
# share is longer than a slot when there are fewer jobs than targets, the
# two parts of one share never run at once. With more jobs than targets, a
# target's parts run side by side, sharing its corpus.
n=${#targets[@]}
total=$((minutes * 60))
declare -A seconds
slots=()  # slot j: "TARGET:SECONDS TARGET:SECONDS ..."
t=0 j=0
for target in "${targets[@]}"; do
  name=$(basename "$target")
  seconds[$name]=$((total * jobs / n))
  left=${seconds[$name]}
  while ((left > 0 && j < jobs)); do
    piece=$((left < total - t ? left : total - t))
    slots[j]="${slots[j]:-} $target:$piece"
    t=$((t + piece)) left=$((left - piece))
    if ((t == total)); then t=0 j=$((j + 1)); fi
  done
  mkdir -p "$cache/$name" "$run/$name"
  # The seeds join the corpus each time: a seed the merge found redundant
  # once may not be so for a changed target.
  if [ -d "$work/seeds/$name" ]; then cp -rn "$work/seeds/$name/." "$cache/$name/"; fi
done

# fuzz_part TARGET SECONDS LOG: one part of a target's share, restarted
# after a finding until its time is spent; its logs are LOG.N.log.
fuzz_part() {
  local target=$1 log=$3 name opts left end n=0
  name=$(basename "$target")
  mapfile -t opts < <(fuzz_options "$name")
  end=$((SECONDS + $2))
  while left=$((end - SECONDS)); ((left > 0)); do
    # Through a pipe: a target's own file-size limit would cut a log file.
    "$target" -max_total_time="$left" "${opts[@]}" -artifact_prefix="$run/$name/" -print_final_stats=1 \
      "$cache/$name" 2>&1 | cat >"$log.$n.log" || true
    n=$((n + 1))
    # A target that cannot start at all would spin here.
    ((n < 1000)) || break
  done
}

echo "campaign: ${#targets[@]} targets, $jobs processes, $minutes min; corpus in $cache, logs in $run"
for ((j = 0; j < ${#slots[@]}; j++)); do
  (
    for part in ${slots[j]}; do
      target=${part%:*}
      fuzz_part "$target" "${part##*:}" "$run/$(basename "$target")/slot$j"
    done
  ) &
done
wait

# Merge each corpus into its smallest set and read the coverage of it.
findings=0
echo
echo "| target | runs | runs/s (one process) | cov | ft | corpus | findings |"
echo "|---|---|---|---|---|---|---|"
for target in "${targets[@]}"; do
  name=$(basename "$target")
  runs=0 time=0
  for log in "$run/$name"/*.log; do
    r=$(fuzz_log_stat "$log" number_of_executed_units)
    [ -n "$r" ] || r=$(sed -n 's/^#\([0-9]*\).*/\1/p' "$log" | tail -1)
    runs=$((runs + ${r:-0}))
  done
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
  rate=$(awk -v r="$runs" -v s="${seconds[$name]}" 'BEGIN { printf "%.0f", (s > 0 ? r / s : 0) }')
  list=none
  if [ ${#found[@]} -gt 0 ]; then list="${#found[@]}: ${found[*]}"; findings=$((findings + ${#found[@]})); fi
  echo "| $name | $runs | $rate | ${cov:-?} | ${ft:-?} | $(find "$cache/$name" -type f | wc -l) files | $list |"
done
echo
echo "logs and findings: $run"
[ "$findings" -eq 0 ]
