// The fast sinc kernels with WebAssembly SIMD128: the driver and the shared
// kernel source (sinc_weights.h, sinc_sums.h, sinc_frames.h) in a namespace
// of their own, plus what the unit adds: table weights two positions at a
// time and mono frames with their left and right sums side by side in one
// register. SIMD128 has no fused multiply-add (only relaxed SIMD has, and
// the build never enables it), so each lane does the reference's product,
// then its sum. Built only into the SIMD module of web/ (-msimd128), where
// every state uses it: a WebAssembly engine has no optional instruction
// sets to probe at run time, a module either validates or not. Elsewhere
// this file is empty.
#if defined(__wasm_simd128__) && ZARVIK_WASM_KERNELS

#define ZARVIK_ISA wasm

#include <wasm_simd128.h>

#include <cstddef>
#include <cstdint>
#include <utility>

#include "sinc_driver.h"
#include "sinc_kernels.h"
#include "../core/lanes.h"
#include "sinc_walks.h"

namespace sinc_fast {
namespace wasm {

struct wide {
    // Engines map SIMD128 onto 16 vector registers on x86-64 (32 on
    // AArch64): the batches of the x86-64 baseline.
    static constexpr int batch(int channels) { return channels == 1 || channels == 2 ? 4 : channels == 4 ? 2 : 1; }

    // The shared loop already forms phase-row weights four at a time.
    static int32_t fill_rows(const float *, const float *, double, int32_t, double *) { return 0; }
    static int32_t fill_row_pairs(const float *, const float *, double, const float *, const float *, double, int32_t,
                                  double *) {
        return 0;
    }

    // Two positions at a time: each entry pair (taps[i], taps[i + 1]) is one
    // 8-byte load; their difference is formed in single precision, the rest
    // in double, lane by lane, as table_read does.
    static int32_t fill_table(const float *taps, int32_t pos, int32_t step, int32_t len, double *w) {
        const v128_t scale = wasm_f64x2_splat(1.0 / FIX_ONE);
        int32_t j = 0;
        for (; j + 2 <= len; j += 2) {
            const int32_t p0 = pos;
            const int32_t p1 = pos - step;
            const v128_t a = wasm_v128_load64_zero(taps + (p0 >> SHIFT_BITS));
            const v128_t b = wasm_v128_load64_zero(taps + (p1 >> SHIFT_BITS));
            const v128_t lo = wasm_i32x4_shuffle(a, b, 0, 4, 0, 4);
            const v128_t hi = wasm_i32x4_shuffle(a, b, 1, 5, 1, 5);
            const v128_t diff = wasm_f32x4_sub(hi, lo);
            const v128_t fr = wasm_f64x2_convert_low_i32x4(wasm_i32x4_make(p0 & FIX_MASK, p1 & FIX_MASK, 0, 0));
            const v128_t frd = wasm_f64x2_mul(fr, scale);
            wasm_v128_store(w + j, wasm_f64x2_add(wasm_f64x2_promote_low_f32x4(lo),
                                                  wasm_f64x2_mul(frd, wasm_f64x2_promote_low_f32x4(diff))));
            pos = p1 - step;
        }
        return j;
    }

    template <int CH>
    static constexpr bool has_pairs() { return CH == 1; }

    // Mono frames from weight cache slots (fill_frame_pairs): lanes (left,
    // right) of one frame per register, the slot's weight pair loaded whole.
    template <int CH, int FRAMES>
    static void frames_from_pairs(const wing_walk *walks, const double *const *slot, const double *gain, float *out) {
        static_assert(CH == 1, "mono only");
        const frame_pairs<FRAMES> f(walks, slot);
        auto term = [](v128_t a, const double *pw, const float *l, const float *r) {
            const v128_t lr = wasm_v128_load32_lane(r, wasm_v128_load32_zero(l), 1);
            return wasm_f64x2_add(a, wasm_f64x2_mul(wasm_v128_load(pw), wasm_f64x2_promote_low_f32x4(lr)));
        };
        v128_t acc[FRAMES];
        [&]<size_t... I>(std::index_sequence<I...>) {
            v128_t a[FRAMES] = {(static_cast<void>(I), wasm_f64x2_const(0.0, 0.0))...};
            for (int32_t j = 0; j < f.all; ++j) ((a[I] = term(a[I], f.p[I] + 2 * j, f.xl[I] + j, f.xr[I] - j)), ...);
            ((acc[I] = a[I]), ...);
        }(std::make_index_sequence<FRAMES>{});
        for (int i = 0; i < FRAMES; ++i) {
            v128_t a = acc[i];
            for (int32_t j = f.all; j < f.common[i]; ++j) a = term(a, f.p[i] + 2 * j, f.xl[i] + j, f.xr[i] - j);
            double left = wasm_f64x2_extract_lane(a, 0);
            double right = wasm_f64x2_extract_lane(a, 1);
            // The rest of the longer wing, as the reference.
            const double *tail = f.p[i] + f.common[i];
            for (int32_t j = f.common[i]; j < walks[2 * i].count; ++j) left += tail[j] * static_cast<double>(f.xl[i][j]);
            for (int32_t j = f.common[i]; j < walks[2 * i + 1].count; ++j)
                right += tail[j] * static_cast<double>(f.xr[i][-static_cast<ptrdiff_t>(j)]);
            out[i] = static_cast<float>(gain[i] * (left + right));
        }
    }
};

}  // namespace wasm
}  // namespace sinc_fast

#include "sinc_weights.h"
#include "sinc_sums.h"
#include "sinc_frames.h"

const converter_ops *sinc_wasm_ops(int32_t channels) {
    return sinc_variants<sinc_fast::wasm::fast_kernel>::ops_for(channels);
}

#endif
