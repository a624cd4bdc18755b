#!/usr/bin/env bash
# ThreadSanitizer: distinct states converting on many threads at once
# (tests/threads_test.cpp), the FIFO between a producer and a consumer
# thread (tests/drift_test.cpp, tests/drift_bad_input_test.cpp), zarvik::convert
# cutting one conversion over threads (tests/one_shot_part_test.cpp), plus the
# rest of the suite's multi-state tests. zarvik_tests is built of the test
# files that hold these tests alone (ZARVIK_UNIT_TEST_FILES).
source "$(dirname "$0")/lib.sh"
mkdir -p "$BUILD_ROOT"
say "tests under ThreadSanitizer"
configure_build "$BUILD_ROOT/tsan" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZARVIK_SANITIZE=thread \
    -DZARVIK_BENCH=OFF -DZARVIK_TOOLS=OFF -DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++ \
    "-DZARVIK_UNIT_TEST_FILES=threads;drift;drift_bad_input;one_shot_part;hostile_data;soak"
# Some kernels randomise mmap more widely than this ThreadSanitizer accepts;
# run it with address-space randomisation off when setarch can do that.
runner=()
if setarch "$(uname -m)" -R true 2>/dev/null; then runner=(setarch "$(uname -m)" -R); fi
suites=(Threads SpscFifoThreads AllocationFault EveryConverter/HostileInput EveryConverter/Soak OneShotPart.ConvertOnThreads)
for suite in "${suites[@]}"; do
    ctest --test-dir "$BUILD_ROOT/tsan" -N -R "^$suite" | grep -q "Total Tests: [1-9]" ||
        { echo "no test $suite* in the ThreadSanitizer tree" >&2; exit 1; }
done
selected="^($(IFS='|'; echo "${suites[*]}"))"
t0=$(date +%s)
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 ZARVIK_SOAK_SECONDS=1 \
    "${runner[@]}" ctest --test-dir "$BUILD_ROOT/tsan" -j "$JOBS" --output-on-failure -LE no-sanitize -R "$selected"
echo "tsan: ctest -R $selected in $(( $(date +%s) - t0 )) s"
