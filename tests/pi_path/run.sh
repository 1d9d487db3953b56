#!/usr/bin/env bash
# The Raspberry Pi owner's path, as the README writes it: its Pi section's
# commands, taken from the README's own text, run one by one as a user with
# sudo in a Debian bookworm armhf root under qemu-user (there `uname -m`
# says armv7l, as on a Pi), from a fresh copy of this repository. The root
# has no GPIO chip and no I2C bus, so the voltmeter must end as the
# README's troubleshooting table says for such a machine; everything else
# (the dependencies, the build of the two programs, the package with its
# maintainer scripts, the groups, the purge) must work as written.
#
#   run.sh [README]
#
# The commands are the lines of each fenced block that follows a line
# "<!-- pi-path -->" in README (default: the repository's), and the code
# that follows that mark within a line, in the README's order. The
# service's own commands (systemctl, journalctl) are left to the
# real-system leg, which runs them under a booted systemd. PI_PATH_WORK names a folder
# to keep the downloads and the root in (a fresh one by default, removed when the run passes).
# PI_PATH_ROOT names a Debian bookworm armhf root with sudo to start from
# instead of building one (CI gives the real system's, which has systemd and
# udev as a Pi's system has; it is copied, never changed).
# Nothing is registered machine-wide: the root's programs run through a
# qemu-arm-static unpacked here, which a binfmt_misc of a user namespace of
# this run's own knows (tests/real_system/arm_userns.sh).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
readme=$(realpath "${1:-$repo/README.md}")
source "$here/../work_folder.sh"
work_folder "${PI_PATH_WORK:-}" "pi path"
started=$SECONDS

say() { echo "pi path: $*"; }
die() {
    echo "pi path: FAILED: $*" >&2
    exit 1
}

# The README's commands, in its order.
awk '
    /^<!-- pi-path -->$/ { armed = 1; next }
    !inblock && /<!-- pi-path -->`/ {
        line = $0
        sub(/.*<!-- pi-path -->`/, "", line)
        sub(/`.*/, "", line)
        print line
        next
    }
    armed && /^```/ { if (inblock) { inblock = 0; armed = 0 } else { inblock = 1 }; next }
    inblock { sub(/[ \t]+#.*$/, ""); if ($0 != "") print }
' "$readme" > commands.txt
[ -s commands.txt ] || die "no block marked <!-- pi-path --> in $readme"
say "$(wc -l < commands.txt) commands from $(basename "$readme")"

need=()
for tool in mmdebstrap:mmdebstrap unshare:util-linux; do
    command -v "${tool%%:*}" >/dev/null || need+=("${tool#*:}")
done
if [ "${#need[@]}" -gt 0 ]; then
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${need[@]}"
fi

if [ ! -x qemu/usr/bin/qemu-arm-static ]; then
    rm -rf downloads qemu && mkdir downloads
    (cd downloads && apt-get download -q qemu-user-static) > downloads.log 2>&1 || {
        cat downloads.log >&2
        die "could not download qemu-user-static"
    }
    dpkg-deb -x downloads/qemu-user-static_*.deb qemu
fi

# This machine's apt sources for bookworm; the root's apt gets them too,
# for the README's ./dev deps.
source "$here/../bookworm_sources.sh"
bookworm_sources || die "no apt source for bookworm on this machine"
include=sudo$certificates

# Root of a user namespace whose binfmt_misc runs armhf programs.
in_namespace() {
    bash "$repo/tests/real_system/arm_userns.sh" "$work/qemu/usr/bin/qemu-arm-static" "$@"
}

# A Pi as its owner finds it: the system, sudo, and a user who may use it.
if [ -n "${PI_PATH_ROOT:-}" ]; then
    given=$(realpath "$PI_PATH_ROOT")
    grep -q '^Architecture: armhf$' "$given/var/lib/dpkg/status" 2>/dev/null ||
        die "PI_PATH_ROOT=$PI_PATH_ROOT is no Debian armhf root"
    [ -x "$given/usr/bin/sudo" ] || die "PI_PATH_ROOT=$PI_PATH_ROOT has no sudo, which the README's steps use"
    [ -z "$certificates" ] || [ -f "$given/etc/ssl/certs/ca-certificates.crt" ] ||
        die "PI_PATH_ROOT=$PI_PATH_ROOT has no ca-certificates, which this machine's https sources need"
    start_root=$given
    say "the root given: $PI_PATH_ROOT"
elif [ ! -f root.done ]; then
    rm -rf root
    say "building the root with mmdebstrap"
    in_namespace mmdebstrap --quiet --mode=root --variant=minbase --architectures=armhf \
        --include=$include bookworm "$work/root" "${sources[@]}" > mmdebstrap.log 2>&1 || {
        tail -n 20 mmdebstrap.log >&2
        die "mmdebstrap failed (the whole log: $work/mmdebstrap.log)"
    }
    touch root.done
fi
say "root ready after $((SECONDS - started)) s"

rm -rf pi && cp -a "${start_root:-$work/root}" pi
cp -L /etc/resolv.conf pi/etc/resolv.conf 2>/dev/null || true
# The root shares this machine's name: sudo looks it up.
echo "127.0.1.1 $(hostname)" >> pi/etc/hosts
cat > pi/setup <<'EOF'
set -e
mount -t proc proc /proc
useradd -m -s /bin/bash -G sudo pi
echo 'pi ALL=(ALL) NOPASSWD: ALL' > /etc/sudoers.d/pi
mv /voltmeter /home/pi/voltmeter
chown -R pi:pi /home/pi
EOF
# A fresh copy of the repository: what git tracks, as a clone has it.
mkdir -p pi/voltmeter
(cd "$repo" && git ls-files -z --cached --others --exclude-standard | xargs -0 tar -cf - --) |
    tar -xf - -C pi/voltmeter

# Each command as the user in a login shell of its own, in the copy: a
# command that fails ends the leg with its output. The voltmeter itself must
# end as the README's troubleshooting table says for a machine without a
# GPIO chip.
cp commands.txt pi/commands.txt
cat > pi/steps <<'EOF'
set -u
n=0
while IFS= read -r command; do
    n=$((n + 1))
    echo "pi path: \$ $command"
    status=0
    began=$SECONDS
    su - pi -c "cd ~/voltmeter && $command" < /dev/null > /out.txt 2>&1 || status=$?
    sed 's/^/    /' /out.txt | tail -n 40
    echo "pi path:   took $((SECONDS - began)) s"
    case "$command" in
    *build/voltmeter | voltmeter)
        if [ "$status" != 255 ] || ! grep -q '^GPIO: no GPIO character device' /out.txt ||
            ! grep -q '^wiringPi setup failed!$' /out.txt; then
            echo "pi path: FAILED: '$command' gave status $status, not the troubleshooting table's 'GPIO: no GPIO character device' and 'wiringPi setup failed!' with 255"
            exit 1
        fi
        ;;
    *)
        if [ "$status" != 0 ]; then
            echo "pi path: FAILED: '$command' (command $n) gave status $status"
            exit 1
        fi
        ;;
    esac
done < /commands.txt
EOF

# The owner's steps, then what the package must have left: nothing, after
# the purge, but the groups (system groups stay).
cat > pi/judge <<'EOF'
set -u
if dpkg -s voltmeter >/dev/null 2>&1; then
    echo "pi path: FAILED: the package is still installed after the README's last step"
    exit 1
fi
left=$(find /etc /usr /var -name '*voltmeter*' 2>/dev/null)
if [ -n "$left" ]; then
    echo "pi path: FAILED: left behind after the purge: $left"
    exit 1
fi
for group in gpio i2c; do
    getent group "$group" >/dev/null || { echo "pi path: FAILED: no $group group"; exit 1; }
    id -nG pi | tr ' ' '\n' | grep -qx "$group" || { echo "pi path: FAILED: pi is not in $group"; exit 1; }
done
EOF
# shellcheck disable=SC2016
in_namespace bash -c 'mount --rbind /dev "$0/dev" && exec chroot "$0" /bin/bash -c "bash /setup && bash /steps && bash /judge"' \
    "$work/pi" > steps.log 2>&1 || {
    cat steps.log
    die "see above (the whole log: $work/steps.log)"
}
grep -E '^pi path: (\$|  took)' steps.log
say "took $((SECONDS - started)) s"
say "the README's Raspberry Pi steps ran as written in a Debian bookworm armhf root"
