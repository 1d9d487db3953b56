#!/bin/sh
# Runs the program of a built package on the core it is for, under
# qemu-user, and checks what it says on a machine with no GPIO chip: on this
# PC, "wiringPi setup failed!" and status 255.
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
    echo "$deb under $*: status $status, said '$out'" >&2
    cat "$root/err" >&2
    exit 1
fi
echo "$(basename "$deb") under $*: status 255, \"$out\"${arch:+ ($arch)}; $(head -n 1 "$root/err")"
