#!/usr/bin/env bash
# zarvik-resample: its tests on real files (libsndfile installed if missing),
# then the README's quick-start demo.
source "$(dirname "$0")/lib.sh"
if ! need_packages libsndfile1-dev pkg-config; then
    skip_missing "libsndfile1-dev cannot be installed, zarvik-resample is not built"
fi
mkdir -p "$BUILD_ROOT"
say "zarvik-resample and its tests (reusing the g++ host build)"
configure_build "$BUILD_ROOT/host" -DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++
run_ctest "$BUILD_ROOT/host" -L cli
say "quick start: cli/demo"
"$ROOT/cli/demo"
