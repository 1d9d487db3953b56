# What the emulated Pi's legs (tests/real_kernel, tests/real_system) share;
# sourced, with the current folder their work folder and fail() their own.

# emulated_pi_kernel META ARCH [DIR=PACKAGE...]
# The kernel that the Debian meta-package META names today, downloaded and
# unpacked once into a folder named after it (a kept work folder never runs
# yesterday's kernel under today's name), with busybox-static:ARCH and each
# further PACKAGE. Sets kernel (the package: linux-image-6.1.0-59-armmp:armhf),
# release (6.1.0-59-armmp) and unpacked (the folder): the kernel is in
# $unpacked/kernel, busybox in $unpacked/busybox, each PACKAGE in
# $unpacked/DIR (several may share a DIR). A failed download shows apt's own
# words; returns 1 then.
emulated_pi_kernel() {
    local meta=$1 arch=$2 item package
    shift 2
    kernel=$(apt-cache depends "$meta" | awk '/Depends: linux-image-[0-9]/ {print $2; exit}')
    if [ -z "$kernel" ]; then
        echo "no kernel named by $meta" >&2
        return 1
    fi
    release=${kernel%%:*}
    release=${release#linux-image-}
    unpacked=unpacked-${kernel%%:*}
    if [ ! -d "$unpacked" ]; then
        local packages=("$kernel" "busybox-static:$arch")
        for item in "$@"; do
            packages+=("${item#*=}")
        done
        rm -rf downloads "$unpacked.new" && mkdir downloads
        if ! (cd downloads && apt-get download -q "${packages[@]}") > downloads.log 2>&1; then
            cat downloads.log >&2
            echo "could not download ${packages[*]}" >&2
            return 1
        fi
        mkdir "$unpacked.new"
        dpkg-deb -x downloads/"${kernel%%:*}"_*.deb "$unpacked.new/kernel" || return 1
        dpkg-deb -x downloads/busybox-static_*.deb "$unpacked.new/busybox" || return 1
        for item in "$@"; do
            package=${item#*=}
            dpkg-deb -x downloads/"${package%%:*}"_*.deb "$unpacked.new/${item%%=*}" || return 1
        done
        rm -rf downloads downloads.log
        mv "$unpacked.new" "$unpacked"
    fi
    if [ ! -d "$unpacked/kernel/lib/modules/$release" ]; then
        echo "no modules of $release in $kernel" >&2
        return 1
    fi
}

# emulated_pi_display TRACE BOARD_TOOL
# The writes to the backpack at 0x27 that the kernel's i2c tracepoints saw
# (TRACE), through the board tool's HD44780 model: no failed transfer, the
# caption on row 1 and a well-formed row 0. Prints what it decoded and says
# each fault through fail().
emulated_pi_display() {
    local trace=$1 board_tool=$2 decoded row0 row1
    if grep -q 'i2c_result:.*ret=-' "$trace"; then
        fail "failed transfers in the trace: $(grep -c 'i2c_result:.*ret=-' "$trace")"
    fi
    if ! decoded=$("$board_tool" decode --i2c-trace "$trace" --address 0x27); then
        fail "no display traffic at 0x27 in the trace"
        return
    fi
    echo "$decoded" | sed 's/^/  display: /'
    row0=$(echo "$decoded" | sed -n 1p)
    row1=$(echo "$decoded" | sed -n 2p)
    [ "$row1" = " ADC0832 DVM 5V " ] || fail "row 1 shows '$row1'"
    echo "$row0" | grep -Eqx 'Voltage: ([0-5]\.[0-9]{2}|-\.--) V ' || fail "row 0 shows '$row0'"
}
