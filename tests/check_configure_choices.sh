#!/bin/sh
# What the configure step says for each choice of the optional parts, on a
# machine that has CLI11 and GoogleTest: the real reason, and no package to
# install that is installed already.
#
#   check_configure_choices.sh SOURCE_DIR CMAKE
set -u
source_dir=$1 cmake=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
# choice OPTIONS STATUS TEXT: configuring with OPTIONS ends with STATUS
# (0 or 1) and says TEXT (its lines joined).
choice() {
    options=$1 status=$2 text=$3
    rm -rf "$work/build"
    got=0
    # shellcheck disable=SC2086
    "$cmake" -S "$source_dir" -B "$work/build" -DVOLTMETER_BOARD=sim $options \
        > "$work/said" 2>&1 || got=1
    said=$(tr -s ' \n' '  ' < "$work/said")
    if [ "$got" != "$status" ]; then
        echo "FAIL $options: status $got, not $status: $said"
        failures=$((failures + 1))
    elif ! echo "$said" | grep -qF "$text"; then
        echo "FAIL $options: does not say '$text': $said"
        failures=$((failures + 1))
    elif echo "$said" | grep -q "apt-get install"; then
        echo "FAIL $options: asks for packages that are installed: $said"
        failures=$((failures + 1))
    fi
}
choice "-DVOLTMETER_TESTS=ON -DVOLTMETER_BOARD_TOOL=OFF" 1 \
    "the tests need voltmeter-board: configure without -DVOLTMETER_BOARD_TOOL=OFF, which leaves out voltmeter-board; or configure with -DVOLTMETER_TESTS=OFF"
choice "-DVOLTMETER_TESTS=AUTO -DVOLTMETER_BOARD_TOOL=OFF" 0 \
    "Left out: the tests (need voltmeter-board); -DVOLTMETER_BOARD_TOOL=OFF leaves out what the tests run on"
choice "-DVOLTMETER_TESTS=ON -DVOLTMETER_BOARD_TOOL=ON" 0 "Generating done"
choice "-DVOLTMETER_TESTS=maybe" 1 "VOLTMETER_TESTS is AUTO, ON or OFF, not 'maybe'"
[ "$failures" -eq 0 ] && echo "configure choices: each says its real reason"
[ "$failures" -eq 0 ]
