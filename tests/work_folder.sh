# The work folder of a leg that downloads and builds a root (the real
# kernel, the real system, the Pi owner's path); sourced.

# work_folder GIVEN NAME
# Works in GIVEN when the caller names one: it is kept, for the next run to
# reuse its downloads and root. Else in a fresh folder, removed when the leg
# passes (a root is over a gigabyte; a machine that runs CI daily would fill
# up) and kept when it fails, for its logs, which NAME's last line then
# names. Sets work to the folder's whole path and changes into it.
work_folder() {
    local given=$1
    work_name=$2
    if [ -n "$given" ]; then
        mkdir -p "$given"
        work=$(realpath "$given")
    else
        work=$(mktemp -d)
        trap 'work_folder_status=$?
              cd /
              if [ "$work_folder_status" -eq 0 ]; then
                  rm -rf "$work"
              else
                  echo "$work_name: its work folder, with the logs, is kept: $work" >&2
              fi' EXIT
    fi
    cd "$work"
}
