#!/bin/sh
# Fails unless the executable is of the kind a Raspberry Pi OS port runs:
#   armv7-hf      32-bit ARM, EABI5, hard-float (Debian's armhf: Pi 2 and later)
#   armv6-static  32-bit ARM for an ARMv6 core, static (every Pi, the Pi 1 and Zero too)
#   arm64         64-bit ARM (AArch64)
set -u
exe=$1 kind=$2
header=$(readelf -W -h -l "$exe") || exit 1
attributes=$(readelf -A "$exe" 2>/dev/null)
failed=0
check() {
    if ! printf '%s\n' "$2" | grep -Eq "$3"; then
        echo "$exe: not $1" >&2
        failed=1
    fi
}
case "$kind" in
armv7-hf)
    check "32-bit (ELF32)" "$header" 'Class: +ELF32'
    check "ARM" "$header" 'Machine: +ARM'
    check "EABI version 5" "$header" 'Flags:.*Version5 EABI'
    check "hard-float" "$header" 'Flags:.*hard-float ABI'
    check "ARMv7" "$attributes" 'Tag_CPU_arch: v7'
    ;;
armv6-static)
    check "32-bit (ELF32)" "$header" 'Class: +ELF32'
    check "ARM" "$header" 'Machine: +ARM'
    check "EABI version 5" "$header" 'Flags:.*Version5 EABI'
    check "built for ARMv6KZ" "$attributes" 'Tag_CPU_arch: v6KZ'
    check "VFPv2 floating point" "$attributes" 'Tag_FP_arch: VFPv2'
    if printf '%s\n' "$header" | grep -q 'INTERP'; then
        echo "$exe: not static (it names a program interpreter)" >&2
        failed=1
    fi
    ;;
arm64)
    check "64-bit (ELF64)" "$header" 'Class: +ELF64'
    check "AArch64" "$header" 'Machine: +AArch64'
    ;;
*)
    echo "usage: check_elf.sh EXECUTABLE armv7-hf|armv6-static|arm64" >&2
    exit 2
    ;;
esac
arch=$(printf '%s\n' "$attributes" | grep 'Tag_CPU_arch:' | head -n 1 | sed 's/^ *//')
[ "$failed" -eq 0 ] && echo "$exe: $kind${arch:+ ($arch)}"
exit "$failed"
