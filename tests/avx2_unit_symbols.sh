#!/bin/sh
# Fails when the AVX2 kernel unit of the library's static archive defines a
# weak (shared, merged by the linker) function outside its own namespace:
# the linker could then keep the AVX2 copy of an inline function for every
# caller, and the baseline kernels would run AVX2 code on a CPU without it.
# Usage: avx2_unit_symbols.sh ARCHIVE
set -eu
archive="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
member=$(ar t "$archive" | grep 'sinc_kernels_avx2' || true)
if [ -z "$member" ]; then
    echo "no AVX2 unit in $archive"
    exit 0
fi
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
(cd "$dir" && ar x "$archive" "$member")
shared=$(nm -C "$dir/$member" | awk '$2 == "W" || $2 == "V"' | grep -v 'avx2::' || true)
if [ -n "$shared" ]; then
    echo "weak symbols of the AVX2 unit outside namespace avx2:"
    echo "$shared"
    exit 1
fi
echo "the AVX2 unit shares no inline code with the other units"
