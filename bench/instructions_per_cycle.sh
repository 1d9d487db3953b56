#!/usr/bin/env bash
# Host instructions a loop cycle of the voltmeter on the simulated board, as
# valgrind's callgrind counts them in the display path bench: a count, unlike
# the bench's CPU time, that a busy machine does not move. The bench's runs
# are cut apart where each one hooks the program's delay, so each figure is
# one run's instructions over its 6001 cycles: NXP's part at a steady input
# and sweeping (their mean stands beside the bench's `cpu_us_per_cycle`),
# then TI's.
#
#   instructions_per_cycle.sh [BUILD]
#
# BUILD holds a built display_path_bench (default: build). To compare two
# commits, build each in its own work tree and run this on both builds.
set -euo pipefail
build=${1:-build}
bench=$build/display_path_bench
command -v valgrind >/dev/null || {
    echo "needs valgrind (apt-get install valgrind)" >&2
    exit 1
}
[ -x "$bench" ] || {
    echo "no $bench: build it first (cmake --build $build --target display_path_bench)" >&2
    exit 1
}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
# The bench's status says whether its goals are met, which is not asked here.
valgrind --tool=callgrind --callgrind-out-file="$out/run" --dump-after='*onProgramDelay*' \
    "$bench" >/dev/null 2>"$out/valgrind.log" || true
[ -s "$out/run.12" ] || {
    cat "$out/valgrind.log" >&2
    echo "the bench did not run to its end under valgrind" >&2
    exit 1
}
# The dumps come in pairs, a run's set-up and then the run: the 2nd is the
# first write, the 4th NXP's steady input, the 6th its sweep, the 10th and
# 12th TI's.
count() { sed -n 's/^summary: //p' "$out/run.$1"; }
cycles=6001
steady=$(($(count 4) / cycles))
sweep=$(($(count 6) / cycles))
echo "steady_instructions_per_cycle=$steady"
echo "sweep_instructions_per_cycle=$sweep"
echo "instructions_per_cycle=$(((steady + sweep) / 2))"
echo "ti_steady_instructions_per_cycle=$(($(count 10) / cycles))"
echo "ti_sweep_instructions_per_cycle=$(($(count 12) / cycles))"
