#!/usr/bin/env bash
# Cross-host comparison: every program must give the same console text,
# exit status and output bytes on every host.
#
#   tests/crosshost/compare.sh [HOST...]      HOST: windows s390x i386 (default: all three)
#
# The fixtures are the end-to-end cases themselves: the native e2e tests run
# once with MSXRIP_RECORD_RUNS set, and testkit records each run that every
# host can repeat (program, arguments, a copy of its scratch directory).
# Each recorded run is then repeated with the native programs and with each
# host's programs, and the results are compared: stdout and stderr with line
# ends normalised (a Windows console program writes CR LF), the exit status,
# and every file left in the directory, byte for byte. Any difference fails.
#
# Needs the native build (build/default, `cmake --workflow --preset test`)
# and each host's build (build/HOST, `cmake --workflow --preset test-HOST`);
# the Windows programs run under wine with the caller's WINEPREFIX. With
# MSXRIP_CROSSHOST_KEEP set, the recorded and repeated runs are kept.
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
builds=${MSXRIP_BUILD_ROOT:-$root/build}
hosts=("$@")
[ ${#hosts[@]} -gt 0 ] || hosts=(windows s390x i386)

work=$(mktemp -d "${TMPDIR:-/tmp}/msxrip-crosshost.XXXXXX")
if [ -n "${MSXRIP_CROSSHOST_KEEP:-}" ]; then
    echo "runs kept in $work"
else
    trap 'rm -rf "$work"' EXIT
fi

# Per host: its build directory, the programs' file name suffix, and what
# starts a program there.
host_dir() { if [ "$1" = native ]; then echo "$builds/default"; else echo "$builds/$1"; fi; }
host_suffix() { if [ "$1" = windows ]; then echo .exe; fi; }
host_runner() {
    case $1 in
        windows) echo "env WINEDEBUG=-all wine" ;;
        s390x) echo "qemu-s390x" ;;
    esac
}

for host in native "${hosts[@]}"; do
    case $host in native | windows | s390x | i386) ;; *) echo "unknown host: $host" >&2; exit 2 ;; esac
    [ -d "$(host_dir "$host")" ] || { echo "no build for $host in $(host_dir "$host")" >&2; exit 2; }
done

echo "recording the end-to-end runs"
fixtures=$work/fixtures
mkdir -p "$fixtures"
if ! MSXRIP_RECORD_RUNS=$fixtures ctest --test-dir "$(host_dir native)" -L e2e -j "$(nproc)" >"$work/record.log" 2>&1; then
    cat "$work/record.log" >&2
    echo "the native end-to-end tests failed while recording" >&2
    exit 1
fi
count=$(find "$fixtures" -mindepth 1 -maxdepth 1 -type d | wc -l)
[ "$count" -gt 0 ] || { echo "no runs recorded" >&2; exit 1; }
echo "$count runs recorded"

declare -A found
program_path() {  # host, program name; sets program
    local key="$1/$2" dir
    if [ -z "${found[$key]:-}" ]; then
        dir=$(host_dir "$1")
        found[$key]=$(find "$dir" -maxdepth 3 -path "$dir/tests" -prune -o -type f -name "$2$(host_suffix "$1")" -print | head -n 1)
        [ -n "${found[$key]}" ] || { echo "no program $2 in $dir" >&2; exit 2; }
    fi
    program=${found[$key]}
}

# Console text as compared: CR LF as LF, and the program's own path (which
# a usage line may show, and which differs between hosts; wine shows it as
# a Z: path) as its bare name.
normalise() {  # file, program path, program name
    P=$2 W="Z:${2//\//\\}" N=$3 perl -0777 -pi -e 's/\r\n/\n/g; s/\Q$ENV{W}\E/$ENV{N}/g; s/\Q$ENV{P}\E/$ENV{N}/g' "$1"
}

replay() {  # host
    local host=$1 runner fixture name program out cwd
    read -r -a runner <<<"$(host_runner "$host")"
    for fixture in "$fixtures"/*/; do
        fixture=${fixture%/}
        name=$(cat "$fixture/program")
        program_path "$host" "$name"
        out=$work/runs/$host/$(basename "$fixture")
        mkdir -p "$out"
        cp -a "$fixture/files" "$out/files"
        cwd=$out/files/$(cat "$fixture/cwd")
        local args=()
        while IFS= read -r -d '' a; do args+=("$a"); done <"$fixture/args"
        local status=0
        (cd "$cwd" && exec timeout 120 ${runner[@]+"${runner[@]}"} "$program" ${args[@]+"${args[@]}"}) \
            </dev/null >"$out/stdout" 2>"$out/stderr" || status=$?
        echo "$status" >"$out/status"
        normalise "$out/stdout" "$program" "$name"
        normalise "$out/stderr" "$program" "$name"
    done
}

failed=0
for host in native "${hosts[@]}"; do
    start=$SECONDS
    replay "$host"
    [ "$host" = native ] && continue
    if diff -r "$work/runs/native" "$work/runs/$host" >"$work/$host.diff"; then
        echo "$host: all $count runs the same as native ($((SECONDS - start)) s)"
    else
        failed=1
        echo "$host: differs from native:"
        head -n 100 "$work/$host.diff" | sed "s|$work/runs/||g"
    fi
done
exit $failed
