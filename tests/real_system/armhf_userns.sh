#!/usr/bin/env bash
# armhf_userns.sh QEMU_ARM_STATIC COMMAND...: runs COMMAND as root of a user
# namespace of its own (userns.sh) whose private binfmt_misc runs 32-bit ARM
# programs through QEMU_ARM_STATIC, with /proc mounted: an armhf root can
# then be built and entered as on a Pi, and nothing is registered
# machine-wide. Needs root.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
qemu=$(realpath "$1")
shift
# shellcheck disable=SC2016
exec bash "$here/userns.sh" bash -c '
    set -e
    mount -t proc proc /proc
    mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc
    magic="\x7f\x45\x4c\x46\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x28\x00"
    mask="\xff\xff\xff\xff\xff\xff\xff\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff"
    echo ":qemu-arm:M::$magic:$mask:$1:FC" > /proc/sys/fs/binfmt_misc/register
    shift
    exec "$@"
' sh "$qemu" "$@"
