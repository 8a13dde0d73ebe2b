#!/usr/bin/env bash
# Cross-host comparison: every program must give the same console text,
# exit status and output bytes on every host.
#
#   tests/crosshost/compare.sh [HOST...]      HOST: windows s390x i386 (default: all three)
#
# Two sets of runs are compared with the native programs' runs:
# - The end-to-end cases themselves: the native e2e tests run once with
#   MSXRIP_RECORD_RUNS set, and testkit records each run that every host can
#   repeat (program, arguments, a copy of its scratch directory). Each
#   recorded run is repeated with the native programs and with each host's.
# - The sample pipeline: each host's build makes the sample image (its bytes
#   must be the native one's), and the msxrip script runs the host's
#   programs on it.
# Compared are stdout and stderr with line ends normalised (a Windows console
# program writes CR LF), the exit status, and every file left in the
# directory, byte for byte. Any difference fails.
#
# Left out of the Windows comparison, as host differences by design, are
# runs whose file names or arguments Windows cannot hold as they are: names
# that differ only in letter case, that end in a full stop or a blank, that
# hold < > : " \ | ? * or a control byte, and device names (CON, PRN, AUX,
# NUL, COM1 to COM9, LPT1 to LPT9, with or without an extension).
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
# starts a program there. wine's locale is fixed as in the test suite, so
# that its ANSI code page is 1252.
host_dir() { if [ "$1" = native ]; then echo "$builds/default"; else echo "$builds/$1"; fi; }
host_suffix() { if [ "$1" = windows ]; then echo .exe; fi; }
host_runner() {
    case $1 in
        windows) echo "env WINEDEBUG=-all LC_ALL=C.UTF-8 wine" ;;
        s390x) echo "qemu-s390x" ;;
    esac
}

for host in native "${hosts[@]}"; do
    case $host in native | windows | s390x | i386) ;; *) echo "unknown host: $host" >&2; exit 2 ;; esac
    [ -d "$(host_dir "$host")" ] || { echo "no build for $host in $(host_dir "$host")" >&2; exit 2; }
done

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

# wine keeps a Windows name on the Unix side in UTF-8; the programs wrote it
# as bytes of code page 1252. Every name below the directory is turned back
# into those bytes (code points wine maps the five unassigned bytes to
# included).
cp1252_names() {  # directory
    find "$1" -mindepth 1 -depth -print0 | perl -0 -ne '
        BEGIN {
            my @high = (0x20AC, 0x81, 0x201A, 0x192, 0x201E, 0x2026, 0x2020, 0x2021, 0x2C6, 0x2030, 0x160,
                        0x2039, 0x152, 0x8D, 0x17D, 0x8F, 0x90, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
                        0x2013, 0x2014, 0x2DC, 0x2122, 0x161, 0x203A, 0x153, 0x9D, 0x17E, 0x178);
            %byte = map { ($high[$_] => 0x80 + $_) } 0 .. $#high;
            $byte{$_} = $_ for 0 .. 0x7F, 0xA0 .. 0xFF;
        }
        chomp;
        my ($dir, $name) = m{^(.*/)([^/]+)$};
        my $text = $name;
        next unless utf8::decode($text);
        my $bytes = join "", map { exists $byte{ord $_} ? chr $byte{ord $_} : $_ } split //, $text;
        next if $bytes eq $name or $bytes =~ /[^\x00-\xFF]/;
        utf8::downgrade($bytes);
        rename "$dir$name", "$dir$bytes" or die "cannot rename $dir$name: $!\n";
    '
}

# Succeeds when Windows can hold every name below the directory and every
# argument (NUL-separated in the file) as it is.
windows_portable() {  # directory, arguments file
    (cd "$1" && find . -mindepth 1 -printf '%P\0') | ARGS=$2 perl -0 -e '
        sub unfit {
            for my $part (split m{/}, $_[0]) {
                next if $part eq "" or $part eq "." or $part eq "..";
                return 1 if $part =~ /[<>:"\\|?*\x00-\x1F]/ or $part =~ /[. ]\z/;
                return 1 if $part =~ /^(?:CON|PRN|AUX|NUL|COM[1-9]|LPT[1-9])(?:\..*)?\z/i;
            }
            return 0;
        }
        while (my $path = <STDIN>) {
            chomp $path;
            exit 1 if unfit($path) or $seen{lc $path}++;
        }
        open my $args, "<", $ENV{ARGS} or die "cannot read $ENV{ARGS}: $!\n";
        while (my $arg = <$args>) {
            chomp $arg;
            exit 1 if unfit($arg);
        }
    '
}

run_one() {  # host, program name, directory to run in, args...
    local host=$1 name=$2 cwd=$3 out runner
    shift 3
    program_path "$host" "$name"
    read -r -a runner <<<"$(host_runner "$host")"
    out=$(dirname "$cwd")
    local status=0
    (cd "$cwd" && exec timeout 120 ${runner[@]+"${runner[@]}"} "$program" "$@") \
        </dev/null >"$out/stdout" 2>"$out/stderr" || status=$?
    echo "$status" >"$out/status"
    normalise "$out/stdout" "$program" "$name"
    normalise "$out/stderr" "$program" "$name"
}

# Each recorded run repeated on one host, in runs/HOST/RUN/{files,stdout,stderr,status}.
replay() {  # host
    local host=$1 fixture out a
    for fixture in "$fixtures"/*/; do
        fixture=${fixture%/}
        out=$work/runs/$host/$(basename "$fixture")
        mkdir -p "$out"
        cp -a "$fixture/files" "$out/files"
        local args=()
        while IFS= read -r -d '' a; do args+=("$a"); done <"$fixture/args"
        run_one "$host" "$(cat "$fixture/program")" "$out/files/$(cat "$fixture/cwd")" ${args[@]+"${args[@]}"}
        [ "$host" != windows ] || cp1252_names "$out/files"
    done
}

# The sample pipeline on one host, in pipeline/HOST/{run,stdout,stderr,status}:
# the msxrip script beside wrappers that start the host's programs.
pipeline() {  # host
    local host=$1 dir=$work/pipeline/$1 tool runner
    mkdir -p "$dir/bin" "$dir/run"
    cp "$(host_dir native)/bin/msxrip" "$dir/bin/"
    read -r -a runner <<<"$(host_runner "$host")"
    for tool in d88extract tunerip markrip bgmsediv dsk2d88; do
        program_path "$host" "$tool"
        printf '#!/bin/sh\nexec %s "%s" "$@"\n' "${runner[*]:-}" "$program" >"$dir/bin/$tool"
        chmod +x "$dir/bin/$tool"
    done
    cp "$sample" "$dir/run/sample.d88"
    local status=0
    (cd "$dir/run" && exec timeout 600 "$dir/bin/msxrip" -o out sample.d88) \
        </dev/null >"$dir/stdout" 2>"$dir/stderr" || status=$?
    echo "$status" >"$dir/status"
    rm -rf "$dir/bin"
    perl -0777 -pi -e 's/\r\n/\n/g' "$dir/stdout" "$dir/stderr"
    [ "$host" != windows ] || cp1252_names "$dir/run"
}

failed=0
differs() {  # what, diff file
    failed=1
    echo "$1 differs from native:"
    head -n 60 "$2" | sed "s|$work/||g"
}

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

sample=$(host_dir native)/share/msxrip/sample.d88
[ -f "$sample" ] || { echo "no sample image in $(host_dir native)" >&2; exit 2; }

for host in native "${hosts[@]}"; do
    start=$SECONDS
    replay "$host"
    pipeline "$host"
    [ "$host" = native ] && continue

    left=0
    if [ "$host" = windows ]; then
        for run in "$work/runs/native"/*/; do
            run=$(basename "$run")
            if ! windows_portable "$work/runs/native/$run/files" "$fixtures/$run/args"; then
                rm -rf "$work/runs/windows/$run"
                left=$((left + 1))
            fi
        done
    fi
    compared=$((count - left))
    ok=1
    for run in "$work/runs/$host"/*/; do
        run=$(basename "$run")
        diff -r "$work/runs/native/$run" "$work/runs/$host/$run" >>"$work/$host.diff" || ok=0
    done
    [ $ok = 1 ] || differs "$host: end-to-end runs" "$work/$host.diff"
    host_sample=$(host_dir "$host")/share/msxrip/sample.d88
    if [ ! -f "$host_sample" ]; then
        failed=1
        echo "$host: no sample image in $(host_dir "$host")"
    elif ! cmp "$sample" "$host_sample"; then
        failed=1
    fi
    diff -r "$work/pipeline/native" "$work/pipeline/$host" >"$work/$host.pipeline.diff" ||
        differs "$host: sample pipeline" "$work/$host.pipeline.diff"
    note=""
    [ $left = 0 ] || note=", $left left out for names Windows cannot hold"
    echo "$host: $compared of $count runs and the sample pipeline compared$note ($((SECONDS - start)) s)"
done
[ $failed = 0 ] && echo "every host the same as native"
exit $failed
