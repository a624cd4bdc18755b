#!/usr/bin/env bash
# The whole suite under AddressSanitizer and UndefinedBehaviorSanitizer,
# each GoogleTest program in shards (a sanitized program starts slowly); the
# random-case tests draw their smaller counts here (running_slowly()). Left
# out here: the CLI's CPU-cost comparison of threads against a stream
# (CliJobsCost, minutes of audio four times over), a measurement that means
# something only natively and runs there in 70-cli; the CLI's threaded
# parts run here all the same in CliJobs.
source "$(dirname "$0")/lib.sh"
mkdir -p "$BUILD_ROOT"
say "tests under ASan + UBSan (GoogleTest filter ${ZARVIK_ASAN_FILTER:=-Table/CliJobsCost.*})"
configure_build "$BUILD_ROOT/asan" -DCMAKE_BUILD_TYPE=Debug -DZARVIK_SANITIZE=address,undefined \
    -DZARVIK_BENCH=OFF -DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++ "${SLOW_SHARDS[@]}"
GTEST_FILTER="$ZARVIK_ASAN_FILTER" \
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    run_ctest "$BUILD_ROOT/asan" -LE no-sanitize
gtest_shards_summary "$BUILD_ROOT/asan"
