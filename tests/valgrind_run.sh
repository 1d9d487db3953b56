#!/bin/sh
# Runs the voltmeter for a few cycles on the simulated board under valgrind;
# fails unless valgrind reports no error.
set -u
valgrind=$1 board=$2 voltmeter=$3
log=$(mktemp)
"$board" run --clock virtual --code 123 --cycles 3 -- \
    "$valgrind" --log-file="$log" --track-origins=yes "$voltmeter" >/dev/null
status=$?
cat "$log"
if [ "$status" -ne 130 ]; then
    echo "expected the run to end by SIGINT (130), got $status" >&2
    rm -f "$log"
    exit 1
fi
if ! grep -q "ERROR SUMMARY: 0 errors" "$log"; then
    rm -f "$log"
    exit 1
fi
rm -f "$log"
