#!/usr/bin/env bash
# The voltmeter's package build on a real Linux kernel of its Pi, under
# QEMU: the 32-bit build on Debian's armhf kernel (linux-image-armmp) booted
# with qemu-system-arm -M raspi2b, the 64-bit one on Debian's arm64 kernel
# (linux-image-arm64) with qemu-system-aarch64 -M raspi3b. The header's GPIO
# chip is their pinctrl-bcm2835 driver, /dev/i2c-1 an i2c-gpio bus on GPIO 2
# and 3 (QEMU has no model of the Pi's I2C controller; with nothing attached
# every address acknowledges and reads return 0x00).
#
#   run.sh ARCH VOLTMETER VOLTMETER_BOARD
#
# ARCH: armhf or arm64. VOLTMETER: that package's build on the kernel back
# end, voltmeter-check beside it (./dev package makes them:
# build-package-ARCH/voltmeter; the armhf one is static, the arm64 one takes
# the arm64 C and C++ libraries into the initramfs). VOLTMETER_BOARD: the
# host's board tool, whose HD44780 model decodes the display traffic.
# Checks, from the kernel's side: the three lines held by "voltmeter" with
# the right directions and released at exit; a second copy told who holds
# them and ended at set-up with 255; the writes to 0x27 decoded into the
# caption on row 1 and a well-formed row 0; the banner; status 130 at
# SIGINT; no failed transfer and nothing on the program's standard error.
# Installs what it needs itself. REAL_KERNEL_WORK names a folder to keep
# the downloads and the console in (a fresh one, removed when the run passes,
# by default).
set -euo pipefail
arch=$1
voltmeter=$(realpath "$2")
board_tool=$(realpath "$3")
here=$(cd "$(dirname "$0")" && pwd)
# Each Pi: its kernel's meta-package, emulator and machine, device tree in
# the kernel package, the modules its initramfs loads (in the order of their
# depends= fields; the .deb ships no modules.dep), and the libraries the
# program needs beside it.
case "$arch" in
armhf)
    meta=linux-image-armmp:armhf qemu=qemu-system-arm machine=raspi2b
    dtb=bcm2836-rpi-2-b.dtb modules="i2c-dev bcm2835_wdt" libraries=""
    ;;
arm64)
    meta=linux-image-arm64:arm64 qemu=qemu-system-aarch64 machine=raspi3b
    dtb=broadcom/bcm2837-rpi-3-b.dtb modules="i2c-algo-bit i2c-gpio i2c-dev bcm2835_wdt"
    libraries="libc6:arm64 libgcc-s1:arm64 libstdc++6:arm64"
    ;;
*)
    echo "real kernel: no Pi for '$arch' (armhf or arm64)" >&2
    exit 2
    ;;
esac
source "$here/../work_folder.sh"
work_folder "${REAL_KERNEL_WORK:-}" "real kernel ($arch)"
say() { echo "real kernel ($arch): $*"; }

need=()
for tool in "$qemu:qemu-system-arm" fdtput:device-tree-compiler cpio:cpio; do
    command -v "${tool%%:*}" >/dev/null || need+=("${tool#*:}")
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

# The kernel that the meta-package names today, with busybox and the
# program's libraries.
source "$here/../emulated_pi/lib.sh"
with=()
for package in $libraries; do
    with+=("libraries=$package")
done
emulated_pi_kernel "$meta" "$arch" "${with[@]}" || { say "no kernel to boot" >&2; exit 1; }
say "$kernel ($release)"

# The device tree: an i2c-gpio bus as /dev/i2c-1.
sh "$here/pi_device_tree.sh" "$unpacked/kernel/usr/lib/linux-image-$release/$dtb" pi.dtb

rm -rf root && mkdir -p root/bin root/lib root/proc root/sys root/dev root/tmp
cp "$unpacked/busybox/bin/busybox" root/bin/
cp "$here/init" root/init
cp "$voltmeter" root/voltmeter
cp "$(dirname "$voltmeter")/voltmeter-check" root/voltmeter-check
for module in $modules; do
    path=$(find "$unpacked/kernel/lib/modules/$release" -name "$module.ko" | head -n 1)
    [ -n "$path" ] || { say "no module $module in $kernel" >&2; exit 1; }
    cp "$path" root/lib/
    echo "$module.ko" >> root/lib/modules.order
done
if [ -n "$libraries" ]; then
    # The program's libraries where its interpreter looks, without the rest
    # of the packages.
    triplet=$(ls "$unpacked/libraries/lib" | grep -- -linux-gnu | head -n 1)
    mkdir -p "root/lib/$triplet"
    for lib in "lib/$triplet"/ld-linux-*.so.1 "lib/$triplet"/libc.so.6 "lib/$triplet"/libm.so.6 \
        "lib/$triplet"/libgcc_s.so.1 "usr/lib/$triplet"/libstdc++.so.6*; do
        for file in "$unpacked/libraries/"$lib; do
            cp -a "$file" "root/lib/$triplet/"
        done
    done
    interpreter=$(basename "$(ls "root/lib/$triplet"/ld-linux-*.so.1)")
    ln -s "$triplet/$interpreter" "root/lib/$interpreter"
fi
chmod +x root/init root/voltmeter root/voltmeter-check
(cd root && find . | cpio -o -H newc --quiet) | gzip -1 > initrd.gz

# A generous time-out: the run takes 1 to 3 minutes on an idle machine.
start=$(date +%s)
timeout 1500 "$qemu" -M "$machine" -kernel "$unpacked/kernel/boot/vmlinuz-$release" -dtb pi.dtb \
    -initrd initrd.gz -append "console=ttyAMA0 rdinit=/init loglevel=3 panic=1" \
    -display none -serial stdio -monitor none -no-reboot </dev/null | tr -d '\r' > console.txt || true
say "booted, ran and stopped in $(( $(date +%s) - start )) s"

section() {
    awk -v name="@@ $1" '$0 == name {on = 1; next} /^@@ / {on = 0} on' console.txt
}
failed=0
fail() {
    echo "real kernel ($arch): FAILED: $*" >&2
    failed=1
}

grep -q '^@@ end$' console.txt || fail "the run did not finish (see $work/console.txt)"
section devices | grep -q '/dev/gpiochip0' || fail "no /dev/gpiochip0"
section devices | grep -q '/dev/i2c-1' || fail "no /dev/i2c-1"
grep -qx '@@ status 130' console.txt || fail "status $(grep '^@@ status' console.txt) at SIGINT, not 130"
banner=$'Raspberry Pi - Read voltage from ADC0832 and display on LCD1602\n...Working.........\nPress [Ctrl+C] to end'
[ "$(section stdout)" = "$banner" ] || fail "the banner: $(section stdout)"
[ -z "$(section stderr)" ] || fail "the program said: $(section stderr)"

running=$(section 'lines while running')
echo "$running" | sed 's/^/  /'
for line in 'GPIO22 .*voltmeter.* out' 'GPIO23 .*voltmeter' 'GPIO24 .*voltmeter.* out'; do
    echo "$running" | grep -Eq "$line" || fail "no line matching '$line' while running"
done
section 'lines after exit' | grep -q voltmeter && fail "lines still held after exit"
second=$(section 'second copy')
echo "  second copy: $second"
echo "$second" | grep -qF 'GPIO: line 22 (header pin 15) is in use by "voltmeter"; is another copy running?' ||
    fail "the second copy did not name the holder"
grep -qx '@@ second status 255' console.txt ||
    fail "the second copy did not end at set-up with 255: $(grep '^@@ second status' console.txt)"
[ "$(section 'second stdout')" = "wiringPi setup failed!" ] ||
    fail "the second copy said on standard output: $(section 'second stdout')"

section trace > trace.txt
echo "  tracepoints: $(grep -c ' gpio_value:' trace.txt) line values, $(grep -c ' i2c_write:' trace.txt) i2c writes"
emulated_pi_display trace.txt "$board_tool"

# The check: the header's chip and its lines, and the bus, as the kernel
# gives them; every line in the check's form; the pull resistors' bias flags
# accepted (nothing on its standard error). What it finds behind the empty
# bus and of a GPIO call's time in the VM varies, and is shown.
check=$(section check)
echo "$check" | sed 's/^/  check: /'
echo "  check: $(grep '^@@ check status' console.txt | sed 's/^@@ //')"
for want in 'ok   gpio  the header.s chip is /dev/gpiochip0, labelled pinctrl-bcm2835' \
    'ok   gpio  lines 22, 23 and 24 .* are free' 'ok   i2c  /dev/i2c-1 is there' \
    '(ok  |FAIL) converter  one GPIO call takes'; do
    echo "$check" | grep -Eq "^$want" || fail "the check said no line matching '$want'"
done
echo "$check" | grep -Evq '^(ok  |FAIL) (gpio|i2c|expander|display|converter)  ' &&
    fail "the check said lines not in its form"
[ -z "$(section 'check stderr')" ] || fail "the check said on standard error: $(section 'check stderr')"

[ "$failed" -eq 0 ] && echo "real kernel: the voltmeter and the check ran as they should on $kernel"
exit "$failed"
