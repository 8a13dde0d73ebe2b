# The fuzz targets of a build and each one's libFuzzer options, for
# smoke.sh, campaign.sh and bench/fuzz_rates.sh (sourced, not run).
#
# A target is any executable named fuzz_* in the build's fuzz/ folder but
# the seed maker, so a target added to fuzz/CMakeLists.txt is run by all
# three with no change here. Options that differ from the defaults below
# are given by name in fuzz_options.

# fuzz_targets BUILD: the targets' paths, one a line, in name order.
fuzz_targets() {
  local t
  for t in "$1"/fuzz/fuzz_*; do
    [ -f "$t" ] && [ -x "$t" ] || continue
    [ "$(basename "$t")" = fuzz_seeds ] && continue
    echo "$t"
  done
}

# fuzz_options NAME: the target's options, one a line. Inputs up to 64 KiB
# (a whole archive, a D88 image's first tracks); a run that takes 20 s, or
# a process that passes 2 GiB, is a finding.
fuzz_options() {
  local max_len=65536
  case $1 in
    fuzz_cutters) max_len=8192 ;;  # a prefix and a few blocks
    # Command lines of up to 1 KB: every rule shows within a few words.
    fuzz_msxrip_options) max_len=1024 ;;
    # Two names: a disk's name is at most 16 bytes and its text 48, the
    # second read as text too; 128 holds both with room, and names longer
    # than any directory's go through the same rule byte by byte.
    fuzz_names) max_len=128 ;;
    # A manifest of a few outputs, or up to 64 outputs to write (at most 36
    # bytes each): every key, escape and refusal of the reader shows in one
    # or two entries, and a text of 4 KiB holds a dozen.
    fuzz_msxrip_manifest) max_len=4096 ;;
    # A manifest and up to 64 records of at most 28 bytes each (1.8 KiB):
    # a folder of a few dozen entries, more than any rule of the plan needs.
    fuzz_msxrip_sweep) max_len=4096 ;;
  esac
  printf '%s\n' -max_len=$max_len -timeout=20 -rss_limit_mb=2048
  case $1 in
    # An image that lists thousands of files, or walks a crafted track
    # table, takes milliseconds a run where most take microseconds: the
    # fuzzer picks the inputs that run long (past twice the corpus's mean)
    # less often and the quick ones more, so the slow ones are still
    # mutated but no longer set the pace.
    fuzz_d88extract | fuzz_d88image | fuzz_d88listing) echo -entropic_scale_per_exec_time=1 ;;
  esac
}

# fuzz_seeds BUILD DIR: writes every target's seeds into DIR/TARGET/.
fuzz_seeds() { "$1/fuzz/fuzz_seeds" "$2"; }

# fuzz_log_stat FILE NAME: a final statistic of a libFuzzer log
# (-print_final_stats=1), such as number_of_executed_units; empty if none.
fuzz_log_stat() { sed -n "s/^stat::$2: *//p" "$1" | tail -1; }
