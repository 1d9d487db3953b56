#!/bin/sh
# The package's maintainer scripts, run with each of dpkg's actions against
# stand-ins that record their calls (systemctl, deb-systemd-helper,
# deb-systemd-invoke, systemd-sysusers, udevadm, modprobe, getent,
# groupadd): each case's calls, in order, and the script's status 0. Each
# case runs in a mount namespace of its own whose /run says whether systemd
# and udev run; nothing of this machine is touched.
#
#   check_maintainer_scripts.sh DEBIAN_DIR   (postinst, prerm and postrm)
set -eu
scripts=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
if [ "${IN_NAMESPACE:-}" != 1 ]; then
    command -v unshare >/dev/null || { echo "check_maintainer_scripts: needs unshare (util-linux)" >&2; exit 1; }
    exec env IN_NAMESPACE=1 unshare --user --map-root-user --mount sh "$here/$(basename "$0")" "$scripts"
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
ALL="systemctl deb-systemd-helper deb-systemd-invoke systemd-sysusers udevadm modprobe getent groupadd"

# A stand-in: appends its name and words to $CALLS; answers the questions
# the scripts ask as the case says.
standin() {
    cat > "$work/bin/$1" <<'EOF'
#!/bin/sh
name=${0##*/}
echo "$name $*" >> "$CALLS"
case "$name $*" in
"deb-systemd-helper --quiet was-enabled "*) [ "$WAS_ENABLED" = yes ] ;;
"systemctl --quiet is-enabled "*) [ "$IS_ENABLED" = yes ] ;;
"getent group "*)
    for g in $GROUPS_THERE; do [ "$g" = "$2" ] && exit 0; done
    exit 2 ;;
*) exit 0 ;;
esac
EOF
    chmod +x "$work/bin/$1"
}

failures=0
cases=0
# case NAME SCRIPT "ARGS" "SETTINGS" "EXPECTED CALLS, ; between"
# SETTINGS: systemd (it runs), udev, was-enabled, enabled, groups=a,b,
# without=tool,tool, dpkg-root.
case_() {
    name=$1 script=$2 args=$3 settings=$4 expected=$5
    cases=$((cases + 1))
    rm -rf "$work/bin" && mkdir "$work/bin"
    without=""
    WAS_ENABLED=no IS_ENABLED=no GROUPS_THERE="" root=""
    mount -t tmpfs tmpfs /run
    for s in $settings; do
        case "$s" in
        systemd) mkdir -p /run/systemd/system ;;
        udev) mkdir -p /run/udev ;;
        was-enabled) WAS_ENABLED=yes ;;
        enabled) IS_ENABLED=yes ;;
        groups=*) GROUPS_THERE=$(echo "${s#groups=}" | tr , ' ') ;;
        without=*) without=$(echo "${s#without=}" | tr , ' ') ;;
        dpkg-root) root=/target ;;
        esac
    done
    for tool in $ALL; do
        case " $without " in *" $tool "*) ;; *) standin "$tool" ;; esac
    done
    CALLS=$work/calls
    : > "$CALLS"
    status=0
    # shellcheck disable=SC2086
    env -i PATH="$work/bin" CALLS="$CALLS" WAS_ENABLED=$WAS_ENABLED IS_ENABLED=$IS_ENABLED \
        GROUPS_THERE="$GROUPS_THERE" ${root:+DPKG_ROOT=$root} \
        /bin/sh "$scripts/$script" $args > "$work/out" 2> "$work/err" || status=$?
    umount /run
    got=$(paste -sd ';' "$CALLS" | sed 's/;/; /g')
    if [ "$status" -ne 0 ]; then
        echo "FAIL $name: $script $args ended with status $status: $(cat "$work/err")"
        failures=$((failures + 1))
    elif [ "$got" != "$expected" ]; then
        printf 'FAIL %s: %s %s\n  expected: %s\n  made:     %s\n' "$name" "$script" "$args" \
            "$expected" "$got"
        failures=$((failures + 1))
    fi
    case "$settings" in *without=*systemd-sysusers*groupadd*)
        grep -q "install systemd or passwd, then: sudo dpkg-reconfigure voltmeter" "$work/err" || {
            echo "FAIL $name: no word of the groups it could not make: $(cat "$work/err")"
            failures=$((failures + 1))
        } ;;
    esac
}

SETUP="systemd-sysusers voltmeter.conf; modprobe -q i2c-dev; udevadm control --reload-rules; udevadm trigger --settle --action=change --subsystem-match=gpio --subsystem-match=i2c-dev"
UNITS="deb-systemd-helper debian-installed voltmeter.service; deb-systemd-helper unmask voltmeter.service; deb-systemd-helper --quiet was-enabled voltmeter.service"
STATE="deb-systemd-helper update-state voltmeter.service"
RELOAD="systemctl --system daemon-reload"

case_ FreshInstall postinst "configure" "systemd udev" \
    "$SETUP; $UNITS; $STATE; $RELOAD"
case_ UpgradeRestartsItIfItRuns postinst "configure 1.0.0" "systemd udev" \
    "$SETUP; $UNITS; $STATE; $RELOAD; deb-systemd-invoke try-restart voltmeter.service"
case_ InstallAfterARemoveOfAnEnabledService postinst "configure" "systemd udev was-enabled" \
    "$SETUP; $UNITS; deb-systemd-helper enable voltmeter.service; $STATE; $RELOAD"
case_ FailedUpgradeRestartsTheOldOne postinst "abort-upgrade 1.0.1" "systemd udev" \
    "$SETUP; $UNITS; $STATE; $RELOAD; deb-systemd-invoke try-restart voltmeter.service"
case_ FailedRemoveStartsTheEnabledServiceAgain postinst "abort-remove" "systemd udev enabled" \
    "$SETUP; $UNITS; $STATE; $RELOAD; systemctl --quiet is-enabled voltmeter.service; deb-systemd-invoke start voltmeter.service"
case_ FailedRemoveLeavesADisabledServiceStopped postinst "abort-remove" "systemd udev" \
    "$SETUP; $UNITS; $STATE; $RELOAD; systemctl --quiet is-enabled voltmeter.service"
case_ InstallInAChroot postinst "configure" "" \
    "systemd-sysusers voltmeter.conf; modprobe -q i2c-dev; $UNITS; $STATE"
case_ InstallIntoAnotherRoot postinst "configure" "systemd udev dpkg-root" "$UNITS; $STATE"
case_ WithoutSysusersGroupaddMakesTheMissingGroup postinst "configure" \
    "systemd udev without=systemd-sysusers groups=i2c" \
    "getent group gpio; groupadd --system gpio; getent group i2c; modprobe -q i2c-dev; udevadm control --reload-rules; udevadm trigger --settle --action=change --subsystem-match=gpio --subsystem-match=i2c-dev; $UNITS; $STATE; $RELOAD"
case_ WithoutSysusersOrGroupaddSaysWhatIsMissing postinst "configure" \
    "without=systemd-sysusers,groupadd" \
    "getent group gpio; getent group i2c; modprobe -q i2c-dev; $UNITS; $STATE"
case_ UnknownActionDoesNothing postinst "triggered" "systemd udev" ""
case_ RemoveStopsBothUnits prerm "remove" "systemd" \
    "deb-systemd-invoke stop voltmeter.service voltmeter-check.service"
case_ UpgradeLeavesItToThePostinst prerm "upgrade 1.0.1" "systemd" ""
case_ RemoveInAChroot prerm "remove" "" ""
case_ AfterRemoveMaskedThenReloaded postrm "remove" "systemd udev" \
    "deb-systemd-helper mask voltmeter.service; $RELOAD; udevadm control --reload-rules"
case_ PurgeForgetsTheUnit postrm "purge" "systemd udev" \
    "deb-systemd-helper purge voltmeter.service; deb-systemd-helper unmask voltmeter.service"
case_ AfterUpgradeNothing postrm "upgrade 1.0.1" "systemd udev" ""

echo "check_maintainer_scripts: $cases cases, $failures failed"
[ "$failures" -eq 0 ]
