// Which instruction set the fast sinc kernels of a new state use: the best
// of those this build has and the CPU and operating system support. Asked
// once per state, at creation. (A WebAssembly module has no optional sets
// to probe: the SIMD module of web/ either validates or is not loaded, so
// its set is always there.)
//
// The sets are one table, in order of preference: an id, a probe of the
// CPU and the unit's operation tables. A new set is one more entry (and its
// unit); tests walk the table to check every set the CPU has.
#include <cstdint>

#include "sinc_kernels.h"
#include "sinc.h"

#if (ZARVIK_AVX2_KERNELS || ZARVIK_AVX512_KERNELS) && defined(__x86_64__)
#include <cpuid.h>
#define ZARVIK_X86_PROBES 1
#endif

namespace {

bool always() { return true; }

#if ZARVIK_X86_PROBES
// True when the CPU has AVX (with the OS's XSAVE) and the operating system
// saves every register state of `xcr0_mask` (bits of XCR0).
bool os_saves(unsigned xcr0_mask) {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) return false;
    const bool osxsave = (ecx & (1u << 27)) != 0;
    const bool avx = (ecx & (1u << 28)) != 0;
    if (!osxsave || !avx) return false;
    unsigned xcr0_lo = 0, xcr0_hi = 0;
    __asm__("xgetbv" : "=a"(xcr0_lo), "=d"(xcr0_hi) : "c"(0));
    return (xcr0_lo & xcr0_mask) == xcr0_mask;
}

// Bit `bit` of EBX of CPUID leaf 7, sub-leaf 0.
bool leaf7_ebx(unsigned bit) {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) == 0) return false;
    return (ebx & (1u << bit)) != 0;
}

// SSE and AVX state (XCR0 bits 1, 2), AVX2 (leaf 7 EBX bit 5).
bool has_avx2() { return os_saves(0x6u) && leaf7_ebx(5); }
// Also the opmask and both halves of the 512-bit state (XCR0 bits 5 to 7),
// AVX-512F (leaf 7 EBX bit 16).
bool has_avx512f() { return os_saves(0xE6u) && leaf7_ebx(16); }
#endif

struct sinc_isa {
    int32_t id;
    bool (*cpu_has)();
    const converter_ops *(*ops_for)(int32_t channels);
    bool stereo_quads;  // its stereo kernel sums four frames from quads
};

constexpr sinc_isa SETS[] = {
    {SINC_ISA_BASE, always, sinc_base_ops, false},
#if ZARVIK_AVX2_KERNELS && ZARVIK_X86_PROBES
    {SINC_ISA_AVX2, has_avx2, sinc_avx2_ops, false},
#endif
#if ZARVIK_AVX512_KERNELS && ZARVIK_X86_PROBES
    {SINC_ISA_AVX512, has_avx512f, sinc_avx512_ops, true},
#endif
#if ZARVIK_WASM_KERNELS
    {SINC_ISA_WASM, always, sinc_wasm_ops, false},
#endif
};

}  // namespace

int32_t sinc_best_isa() {
    int32_t best = SINC_ISA_BASE;
    for (const sinc_isa &set : SETS)
        if (set.cpu_has()) best = set.id;
    return best;
}

const converter_ops *sinc_isa_ops(int32_t channels, int32_t isa) {
    for (const sinc_isa &set : SETS)
        if (set.id == isa) return set.cpu_has() ? set.ops_for(channels) : nullptr;
    return nullptr;
}

bool sinc_isa_sums_quads(int32_t channels, int32_t isa) {
    for (const sinc_isa &set : SETS)
        if (set.id == isa) return channels == 2 && set.stereo_quads;
    return false;
}
