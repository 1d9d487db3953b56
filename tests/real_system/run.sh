#!/usr/bin/env bash
# A package on a real Debian system, as a Pi owner lives with it: Debian
# bookworm with systemd and udev, built with mmdebstrap from this machine's
# apt sources, on an SD card image, booted with Debian's own kernel under
# QEMU: the armhf package on the armmp kernel with qemu-system-arm -M
# raspi2b (a Pi 2, as every 32-bit Pi OS runs), the arm64 one on the arm64
# kernel with qemu-system-aarch64 -M raspi3b (a Pi 3 with the 64-bit OS).
# The header's GPIO chip is the kernel's pinctrl-bcm2835 driver, /dev/i2c-1
# an i2c-gpio bus on GPIO 2 and 3, as for tests/real_kernel. In the booted
# system `steps` installs the package with apt, enables and starts the
# service, checks it, reboots, upgrades, stops, kills, removes and purges
# it; the arm64 system then boots twice more with the service enabled,
# once after it was disabled, purged and installed again (neither enabled
# nor started), and once with I2C off and the service enabled (the boot
# must not wait for the bus that never comes). Here the log is judged and
# the display traffic the kernel traced is decoded by the board tool.
#
#   run.sh ARCH PACKAGE VOLTMETER_BOARD
#   run.sh --root-only ARCH
#
# ARCH: armhf or arm64. --root-only: the downloads and the root alone, into
# REAL_SYSTEM_WORK, for a later run to find there (CI builds them while the
# suites build). PACKAGE: that architecture's package (./dev package makes
# build-package-ARCH/voltmeter_1.0.0_ARCH.deb). VOLTMETER_BOARD: the host's
# board tool.
# REAL_SYSTEM_WORK names a folder to keep the downloads, the root and the
# card in (a fresh one by default, removed when the run passes); REAL_SYSTEM_BREAK=sysusers leaves the
# package's sysusers.d file out, REAL_SYSTEM_BREAK=udev-tag its udev rule's
# TAG+="systemd", REAL_SYSTEM_BREAK=default-deps the service's own
# dependencies (multi-user.target then waits with it for its devices: the
# arm64 run, which boots with I2C off, sees it), to see the run fail on a
# broken package.
# Nothing is registered machine-wide: the ARM maintainer scripts run
# through a qemu-user-static (unpacked here, not installed) that a
# binfmt_misc of a user namespace of this run's own knows.
set -euo pipefail
root_only=0
if [ "${1:-}" = --root-only ]; then
    root_only=1
    arch=${2:-}
else
    arch=${1:-}
    package=$(realpath "$2")
    board_tool=$(realpath "$3")
fi
# Each Pi: its kernel's meta-package, emulator and machine, device
# tree in the kernel package, the modules its initramfs loads for the card
# (and all they need, in modprobe's order), the user-mode emulator that
# runs its maintainer scripts while the root is built, and the system's own
# gpio and i2c groups. The armhf system is plain Debian, with neither group
# before the package; the arm64 one is of Raspberry Pi OS's kind, with both
# there before it, their gids other than the package's sysusers file
# chooses on a plain system (997 and 996), and a rule of its own that gives
# them the devices. And the boots after the first two, as `steps` knows
# them: the arm64 system, whose emulated boots take half the time, boots
# twice more with the service enabled (three in a row), once after it was
# disabled, purged and installed again, and once with I2C off; the armhf
# one ends after the second.
case "$arch" in
armhf)
    meta=linux-image-armmp:armhf qemu=qemu-system-arm machine=raspi2b
    dtb=bcm2836-rpi-2-b.dtb card_modules="sdhci-iproc bcm2835 ext4" qemu_user=qemu-arm-static
    groups_before="" plan=""
    ;;
arm64)
    meta=linux-image-arm64:arm64 qemu=qemu-system-aarch64 machine=raspi3b
    dtb=broadcom/bcm2837-rpi-3-b.dtb card_modules="bcm2835 ext4" qemu_user=qemu-aarch64-static
    groups_before="gpio:990 i2c:991" plan="again again reinstall i2c-off"
    ;;
*)
    echo "real system: no Pi for '$arch' (armhf or arm64)" >&2
    exit 2
    ;;
esac
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../work_folder.sh"
work_folder "${REAL_SYSTEM_WORK:-}" "real system ($arch)"
started=$SECONDS

say() { echo "real system ($arch): $*"; }
failed=0
fail() {
    echo "real system ($arch): FAILED: $*" >&2
    failed=1
}

need=()
for tool in "$qemu:qemu-system-arm" fdtput:device-tree-compiler cpio:cpio \
    mmdebstrap:mmdebstrap mke2fs:e2fsprogs debugfs:e2fsprogs depmod:kmod unshare:util-linux; do
    command -v "${tool%%:*}" >/dev/null || [ -x "/usr/sbin/${tool%%:*}" ] || [ -x "/sbin/${tool%%:*}" ] ||
        need+=("${tool#*:}")
done
update=0
if ! dpkg --print-foreign-architectures | grep -qx "$arch"; then
    dpkg --add-architecture "$arch"
    update=1
fi
if [ "${#need[@]}" -gt 0 ] || [ "$update" = 1 ]; then
    apt-get update -qq
fi
if [ "${#need[@]}" -gt 0 ]; then
    # shellcheck disable=SC2046
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $(printf '%s\n' "${need[@]}" | sort -u)
fi
PATH=$PATH:/usr/sbin:/sbin

# The kernel that the meta-package names today, its busybox for the
# initramfs, and qemu-user-static unpacked for the root's maintainer scripts.
source "$here/../emulated_pi/lib.sh"
emulated_pi_kernel "$meta" "$arch" qemu=qemu-user-static ||
    { say "no kernel to boot" >&2; exit 1; }
say "$kernel ($release)"

# The device tree of tests/real_kernel: an i2c-gpio bus as /dev/i2c-1.
sh "$here/../real_kernel/pi_device_tree.sh" "$unpacked/kernel/usr/lib/linux-image-$release/$dtb" pi.dtb
# And with no I2C bus at all: a Pi whose owner never enabled I2C (the SoC's
# own controllers off too, or the first of them would be numbered 1).
cp pi.dtb pi-i2c-off.dtb
fdtput -r pi-i2c-off.dtb /i2c-gpio
fdtput -d pi-i2c-off.dtb /aliases i2c1
for node in $(fdtget -l pi-i2c-off.dtb /soc | grep '^i2c@'); do
    fdtput -t s pi-i2c-off.dtb "/soc/$node" status disabled
done

# The root: Debian bookworm, minbase with systemd and udev, from this
# machine's apt sources, built as root of a user namespace of its own whose
# binfmt_misc runs ARM programs through the unpacked qemu-user-static. With
# sudo, as a Pi's system has it, it also serves the Pi owner's path
# (PI_PATH_ROOT), which CI starts from the armhf one; and with
# ca-certificates where an apt source is https, for that path's apt-get,
# as the path's own root has it.
source "$here/../bookworm_sources.sh"
bookworm_sources || { say "no apt source for bookworm on this machine" >&2; exit 1; }
include=systemd-sysv,udev,kmod,dbus,procps,sudo$certificates
if [ ! -f root.done ]; then
    rm -rf root
    say "building the root with mmdebstrap (about 2 minutes)"
    bash "$here/arm_userns.sh" "$work/$unpacked/qemu/usr/bin/$qemu_user" \
        mmdebstrap --quiet --mode=root --variant=minbase --architectures="$arch" \
        --include="$include" bookworm "$work/root" "${sources[@]}" \
        > mmdebstrap.log 2>&1 || {
        tail -n 20 mmdebstrap.log >&2
        say "mmdebstrap failed (the whole log: $work/mmdebstrap.log)" >&2
        exit 1
    }
    touch root.done
fi
say "root ready after $((SECONDS - started)) s"
if [ "$root_only" = 1 ]; then
    exit 0
fi

# The packages the owner installs: this one, and the same with a higher
# version for the upgrade.
rm -rf packages && mkdir packages
cp "$package" packages/voltmeter_1.0.0_$arch.deb
contents=$(mktemp -d)
dpkg-deb -R "$package" "$contents"
case "${REAL_SYSTEM_BREAK:-}" in
sysusers)
    rm "$contents/usr/lib/sysusers.d/voltmeter.conf"
    sed -i '/sysusers/d' "$contents/DEBIAN/md5sums"
    dpkg-deb -b --root-owner-group "$contents" packages/voltmeter_1.0.0_$arch.deb >/dev/null
    say "REAL_SYSTEM_BREAK=sysusers: the package without its sysusers.d file"
    ;;
udev-tag)
    rules=usr/lib/udev/rules.d/60-voltmeter.rules
    sed -i 's/, TAG+="systemd"//' "$contents/$rules"
    sed -i "s|^[0-9a-f]*  $rules\$|$(cd "$contents" && md5sum "$rules")|" "$contents/DEBIAN/md5sums"
    dpkg-deb -b --root-owner-group "$contents" packages/voltmeter_1.0.0_$arch.deb >/dev/null
    say "REAL_SYSTEM_BREAK=udev-tag: the package's udev rule without TAG+=\"systemd\""
    ;;
default-deps)
    unit=usr/lib/systemd/system/voltmeter.service
    sed -i '/^DefaultDependencies=no$/,/^Before=shutdown.target$/d' "$contents/$unit"
    sed -i "s|^[0-9a-f]*  $unit\$|$(cd "$contents" && md5sum "$unit")|" "$contents/DEBIAN/md5sums"
    dpkg-deb -b --root-owner-group "$contents" packages/voltmeter_1.0.0_$arch.deb >/dev/null
    say "REAL_SYSTEM_BREAK=default-deps: the service with its default dependencies, which hold the boot"
    ;;
esac
sed -i 's/^Version: .*/Version: 1.0.1/' "$contents/DEBIAN/control"
dpkg-deb -b --root-owner-group "$contents" packages/voltmeter_1.0.1_$arch.deb >/dev/null
rm -rf "$contents"

# What the card holds beyond the plain system: the kernel's modules, the
# watchdog that lets a reboot end QEMU, no VideoCore drivers (QEMU has no
# VideoCore), no getty on the console, the packages and the steps.
rm -rf card && cp -a root card
mkdir -p card/usr/lib/modules
cp -a "$unpacked/kernel/lib/modules/$release" card/usr/lib/modules/
depmod -b card "$release"
echo bcm2835_wdt > card/etc/modules-load.d/watchdog.conf
# The emulated Pi does its work tens of times slower than a Pi against the
# same clock, the more so on a busy machine: systemd's 90 s for a device to
# appear and a unit to start, which a Pi's boot meets in seconds, become
# 10 minutes here (the system's defaults, not the package's).
mkdir -p card/etc/systemd/system.conf.d
printf '[Manager]\nDefaultTimeoutStartSec=600s\nDefaultDeviceTimeoutSec=600s\n' \
    > card/etc/systemd/system.conf.d/emulated-pi.conf
# Besides the VideoCore drivers and the console's getty, what neither the
# package nor the steps use, which cost the emulated Pi a fifth of each boot
# and of each daemon-reload, a third of this run: the USB host, thermal, PWM
# and cpufreq drivers (udev would load them for the SoC's nodes), the modules systemd loads at boot for device mapper, DRM,
# EFI, FUSE and loop devices, the reaping of LVM's e2scrub snapshots, and
# the generators for encrypted, verity, integrity and GPT-found disks,
# hibernation, system updates and rc.local.
printf 'blacklist %s\n' vchiq vc4 dwc2 phy_generic bcm2835_thermal pwm_bcm2835 raspberrypi_cpufreq \
    > card/etc/modprobe.d/emulated-pi.conf
for unit in serial-getty@ttyAMA0 modprobe@dm_mod modprobe@drm modprobe@efi_pstore modprobe@fuse \
    modprobe@loop e2scrub_reap; do
    ln -sf /dev/null "card/etc/systemd/system/$unit.service"
done
mkdir -p card/etc/systemd/system-generators
for generator in cryptsetup veritysetup integritysetup gpt-auto hibernate-resume system-update rc-local; do
    ln -sf /dev/null "card/etc/systemd/system-generators/systemd-$generator-generator"
done
echo pi > card/etc/hostname
echo '/dev/mmcblk0 / ext4 defaults 0 1' > card/etc/fstab
cp -a packages card/root/packages
rm -f card/root/groups-before
if [ -n "$groups_before" ]; then
    for group in $groups_before; do
        echo "${group%:*}:x:${group#*:}:" >> card/etc/group
        echo "${group%:*}:!::" >> card/etc/gshadow
    done
    echo "$groups_before" > card/root/groups-before
    printf '%s\n' '# The gpio and i2c groups own the GPIO chips and the I2C buses.' \
        'SUBSYSTEM=="gpio", KERNEL=="gpiochip*", GROUP="gpio", MODE="0660"' \
        'SUBSYSTEM=="i2c-dev", GROUP="i2c", MODE="0660"' > card/etc/udev/rules.d/99-gpio-i2c.rules
fi
install -m 755 "$here/steps" card/root/steps
install -m 644 "$here/real-system-steps.service" card/etc/systemd/system/
ln -sf /etc/systemd/system/real-system-steps.service \
    card/etc/systemd/system/multi-user.target.wants/real-system-steps.service
echo "$plan" > card/root/plan
rm -f card/root/stage card/root/real-system.log card/root/trace.txt
rm -f sd.img
mke2fs -q -t ext4 -d card sd.img 1G
rm -rf card

# The initramfs: busybox, the SD host's and ext4's modules in modprobe's
# order, and init.
rm -rf initramfs && mkdir -p initramfs/bin initramfs/lib/modules initramfs/proc initramfs/sys \
    initramfs/dev initramfs/newroot
cp "$unpacked/busybox/bin/busybox" initramfs/bin/
install -m 755 "$here/init" initramfs/init
depmod -b "$unpacked/kernel" "$release"
for module in $card_modules; do
    modprobe -d "$unpacked/kernel" -S "$release" --show-depends "$module"
done | awk '$1 == "insmod" {print $2}' | while read -r path; do
    name=$(basename "$path")
    grep -qx "$name" initramfs/lib/modules/order 2>/dev/null && continue
    cp "$path" initramfs/lib/modules/
    echo "$name" >> initramfs/lib/modules/order
done
(cd initramfs && find . | cpio -o -H newc --quiet) | gzip -1 > initrd.gz

# A boot's time-out is generous: an idle machine takes 8 to 12 minutes a
# boot, a loaded one twice that and more; what is judged is the steps' own
# record, not the time.
# boot N [DTB]: a boot with I2C off has a device tree with no I2C bus at
# all, as a Pi's with I2C not enabled.
boot() {
    local n=$1 start=$SECONDS dtb=${2:-pi.dtb}
    timeout 3600 "$qemu" -M "$machine" -accel tcg,thread=single \
        -kernel "$unpacked/kernel/boot/vmlinuz-$release" -dtb "$dtb" -initrd initrd.gz \
        -append "console=ttyAMA0 maxcpus=1 rdinit=/init loglevel=3 panic=10 systemd.show_status=0 modprobe.blacklist=vchiq,vc4" \
        -drive file=sd.img,if=sd,format=raw -display none -serial stdio -monitor none -no-reboot \
        </dev/null | tr -d '\r' > "console-$n.txt" || true
    say "boot $n ran and ended in $((SECONDS - start)) s"
}
boot 1
boot 2
n=3
for item in $plan; do
    case "$item" in
    i2c-off) boot "$n" pi-i2c-off.dtb ;;
    *) boot "$n" ;;
    esac
    n=$((n + 1))
done

# A boot cut off by its time-out leaves the card's journal unreplayed:
# e2fsck replays it, so that what the steps wrote can be read.
e2fsck -fy sd.img > fsck.txt 2>&1 || true
debugfs -R 'cat /root/real-system.log' sd.img > log.txt 2>/dev/null || true
debugfs -R 'cat /root/trace.txt' sd.img > trace.txt 2>/dev/null || true
if ! grep -q '^@@ done$' log.txt; then
    # The steps print the same lines on the console.
    say "the card's log ends early: judged from the consoles"
    cat console-*.txt > log.txt
fi
sed 's/^/  /' log.txt

groups_step=no-groups
[ -z "$groups_before" ] || groups_step=pi-os-groups
steps="boot $groups_step install enable check reboot first-boot upgrade stop kill remove purge"
for item in $plan; do
    case "$item" in
    i2c-off) steps="$steps i2c-off-next i2c-off i2c-off-start" ;;
    again) steps="$steps again-next boot-again" ;;
    reinstall) steps="$steps reinstall-next reinstalled" ;;
    esac
done
# Each step as often as the plan runs it (a boot of the plan may come
# twice), each time ok.
while read -r want step; do
    [ "$(grep -c "^ok $step: " log.txt)" -eq "$want" ] ||
        fail "step '$step' (${want}x): $(grep -E "^FAIL $step: " log.txt || echo 'not reached') (console: $work/console-*.txt)"
done < <(tr ' ' '\n' <<< "$steps" | sort | uniq -c)
grep -q '^@@ done$' log.txt || fail "the steps did not finish"

# The display traffic the kernel traced, through our HD44780 model.
emulated_pi_display trace.txt "$board_tool"

say "took $((SECONDS - started)) s"
if [ "$failed" -eq 0 ]; then
    say "the package ran as it should on ${kernel%:"$arch"}"
fi
exit "$failed"
