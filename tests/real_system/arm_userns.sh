#!/usr/bin/env bash
# arm_userns.sh QEMU_USER_STATIC COMMAND...: runs COMMAND as root of a user
# namespace of its own (userns.sh) whose private binfmt_misc runs ARM
# programs through QEMU_USER_STATIC (qemu-arm-static: 32-bit ARM, for an
# armhf root; qemu-aarch64-static: 64-bit ARM, for an arm64 root), with
# /proc mounted: an ARM root can then be built and entered as on a Pi, and
# nothing is registered machine-wide. Needs root.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
qemu=$(realpath "$1")
shift
# The ELF header's class and machine: 32-bit (1) ARM (0x28), 64-bit (2)
# AArch64 (0xb7); the mask leaves out the ABI version and the padding.
case "$(basename "$qemu")" in
qemu-arm-static) name=arm class='\x01' machine='\x28' ;;
qemu-aarch64-static) name=aarch64 class='\x02' machine='\xb7' ;;
*)
    echo "arm_userns.sh: $qemu is neither qemu-arm-static nor qemu-aarch64-static" >&2
    exit 2
    ;;
esac
magic="\\x7f\\x45\\x4c\\x46$class\\x01\\x01\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x02\\x00$machine\\x00"
mask='\xff\xff\xff\xff\xff\xff\xff\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff'
# shellcheck disable=SC2016
exec bash "$here/userns.sh" bash -c '
    set -e
    mount -t proc proc /proc
    mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc
    echo ":qemu-$2:M::$3:$4:$1:FC" > /proc/sys/fs/binfmt_misc/register
    shift 4
    exec "$@"
' sh "$qemu" "$name" "$magic" "$mask" "$@"
