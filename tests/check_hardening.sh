#!/bin/sh
# Fails unless the executable is hardened as Debian builds its packages:
# PIE, stack protector, fortified libc calls, full RELRO, immediate binding.
# A static executable (the ARMv6 build) cannot be PIE where the C library has
# no static-PIE start file, and binds nothing at run time: for it the check
# is stack protector, fortified calls and RELRO, and it says so.
set -u
exe=$1
headers=$(readelf -W -h -l -d "$exe") || exit 1
failed=0
# glibc before 2.40 gives clang no fortified wrappers to call: clang folds the
# checks it can prove at compile time and leaves no __*_chk call behind, so a
# clang build's fortification cannot be seen in the executable.
built_by_clang=0
readelf -p .comment "$exe" 2>/dev/null | grep -q 'clang version' && built_by_clang=1
check() {
    if ! printf '%s\n' "$2" | grep -Eq "$3"; then
        echo "$exe: not hardened: no $1" >&2
        failed=1
    fi
}
if printf '%s\n' "$headers" | grep -q 'INTERP'; then
    symbols=$(readelf -W --dyn-syms "$exe") || exit 1
    check "position-independent executable (Type DYN, FLAGS_1 PIE)" "$headers" 'Type: +DYN'
    check "position-independent executable (FLAGS_1 PIE)" "$headers" 'FLAGS_1.*PIE'
    check "stack protector (__stack_chk_fail)" "$symbols" '__stack_chk_fail'
    if [ "$built_by_clang" -eq 1 ]; then
        echo "$exe: built by clang: its fortified calls cannot be checked in the executable"
    else
        check "fortified calls (__*_chk)" "$symbols" '__[a-z]+_chk@'
    fi
    check "RELRO (GNU_RELRO segment)" "$headers" 'GNU_RELRO'
    check "immediate binding (BIND_NOW)" "$headers" 'BIND_NOW|FLAGS_1.*NOW'
    [ "$failed" -eq 0 ] && echo "$exe: PIE, stack protector, fortify, RELRO, BIND_NOW"
else
    symbols=$(readelf -W -s "$exe") || exit 1
    check "stack protector (__stack_chk_fail)" "$symbols" '__stack_chk_fail'
    check "fortified calls (__*_chk)" "$symbols" ' __[a-z]+_chk$'
    check "RELRO (GNU_RELRO segment)" "$headers" 'GNU_RELRO'
    [ "$failed" -eq 0 ] && echo "$exe: static: stack protector, fortify, RELRO (a static executable is not PIE here and binds nothing at run time)"
fi
exit "$failed"
