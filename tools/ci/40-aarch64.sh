#!/usr/bin/env bash
# The same sources for AArch64 with the GNU cross compiler: the whole test
# suite under qemu-aarch64, then the digests of zarvik_digest compared
# between native x86-64 (g++ and clang) and emulated AArch64 (g++ and clang)
# builds. Any differing line fails the step.
source "$(dirname "$0")/lib.sh"
mkdir -p "$BUILD_ROOT"
say "AArch64 cross build (g++), tests under qemu-aarch64"
if ! need_packages g++-aarch64-linux-gnu libc6-dev-arm64-cross qemu-user googletest clang; then
    echo "skipped: the AArch64 cross compiler, qemu-user or the GoogleTest source cannot be installed"
    exit 0
fi
toolchain="$ROOT/cmake/toolchain-aarch64-linux-gnu.cmake"
configure_build "$BUILD_ROOT/aarch64" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DZARVIK_BENCH=OFF
run_ctest "$BUILD_ROOT/aarch64"

say "digests: native x86-64 against emulated AArch64"
tools_only=(-DZARVIK_TESTS=OFF -DZARVIK_BENCH=OFF)
configure_build "$BUILD_ROOT/digest-x86_64-gcc" "${tools_only[@]}" -DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++
configure_build "$BUILD_ROOT/digest-x86_64-clang" "${tools_only[@]}" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
configure_build "$BUILD_ROOT/digest-aarch64-clang" "${tools_only[@]}" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DZARVIK_CROSS_CC=clang
emulator=(qemu-aarch64 -L /usr/aarch64-linux-gnu)
start=$(date +%s)
"$BUILD_ROOT/digest-x86_64-gcc/tools/zarvik_digest" >"$BUILD_ROOT/digest-x86_64-gcc.txt"
native_time=$(( $(date +%s) - start ))
"$BUILD_ROOT/digest-x86_64-clang/tools/zarvik_digest" >"$BUILD_ROOT/digest-x86_64-clang.txt"
start=$(date +%s)
"${emulator[@]}" "$BUILD_ROOT/aarch64/tools/zarvik_digest" >"$BUILD_ROOT/digest-aarch64-gcc.txt"
emulated_time=$(( $(date +%s) - start ))
"${emulator[@]}" "$BUILD_ROOT/digest-aarch64-clang/tools/zarvik_digest" >"$BUILD_ROOT/digest-aarch64-clang.txt"
echo "native run ${native_time} s, emulated run ${emulated_time} s"

base="$BUILD_ROOT/digest-x86_64-gcc.txt"
cases=$(grep -c 'fnv1a64=' "$base")
grep 'refused by vek_new' "$base" || true
for other in digest-x86_64-clang digest-aarch64-gcc digest-aarch64-clang; do
    if ! diff -u "$base" "$BUILD_ROOT/$other.txt"; then
        echo "zarvik_digest output of $other differs from x86-64 g++" >&2
        exit 1
    fi
done
echo "all $cases digest lines identical: x86-64 g++ and clang, AArch64 g++ and clang"
