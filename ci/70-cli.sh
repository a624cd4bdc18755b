#!/usr/bin/env bash
# zarvik-resample: its tests on real files (libsndfile installed if missing),
# then the README's quick-start demo. On the g++ host tree of 10-host (built
# here when this step runs alone), which leaves its CLI tests to this step.
source "$(dirname "$0")/lib.sh"
if ! need_packages libsndfile1-dev pkg-config; then
    skip_missing "libsndfile1-dev cannot be installed, zarvik-resample is not built"
fi
mkdir -p "$BUILD_ROOT"
say "zarvik-resample and its tests (reusing the g++ host build)"
configure_build "$BUILD_ROOT/host" "${HOST_GCC[@]}"
run_ctest "$BUILD_ROOT/host" -L cli
say "quick start: cli/demo"
"$ROOT/cli/demo"
