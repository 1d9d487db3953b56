# This machine's apt sources for Debian bookworm, for the roots that
# mmdebstrap builds from them (tests/real_system, tests/pi_path); sourced.

# bookworm_sources: the files that name a suite called bookworm itself (not a
# third party's "...-bookworm", whose key the root would not have) into
# sources, and into certificates ",ca-certificates" when one of them is
# https (the root's own apt-get then needs them), else "". Returns 1 when
# there is none.
bookworm_sources() {
    local file
    sources=()
    certificates=""
    for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
        [ -f "$file" ] && grep -Eq '^[^#]*[[:space:]]bookworm([[:space:]]|$)' "$file" && sources+=("$file")
    done
    [ "${#sources[@]}" -gt 0 ] || return 1
    if grep -qh 'https://' "${sources[@]}"; then
        certificates=,ca-certificates
    fi
}
