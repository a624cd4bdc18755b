#!/bin/sh
# Fails when the library holds a fused multiply-add instruction (x86-64 or
# AArch64) outside the functions named *with_exact_products*: those fuse
# only products that are exact in double, whose sum then rounds the same
# either way. Every other product must be rounded before its sum, as on
# every other CPU.
# Usage: no_fused.sh LIBRARY [OBJDUMP]  (OBJDUMP: objdump by default; the
# cross objdump for an AArch64 file)
set -eu
[ -r "$1" ] || { echo "$1: no such library" >&2; exit 1; }
counts=$("${2:-objdump}" -d -C "$1" | awk '
    /^[0-9a-f]+ <.*>:$/ { exact = index($0, "with_exact_products") > 0; next }
    /[ \t](vfn?m(add|sub)[0-9a-z]*|fmla|fmls|fmadd|fmsub|fnmadd|fnmsub)[ \t]/ { if (exact) kept++; else fused++ }
    END { printf "%d %d\n", fused, kept }')
fused=${counts% *}
kept=${counts#* }
echo "$1: $fused fused multiply-add instructions ($kept more of exact products)"
[ "$fused" -eq 0 ]
