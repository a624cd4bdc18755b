#!/usr/bin/env bash
# Short run of the benchmark against the peer resamplers, so that it keeps
# building and running. The full run: build/bench/zarvik_peer_bench
source "$(dirname "$0")/lib.sh"
mkdir -p "$BUILD_ROOT"
say "peer benchmark (short)"
if ! need_packages pkg-config libbenchmark-dev libsoxr-dev libspeexdsp-dev libzita-resampler-dev \
        libswresample-dev; then
    echo "peer libraries unavailable: the benchmark runs with the peers it finds" >&2
fi
configure_build "$BUILD_ROOT/bench" -DZARVIK_TESTS=OFF -DZARVIK_TOOLS=OFF
if [ ! -x "$BUILD_ROOT/bench/bench/zarvik_peer_bench" ]; then
    skip_missing "the benchmark was not built (Google Benchmark missing?)"
fi
"$BUILD_ROOT/bench/bench/zarvik_peer_bench" --short
