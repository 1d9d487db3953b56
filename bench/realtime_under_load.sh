#!/usr/bin/env bash
# Cycles in 1000 that show "-.-- V", in real time on the simulated board, as
# on a Pi with one core (a Pi Zero's): the program and a load pinned to the
# same core (taskset), the load one CPU hog and one I/O worker (stress-ng
# --cpu 1 --io 1). At the host's own GPIO call cost and at 7 us a call (a
# Pi Zero's, --gpio-call-ns 7000); at the ordinary policy and under
# chrt -f 10, as the service runs it; three runs of each, min/median/max.
# A cycle takes 100 ms, so the whole takes about 20 minutes.
#
#   realtime_under_load.sh [BUILD [CYCLES [RUNS]]]
set -euo pipefail
build=${1:-build}
cycles=${2:-1000}
runs=${3:-3}
core=${CORE:-0}
command -v stress-ng >/dev/null || {
    echo "needs stress-ng (apt-get install stress-ng)" >&2
    exit 1
}
taskset -c "$core" stress-ng --cpu 1 --io 1 --timeout 3600s --quiet &
load=$!
trap 'kill $load 2>/dev/null; wait $load 2>/dev/null' EXIT
sleep 2

# run POLICY CALL_NS: the markers per 1000 of one run.
run() {
    local policy=(taskset -c "$core")
    [ "$1" = fifo ] && policy+=(chrt -f 10)
    "${policy[@]}" "$build/realtime_reads" "$cycles" "$2" | sed -n 's/^markers_per_1000=//p'
}

printf '%-28s %-10s %s\n' "GPIO call" policy "markers per 1000: runs; min/median/max"
for call in 0 7000; do
    for policy in ordinary fifo; do
        results=()
        for _ in $(seq "$runs"); do
            results+=("$(run "$policy" "$call")")
        done
        sorted=$(printf '%s\n' "${results[@]}" | sort -g)
        min=$(echo "$sorted" | head -n 1)
        max=$(echo "$sorted" | tail -n 1)
        median=$(echo "$sorted" | sed -n "$(((runs + 1) / 2))p")
        what="the host's own"
        [ "$call" = 0 ] || what="$((call / 1000)) us (a Pi Zero's)"
        printf '%-28s %-10s %s; %s/%s/%s\n' "$what" "$policy" "${results[*]}" "$min" "$median" "$max"
    done
done
