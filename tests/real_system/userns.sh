#!/usr/bin/env bash
# userns.sh COMMAND...: runs COMMAND as root of a user namespace of its own
# (uids and gids 0 to 65535 mapped to themselves, so that files keep their
# owners), with mount and PID namespaces of its own. What it mounts there,
# a binfmt_misc included, is seen by nothing outside. Needs root: only root
# may map more ids than its own.
set -euo pipefail
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
mkfifo "$dir/go"
unshare --user --mount --pid --fork bash -c 'read -r _ < "$0"; exec "$@"' "$dir/go" "$@" &
pid=$!
for _ in $(seq 200); do
    [ "$(readlink "/proc/$pid/ns/user")" != "$(readlink /proc/self/ns/user)" ] && break
    sleep 0.05
done
echo "0 0 65536" > "/proc/$pid/uid_map"
echo "0 0 65536" > "/proc/$pid/gid_map"
echo go > "$dir/go"
status=0
wait "$pid" || status=$?
exit "$status"
