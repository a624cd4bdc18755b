#!/usr/bin/env bash
# Host build with g++ and clang++ (warnings are errors here), tests on both.
# The g++ tree runs the whole suite but for the CLI's tests (70-cli) and the
# Java tests (85-java), which run later on this same tree. The clang tree
# runs the whole suite but for Java: the fast-kernel and bit-identity tests
# at full size, the rest with ZARVIK_EMULATED=1, whose smaller random counts
# stand to the full ones the g++ tree ran (its digest against g++'s: 40-aarch64).
source "$(dirname "$0")/lib.sh"
need_packages cmake make g++ clang libgtest-dev libsndfile1-dev pkg-config ||
    skip_missing "cmake, g++, clang, GoogleTest or libsndfile cannot be installed"
mkdir -p "$BUILD_ROOT"
say "host build (g++) and tests (CLI tests: 70-cli; Java tests: 85-java)"
configure_build "$BUILD_ROOT/host" "${HOST_GCC[@]}"
run_ctest "$BUILD_ROOT/host" -LE '^(cli|java)$'
say "host build (clang++) and tests"
configure_build "$BUILD_ROOT/host-clang" "${HOST_CLANG[@]}"
bit_identity='FastKernel|SincKernel|FilterTable|BlockSizeInvariance|SincBlockSize|CallbackEqualsProcess|DigestCases'
say "clang++: fast kernels and bit identity at full size ($bit_identity)"
run_ctest "$BUILD_ROOT/host-clang" -R "$bit_identity"
say "clang++: the rest, with the smaller random counts of ZARVIK_EMULATED=1"
ZARVIK_EMULATED=1 run_ctest "$BUILD_ROOT/host-clang" -E "$bit_identity"
