#!/bin/sh
# The build on a Pi that has only a compiler, cmake and make: with CLI11's
# and GoogleTest's files hidden (a mount namespace of its own), the README's
# command builds voltmeter and voltmeter-check on the kernel back end (no
# benchmark, no soak) and says in one line what it left out. Needs root for the mount namespace;
# skipped (status 77) without it.
#
#   check_pi_build.sh SOURCE_DIR CMAKE
set -u
source_dir=$1 cmake=$2
if [ "$(id -u)" -ne 0 ] || ! unshare --mount true 2>/dev/null; then
    echo "needs root and unshare to hide the packages: skipped"
    exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# shellcheck disable=SC2016
unshare --mount sh -c '
    set -e
    for hidden in /usr/include/CLI /usr/src/googletest /usr/src/gtest /usr/include/gtest \
        /usr/include/gmock /usr/lib/*/cmake/GTest /usr/lib/*/libgtest*; do
        [ -e "$hidden" ] || continue
        if [ -d "$hidden" ]; then mount -t tmpfs none "$hidden"; else mount --bind /dev/null "$hidden"; fi
    done
    [ ! -e /usr/include/CLI/CLI.hpp ] && [ ! -e /usr/src/googletest/CMakeLists.txt ]
    "$2" -S "$1" -B "$3/build" -DVOLTMETER_BOARD=linux > "$3/configure.txt" 2>&1
    "$2" --build "$3/build" -j 4 > "$3/build.txt" 2>&1
' sh "$source_dir" "$cmake" "$work"
status=$?
cat "$work/configure.txt"
if [ "$status" -ne 0 ]; then
    tail -n 30 "$work/build.txt" 2>/dev/null
    echo "the build without CLI11 and GoogleTest failed" >&2
    exit 1
fi
for program in voltmeter voltmeter-check; do
    [ -x "$work/build/$program" ] || { echo "no $program built" >&2; exit 1; }
done
[ ! -e "$work/build/voltmeter-board" ] || { echo "voltmeter-board built without CLI11" >&2; exit 1; }
# The benchmarks, the soak and the board's models run on the simulated
# board: not the Pi's.
for built in display_path_bench kernel_syscalls_bench soak read_again realtime_reads \
    libboard_models.a libown_board.a; do
    [ ! -e "$work/build/$built" ] || { echo "$built built in the Pi's build" >&2; exit 1; }
done
[ -z "$(find "$work/build" -path '*board_backend.dir*' -name '*.o' -o -path '*board_fake_kernel.dir*' -name '*.o')" ] ||
    { echo "the simulated board's back end built in the Pi's build" >&2; exit 1; }
said=$(grep -c 'Left out: voltmeter-board (needs CLI11) and the tests (need GoogleTest and voltmeter-board); to build them: sudo apt-get install libcli11-dev googletest (or ./dev deps)' "$work/configure.txt")
[ "$said" = 1 ] || { echo "the configure step did not say once what it left out" >&2; exit 1; }
echo "voltmeter and voltmeter-check built; the rest said to be left out"
