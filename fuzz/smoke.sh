#!/usr/bin/env bash
# Short fuzzing run of every target: fuzz/smoke.sh BUILD_DIR SECONDS_PER_TARGET
# Seeds come from fuzz_seeds; any finding (crash, leak, timeout) fails the run.
# Each log goes through a pipe: some targets set a file-size limit on
# themselves, and a log file of theirs would be cut short by it.
set -euo pipefail
build=$(cd "$1" && pwd)
seconds=${2:-30}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/fuzz/fuzz_seeds" "$work/seeds"
status=0
for target in "$build"/fuzz/fuzz_*; do
  name=$(basename "$target")
  [ "$name" = fuzz_seeds ] && continue
  max_len=65536
  quiet=()
  case $name in
    fuzz_cutters) max_len=8192 ;;
    # It takes command lines of up to 1 KB; longer inputs only cost the
    # fuzzer their making.
    fuzz_msxrip_options) max_len=1024 ;;
    # Its warnings go to stderr; libFuzzer and sanitizer reports still show.
    fuzz_d88extract) quiet=(-close_fd_mask=2) ;;
  esac
  mkdir -p "$work/corpus/$name" "$work/artifacts/$name"
  cp -r "$work/seeds/$name/." "$work/corpus/$name/" 2>/dev/null || true
  echo "--- $name: ${seconds} s"
  if ! "$target" -max_total_time="$seconds" -max_len="$max_len" -timeout=20 -rss_limit_mb=2048 \
       -artifact_prefix="$work/artifacts/$name/" -print_final_stats=1 \
       ${quiet[@]+"${quiet[@]}"} "$work/corpus/$name" 2>&1 | cat >"$work/$name.log"; then
    echo "FINDING in $name:"; tail -40 "$work/$name.log"; status=1
    ls -l "$work/artifacts/$name"
  else
    grep -E "^stat::number_of_executed_units|^Done" "$work/$name.log" || true
  fi
done
exit $status
