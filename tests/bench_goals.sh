#!/bin/sh
# bench_goals.sh DISPLAY_PATH_BENCH KERNEL_SYSCALLS_BENCH: the benches' figures
# that count (bytes, transactions, system calls, busy violations,
# allocations, ratios to the bus's floor), against the goals they meet, so
# that a change that loses one fails here. No wall-clock figure is judged.
set -eu
# The display bench's own status is its pass line; a bench that crashed
# leaves keys out, and fails below, as does one that misses a goal.
display=$("$1" || true)
kernel=$("$2" || true)
# check TEXT KEY OP LIMIT: the value of KEY= in TEXT compared with LIMIT.
check() {
    value=$(printf '%s\n' "$1" | sed -n "s/^$2=//p")
    if [ -z "$value" ]; then
        echo "no $2 in the bench's output"
        return 1
    fi
    if ! awk -v v="$value" -v l="$4" -v op="$3" \
        'BEGIN { exit !((op == "<=" && v + 0 <= l + 0) || (op == "==" && v + 0 == l + 0)) }'; then
        echo "$2=$value, the goal: $3 $4"
        return 1
    fi
    echo "ok $2=$value ($3 $4)"
}
status=0
check "$display" first_write_floor_ms == 6.05 || status=1
check "$display" ti_first_write_floor_ms == 13.2 || status=1
check "$display" first_write_bytes == 66 || status=1
check "$display" first_write_ratio_to_floor "<=" 1.02 || status=1
check "$display" first_write_ratio_to_calls_floor "<=" 1.01 || status=1
check "$display" ti_first_write_ratio_to_floor "<=" 1.01 || status=1
for key in ti_osc190_first_write_ratio_to_floor ti_osc350_first_write_ratio_to_floor; do
    check "$display" "$key" "<=" 1.01 || status=1
done
for key in steady_ratio_to_full_rewrite ti_steady_ratio_to_full_rewrite \
    osc190_steady_ratio_to_full_rewrite osc350_steady_ratio_to_full_rewrite \
    ti_osc190_steady_ratio_to_full_rewrite ti_osc350_steady_ratio_to_full_rewrite; do
    check "$display" "$key" "<=" 0.125 || status=1
done
for key in busy_violations osc190_busy_violations osc350_busy_violations ti_osc190_busy_violations \
    ti_osc350_busy_violations heap_allocations_per_cycle; do
    check "$display" "$key" == 0 || status=1
done
# The bench's own pass line, but for its one wall-clock goal (the loop's
# period in real time), which a busy machine may miss.
missed=$(printf '%s\n' "$display" | sed -n 's/^targets_missed=//p' | tr ',' '\n' | grep -vx realtime_period || true)
if [ -n "$missed" ]; then
    echo "the bench's pass line misses: $(echo $missed)"
    status=1
else
    echo "ok the bench's pass line, but for the real-time period"
fi
check "$kernel" startup_writes "<=" 12 || status=1
check "$kernel" first_write_writes "<=" 4 || status=1
check "$kernel" refused_requests == 0 || status=1
exit "$status"
