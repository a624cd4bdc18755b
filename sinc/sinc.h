// The sinc converter kind, as the rest of the library sees it: its creation
// operation and its name and description lookups for the interface, and,
// for tests and benchmarks, its other operation tables (the plain
// reference, each instruction set of the fast kernels). The interface
// reaches the kind only through its creation operation and the table that
// operation installs.
#pragma once

#include <cstdint>

#include "../core/one_shot.h"
#include "../core/vek_state.h"
#include "zarvik.h"

VEK_STATE *sinc_create(int32_t converter, int32_t channels, int32_t *error);
const char *sinc_name(int32_t converter);
const char *sinc_description(int32_t converter);

// The most channels a sinc state takes.
constexpr int32_t SINC_MAX_CHANNELS = 128;

// One-shot conversions: the output frames of one vek_simple call with all
// `frames` input frames and room to spare; the input frames an output
// frame reads on each side of the frame at its whole position (which it
// reads too), the filter's reach; and one part's count frames, made with
// one temporary state (VEK_E_NOMEM when it cannot have it). Arguments
// valid (channels at most SINC_MAX_CHANNELS).
int64_t sinc_one_shot_frames(int32_t converter, int32_t channels, int64_t frames, double ratio);
int64_t sinc_one_shot_reach(int32_t converter, double ratio);
int32_t sinc_one_shot_part(int32_t converter, int32_t channels, double ratio, const one_shot_part *part);

// The instruction sets of the fast kernels (sinc_cpu.cpp holds their table).
constexpr int32_t SINC_ISA_BASE = 0;    // SSE2 on x86-64, NEON on AArch64
constexpr int32_t SINC_ISA_AVX2 = 1;
constexpr int32_t SINC_ISA_AVX512 = 2;  // AVX-512F
constexpr int32_t SINC_ISA_WASM = 3;    // SIMD128, in the SIMD module of web/
// One past the highest id: tests try every id below it.
constexpr int32_t SINC_ISA_COUNT = 4;

// The table whose process slots hold the plain scalar reference: the code
// the fast kernels must match bit for bit.
const converter_ops *sinc_reference_ops(int32_t channels);

// The table for `channels` with the fast kernels of instruction set `isa`,
// or null when this build or CPU lacks it.
const converter_ops *sinc_isa_ops(int32_t channels, int32_t isa);
// The instruction set a new state uses: the best this CPU and build offer.
int32_t sinc_best_isa();

// Whether a state of `channels` channels with the fast kernels of `isa`
// sums frames from quads (sinc_quad_cache.h), which then take memory of
// their own.
bool sinc_isa_sums_quads(int32_t channels, int32_t isa);
