#!/usr/bin/env bash
# The filter table generator, built for AArch64 and run under qemu, must
# write exactly the committed sinc/filter_tables.cpp: the rule gives the
# same bits on both architectures.
source "$(dirname "$0")/lib.sh"
mkdir -p "$BUILD_ROOT"
say "filter tables regenerated on AArch64 (qemu)"
if ! need_packages g++-aarch64-linux-gnu qemu-user; then
    skip_missing "no AArch64 cross compiler or qemu-user"
fi
aarch64-linux-gnu-g++ -std=c++20 -O2 -ffp-contract=off -fno-fast-math -Wall -Wextra -Werror -static \
    -o "$BUILD_ROOT/make_filter_tables-aarch64" "$ROOT/tools/make_filter_tables.cpp"
qemu-aarch64 "$BUILD_ROOT/make_filter_tables-aarch64" --check "$ROOT/sinc/filter_tables.cpp"
echo "AArch64 generator output equals the committed tables"
