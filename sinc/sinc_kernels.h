// The sinc converter's fast kernels, one unit per instruction set, each
// with its own operation tables; sinc_cpu.cpp picks one when a state is made.
#pragma once

#include <cstdint>

#include "../core/vek_state.h"
#include "sinc_private.h"

// The operation table of a sinc process operation: the same function in
// both process slots.
template <int32_t (*PROCESS)(VEK_STATE *, VEK_DATA *)>
constexpr converter_ops SINC_OPS_OF = {
    PROCESS,  // process_varying
    PROCESS,  // process_fixed
    sinc_reset,
    sinc_duplicate,
    sinc_destroy,
};

// Set by the build where the AVX2 unit is compiled (x86-64).
#ifndef ZARVIK_AVX2_KERNELS
#define ZARVIK_AVX2_KERNELS 0
#endif

// The table of a state of `channels` channels (1, 2, 4, 6 or any other).
const converter_ops *sinc_base_ops(int32_t channels);
#if ZARVIK_AVX2_KERNELS
const converter_ops *sinc_avx2_ops(int32_t channels);
#endif
