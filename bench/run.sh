#!/usr/bin/env bash
# The benchmark, in one command: bash bench/run.sh [RUNS]
# Builds the default preset, generates its inputs in a scratch folder (under
# TMPDIR, /tmp by default; about 2.2 GB at the peak), runs each program and
# its anchor side by side, and prints a markdown table: our time (median of
# RUNS runs, 3 by default), the anchor's, their ratio, our peak memory
# (largest resident set of any run), and whether the goal was met. The fuzz
# build too, when it can be made, for each fuzz target's runs per second,
# and the browser page against the native msxrip, when it can be built.
#
# Ours and the anchor take turns, run after run, so that a change in the
# machine's load falls on both. Every run starts in an emptied output folder
# after a sync, so that none pays for the files, or the write-back, of the
# one before.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-3}
work=$(mktemp -d "${TMPDIR:-/tmp}/msxrip-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
if ! { cmake --preset default && cmake --build --preset default; } >"$work/build.log" 2>&1; then
  cat "$work/build.log" >&2
  exit 1
fi
bin=$PWD/build/default
timer=$bin/bench/bench_proctime
gen=$bin/inputs/make_input
mb=1000000

median() { sort -g | awk '{ v[NR] = $1 } END { print NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# The output folder of the case at hand and, when set, a file that each run
# finds in it (bgmsediv reads its archive from the current folder).
out=
seed=
reset() {
  rm -rf "$out"
  mkdir "$out"
  if [ -n "$seed" ]; then cp "$seed" "$out/"; fi
  sync
}

# once CMD...: one timed run in an emptied $out -> "SECONDS RSS_KIB".
once() { reset; "$timer" 1 "$out" "$@"; }

# pair: runs ours=(...) and anchor=(...) in turn, RUNS times each; sets
# t_ours, rss_ours (KiB, the largest of the runs) and t_anchor.
pair() {
  local i t r res to=() ta=()
  rss_ours=0
  for ((i = 0; i < runs; i++)); do
    res=$(once "${ours[@]}"); read -r t r <<<"$res"; to+=("$t")
    if ((r > rss_ours)); then rss_ours=$r; fi
    res=$(once "${anchor[@]}"); read -r t r <<<"$res"; ta+=("$t")
  done
  t_ours=$(printf '%s\n' "${to[@]}" | median)
  t_anchor=$(printf '%s\n' "${ta[@]}" | median)
}

# peak CMD...: the largest resident set (KiB) of RUNS runs.
peak() {
  local i t r res top=0
  for ((i = 0; i < runs; i++)); do
    res=$(once "$@"); read -r t r <<<"$res"
    if ((r > top)); then top=$r; fi
  done
  echo "$top"
}

rows=()
row() { rows+=("| $1 | $2 | $3 | $4 | $5 | $6 | $7 | $8 |"); }
secs() { awk -v s="$1" 'BEGIN { printf "%.3f s", s }'; }
secs4() { awk -v s="$1" 'BEGIN { printf "%.4f s", s }'; }
# The ratio as shown: three places (four below 0.1), so that a figure just
# past its goal (0.2031, 1.503) does not read as on it.
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf (a / b < 0.1 ? "%.4f" : "%.3f"), a / b }'; }
mib() { awk -v k="$1" 'BEGIN { printf "%.1f MiB", k / 1024 }'; }
# check OURS ANCHOR GOAL RSS_KIB MAX_BYTES -> met / MISSED: the ratio of the
# two times, taken unrounded, against its goal, and the peak memory.
check() {
  awk -v a="$1" -v b="$2" -v g="$3" -v m="$4" -v mg="$5" \
    'BEGIN { print (a / b <= g + 0 && m * 1024 <= mg + 0) ? "met" : "MISSED" }'
}

# 1. bgmsediv, worst case, against dd writing as many bytes.
mkdir "$work/bgmse"
"$gen" bgmse-worst "$work/bgmse/BGMSE.DB2"
"$gen" bgmse-empty "$work/bgmse/empty.DB2"
out=$work/bgmse/out
seed=$work/bgmse/BGMSE.DB2
reset
(cd "$out" && "$bin/bin/bgmsediv" >/dev/null)  # the decoded size, for dd
bytes=$(stat -c %s "$out/BGMSE_14.BIN")
ours=("$bin/bin/bgmsediv")
anchor=(dd if=/dev/zero of=dd.out bs=1M count=$((bytes / 1048576)))
pair
mkdir "$work/bgmse/e"
cp "$work/bgmse/empty.DB2" "$work/bgmse/e/BGMSE.DB2"
seed=$work/bgmse/e/BGMSE.DB2
rss_empty=$(peak "$bin/bin/bgmsediv")
seed=
r=$(ratio "$t_ours" "$t_anchor")
row bgmsediv "worst case, $bytes bytes decoded" "$(secs "$t_ours")" "$(secs "$t_anchor") (dd)" "$r" \
  "≤ 1.2×, ≤ empty + 1 MB" "$(mib "$rss_ours") (empty: $(mib "$rss_empty"))" \
  "$(check "$t_ours" "$t_anchor" 1.2 "$rss_ours" $((rss_empty * 1024 + mb)))"
rm -rf "$work/bgmse"

# 2. The cutters on 1 GiB, against split -b of the same chunk size. They
# read through a bounded buffer, so their peak memory is that of a run on
# an empty file, whatever the input's size.
mkdir "$work/cut"
out=$work/cut/out
"$gen" empty "$work/cut/empty"
for cutter in tunerip markrip; do
  rss_empty=$(peak "$bin/bin/$cutter" ../empty p)
  kind=${cutter%rip}; [ "$kind" = tune ] || kind=mark
  for shape in 16k one; do
    "$gen" "$kind-$shape" "$work/cut/in"
    size=16384; label="1 GiB in 16 KiB chunks"
    if [ "$shape" = one ]; then size=1073741824; label="1 GiB, one chunk"; fi
    ours=("$bin/bin/$cutter" ../in p)
    anchor=(split -b "$size" -a 5 ../in s)
    pair
    r=$(ratio "$t_ours" "$t_anchor")
    row "$cutter" "$label" "$(secs "$t_ours")" "$(secs "$t_anchor") (split)" "$r" \
      "≤ 1.2×, ≤ empty + 4 MiB" "$(mib "$rss_ours") (empty: $(mib "$rss_empty"))" \
      "$(check "$t_ours" "$t_anchor" 1.2 "$rss_ours" $((rss_empty * 1024 + 4 * 1048576)))"
  done
done
rm -rf "$work/cut"

# 3. d88extract on 64 full disks, against split -b into as many files of
# the same size holding as many bytes, and against floptool turning one
# disk into raw sectors.
mkdir "$work/d88"
out=$work/d88/out
"$gen" d88-64 "$work/d88/image.d88"
reset
(cd "$out" && "$bin/bin/d88extract" ../image.d88 >/dev/null)
files=$(find "$out" -type f | wc -l)
total=$(find "$out" -type f -printf '%s\n' | awk '{ t += $1 } END { print t }')
piece=$((total / files))
head -c "$total" "$work/d88/image.d88" >"$work/d88/flat"
ours=("$bin/bin/d88extract" ../image.d88)
anchor=(split -b "$piece" -a 5 ../flat s)
pair
r=$(ratio "$t_ours" "$t_anchor")
row d88extract "64 disks, $files files of $piece bytes" "$(secs "$t_ours")" "$(secs "$t_anchor") (split)" "$r" \
  "≤ 1.2×, ≤ 40 MB" "$(mib "$rss_ours")" "$(check "$t_ours" "$t_anchor" 1.2 "$rss_ours" $((40 * mb)))"
t_all=$t_ours
disk=$(( $(stat -c %s "$work/d88/image.d88") / 64 ))
head -c "$disk" "$work/d88/image.d88" >"$work/d88/one.d88"
anchor=(floptool flopconvert d88 msx ../one.d88 raw.dsk)
if command -v floptool >/dev/null; then
  res=$(once "${anchor[@]}"); read -r t_anchor _ <<<"$res"
  for ((i = 1; i < runs; i++)); do res=$(once "${anchor[@]}"); read -r t _ <<<"$res"; t_anchor="$t_anchor $t"; done
  t_anchor=$(printf '%s\n' $t_anchor | median)
  t_disk=$(awk -v t="$t_all" 'BEGIN { print t / 64 }')
  row d88extract "per disk (of the 64 above)" "$(secs "$t_disk")" "$(secs "$t_anchor") (floptool, one disk)" \
    "$(ratio "$t_disk" "$t_anchor")" "for reference" "" ""
else
  row d88extract "per disk" "" "floptool not installed" "" "for reference" "" ""
fi
rm -rf "$work/d88"

# against_plain NAME KIND PLAIN_KIND WHAT: d88extract on the crafted image
# make_input writes as KIND, against d88extract on the plain image PLAIN_KIND
# that lists the same files. Both must write the same files and report lines.
against_plain() {
  local name=$1 dir=$work/$1 same=yes files r result
  mkdir "$dir"
  out=$dir/out
  "$gen" "$2" "$dir/$name.d88"
  "$gen" "$3" "$dir/plain.d88"
  reset
  (cd "$out" && "$bin/bin/d88extract" "../$name.d88" >"../$name.txt" 2>&1)
  mv "$out" "$dir/from-$name"
  reset
  (cd "$out" && "$bin/bin/d88extract" ../plain.d88 >../plain.txt 2>&1)
  if ! diff -r "$dir/from-$name" "$out" >/dev/null || ! cmp -s "$dir/$name.txt" "$dir/plain.txt"; then same=no; fi
  rm -rf "$dir/from-$name"
  files=$(find "$out" -type f | wc -l)
  ours=("$bin/bin/d88extract" "../$name.d88")
  anchor=("$bin/bin/d88extract" ../plain.d88)
  pair
  r=$(ratio "$t_ours" "$t_anchor")
  result=$(check "$t_ours" "$t_anchor" 2 0 0)
  [ "$same" = yes ] || result="MISSED (the files differ)"
  row d88extract "$4 $(stat -c %s "$dir/$name.d88")-byte image, $files files" "$(secs "$t_ours")" \
    "$(secs "$t_anchor") (d88extract, plain image)" "$r" "≤ 2×" "$(mib "$rss_ours")" "$result"
  rm -rf "$dir"
}

# 3b. d88extract on the crafted slow image (every track table entry leading
# to one track of 65,535 records), against d88extract on the plain image
# that lists the same 319 files.
against_plain slow d88-slow d88-plain crafted

# 3c. d88extract on the overlapping image (164 track table entries 16 bytes
# apart into one run of 65,535 records, so every track begins at a record
# of its own), against d88extract on the plain image that lists the same
# 319 files of the whole disk (about 235 MB).
against_plain overlap d88-overlap d88-overlap-plain "overlapping tracks,"

# 4. decodeRuns in process, into a discarding sink, against memset of the
# same bytes (Google Benchmark; medians of 5 repetitions, as each takes
# well under a second).
if [ -x "$bin/bench/bench_decode" ]; then
  csv=$("$bin/bench/bench_decode" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
    --benchmark_format=csv 2>/dev/null)
  rate() { awk -F, -v n="\"BM_$1_median\"" '$1 == n { print $6 }' <<<"$csv"; }
  gbs() { awk -v b="$1" 'BEGIN { printf "%.2f GB/s", b / 1e9 }'; }
  for stream in runs literals; do
    ours_bps=$(rate "decodeRuns_$stream"); anchor_bps=$(rate "memset_$stream")
    label="65,535 packed bytes of runs (\"00 00 01\")"
    [ "$stream" = literals ] && label="65,535 packed bytes, no run"
    row "decodeRuns (in process)" "$label" "$(gbs "$ours_bps")" "$(gbs "$anchor_bps") (memset)" \
      "$(ratio "$anchor_bps" "$ours_bps")" "for reference" "" ""
  done
else
  row "decodeRuns (in process)" "" "" "Google Benchmark not installed" "" "for reference" "" ""
fi

# 5. msxrip on the sample, against the sum of its programs' own times, each
# run alone as msxrip runs it (in a folder of the same layout).
sample=$bin/share/msxrip/sample.d88
mkdir "$work/pipe"
out=$work/pipe/out
alone() {  # seconds of one program run in DIR: DIR PROGRAM ARGS...
  local dir=$1; shift
  local t r
  read -r t r <<<"$("$timer" 1 "$dir" "$@")"
  echo "$t"
}
programs_once() {
  reset
  local r=$out/r sum=0 t f
  mkdir -p "$r/extracted" "$r/bgmse"
  t=$(alone "$r/extracted" "$bin/bin/d88extract" "$sample"); sum=$(awk -v a="$sum" -v b="$t" 'BEGIN { print a + b }')
  # The sample's cut files and their cutters, as its manifest lists them.
  for f in MUSIC.DAT:tunerip SEDATA.DAT:markrip SONGS2.DAT:tunerip VOICE.DAT:markrip; do
    mkdir -p "$r/cut/${f%%:*}"
    t=$(alone "$r" "$bin/bin/${f#*:}" "extracted/${f%%:*}" "cut/${f%%:*}/")
    sum=$(awk -v a="$sum" -v b="$t" 'BEGIN { print a + b }')
  done
  cp "$r/extracted/BGMSE.DB2" "$r/bgmse/"
  t=$(alone "$r/bgmse" "$bin/bin/bgmsediv"); sum=$(awk -v a="$sum" -v b="$t" 'BEGIN { print a + b }')
  echo "$sum"
}
# A run of the sample takes some 15 ms, where a moment's load on the machine
# moves either side by milliseconds: the median of at least 11 runs of each.
sample_runs=$((runs > 11 ? runs : 11))
to=() ta=()
rss_ours=0
for ((i = 0; i < sample_runs; i++)); do
  res=$(once "$bin/bin/msxrip" -o r "$sample"); read -r t r <<<"$res"; to+=("$t")
  if ((r > rss_ours)); then rss_ours=$r; fi
  ta+=("$(programs_once)")
done
t_ours=$(printf '%s\n' "${to[@]}" | median)
t_anchor=$(printf '%s\n' "${ta[@]}" | median)
r=$(ratio "$t_ours" "$t_anchor")
row msxrip "the sample: 6 program runs, manifest, sums (median of $sample_runs)" "$(secs4 "$t_ours")" "$(secs4 "$t_anchor") (its programs alone)" "$r" \
  "≤ 1.5×" "$(mib "$rss_ours")" "$(check "$t_ours" "$t_anchor" 1.5 0 0)"
rm -rf "$work/pipe"

# 6. msxrip's own work on a large image: 16 full disks, 5,104 files, against
# d88extract alone making the same files (the only program the image calls
# for). msxrip's extra work is reading and hashing each file and writing
# the manifest and the sums.
#
# Where the rest goes, from `perf record -a -g` of single runs on the
# bench's host (15 processors, shared), beside d88extract's 130-170 ms,
# which it takes under msxrip as alone (its start and end traced the same
# way in both: medians 126 and 133 ms):
#   before d88extract starts, about 9 ms: the program's start; the
#     listing of the image's 16 disks that tells it is a game's image, on
#     the threads that listing starts, 6-8; the folder's check and lock,
#     the spawn, under 1;
#   after it ends, about 25 ms: its report printed and extracted/ listed,
#     2-3; the 5,104 files read and hashed, 7-8 (on one thread 25 ms: open
#     and close of small files wait on the process's table of open files,
#     so that past 8 threads it is no less than 5); manifest.json and
#     SHA256SUMS built, hashed and written, the folder renamed into place,
#     7-8; the summary, and the process's end (memory freed, threads
#     joined), 3-4.
mkdir "$work/big"
out=$work/big/out
"$gen" d88-16 "$work/big/img.d88"
files=$(reset; cd "$out" && "$bin/bin/d88extract" ../img.d88 | wc -l)
ours=("$bin/bin/msxrip" -o r ../img.d88)
anchor=("$bin/bin/d88extract" ../img.d88)
pair
r=$(ratio "$t_ours" "$t_anchor")
row msxrip "16 disks, $files files: d88extract, hashing, manifest" "$(secs "$t_ours")" \
  "$(secs "$t_anchor") (d88extract alone)" "$r" "≤ 1.3×" "$(mib "$rss_ours")" "$(check "$t_ours" "$t_anchor" 1.3 0 0)"
rm -rf "$work/big"

# 7. A collection on every core: 64 one-disk builder images (318 files
# each) with -j 8 against -j 1, which runs them one after another; the
# ratio is the time of -j 8 over that of -j 1. Peak memory: of -j 8, with
# what each job beyond the first adds.
mkdir "$work/many"
out=$work/many/out
"$gen" d88-1 "$work/many/one.d88"
many=()
for ((k = 0; k < 64; k++)); do
  name=$(printf 'm%02d.d88' "$k")
  cp "$work/many/one.d88" "$work/many/$name"
  many+=("../$name")
done
rss_one=$(peak "$bin/bin/msxrip" -j 1 -o r "${many[@]}")
ours=("$bin/bin/msxrip" -j 8 -o r "${many[@]}")
anchor=("$bin/bin/msxrip" -j 1 -o r "${many[@]}")
pair
r=$(ratio "$t_ours" "$t_anchor")
per_job=$(( rss_ours > rss_one ? (rss_ours - rss_one) / 7 : 0 ))
row "msxrip -j 8" "64 one-disk images, 318 files each" "$(secs "$t_ours")" "$(secs "$t_anchor") (msxrip -j 1)" "$r" \
  "≤ 0.20 (≥ 5× faster), ≤ 16 MiB a job" \
  "$(mib "$rss_ours") (-j 1: $(mib "$rss_one"); a job: $(mib "$per_job"))" \
  "$(check "$t_ours" "$t_anchor" 0.2 "$per_job" $((16 * 1048576)))"
rm -rf "$work/many"

# 8. Each fuzz target's runs per second from a short run on its seeds
# (bench/fuzz_rates.sh), where the fuzz build can be made: clang++ and its
# libFuzzer runtime.
if { cmake --preset fuzz && cmake --build --preset fuzz; } >"$work/fuzz-build.log" 2>&1; then
  while IFS= read -r line; do rows+=("$line"); done < <(MSXRIP_BENCH_ROWS=1 bash bench/fuzz_rates.sh build/fuzz 20)
else
  row "fuzz targets" "" "" "fuzz build not made (clang++, libFuzzer)" "" "≥ 20000 runs/s" "" ""
fi

# 9. The browser page on the sample, against the native msxrip, and
# several samples at once (bench/web.mjs), where the page can be built
# (emscripten) and shown (the page's own tools, npm ci in web/, and the
# chromium they find).
page_rows=()
if [ -d web/node_modules/puppeteer-core ] &&
  { cmake --preset web && NODE_PATH=/usr/share/nodejs cmake --build --preset web; } >"$work/web-build.log" 2>&1; then
  while IFS= read -r line; do page_rows+=("$line"); done < <(MSXRIP_BENCH_ROWS=1 NODE_PATH=/usr/share/nodejs \
    node bench/web.mjs 15 2>"$work/web-bench.log" || true)
fi
if ((${#page_rows[@]} > 0)); then
  rows+=("${page_rows[@]}")
else
  row "the page (Chromium)" "" "" "page not run (emscripten, npm ci in web/, chromium)" "" "≤ 1.5×" "" ""
fi

echo
echo "msxrip benchmark, $(date -u +%Y-%m-%d), $(nproc) cores, median of $runs runs"
echo
echo "| program | input | ours | anchor | ratio | goal | peak memory | result |"
echo "|---|---|---|---|---|---|---|---|"
printf '%s\n' "${rows[@]}"
