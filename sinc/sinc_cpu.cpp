// Which instruction set the fast sinc kernels of a new state use: AVX2 when
// this build has the AVX2 kernels and the CPU and operating system support
// it, SIMD128 in a WebAssembly module built with it, else the baseline.
// Asked once per state, at creation.
#include <cstdint>

#include "sinc_kernels.h"
#include "../core/converters.h"

#if ZARVIK_AVX2_KERNELS && defined(__x86_64__)
#include <cpuid.h>
#endif

int32_t sinc_best_isa() {
#if ZARVIK_AVX2_KERNELS && defined(__x86_64__)
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) return SINC_ISA_BASE;
    const bool osxsave = (ecx & (1u << 27)) != 0;
    const bool avx = (ecx & (1u << 28)) != 0;
    if (!osxsave || !avx) return SINC_ISA_BASE;
    // The operating system saves the SSE and AVX register state.
    unsigned xcr0_lo = 0, xcr0_hi = 0;
    __asm__("xgetbv" : "=a"(xcr0_lo), "=d"(xcr0_hi) : "c"(0));
    if ((xcr0_lo & 0x6u) != 0x6u) return SINC_ISA_BASE;
    if (__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) == 0) return SINC_ISA_BASE;
    return (ebx & (1u << 5)) != 0 ? SINC_ISA_AVX2 : SINC_ISA_BASE;
#elif ZARVIK_WASM_KERNELS
    return SINC_ISA_WASM;
#else
    return SINC_ISA_BASE;
#endif
}

const converter_ops *sinc_isa_ops(int32_t channels, int32_t isa) {
    if (isa == SINC_ISA_BASE) return sinc_base_ops(channels);
#if ZARVIK_AVX2_KERNELS
    if (isa == SINC_ISA_AVX2 && sinc_best_isa() == SINC_ISA_AVX2) return sinc_avx2_ops(channels);
#endif
#if ZARVIK_WASM_KERNELS
    if (isa == SINC_ISA_WASM) return sinc_wasm_ops(channels);
#endif
    return nullptr;
}
