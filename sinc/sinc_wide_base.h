// The baseline kernels' `wide` hooks (sinc_weights.h, sinc_frames.h). On
// x86-64 (SSE2) none: the shared two-double code is all there is. With
// NEON's 32 vector and 31 general registers, eight frames go in flight
// where four do on x86-64; mono frames keep their left and right sums
// side by side in one register, loading the cache slot's pairs whole, and
// stereo frames multiply each wing by its lane of the pair, from samples
// widened once per batch. Weights are formed four (phase rows) or two
// (table) at a time, each by one fused multiply-add of an exact product.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>

#include "../core/lanes.h"
#include "sinc_walks.h"

namespace sinc_fast {
namespace ZARVIK_ISA {

#if defined(__ARM_NEON)
// t + f d lane by lane in one rounding: f, a table position's fraction,
// has at most SHIFT_BITS significant bits and d, a float difference, 24,
// so their product in double is exact, and the fused multiply-add rounds
// the very sum that the reference's multiply, then add, rounds. The check
// for fused instructions (ci/40-aarch64.sh) allows them only in functions
// so named.
static_assert(SHIFT_BITS + 24 <= 53, "the product of a fraction and a float difference is exact in double");
inline float64x2_t sum_with_exact_products(float64x2_t t, float64x2_t f, float64x2_t d) { return vfmaq_f64(t, f, d); }

// The weights of table positions p and p - step, lane by lane the
// operations of table_read: each entry pair (taps[i], taps[i + 1]) is one
// 8-byte load; the difference is formed in single precision, the rest in
// double.
inline float64x2_t table_two_with_exact_products(const float *taps, int32_t p, int32_t step) {
    const int32_t p1 = p - step;
    const float32x2_t a = vld1_f32(taps + (p >> SHIFT_BITS));
    const float32x2_t b = vld1_f32(taps + (p1 >> SHIFT_BITS));
    const float32x2_t lo = vuzp1_f32(a, b);  // taps[i0], taps[i1]
    const float32x2_t hi = vuzp2_f32(a, b);  // their successors
    const int32x2_t fixed = vand_s32(vset_lane_s32(p1, vdup_n_s32(p), 1), vdup_n_s32(FIX_MASK));
    const float64x2_t frac = vmulq_f64(vcvtq_f64_s64(vmovl_s32(fixed)), vdupq_n_f64(1.0 / FIX_ONE));
    return sum_with_exact_products(vcvt_f64_f32(lo), frac, vcvt_f64_f32(vsub_f32(hi, lo)));
}

// The loops of the hooks below that form weights, out of line and named
// for the check. Two table positions at a time.
[[gnu::noinline]] inline int32_t table_weights_with_exact_products(const float *taps, int32_t pos, int32_t step,
                                                                   int32_t len, double *w) {
    int32_t j = 0;
    for (; j + 2 <= len; j += 2) vst1q_f64(w + j, table_two_with_exact_products(taps, pos - j * step, step));
    return j;
}
// Two pairs at a time, each wing's weights as the loop above makes them.
[[gnu::noinline]] inline int32_t table_pairs_with_exact_products(const float *taps, int32_t pos_left,
                                                                 int32_t pos_right, int32_t step, int32_t len,
                                                                 double *w) {
    int32_t j = 0;
    for (; j + 2 <= len; j += 2) {
        const float64x2_t l = table_two_with_exact_products(taps, pos_left - j * step, step);
        const float64x2_t r = table_two_with_exact_products(taps, pos_right - j * step, step);
        vst1q_f64(w + 2 * j, vzip1q_f64(l, r));
        vst1q_f64(w + 2 * j + 2, vzip2q_f64(l, r));
    }
    return j;
}
// The weights of four phase-row entries t[0..3], their successors n[0..3]
// and fraction f: entries 0 and 1 into lo, 2 and 3 into hi.
inline void rows_four_with_exact_products(const float *t, const float *n, float64x2_t f, float64x2_t &lo,
                                          float64x2_t &hi) {
    const float32x4_t tv = vld1q_f32(t);
    const float32x4_t d = vsubq_f32(vld1q_f32(n), tv);
    lo = sum_with_exact_products(vcvt_f64_f32(vget_low_f32(tv)), f, vcvt_f64_f32(vget_low_f32(d)));
    hi = sum_with_exact_products(vcvt_high_f64_f32(tv), f, vcvt_high_f64_f32(d));
}
// Four weights at a time from phase-row entries t[j], their successors
// n[j] and fraction fr.
[[gnu::noinline]] inline int32_t rows_with_exact_products(const float *t, const float *n, double fr, int32_t len,
                                                          double *w) {
    const float64x2_t f = vdupq_n_f64(fr);
    int32_t j = 0;
    for (; j + 4 <= len; j += 4) {
        float64x2_t lo, hi;
        rows_four_with_exact_products(t + j, n + j, f, lo, hi);
        vst1q_f64(w + j, lo);
        vst1q_f64(w + j + 2, hi);
    }
    return j;
}
// Four pairs at a time (fill_frame_pairs), each wing's weights as the loop
// above makes them.
[[gnu::noinline]] inline int32_t row_pairs_with_exact_products(const float *tl, const float *nl, double frl,
                                                               const float *tr, const float *nr, double frr,
                                                               int32_t len, double *w) {
    const float64x2_t fl = vdupq_n_f64(frl);
    const float64x2_t fr = vdupq_n_f64(frr);
    int32_t j = 0;
    for (; j + 4 <= len; j += 4) {
        float64x2_t l0, l1, r0, r1;
        rows_four_with_exact_products(tl + j, nl + j, fl, l0, l1);
        rows_four_with_exact_products(tr + j, nr + j, fr, r0, r1);
        vst1q_f64(w + 2 * j, vzip1q_f64(l0, r0));
        vst1q_f64(w + 2 * j + 2, vzip2q_f64(l0, r0));
        vst1q_f64(w + 2 * j + 4, vzip1q_f64(l1, r1));
        vst1q_f64(w + 2 * j + 6, vzip2q_f64(l1, r1));
    }
    return j;
}
#endif

struct wide {
#if defined(__ARM_NEON)
    static int32_t fill_rows(const float *t, const float *n, double fr, int32_t len, double *w) {
        return rows_with_exact_products(t, n, fr, len, w);
    }
    static int32_t fill_row_pairs(const float *tl, const float *nl, double frl, const float *tr, const float *nr,
                                  double frr, int32_t len, double *w) {
        return row_pairs_with_exact_products(tl, nl, frl, tr, nr, frr, len, w);
    }
    // Ratios below 1, where no phase row serves.
    static int32_t fill_table(const float *taps, int32_t pos, int32_t step, int32_t len, double *w) {
        return table_weights_with_exact_products(taps, pos, step, len, w);
    }
    static int32_t fill_table_pairs(const float *taps, int32_t pos_left, int32_t pos_right, int32_t step, int32_t len,
                                    double *w) {
        return table_pairs_with_exact_products(taps, pos_left, pos_right, step, len, w);
    }

    static constexpr int batch(int channels) { return channels == 1 || channels == 2 ? 8 : channels == 4 ? 2 : 1; }

    template <int CH>
    static constexpr bool has_pairs() { return CH == 1 || CH == 2; }

    // Samples [lo, hi) of a stereo batch widened to double once, for all of
    // its frames (they overlap almost wholly); at most this many.
    static constexpr int32_t WIDENED = 1024;

    // Stereo frames from weight cache slots: each frame's pair (left j,
    // right j) loaded whole, each wing's two channels multiplied by its
    // lane; the samples widened once per batch. Lane by lane the
    // reference's multiply, then add, in its order of terms.
    // One term of both wings: the pair (left, right) at w, each wing's two
    // channels at xl and xr. (Functions, not lambdas: clang's NEON
    // intrinsics are macros, which a parameter pack cannot expand.)
    static void stereo_term(float64x2_t &l, float64x2_t &r, const double *w, const double *xl, const double *xr) {
        const float64x2_t pair = vld1q_f64(w);
        l = vaddq_f64(l, vmulq_laneq_f64(vld1q_f64(xl), pair, 0));
        r = vaddq_f64(r, vmulq_laneq_f64(vld1q_f64(xr), pair, 1));
    }

    template <int FRAMES>
    static void stereo_from_pairs(const wing_walk *walks, const double *const *slot, const double *gain, float *out) {
        const frame_pairs<FRAMES> f(walks, slot);
        const float *lo = f.first_read();
        const ptrdiff_t span = f.template end_read<2>() - lo;
        if (FRAMES == 1 || span > WIDENED) {
            stereo_narrow<FRAMES>(f, walks, gain, out);
            return;
        }
        double wide_x[WIDENED];
        ptrdiff_t k = 0;
        for (; k + 4 <= span; k += 4) {
            const float32x4_t v = vld1q_f32(lo + k);
            vst1q_f64(wide_x + k, vcvt_f64_f32(vget_low_f32(v)));
            vst1q_f64(wide_x + k + 2, vcvt_high_f64_f32(v));
        }
        for (; k < span; ++k) wide_x[k] = static_cast<double>(lo[k]);
        const double *xl[FRAMES];
        const double *xr[FRAMES];
        for (int i = 0; i < FRAMES; ++i) {
            xl[i] = wide_x + (f.xl[i] - lo);
            xr[i] = wide_x + (f.xr[i] - lo);
        }
        float64x2_t left[FRAMES];
        float64x2_t right[FRAMES];
        [&]<size_t... I>(std::index_sequence<I...>) {
            float64x2_t l[FRAMES] = {(static_cast<void>(I), vdupq_n_f64(0.0))...};
            float64x2_t r[FRAMES] = {(static_cast<void>(I), vdupq_n_f64(0.0))...};
            const double *pl[FRAMES] = {xl[I]...};
            const double *pr[FRAMES] = {xr[I]...};
            const double *pw[FRAMES] = {f.p[I]...};
            for (int32_t j = 0; j < f.all; ++j) (stereo_term(l[I], r[I], pw[I] + 2 * j, pl[I] + 2 * j, pr[I] - 2 * j), ...);
            ((left[I] = l[I], right[I] = r[I]), ...);
        }(std::make_index_sequence<FRAMES>{});
        for (int i = 0; i < FRAMES; ++i) {
            float64x2_t l = left[i];
            float64x2_t r = right[i];
            for (int32_t j = f.all; j < f.common[i]; ++j) stereo_term(l, r, f.p[i] + 2 * j, xl[i] + 2 * j, xr[i] - 2 * j);
            const double *tail = f.p[i] + f.common[i];
            for (int32_t j = f.common[i]; j < walks[2 * i].count; ++j)
                l = vaddq_f64(l, vmulq_n_f64(vld1q_f64(xl[i] + 2 * j), tail[j]));
            for (int32_t j = f.common[i]; j < walks[2 * i + 1].count; ++j)
                r = vaddq_f64(r, vmulq_n_f64(vld1q_f64(xr[i] - 2 * j), tail[j]));
            const float64x2_t sum = vmulq_n_f64(vaddq_f64(l, r), gain[i]);
            vst1_f32(out + 2 * i, vcvt_f32_f64(sum));
        }
    }

    // The same from the float samples, widening each term's pair.
    template <int FRAMES>
    static void stereo_narrow(const frame_pairs<FRAMES> &f, const wing_walk *walks, const double *gain, float *out) {
        for (int i = 0; i < FRAMES; ++i) {
            float64x2_t l = vdupq_n_f64(0.0);
            float64x2_t r = vdupq_n_f64(0.0);
            for (int32_t j = 0; j < f.common[i]; ++j) {
                const float64x2_t w = vld1q_f64(f.p[i] + 2 * j);
                l = vaddq_f64(l, vmulq_laneq_f64(lanes::ZARVIK_ISA::vec2_widen(f.xl[i] + 2 * j), w, 0));
                r = vaddq_f64(r, vmulq_laneq_f64(lanes::ZARVIK_ISA::vec2_widen(f.xr[i] - 2 * j), w, 1));
            }
            const double *tail = f.p[i] + f.common[i];
            for (int32_t j = f.common[i]; j < walks[2 * i].count; ++j)
                l = vaddq_f64(l, vmulq_n_f64(lanes::ZARVIK_ISA::vec2_widen(f.xl[i] + 2 * j), tail[j]));
            for (int32_t j = f.common[i]; j < walks[2 * i + 1].count; ++j)
                r = vaddq_f64(r, vmulq_n_f64(lanes::ZARVIK_ISA::vec2_widen(f.xr[i] - 2 * j), tail[j]));
            const float64x2_t sum = vmulq_n_f64(vaddq_f64(l, r), gain[i]);
            vst1_f32(out + 2 * i, vcvt_f32_f64(sum));
        }
    }

    // Mono frames from weight cache slots (fill_frame_pairs): lanes (left,
    // right) of one frame per register; each lane does the reference's
    // multiply, then add, in the reference's order of terms.
    template <int CH, int FRAMES>
    static void frames_from_pairs(const wing_walk *walks, const double *const *slot, const double *gain, float *out) {
        if constexpr (CH == 2) stereo_from_pairs<FRAMES>(walks, slot, gain, out);
        else mono_from_pairs<FRAMES>(walks, slot, gain, out);
    }

    template <int FRAMES>
    static void mono_from_pairs(const wing_walk *walks, const double *const *slot, const double *gain, float *out) {
        const frame_pairs<FRAMES> f(walks, slot);
        auto term = [](float64x2_t a, const double *pw, const float *l, const float *r) {
            const float32x2_t lr = vld1_lane_f32(r, vld1_dup_f32(l), 1);
            return vaddq_f64(a, vmulq_f64(vld1q_f64(pw), vcvt_f64_f32(lr)));
        };
        float64x2_t acc[FRAMES];
        [&]<size_t... I>(std::index_sequence<I...>) {
            float64x2_t a[FRAMES] = {(static_cast<void>(I), vdupq_n_f64(0.0))...};
            for (int32_t j = 0; j < f.all; ++j)
                ((a[I] = term(a[I], f.p[I] + 2 * j, f.xl[I] + j, f.xr[I] - j)), ...);
            ((acc[I] = a[I]), ...);
        }(std::make_index_sequence<FRAMES>{});
        for (int i = 0; i < FRAMES; ++i) {
            float64x2_t a = acc[i];
            for (int32_t j = f.all; j < f.common[i]; ++j) a = term(a, f.p[i] + 2 * j, f.xl[i] + j, f.xr[i] - j);
            double left = vgetq_lane_f64(a, 0);
            double right = vgetq_lane_f64(a, 1);
            // The rest of the longer wing, as the reference.
            const double *tail = f.p[i] + f.common[i];
            for (int32_t j = f.common[i]; j < walks[2 * i].count; ++j) left += tail[j] * static_cast<double>(f.xl[i][j]);
            for (int32_t j = f.common[i]; j < walks[2 * i + 1].count; ++j)
                right += tail[j] * static_cast<double>(f.xr[i][-static_cast<ptrdiff_t>(j)]);
            out[i] = static_cast<float>(gain[i] * (left + right));
        }
    }
#else
    static int32_t fill_rows(const float *, const float *, double, int32_t, double *) { return 0; }
    static int32_t fill_row_pairs(const float *, const float *, double, const float *, const float *, double, int32_t,
                                  double *) {
        return 0;
    }
    static int32_t fill_table(const float *, int32_t, int32_t, int32_t, double *) { return 0; }
    static constexpr int batch(int channels) { return channels == 1 || channels == 2 ? 4 : channels == 4 ? 2 : 1; }

    template <int CH>
    static constexpr bool has_pairs() { return false; }
    template <int CH, int FRAMES>
    static void frames_from_pairs(const wing_walk *, const double *const *, const double *, float *) {}
#endif
};

}  // namespace ZARVIK_ISA
}  // namespace sinc_fast
