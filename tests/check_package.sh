#!/bin/sh
# Builds the Debian package of this build tree and checks its contents, its
# architecture and, for a static build, that it depends on no library.
set -u
build=$1 cmake=$2 dpkgdeb=$3 arch=$4 static=$5
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
(cd "$build" && "$(dirname "$cmake")/cpack" -G DEB -B "$out" >/dev/null) || exit 1
deb=$(ls "$out"/*.deb 2>/dev/null | head -n 1)
[ -n "$deb" ] || { echo "no package built" >&2; exit 1; }
echo "$deb"
files=$("$dpkgdeb" -c "$deb" | awk '{print $6}' | grep -v '/$' | sort)
expected=$(printf '%s\n' ./usr/bin/voltmeter ./usr/bin/voltmeter-check \
    ./usr/lib/systemd/system/voltmeter.service ./usr/lib/systemd/system/voltmeter-check.service \
    ./usr/lib/sysusers.d/voltmeter.conf ./usr/lib/udev/rules.d/60-voltmeter.rules \
    ./usr/lib/modules-load.d/voltmeter.conf \
    ./usr/share/man/man1/voltmeter.1.gz ./usr/share/man/man1/voltmeter-check.1.gz \
    ./usr/share/doc/voltmeter/changelog.gz ./usr/share/doc/voltmeter/copyright | sort)
if [ "$static" = ON ]; then
    expected=$(printf '%s\n%s\n' "$expected" ./usr/share/lintian/overrides/voltmeter | sort)
fi
if [ "$files" != "$expected" ]; then
    echo "package files:" >&2; echo "$files" >&2
    echo "expected:" >&2; echo "$expected" >&2
    exit 1
fi
"$dpkgdeb" -f "$deb" Package Architecture Depends
got=$("$dpkgdeb" -f "$deb" Architecture)
if [ "$got" != "$arch" ]; then
    echo "the package is for $got, not $arch" >&2
    exit 1
fi
if [ "$static" = ON ] && [ -n "$("$dpkgdeb" -f "$deb" Depends)" ]; then
    echo "a static build depends on nothing, but the package names libraries" >&2
    exit 1
fi
# Debian's package checker: no error and no warning, even pedantic.
if command -v lintian >/dev/null; then
    tags=$(lintian --pedantic --tag-display-limit 0 "$deb" 2>/dev/null | grep -E '^[EW]: ')
    if [ -n "$tags" ]; then
        echo "lintian:" >&2; echo "$tags" >&2
        exit 1
    fi
    echo "lintian --pedantic: clean"
else
    echo "lintian is not installed: the package's lintian check is skipped"
fi
# The maintainer scripts that look after the groups, the devices and the
# units (what they do is seen on a real systemd: tests/real_system).
scripts=$(mktemp -d)
"$dpkgdeb" -e "$deb" "$scripts/control"
for script in postinst prerm postrm; do
    [ -x "$scripts/control/$script" ] || { echo "the package has no $script" >&2; exit 1; }
    sh -n "$scripts/control/$script" || { echo "$script is not a shell script" >&2; exit 1; }
done
rm -rf "$scripts"
