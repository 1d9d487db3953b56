#!/bin/sh
# pi_device_tree.sh DTB OUT: a Pi's device tree from its Debian kernel
# package (the Pi 2's bcm2836-rpi-2-b.dtb, the Pi 3's bcm2837-rpi-3-b.dtb),
# as the emulated Pi needs it. QEMU has no model of the Pi's I2C controller,
# so it is switched off and an i2c-gpio bus on GPIO 2 (SDA) and 3 (SCL),
# open drain, takes its place as i2c1. The Pi 3's Bluetooth node goes: QEMU
# has no Bluetooth behind the PL011, and its serdev driver would take
# ttyAMA0 from the console.
set -eu
in=$1 out=$2
cp "$in" "$out"
gpio=$(fdtget -t u "$out" /soc/gpio@7e200000 phandle)
fdtput -t s "$out" /soc/i2c@7e804000 status disabled
fdtput -d "$out" /soc/i2c@7e804000 pinctrl-0
fdtput -d "$out" /soc/i2c@7e804000 pinctrl-names
fdtput -c "$out" /i2c-gpio
fdtput -t s "$out" /i2c-gpio compatible i2c-gpio
fdtput -t u "$out" /i2c-gpio sda-gpios "$gpio" 2 6
fdtput -t u "$out" /i2c-gpio scl-gpios "$gpio" 3 6
fdtput -t s "$out" /i2c-gpio i2c-gpio,scl-output-only ""
fdtput -t u "$out" /i2c-gpio i2c-gpio,delay-us 5
fdtput -t u "$out" /i2c-gpio '#address-cells' 1
fdtput -t u "$out" /i2c-gpio '#size-cells' 0
fdtput -t s "$out" /aliases i2c1 /i2c-gpio
if fdtget "$out" /soc/serial@7e201000/bluetooth compatible >/dev/null 2>&1; then
    fdtput -r "$out" /soc/serial@7e201000/bluetooth
fi
