#!/usr/bin/env bash
# The Android libraries with Debian's clang and lld (no NDK): arm64-v8a and
# x86_64, each linked against generated libc stubs and checked with readelf
# against the loader's and Google Play's rules, exports compared with the
# host build.
source "$(dirname "$0")/lib.sh"
mkdir -p "$BUILD_ROOT"
say "Android builds (Debian clang + lld) and ELF checks"
if ! need_packages clang lld binutils g++ g++-aarch64-linux-gnu libc6-dev-arm64-cross; then
    skip_missing "clang, lld or the AArch64 C and C++ headers cannot be installed"
fi

# The host library whose exports the Android files must repeat: the g++
# host tree's of 10-host when it exists (built already), else a tree with
# the library alone.
if [ -d "$BUILD_ROOT/host" ]; then
    reference_tree="$BUILD_ROOT/host"
    configure_build "$reference_tree" "${HOST_GCC[@]}"
else
    reference_tree="$BUILD_ROOT/android-reference"
    configure_build "$reference_tree" -DZARVIK_TESTS=OFF -DZARVIK_TOOLS=OFF -DZARVIK_BENCH=OFF
fi
reference="$reference_tree/libzarvik_x86_64.so"

for abi in arm64 x86_64; do
    dir="$BUILD_ROOT/android-$abi"
    configure_build "$dir" -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/toolchain-android-$abi.cmake" \
        -DZARVIK_REFERENCE_LIBRARY="$reference"
    run_ctest "$dir"
done

lib="$BUILD_ROOT/android-arm64/libzarvik_arm64-v8a.so"
say "$(basename "$lib"): readelf -d, -V and LOAD segments"
readelf -dW "$lib"
readelf -VW "$lib"
readelf -lW "$lib" | grep -E '^ *(Type|LOAD)'

# The checks must be able to fail: the host's glibc-linked library breaks
# the Android rules in known ways.
say "the checks refuse the host's glibc build"
out="$(bash "$ROOT/tests/check_android_elf.sh" --machine AArch64 --calls calloc,malloc,free,memcpy,memmove,memset \
    "$reference" || true)"
expect_refusal "$out" "FAIL  machine AArch64" "FAIL  NEEDED only" "FAIL  no version needs" \
                "FAIL  every LOAD segment aligned to 16 KB" "FAIL  imports carry no version"
