#!/usr/bin/env bash
# Failed reads per 1000 with every core busy (stress-ng --cpu $(nproc)), the
# board in real time: once at the ordinary policy, once under chrt -f 10 as
# the service unit runs it. About 4 minutes.
set -euo pipefail
build=${1:-build}
command -v stress-ng >/dev/null || {
    echo "needs stress-ng (apt-get install stress-ng)" >&2
    exit 1
}
stress-ng --cpu "$(nproc)" --timeout 600s --quiet &
load=$!
trap 'kill $load 2>/dev/null; wait $load 2>/dev/null' EXIT
sleep 2
echo "== ordinary policy, under load"
"$build/realtime_reads" 1000
echo "== chrt -f 10, under load"
chrt -f 10 "$build/realtime_reads" 1000
