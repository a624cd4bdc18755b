// The sinc converter's fast kernels, one unit per instruction set, each
// with its own operation tables; sinc_cpu.cpp picks one when a state is made.
#pragma once

#include <cstdint>

#include "../core/vek_state.h"
#include "sinc_driver.h"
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

// The process operations of one kernel unit, the sinc driver running
// KERNEL<channels> for 1, 2, 4, 6 or any other count, and their tables.
template <template <int> class KERNEL>
struct sinc_variants {
    static int32_t mono(VEK_STATE *s, VEK_DATA *d) { return sinc_drive<1, KERNEL<1>>(s, d); }
    static int32_t stereo(VEK_STATE *s, VEK_DATA *d) { return sinc_drive<2, KERNEL<2>>(s, d); }
    static int32_t quad(VEK_STATE *s, VEK_DATA *d) { return sinc_drive<4, KERNEL<4>>(s, d); }
    static int32_t six(VEK_STATE *s, VEK_DATA *d) { return sinc_drive<6, KERNEL<6>>(s, d); }
    static int32_t any(VEK_STATE *s, VEK_DATA *d) { return sinc_drive<0, KERNEL<0>>(s, d); }

    static const converter_ops *ops_for(int32_t channels) {
        switch (channels) {
            case 1: return &SINC_OPS_OF<mono>;
            case 2: return &SINC_OPS_OF<stereo>;
            case 4: return &SINC_OPS_OF<quad>;
            case 6: return &SINC_OPS_OF<six>;
            default: return &SINC_OPS_OF<any>;
        }
    }
};

// Set by the build where the AVX2 unit is compiled (x86-64).
#ifndef ZARVIK_AVX2_KERNELS
#define ZARVIK_AVX2_KERNELS 0
#endif

// Set by the build where the AVX-512F unit is compiled (x86-64).
#ifndef ZARVIK_AVX512_KERNELS
#define ZARVIK_AVX512_KERNELS 0
#endif

// Set by the SIMD module of the WebAssembly build (web/).
#ifndef ZARVIK_WASM_KERNELS
#define ZARVIK_WASM_KERNELS 0
#endif

// The table of a state of `channels` channels (1, 2, 4, 6 or any other).
const converter_ops *sinc_base_ops(int32_t channels);
#if ZARVIK_AVX2_KERNELS
const converter_ops *sinc_avx2_ops(int32_t channels);
#endif
#if ZARVIK_AVX512_KERNELS
const converter_ops *sinc_avx512_ops(int32_t channels);
#endif
#if ZARVIK_WASM_KERNELS
const converter_ops *sinc_wasm_ops(int32_t channels);
#endif
