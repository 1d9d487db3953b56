#!/bin/sh
# Runs the programs of a built package on the core they are for, under
# qemu-user, and checks what they say on a machine with no GPIO chip: on this
# PC, "wiringPi setup failed!" and status 255, and a check that names gpio.
#   check_package_runs.sh PACKAGE.deb EMULATOR...
set -u
deb=$1
shift
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
dpkg-deb -x "$deb" "$root" || exit 1
out=$("$@" "$root/usr/bin/voltmeter" 2>"$root/err")
status=$?
arch=$(readelf -A "$root/usr/bin/voltmeter" 2>/dev/null | grep 'Tag_CPU_arch:' | sed 's/^ *//')
if [ "$status" -ne 255 ] || [ "$out" != "wiringPi setup failed!" ]; then
    echo "$deb under ${*:-this machine}: status $status, said '$out'" >&2
    cat "$root/err" >&2
    exit 1
fi
echo "$(basename "$deb") under ${*:-this machine}: status 255, \"$out\"${arch:+ ($arch)}; $(head -n 1 "$root/err")"
# The check on the same machine: the header's GPIO is the part it names first.
out=$("$@" "$root/usr/bin/voltmeter-check" 2>"$root/err")
status=$?
first=$(printf '%s\n' "$out" | head -n 1)
case "$first" in
"FAIL gpio  no GPIO character device"*) ;;
*) first="" ;;
esac
if [ "$status" -ne 1 ] || [ -z "$first" ] || [ -s "$root/err" ]; then
    echo "$deb: voltmeter-check under ${*:-this machine}: status $status, said:" >&2
    printf '%s\n' "$out" >&2
    cat "$root/err" >&2
    exit 1
fi
echo "$(basename "$deb"): voltmeter-check status 1, \"$(printf '%s\n' "$out" | cut -c1-60 | head -n 1)...\""
