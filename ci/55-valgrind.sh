#!/usr/bin/env bash
# Valgrind memcheck over the unit tests and the allocation-fault tests: no
# invalid access, no use of undefined values, no leak. The test binaries run
# in GoogleTest shards side by side. ZARVIK_VALGRIND_FILTER chooses the unit
# tests (a GoogleTest filter); the default leaves out the tests that only
# compute over the constant filter tables, which take minutes under
# valgrind and touch no converter state, and the long randomised or
# simulated runs (fast against reference, the weight cache's streams, the
# length contract's thousands of cases and its 2^31-frame call, the one-shot
# parts of long inputs and the position walk against its plain self, an hour of
# two drifting clocks and the runs through bursts of bad readings; the
# FIFO's two spinning threads and the many states on many threads, which
# valgrind runs one at a time and ThreadSanitizer checks), whose accesses
# the sanitizer steps check already (set ZARVIK_VALGRIND_FILTER='*' for
# everything). The random-case tests draw their smaller counts here, as
# under the sanitizers (ZARVIK_EMULATED=1: see running_slowly()).
source "$(dirname "$0")/lib.sh"
mkdir -p "$BUILD_ROOT"
need_packages valgrind || skip_missing "valgrind cannot be installed"
say "the g++ host build (no sanitizers), for valgrind"
dir="$BUILD_ROOT/host"
configure_build "$dir" "${HOST_GCC[@]}"

filter="${ZARVIK_VALGRIND_FILTER:-*-*FilterResponse.*:*FilterTable.Regenerating*:*FastKernel.*:*SincWeightCache.*:LengthExact.*:Drift/TwoClocks.*:Drift/DriftAudio.*:Drift/DriftBurst.*:DriftAudioBadClock.*:SpscFifoThreads.*:OneShotPart.LongInputs*:PositionWalk.*:Threads.DistinctStates*}"
shards="$JOBS"
[ "$shards" -gt 12 ] && shards=12
logs="$dir/memcheck"
rm -rf "$logs" && mkdir -p "$logs"
say "memcheck: unit tests ($filter) and allocation faults, $shards shards each"
pids=()
names=()
for binary in zarvik_tests zarvik_alloc_fault_tests; do
    [ "$binary" = zarvik_tests ] && binary_filter="$filter" || binary_filter="*"
    for ((i = 0; i < shards; i++)); do
        log="$logs/$binary.$i"
        GTEST_TOTAL_SHARDS=$shards GTEST_SHARD_INDEX=$i ZARVIK_SOAK_SECONDS=0.5 ZARVIK_EMULATED=1 \
            timeout 1200 valgrind --tool=memcheck --error-exitcode=99 --leak-check=full \
            --suppressions="$ROOT/tests/valgrind.supp" \
            --show-leak-kinds=definite,indirect,possible --errors-for-leak-kinds=definite,indirect,possible \
            --log-file="$log.valgrind" "$dir/tests/$binary" --gtest_filter="$binary_filter" --gtest_brief=1 \
            >"$log.out" 2>&1 &
        pids+=($!)
        names+=("$binary shard $i")
    done
done
failed=0
for k in "${!pids[@]}"; do
    if ! wait "${pids[$k]}"; then
        echo "memcheck failed: ${names[$k]}" >&2
        failed=1
    fi
done
grep -h "ERROR SUMMARY" "$logs"/*.valgrind | sed "s/^==[0-9]*== //" | sort | uniq -c
if [ "$failed" -ne 0 ]; then
    for f in "$logs"/*.valgrind; do
        grep -q "ERROR SUMMARY: 0 errors" "$f" || { echo "--- $f"; head -60 "$f"; }
    done
    for f in "$logs"/*.out; do grep -E "FAILED|Failure" "$f" >/dev/null && { echo "--- $f"; tail -30 "$f"; }; done
    exit 1
fi
