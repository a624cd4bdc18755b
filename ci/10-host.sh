#!/usr/bin/env bash
# Host build with g++ and clang++ (warnings are errors here), tests on both.
source "$(dirname "$0")/lib.sh"
need_packages cmake make g++ clang libgtest-dev || skip_missing "cmake, g++, clang or GoogleTest cannot be installed"
mkdir -p "$BUILD_ROOT"
say "host build (g++) and tests"
configure_build "$BUILD_ROOT/host" -DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++
run_ctest "$BUILD_ROOT/host"
say "host build (clang++) and tests"
configure_build "$BUILD_ROOT/host-clang" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
run_ctest "$BUILD_ROOT/host-clang"
