#!/usr/bin/env bash
# Runs per second of each fuzz target: bench/fuzz_rates.sh [BUILD [SECONDS]]
# Runs every target of a fuzz build (default build/fuzz; built beforehand,
# this builds nothing) alone on one process for SECONDS (default 20) from
# the seeds the build makes, in a scratch corpus, and prints a row of the
# benchmark's table for each: runs per second, libFuzzer's peak memory, and
# whether it reaches the goal of 20,000 runs a second, at which ten minutes
# pass ten million runs. Alone (not under bench/run.sh) it prints the
# table's head first. A finding fails the row, not the script.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
. "$top/fuzz/targets.sh"
build=$(cd "${1:-$top/build/fuzz}" && pwd)
seconds=${2:-20}
goal=20000
work=$(mktemp -d "${TMPDIR:-/tmp}/msxrip-fuzz-rates-XXXXXX")
trap 'rm -rf "$work"' EXIT
fuzz_seeds "$build" "$work/seeds"
if [ -z "${MSXRIP_BENCH_ROWS:-}" ]; then
  echo "| program | input | ours | anchor | ratio | goal | peak memory | result |"
  echo "|---|---|---|---|---|---|---|---|"
fi
while read -r target; do
  name=$(basename "$target")
  mapfile -t opts < <(fuzz_options "$name")
  mkdir -p "$work/corpus/$name" "$work/artifacts/$name"
  cp -r "$work/seeds/$name/." "$work/corpus/$name/" 2>/dev/null || true
  status=0
  start=$(date +%s.%N)
  "$target" -max_total_time="$seconds" "${opts[@]}" -artifact_prefix="$work/artifacts/$name/" \
    -print_final_stats=1 "$work/corpus/$name" 2>&1 | cat >"$work/$name.log" || status=$?
  end=$(date +%s.%N)
  runs=$(fuzz_log_stat "$work/$name.log" number_of_executed_units)
  rss=$(fuzz_log_stat "$work/$name.log" peak_rss_mb)
  rate=$(awk -v r="${runs:-0}" -v a="$start" -v b="$end" 'BEGIN { printf "%.0f", r / (b - a) }')
  result=$(awk -v r="$rate" -v g="$goal" 'BEGIN { print (r + 0 >= g + 0) ? "met" : "MISSED" }')
  [ "$status" -eq 0 ] || result="FINDING (see its log: rerun alone)"
  echo "| $name | its seeds, $seconds s, one process | $rate runs/s |  |  | ≥ $goal runs/s | ${rss:-?} MiB | $result |"
done < <(fuzz_targets "$build")
