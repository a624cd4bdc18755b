// The fast sinc kernels with AVX2: the driver and the shared kernel source
// (sinc_weights.h, sinc_sums.h, sinc_frames.h) compiled with -mavx2 (never
// FMA) in a namespace of their own, plus what only AVX2 has: four-wide
// weight loops and four channels per register. Built only on x86-64 with
// the flags of cmake/zarvik_kernels.cmake; a state uses it only when its
// CPU has AVX2 (sinc_cpu.cpp). Elsewhere this file is empty.
#if defined(__AVX2__) && ZARVIK_AVX2_KERNELS

#define ZARVIK_ISA avx2

#include <immintrin.h>

#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

#include "sinc_driver.h"
#include "sinc_kernels.h"
#include "../core/lanes.h"
#include "sinc_walks.h"

namespace sinc_fast {
namespace avx2 {

// Floats a[0], a[1], b[0], b[1] in one register: two 8-byte loads, at any
// alignment.
inline __m128 two_pairs(const float *a, const float *b) {
    double da;
    double db;
    memcpy(&da, a, sizeof da);
    memcpy(&db, b, sizeof db);
    return _mm_castpd_ps(_mm_set_pd(db, da));
}

// The weights of table positions p - k step, k = 0 to 3, lane by lane the
// operations of table_read: each entry pair (taps[i], taps[i + 1]) is one
// 8-byte load (gather instructions proved slower here); the difference is
// formed in single precision, the rest in double.
inline __m256d table_four(const float *taps, int32_t p, int32_t step) {
    const int32_t p1 = p - step;
    const int32_t p2 = p1 - step;
    const int32_t p3 = p2 - step;
    const __m128 q01 = two_pairs(taps + (p >> SHIFT_BITS), taps + (p1 >> SHIFT_BITS));
    const __m128 q23 = two_pairs(taps + (p2 >> SHIFT_BITS), taps + (p3 >> SHIFT_BITS));
    const __m128 lo = _mm_shuffle_ps(q01, q23, _MM_SHUFFLE(2, 0, 2, 0));
    const __m128 hi = _mm_shuffle_ps(q01, q23, _MM_SHUFFLE(3, 1, 3, 1));
    const __m128 diff = _mm_sub_ps(hi, lo);
    const __m128i fr = _mm_setr_epi32(p & FIX_MASK, p1 & FIX_MASK, p2 & FIX_MASK, p3 & FIX_MASK);
    const __m256d frd = _mm256_mul_pd(_mm256_cvtepi32_pd(fr), _mm256_set1_pd(1.0 / FIX_ONE));
    return _mm256_add_pd(_mm256_cvtps_pd(lo), _mm256_mul_pd(frd, _mm256_cvtps_pd(diff)));
}

// The weights of four phase-row entries t[0..3], their successors n[0..3]
// and fraction fr, lane by lane the scalar operations. The entries are
// loaded once: both of their uses would otherwise load them again.
inline __m256d rows_four(const float *t, const float *n, __m256d fr) {
    __m128 tf = _mm_loadu_ps(t);
    __asm__("" : "+x"(tf));
    const __m256d d = _mm256_cvtps_pd(_mm_sub_ps(_mm_loadu_ps(n), tf));
    return _mm256_add_pd(_mm256_cvtps_pd(tf), _mm256_mul_pd(fr, d));
}

// Four weights of a left and a right wing as four pairs (left j, right j)
// at w.
inline void store_pairs(__m256d l, __m256d r, double *w) {
    const __m256d even = _mm256_unpacklo_pd(l, r);  // pairs 0 | 2
    const __m256d odd = _mm256_unpackhi_pd(l, r);   // pairs 1 | 3
    _mm256_storeu_pd(w, _mm256_permute2f128_pd(even, odd, 0x20));
    _mm256_storeu_pd(w + 4, _mm256_permute2f128_pd(even, odd, 0x31));
}

struct wide {
    static constexpr int batch(int channels) { return channels == 1 || channels == 2 ? 4 : channels == 4 ? 2 : 1; }
    // The frames of the kernel of any channel count (channels 0) share
    // their widened samples (any_widened) over 32 frames.
    static constexpr int lineup(int channels) { return channels == 0 ? 32 : batch(channels); }
    // Samples x[0, n) widened to double, four at a time.
    static void widen(const float *x, ptrdiff_t n, double *y) {
        ptrdiff_t k = 0;
        for (; k + 4 <= n; k += 4) _mm256_store_pd(y + k, _mm256_cvtps_pd(_mm_loadu_ps(x + k)));
        for (; k < n; ++k) y[k] = static_cast<double>(x[k]);
    }

    // Four weights at a time from phase rows: lane by lane the scalar
    // operations.
    static int32_t fill_rows(const float *t, const float *n, double fr, int32_t len, double *w) {
        const __m256d frq = _mm256_set1_pd(fr);
        int32_t j = 0;
        for (; j + 4 <= len; j += 4) _mm256_storeu_pd(w + j, rows_four(t + j, n + j, frq));
        return j;
    }
    // Four pairs at a time: each wing's weights as fill_rows makes them,
    // then laid side by side.
    static int32_t fill_row_pairs(const float *tl, const float *nl, double frl, const float *tr, const float *nr,
                                  double frr, int32_t len, double *w) {
        const __m256d fl = _mm256_set1_pd(frl);
        const __m256d fr = _mm256_set1_pd(frr);
        int32_t j = 0;
        for (; j + 4 <= len; j += 4) store_pairs(rows_four(tl + j, nl + j, fl), rows_four(tr + j, nr + j, fr), w + 2 * j);
        return j;
    }
    // Four table positions at a time (ratios below 1, where no phase row
    // serves).
    static int32_t fill_table(const float *taps, int32_t pos, int32_t step, int32_t len, double *w) {
        int32_t j = 0;
        for (; j + 4 <= len; j += 4) _mm256_storeu_pd(w + j, table_four(taps, pos - j * step, step));
        return j;
    }
    // Four pairs at a time: each wing's weights as fill_table makes them,
    // then laid side by side.
    static int32_t fill_table_pairs(const float *taps, int32_t pos_left, int32_t pos_right, int32_t step, int32_t len,
                                    double *w) {
        int32_t j = 0;
        for (; j + 4 <= len; j += 4)
            store_pairs(table_four(taps, pos_left - j * step, step), table_four(taps, pos_right - j * step, step),
                        w + 2 * j);
        return j;
    }

    // Frames from weight cache slots (fill_frame_pairs), with each frame's
    // left and right wing side by side in one register: one load of a
    // slot's pair serves both wings. Stereo takes a 256-bit register per
    // frame (lanes: left c0, left c1, right c0, right c1), mono a 128-bit
    // one (left, right). Every lane does the reference's multiply, then
    // add, in the reference's order of terms.
    template <int CH>
    static constexpr bool has_pairs() { return CH == 1 || CH == 2; }

    // Stereo: the chains stay in 128-bit registers (left and right sums of
    // each frame apart), but each wing's samples of two terms are widened
    // together, four floats in one 256-bit conversion: half the
    // conversions, on the ports the additions also need.
    template <int FRAMES>
    static void stereo_from_pairs(const wing_walk *walks, const double *const *slot, const double *gain, float *out) {
        const frame_pairs<FRAMES> f(walks, slot);
        auto one = [](__m128d a, const double *w, __m128d x) { return _mm_add_pd(a, _mm_mul_pd(_mm_loaddup_pd(w), x)); };
        __m128d left[FRAMES];
        __m128d right[FRAMES];
        [&]<size_t... I>(std::index_sequence<I...>) {
            __m128d l[FRAMES] = {(static_cast<void>(I), _mm_setzero_pd())...};
            __m128d r[FRAMES] = {(static_cast<void>(I), _mm_setzero_pd())...};
            int32_t j = 0;
            for (; j + 2 <= f.all; j += 2) {
                // Left terms j, j + 1 from f.xl + 2 j on; right terms j + 1, j
                // from f.xr - 2 j - 2 on: one 256-bit widening each.
                (([&] {
                     const __m256d lx = _mm256_cvtps_pd(_mm_loadu_ps(f.xl[I] + 2 * j));
                     const __m256d rx = _mm256_cvtps_pd(_mm_loadu_ps(f.xr[I] - 2 * j - 2));
                     l[I] = one(l[I], f.p[I] + 2 * j, _mm256_castpd256_pd128(lx));
                     r[I] = one(r[I], f.p[I] + 2 * j + 1, _mm256_extractf128_pd(rx, 1));
                     l[I] = one(l[I], f.p[I] + 2 * j + 2, _mm256_extractf128_pd(lx, 1));
                     r[I] = one(r[I], f.p[I] + 2 * j + 3, _mm256_castpd256_pd128(rx));
                 }()),
                 ...);
            }
            ((left[I] = l[I], right[I] = r[I]), ...);
        }(std::make_index_sequence<FRAMES>{});
        const int32_t paired = f.all / 2 * 2;
        for (int i = 0; i < FRAMES; ++i) {
            __m128d l = left[i];
            __m128d r = right[i];
            for (int32_t j = paired; j < f.common[i]; ++j) {
                l = one(l, f.p[i] + 2 * j, lanes::avx2::vec2_widen(f.xl[i] + 2 * j));
                r = one(r, f.p[i] + 2 * j + 1, lanes::avx2::vec2_widen(f.xr[i] - 2 * j));
            }
            const double *tail = f.p[i] + f.common[i];
            for (int32_t j = f.common[i]; j < walks[2 * i].count; ++j)
                l = one(l, tail + j, lanes::avx2::vec2_widen(f.xl[i] + 2 * j));
            for (int32_t j = f.common[i]; j < walks[2 * i + 1].count; ++j)
                r = one(r, tail + j, lanes::avx2::vec2_widen(f.xr[i] - 2 * j));
            double sums[4];
            _mm_storeu_pd(sums, l);
            _mm_storeu_pd(sums + 2, r);
            for (int c = 0; c < 2; ++c) out[i * 2 + c] = static_cast<float>(gain[i] * (sums[c] + sums[2 + c]));
        }
    }

    // Mono: each frame's left and right sums side by side in one 128-bit
    // register, the slot's weight pair loaded whole.
    template <int FRAMES>
    static void mono_from_pairs(const wing_walk *walks, const double *const *slot, const double *gain, float *out) {
        const frame_pairs<FRAMES> f(walks, slot);
        auto term = [](__m128d a, const double *pw, const float *l, const float *r) {
            const __m128 lr = _mm_insert_ps(_mm_load_ss(l), _mm_load_ss(r), 0x10);
            return _mm_add_pd(a, _mm_mul_pd(_mm_loadu_pd(pw), _mm_cvtps_pd(lr)));
        };
        __m128d acc[FRAMES];
        [&]<size_t... I>(std::index_sequence<I...>) {
            __m128d a[FRAMES] = {(static_cast<void>(I), _mm_setzero_pd())...};
            for (int32_t j = 0; j < f.all; ++j) ((a[I] = term(a[I], f.p[I] + 2 * j, f.xl[I] + j, f.xr[I] - j)), ...);
            ((acc[I] = a[I]), ...);
        }(std::make_index_sequence<FRAMES>{});
        for (int i = 0; i < FRAMES; ++i) {
            __m128d a = acc[i];
            for (int32_t j = f.all; j < f.common[i]; ++j) a = term(a, f.p[i] + 2 * j, f.xl[i] + j, f.xr[i] - j);
            double sums[2];
            _mm_storeu_pd(sums, a);
            // The rest of the longer wing, as the reference.
            const double *tail = f.p[i] + f.common[i];
            for (int32_t j = f.common[i]; j < walks[2 * i].count; ++j) sums[0] += tail[j] * static_cast<double>(f.xl[i][j]);
            for (int32_t j = f.common[i]; j < walks[2 * i + 1].count; ++j)
                sums[1] += tail[j] * static_cast<double>(f.xr[i][-static_cast<ptrdiff_t>(j)]);
            out[i] = static_cast<float>(gain[i] * (sums[0] + sums[1]));
        }
    }

    template <int CH, int FRAMES>
    static void frames_from_pairs(const wing_walk *walks, const double *const *slot, const double *gain, float *out) {
        if constexpr (CH == 2) stereo_from_pairs<FRAMES>(walks, slot, gain, out);
        else mono_from_pairs<FRAMES>(walks, slot, gain, out);
    }
};

}  // namespace avx2
}  // namespace sinc_fast

#include "sinc_weights.h"
#include "sinc_sums.h"

namespace sinc_fast {
namespace avx2 {

// The last two channels of a group of six, or nothing.
struct pair_tail {
    vec2 pair;
};
struct no_tail {};

// Groups of four channels or more take them four at a time (a pair for the
// last two of six). No member goes unused, so that compilers keep a sum in
// registers whole.
template <int GROUP>
    requires(GROUP >= 4)
struct group_sum<GROUP> : std::conditional_t<GROUP % 4 == 2, pair_tail, no_tail> {
    static constexpr int QUADS = GROUP / 4;
    static constexpr bool PAIR = GROUP % 4 == 2;
    __m256d quad[QUADS];

    void clear() {
        for (int q = 0; q < QUADS; ++q) quad[q] = _mm256_setzero_pd();
        if constexpr (PAIR) this->pair = vec2_zero();
    }
    static __m256d quad_of(const float *x) { return _mm256_cvtps_pd(_mm_loadu_ps(x)); }
    static __m256d quad_of(const double *x) { return _mm256_loadu_pd(x); }
    template <class X>
    void add(const double *w, const X *x) {
        const __m256d wq = _mm256_broadcast_sd(w);
#pragma GCC unroll 16
        for (int q = 0; q < QUADS; ++q) quad[q] = _mm256_add_pd(quad[q], _mm256_mul_pd(wq, quad_of(x + 4 * q)));
        if constexpr (PAIR) this->pair = vec2_add(this->pair, vec2_mul(vec2_load_dup(w), sample_pair(x + 4 * QUADS)));
    }
    void load(const double *from) {
        for (int q = 0; q < QUADS; ++q) quad[q] = _mm256_loadu_pd(from + 4 * q);
        if constexpr (PAIR) this->pair = vec2_load(from + 4 * QUADS);
    }
    void store(double *to) const {
        for (int q = 0; q < QUADS; ++q) _mm256_storeu_pd(to + 4 * q, quad[q]);
        if constexpr (PAIR) vec2_store(to + 4 * QUADS, this->pair);
    }
};

}  // namespace avx2
}  // namespace sinc_fast

#include "sinc_frames.h"

const converter_ops *sinc_avx2_ops(int32_t channels) {
    return sinc_variants<sinc_fast::avx2::fast_kernel>::ops_for(channels);
}

#endif
