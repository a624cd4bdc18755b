#!/usr/bin/env bash
# The same sources for AArch64 with the GNU cross compiler: the whole test
# suite under qemu-aarch64, then the digests of zarvik_digest compared
# between native x86-64 (g++ and clang) and emulated AArch64 (g++ and clang)
# builds and the two Android libraries. Any differing line fails the step.
source "$(dirname "$0")/lib.sh"
mkdir -p "$BUILD_ROOT"
say "AArch64 cross build (g++), tests under qemu-aarch64"
if ! need_packages g++-aarch64-linux-gnu libc6-dev-arm64-cross qemu-user googletest clang lld; then
    skip_missing "the AArch64 cross compiler, qemu-user or the GoogleTest source cannot be installed"
fi
toolchain="$ROOT/cmake/toolchain-aarch64-linux-gnu.cmake"
# Each GoogleTest program runs in shards: under qemu a start of zarvik_tests
# costs about 0.3 s, more than most of its tests.
configure_build "$BUILD_ROOT/aarch64" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DZARVIK_BENCH=OFF "${SLOW_SHARDS[@]}"
run_ctest "$BUILD_ROOT/aarch64"
gtest_shards_summary "$BUILD_ROOT/aarch64"

say "digests: native x86-64 against emulated AArch64, and the Android files themselves"
tools_only=(-DZARVIK_TESTS=OFF -DZARVIK_BENCH=OFF)
# The native digests come from the host trees of step 10 (built here when
# this step runs alone): the same code, one build less each.
configure_build "$BUILD_ROOT/host" "${HOST_GCC[@]}"
configure_build "$BUILD_ROOT/host-clang" "${HOST_CLANG[@]}"
configure_build "$BUILD_ROOT/digest-aarch64-clang" "${tools_only[@]}" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DZARVIK_CROSS_CC=clang
# The Android libraries (as step 30 builds them) run here too: a digest
# program of the same name-compatible build loads them first through
# LD_LIBRARY_PATH, with glibc standing in for Android's libc.so. This runs
# the very code of libzarvik_arm64-v8a.so, not a rebuild of its sources.
for abi in arm64 x86_64; do
    configure_build "$BUILD_ROOT/android-$abi" -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/toolchain-android-$abi.cmake"
done
android_libs() {  # android_libs ABI LIBC: a directory with the Android file and libc.so
    local dir="$BUILD_ROOT/digest-android-$1"
    mkdir -p "$dir"
    cp "$BUILD_ROOT/android-$1"/libzarvik_*.so "$dir/"
    ln -sf "$2" "$dir/libc.so"
    echo "$dir"
}
arm64_dir="$(android_libs arm64 /usr/aarch64-linux-gnu/lib/libc.so.6)"

# No fused multiply-add in the AArch64 files (g++ and clang, the Android
# file included) but of exact products (tests/no_fused.sh).
say "fused multiply-adds in the AArch64 libraries only of exact products"
for lib in "$BUILD_ROOT/aarch64/libzarvik_arm64-v8a.so" "$BUILD_ROOT/digest-aarch64-clang/libzarvik_arm64-v8a.so" \
           "$BUILD_ROOT/android-arm64/libzarvik_arm64-v8a.so"; do
    sh "$ROOT/tests/no_fused.sh" "$lib" aarch64-linux-gnu-objdump || { echo "fused multiply-add found in $lib" >&2; exit 1; }
done
x86_64_dir="$(android_libs x86_64 "$(gcc -print-file-name=libc.so.6)")"

emulator=(qemu-aarch64 -L /usr/aarch64-linux-gnu)
# The loader must take the Android file, not the digest build's own library.
trace_x86_64="$(LD_TRACE_LOADED_OBJECTS=1 LD_LIBRARY_PATH="$x86_64_dir" "$BUILD_ROOT/host/tools/zarvik_digest")"
trace_arm64="$("${emulator[@]}" -E LD_TRACE_LOADED_OBJECTS=1 -E LD_LIBRARY_PATH="$arm64_dir" "$BUILD_ROOT/aarch64/tools/zarvik_digest")"
if ! grep -q "libzarvik_x86_64.so => $x86_64_dir/" <<<"$trace_x86_64" ||
   ! grep -q "libzarvik_arm64-v8a.so => $arm64_dir/" <<<"$trace_arm64"; then
    echo "$trace_x86_64"; echo "$trace_arm64"
    echo "the digest programs do not load the Android libraries" >&2
    exit 1
fi
run_digest() {  # run_digest NAME COMMAND...: output to $BUILD_ROOT/digest-NAME.txt
    local name="$1"; shift
    local start=$(date +%s)
    "$@" >"$BUILD_ROOT/digest-$name.txt"
    echo "digest $name: $(( $(date +%s) - start )) s"
}
run_digest x86_64-gcc "$BUILD_ROOT/host/tools/zarvik_digest"
run_digest x86_64-clang "$BUILD_ROOT/host-clang/tools/zarvik_digest"
run_digest android-x86_64 env LD_LIBRARY_PATH="$x86_64_dir" "$BUILD_ROOT/host/tools/zarvik_digest"
run_digest aarch64-gcc "${emulator[@]}" "$BUILD_ROOT/aarch64/tools/zarvik_digest"
run_digest aarch64-clang "${emulator[@]}" "$BUILD_ROOT/digest-aarch64-clang/tools/zarvik_digest"
run_digest android-arm64 "${emulator[@]}" -E LD_LIBRARY_PATH="$arm64_dir" "$BUILD_ROOT/aarch64/tools/zarvik_digest"

base="$BUILD_ROOT/digest-x86_64-gcc.txt"
cases=$(grep -c 'fnv1a64=' "$base")
grep 'refused by vek_new' "$base" || true
for other in x86_64-clang android-x86_64 aarch64-gcc aarch64-clang android-arm64; do
    if ! diff -u "$base" "$BUILD_ROOT/digest-$other.txt"; then
        echo "zarvik_digest output of $other differs from x86-64 g++" >&2
        exit 1
    fi
done
echo "all $cases digest lines identical: x86-64 g++ and clang, AArch64 g++ and clang (qemu),"
echo "and the Android libzarvik_x86_64.so and libzarvik_arm64-v8a.so (qemu)"
