#!/bin/sh
# Fails when the x86-64 library holds a fused multiply-add instruction: each
# product must be rounded before its sum, as on every other CPU.
# Usage: no_fused_x86.sh LIBRARY
set -eu
fused=$(objdump -d "$1" | grep -cE '\svfn?m(add|sub)[0-9a-z]*\s' || true)
echo "$1: $fused fused multiply-add instructions"
[ "$fused" -eq 0 ]
