#!/usr/bin/env bash
# Short fuzzing run of every target: fuzz/smoke.sh BUILD_DIR SECONDS_PER_TARGET
# Seeds come from fuzz_seeds, into a scratch corpus; any finding (crash,
# leak, timeout, out of memory) fails the run. The targets run side by side,
# as many at a time as there are processors (SMOKE_JOBS to choose), so the
# run takes about SECONDS however many targets there are.
# Each target runs in the scratch folder with its corpus and artifacts
# given relative to it, as a user running one by hand would give them: a
# target that changed its working directory would find no seed to start
# from, and fail.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/targets.sh"
build=$(cd "$1" && pwd)
seconds=${2:-30}
jobs=${SMOKE_JOBS:-$(nproc)}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fuzz_seeds "$build" "$work/seeds"
mapfile -t targets < <(fuzz_targets "$build")
[ ${#targets[@]} -gt 0 ] || { echo "smoke.sh: no fuzz target in $build/fuzz" >&2; exit 1; }

smoke() {  # target path -> NAME.log, and NAME.status (libFuzzer's exit status)
  local target=$1 name opts status=0
  name=$(basename "$target")
  mapfile -t opts < <(fuzz_options "$name")
  mkdir -p "$work/corpus/$name" "$work/artifacts/$name"
  cp -r "$work/seeds/$name/." "$work/corpus/$name/" 2>/dev/null || true
  (cd "$work" && "$target" -max_total_time="$seconds" "${opts[@]}" -artifact_prefix="artifacts/$name/" \
    -print_final_stats=1 "corpus/$name") >"$work/$name.log" 2>&1 || status=$?
  echo "$status" >"$work/$name.status"
}

running=0
for target in "${targets[@]}"; do
  if ((running >= jobs)); then wait -n || true; running=$((running - 1)); fi
  smoke "$target" &
  running=$((running + 1))
done
wait
status=0
for target in "${targets[@]}"; do
  name=$(basename "$target")
  echo "--- $name: ${seconds} s"
  if [ "$(cat "$work/$name.status")" != 0 ]; then
    echo "FINDING in $name:"; tail -40 "$work/$name.log"; status=1
    ls -l "$work/artifacts/$name"
  else
    grep -E "^stat::number_of_executed_units|^Done" "$work/$name.log" || true
  fi
done
exit $status
