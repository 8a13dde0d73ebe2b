#!/usr/bin/env bash
# The benchmark, in one command: bash bench/run.sh [RUNS]
# Builds the default preset, generates its inputs in a scratch folder, runs
# each program and its anchor side by side, and prints a table: our time
# (median of RUNS runs), the anchor's, their ratio, our peak memory, and
# whether the goal was met.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-3}
cmake --preset default >/dev/null
cmake --build --preset default >/dev/null
bin=$PWD/build/default
work=$(mktemp -d "${TMPDIR:-/tmp}/msxrip-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
timer=$bin/bench/bench_proctime
gen=$bin/bench/bench_inputs

# time DIR CMD... -> "SECONDS RSS_KIB"
time_in() { local dir=$1; shift; "$timer" "$runs" "$dir" "$@"; }
fresh() { rm -rf "$1"; mkdir -p "$1"; }

rows=()
row() { rows+=("$(printf '| %s | %s | %.3f s | %s | %s | %.2f | %.1f MiB | %s |' "$@")"); }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.4f", a / b }'; }
mib() { awk -v k="$1" 'BEGIN { printf "%.4f", k / 1024 }'; }
check() { awk -v r="$1" -v g="$2" -v m="$3" -v mg="$4" 'BEGIN { print (r <= g && m <= mg) ? "met" : "MISSED" }'; }

# 1. bgmsediv, worst case, against dd writing as many bytes.
fresh "$work/bgmse"; "$gen" bgmse-worst "$work/bgmse/BGMSE.DB2"
fresh "$work/bgmse-empty"; "$gen" bgmse-empty "$work/bgmse-empty/BGMSE.DB2"
read -r t_ours rss_ours < <(time_in "$work/bgmse" "$bin/divider/bgmsediv")
bytes=$(stat -c %s "$work/bgmse/BGMSE_14.BIN")
read -r t_anchor _ < <(time_in "$work/bgmse" dd if=/dev/zero of=dd.out bs=1M count=$((bytes / 1048576)))
read -r _ rss_empty < <(time_in "$work/bgmse-empty" "$bin/divider/bgmsediv")
r=$(ratio "$t_ours" "$t_anchor")
row bgmsediv "worst case, $bytes bytes decoded" "$t_ours" "$(printf '%.3f s' "$t_anchor") (dd)" \
    "≤ 1.2×, ≤ empty + 1 MiB" "$r" "$(mib "$rss_ours")" \
    "$(check "$r" 1.2 "$rss_ours" $((rss_empty + 1024))) (empty: $(printf '%.1f' "$(mib "$rss_empty")") MiB)"
rm -rf "$work/bgmse" "$work/bgmse-empty"

# 2. The cutters on 1 GiB, against split -b of the same chunk size.
fresh "$work/empty"; "$gen" empty "$work/empty/in"
for cutter in tunerip markrip; do
  read -r _ rss_empty < <(time_in "$work/empty" "$bin/cutters/$cutter" in p)
  kind=${cutter%rip}; [ "$kind" = tune ] || kind=mark
  for shape in 16k one; do
    fresh "$work/cut"; "$gen" "$kind-$shape" "$work/cut/in"
    size=16384; label="1 GiB in 16 KiB chunks"
    [ "$shape" = one ] && { size=1073741824; label="1 GiB, one chunk"; }
    read -r t_ours rss_ours < <(time_in "$work/cut" "$bin/cutters/$cutter" in p)
    read -r t_anchor _ < <(time_in "$work/cut" split -b "$size" -a 5 in s)
    r=$(ratio "$t_ours" "$t_anchor")
    row "$cutter" "$label" "$t_ours" "$(printf '%.3f s' "$t_anchor") (split)" "≤ 1.1×, ≤ file + empty + 1 MiB" \
        "$r" "$(mib "$rss_ours")" "$(check "$r" 1.1 "$rss_ours" $((1048576 + rss_empty + 1024)))"
    rm -rf "$work/cut"
  done
done

echo
echo "msxrip benchmark, $(date -u +%Y-%m-%d), $(nproc) cores, median of $runs runs"
echo
echo "| program | input | ours | anchor | goal | ratio | peak memory | result |"
echo "|---|---|---|---|---|---|---|---|"
printf '%s\n' "${rows[@]}"
