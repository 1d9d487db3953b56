#!/bin/sh
# A kill at any moment leaves a board state that the next run takes: none,
# the old one, or a whole new one. A short run of the voltmeter on the board
# is killed (SIGKILL, by strace) at each system call it makes, the board
# tool's and the program's alike, once with no state file yet and once with
# one from an earlier run; after each, the state file is missing or both
# `show` and `run` take it, and nothing else is left in its folder.
#
#   check_state_kill.sh VOLTMETER_BOARD VOLTMETER
set -eu
tool=$1
program=$2
command -v strace >/dev/null || {
    echo "check_state_kill: needs strace (apt-get install strace)" >&2
    exit 1
}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
mkdir "$dir/run"
state=$dir/run/s

# A run that takes the state ends as Ctrl+C ends it: status 130.
short_run() {
    status=0
    "$tool" run --clock virtual --code 100 --cycles 2 --state "$state" -- "$program" \
        >/dev/null 2>&1 || status=$?
    [ "$status" -eq 130 ]
}

# Every system call of a short run: its name and how often the busiest
# process makes it (strace counts each process's calls on its own).
strace -f -qq -o "$dir/calls" "$tool" run --clock virtual --code 100 --cycles 2 \
    --state "$state" -- "$program" >/dev/null 2>&1 || true
cp "$state" "$dir/earlier"
rm -f "$state"
sed -n 's/^\([0-9]*\) *\([a-z0-9_]*\)(.*/\1 \2/p' "$dir/calls" | sort | uniq -c |
    awk '{ if ($1 > most[$3]) most[$3] = $1 } END { for (n in most) print n, most[n] }' |
    sort > "$dir/names"
[ -s "$dir/names" ] || { echo "check_state_kill: strace saw no system call" >&2; exit 1; }

kills=0
failures=0
while read -r name most; do
    k=1
    while [ "$k" -le "$most" ]; do
        for start in none earlier; do
            rm -f "$dir"/run/* "$dir"/run/.[!.]* 2>/dev/null || true
            [ "$start" = earlier ] && cp "$dir/earlier" "$state"
            strace -f -qq -o /dev/null -e "inject=$name:signal=KILL:when=$k" \
                "$tool" run --clock virtual --code 100 --cycles 2 --state "$state" -- "$program" \
                >/dev/null 2>&1 || true
            kills=$((kills + 1))
            left=$(ls -A "$dir/run" | grep -vx s || true)
            if [ -n "$left" ]; then
                echo "FAIL killed at $name #$k ($start): left behind: $left"
                failures=$((failures + 1))
            fi
            if [ -e "$state" ]; then
                if ! said=$("$tool" show --rows "$state" 2>&1); then
                    echo "FAIL killed at $name #$k ($start): show refuses the state: $said"
                    failures=$((failures + 1))
                elif ! short_run; then
                    echo "FAIL killed at $name #$k ($start): run refuses the state"
                    failures=$((failures + 1))
                fi
            fi
        done
        k=$((k + 1))
    done
done < "$dir/names"
echo "check_state_kill: $kills runs killed at a system call, $failures left a state no run takes"
[ "$failures" -eq 0 ]
