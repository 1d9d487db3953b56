#!/bin/sh
# The systemd unit as systemd reads it: `systemd-analyze verify` passes (on a
# copy whose ExecStart names the program of this build), and the exposure
# that `systemd-analyze security` gives is at most the target.
set -u
unit=$1 program=$2 target=$3
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
sed "s|^ExecStart=.*|ExecStart=$program|" "$unit" > "$dir/voltmeter.service"
if ! systemd-analyze verify --man=no "$dir/voltmeter.service"; then
    echo "systemd-analyze verify refuses the unit" >&2
    exit 1
fi
score=$(systemd-analyze security --offline=true "$dir/voltmeter.service" 2>/dev/null |
    sed -n 's/.*Overall exposure level for voltmeter.service: \([0-9.]*\).*/\1/p')
[ -n "$score" ] || { echo "no exposure level from systemd-analyze security" >&2; exit 1; }
echo "exposure $score (target $target or lower)"
awk -v s="$score" -v t="$target" 'BEGIN { exit !(s <= t) }'
