#!/bin/sh
# Fails when an instruction-set kernel unit of the library's static archive
# (sinc_kernels_<set>.cpp, compiled for a wider set than the baseline)
# defines a weak (shared, merged by the linker) function outside its own
# namespace: the linker could then keep that unit's copy of an inline
# function for every caller, and other units would run its instructions on
# a CPU without them. Holds in every build type: unoptimised builds keep
# every inline function out of line.
# Usage: isa_unit_symbols.sh ARCHIVE
set -eu
archive="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
# Every unit but the baseline's: sinc_kernels_<set>.cpp.o.
members=$(ar t "$archive" | grep -E 'sinc_kernels_[a-z0-9]+\.' | grep -v 'sinc_kernels_base\.' || true)
if [ -z "$members" ]; then
    echo "no instruction-set unit in $archive"
    exit 0
fi
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
status=0
for member in $members; do
    set_name=$(echo "$member" | sed -E 's/.*sinc_kernels_([a-z0-9]+)\..*/\1/')
    (cd "$dir" && ar x "$archive" "$member")
    # A unit with no code (a build without the set) defines nothing.
    shared=$(nm -C "$dir/$member" | awk '$2 == "W" || $2 == "V"' | grep -v "${set_name}::" || true)
    if [ -n "$shared" ]; then
        echo "weak symbols of the $set_name unit outside namespace $set_name:"
        echo "$shared"
        status=1
    else
        echo "the $set_name unit shares no inline code with the other units"
    fi
done
exit $status
