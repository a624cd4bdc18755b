#!/usr/bin/env bash
# Short run of the benchmark against the peer resamplers, so that it keeps
# building and running. The full run: build/bench/zarvik_peer_bench
# It is built in the g++ host tree of 10-host (its benchmarks are built
# there already; built here when this step runs alone), configured again
# here with soxr's pkg-config file on the path.
#
# soxr's header and pkg-config file come from soxr-dev.sh (beside the
# checkout, in ../shared/tools/, or named by ZARVIK_SOXR_DEV), which takes
# them from Debian's libsoxr-dev archive without installing that package;
# they go into the build tree, found through PKG_CONFIG_PATH.
source "$(dirname "$0")/lib.sh"
mkdir -p "$BUILD_ROOT"
say "peer benchmark (short)"
if ! need_packages pkg-config libbenchmark-dev libspeexdsp-dev libzita-resampler-dev \
        libswresample-dev libsoxr0; then
    echo "peer libraries unavailable: the benchmark runs with the peers it finds" >&2
fi
soxr_dev="${ZARVIK_SOXR_DEV:-$ROOT/../shared/tools/soxr-dev.sh}"
soxr_prefix="$BUILD_ROOT/soxr-dev"
if [ -f "$soxr_prefix/lib/pkgconfig/soxr.pc" ] && [ -e "$soxr_prefix/lib/libsoxr.so" ]; then
    echo "soxr: header and soxr.pc in $soxr_prefix"
elif [ -x "$soxr_dev" ]; then
    "$soxr_dev" "$soxr_prefix" || echo "soxr-dev.sh failed: the benchmark runs without soxr" >&2
else
    echo "no soxr-dev.sh at $soxr_dev (set ZARVIK_SOXR_DEV): the benchmark runs without soxr" >&2
fi
if [ -f "$soxr_prefix/lib/pkgconfig/soxr.pc" ]; then
    # Debian's soxr.pc names /usr/include and /usr/lib/<multiarch> outright
    # (no includedir or libdir to rewrite): point it at this prefix.
    sed -i -e "s|^Cflags:.*|Cflags: -I$soxr_prefix/include|" \
        -e "s|^Libs:.*|Libs: -L$soxr_prefix/lib -lsoxr|" "$soxr_prefix/lib/pkgconfig/soxr.pc"
fi
export PKG_CONFIG_PATH="$soxr_prefix/lib/pkgconfig${PKG_CONFIG_PATH:+:$PKG_CONFIG_PATH}"
dir="$BUILD_ROOT/host"
configure_build "$dir" "${HOST_GCC[@]}"
if [ ! -x "$dir/bench/zarvik_peer_bench" ]; then
    skip_missing "the benchmark was not built (Google Benchmark missing?)"
fi
grep -E "peer bench: .* not found" "$dir.configure.log" || true
"$dir/bench/zarvik_peer_bench" --short
