#!/usr/bin/env bash
# The voltmeter's 32-bit build on a real Linux kernel: Debian's armhf kernel
# (linux-image-armmp) booted under qemu-system-arm -M raspi2b, the header's
# GPIO chip its pinctrl-bcm2835 driver, /dev/i2c-1 an i2c-gpio bus on GPIO 2
# and 3 (QEMU has no model of the Pi's I2C controller; with nothing attached
# every address acknowledges and reads return 0x00).
#
#   run.sh VOLTMETER VOLTMETER_BOARD
#
# VOLTMETER: a static 32-bit ARM build on the kernel back end (./dev package
# makes one: build-package-armhf/voltmeter). VOLTMETER_BOARD: the host's
# board tool, whose HD44780 model decodes the display traffic. Checks, from
# the kernel's side: the three lines held by "voltmeter" with the right
# directions and released at exit; a second copy told who holds them and
# ended at set-up with 255; the
# writes to 0x27 decoded into the caption on row 1 and a well-formed row 0;
# the banner; status 130 at SIGINT; no failed transfer and nothing on the
# program's standard error. Installs what it needs itself.
set -euo pipefail
voltmeter=$(realpath "$1")
board_tool=$(realpath "$2")
here=$(cd "$(dirname "$0")" && pwd)
work=${REAL_KERNEL_WORK:-$(mktemp -d)}
mkdir -p "$work"
cd "$work"

need=()
for tool in qemu-system-arm:qemu-system-arm fdtput:device-tree-compiler cpio:cpio; do
    command -v "${tool%%:*}" >/dev/null || need+=("${tool#*:}")
done
if ! dpkg --print-foreign-architectures | grep -qx armhf; then
    dpkg --add-architecture armhf
    need+=(update)
fi
if [ "${#need[@]}" -gt 0 ]; then
    apt-get update -qq
    pkgs=("${need[@]/update/}")
    if [ -n "${pkgs[*]// /}" ]; then
        DEBIAN_FRONTEND=noninteractive apt-get install -y -qq ${pkgs[*]}
    fi
fi

# The kernel that the meta-package names today, rather than an ABI number.
kernel=$(apt-cache depends linux-image-armmp:armhf | awk '/Depends: linux-image-[0-9]/ {print $2; exit}')
[ -n "$kernel" ] || { echo "real kernel: no kernel named by linux-image-armmp:armhf" >&2; exit 1; }
if [ ! -d kernel ]; then
    apt-get download -q "$kernel" busybox-static:armhf 2>/dev/null
    dpkg-deb -x linux-image-*.deb kernel
    dpkg-deb -x busybox-static_*.deb busybox
fi
release=$(ls kernel/lib/modules)
echo "real kernel: $kernel ($release)"

# The device tree: an i2c-gpio bus as /dev/i2c-1.
sh "$here/pi_device_tree.sh" kernel "$release" pi.dtb

rm -rf root && mkdir -p root/bin root/lib root/proc root/sys root/dev root/tmp
cp busybox/bin/busybox root/bin/
cp "$here/init" root/init
cp "$voltmeter" root/voltmeter
cp "$(dirname "$voltmeter")/voltmeter-check" root/voltmeter-check
cp "kernel/lib/modules/$release/kernel/drivers/i2c/i2c-dev.ko" root/lib/
cp "kernel/lib/modules/$release/kernel/drivers/watchdog/bcm2835_wdt.ko" root/lib/
chmod +x root/init root/voltmeter root/voltmeter-check
(cd root && find . | cpio -o -H newc --quiet) | gzip -1 > initrd.gz

start=$(date +%s)
timeout 1500 qemu-system-arm -M raspi2b -kernel "kernel/boot/vmlinuz-$release" -dtb pi.dtb \
    -initrd initrd.gz -append "console=ttyAMA0 rdinit=/init loglevel=3 panic=1" \
    -display none -serial stdio -monitor none -no-reboot </dev/null | tr -d '\r' > console.txt || true
echo "real kernel: booted, ran and stopped in $(( $(date +%s) - start )) s"

section() {
    awk -v name="@@ $1" '$0 == name {on = 1; next} /^@@ / {on = 0} on' console.txt
}
failed=0
fail() {
    echo "real kernel: FAILED: $*" >&2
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
grep -q 'i2c_result:.*ret=-' trace.txt && fail "failed transfers: $(grep -c 'i2c_result:.*ret=-' trace.txt)"
echo "  tracepoints: $(grep -c ' gpio_value:' trace.txt) line values, $(grep -c ' i2c_write:' trace.txt) i2c writes"
decoded=$("$board_tool" decode --i2c-trace trace.txt --address 0x27) || fail "no display traffic at 0x27"
echo "$decoded" | sed 's/^/  /'
row0=$(echo "$decoded" | sed -n 1p)
row1=$(echo "$decoded" | sed -n 2p)
[ "$row1" = " ADC0832 DVM 5V " ] || fail "row 1 shows '$row1'"
echo "$row0" | grep -Eqx 'Voltage: ([0-5]\.[0-9]{2}|-\.--) V ' || fail "row 0 shows '$row0'"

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
