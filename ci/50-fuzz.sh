#!/usr/bin/env bash
# libFuzzer over the whole interface (fuzz/zarvik_fuzz.cpp), with
# AddressSanitizer and UndefinedBehaviorSanitizer, for a bounded time.
# ZARVIK_FUZZ_SECONDS (default 120) and ZARVIK_FUZZ_JOBS (default: half the
# cores, at most 8) scale it; any finding fails the step and is left in
# $BUILD_ROOT/fuzz-artifacts.
source "$(dirname "$0")/lib.sh"
mkdir -p "$BUILD_ROOT"
if ! command -v clang++ >/dev/null; then
    need_packages clang || skip_missing "clang cannot be installed"
fi
need_packages libclang-rt-14-dev || true
seconds="${ZARVIK_FUZZ_SECONDS:-120}"
jobs="${ZARVIK_FUZZ_JOBS:-$(( $(nproc) / 2 ))}"
[ "$jobs" -lt 1 ] && jobs=1
[ "$jobs" -gt 8 ] && jobs=8

say "fuzz build (clang, libFuzzer + ASan + UBSan)"
dir="$BUILD_ROOT/fuzz"
# Coverage feedback without comparison tracing in the library, whose float
# loops it slows threefold; the harness keeps it for decoding its input.
flags="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-coverage=trace-cmp"
flags="$flags -fno-sanitize-recover=all -fno-omit-frame-pointer"
cmake -S "$ROOT" -B "$dir" -G "Unix Makefiles" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DZARVIK_FUZZ=ON -DZARVIK_TESTS=OFF -DZARVIK_BENCH=OFF -DZARVIK_TOOLS=OFF \
    "-DCMAKE_C_FLAGS=$flags" "-DCMAKE_CXX_FLAGS=$flags" >"$dir.configure.log" 2>&1 ||
    { cat "$dir.configure.log"; exit 1; }
cmake --build "$dir" --target zarvik_fuzz -j "$JOBS" >"$dir.build.log" 2>&1 ||
    { tail -60 "$dir.build.log"; exit 1; }
if grep -E "warning:" "$dir.build.log" >/dev/null; then
    grep -E "warning:" "$dir.build.log" | head -40
    echo "fuzz build has warnings" >&2
    exit 1
fi

say "fuzzing for ${seconds} s with ${jobs} workers"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
artifacts="$BUILD_ROOT/fuzz-artifacts"
rm -rf "$artifacts" && mkdir -p "$artifacts"
status=0
ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=0 UBSAN_OPTIONS=print_stacktrace=1 \
    "$dir/fuzz/zarvik_fuzz" -fork="$jobs" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2560 \
    -ignore_crashes=0 -ignore_timeouts=0 -ignore_ooms=0 -print_final_stats=1 \
    -artifact_prefix="$artifacts/" "$work" "$ROOT/fuzz/corpus" >"$dir.run.log" 2>&1 || status=$?
grep -E "^#[0-9]+: cov:" "$dir.run.log" | tail -1 || true
grep -E "^(INFO: (fuzzed|exiting)|==[0-9]+== ?(ERROR|WARNING)|SUMMARY|zarvik_fuzz: property)" "$dir.run.log" | head -20 || true
if [ "$status" -ne 0 ] || [ -n "$(ls -A "$artifacts")" ]; then
    tail -80 "$dir.run.log"
    echo "fuzzer found a problem (exit $status); inputs in $artifacts" >&2
    exit 1
fi
