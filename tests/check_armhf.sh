#!/bin/sh
# Fails unless the executable is 32-bit ARM, EABI version 5, hard-float.
set -u
exe=$1
header=$(readelf -W -h "$exe") || exit 1
failed=0
check() {
    if ! printf '%s\n' "$header" | grep -Eq "$2"; then
        echo "$exe: not $1" >&2
        failed=1
    fi
}
check "32-bit (ELF32)" 'Class: +ELF32'
check "ARM" 'Machine: +ARM'
check "EABI version 5" 'Flags:.*Version5 EABI'
check "hard-float" 'Flags:.*hard-float ABI'
[ "$failed" -eq 0 ] && echo "$exe: ELF32 ARM, EABI5, hard-float"
exit "$failed"
