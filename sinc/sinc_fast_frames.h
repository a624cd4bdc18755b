// Several output frames of the sinc converter at once, with exactly the
// arithmetic of sinc_frame (sinc_frame.h), the reference.
//
// What makes it faster and what keeps the bits:
// - Each channel's left and right sums of each frame are separate chains of
//   double additions, and the reference adds their terms in a fixed order.
//   A chain's terms are added here in that same order, but the chains of
//   up to K frames and of both wings advance side by side, so the CPU
//   overlaps their additions instead of waiting for one at a time.
// - The per-tap weights are computed ahead, a chunk at a time, into a small
//   array on the stack, by the reference's filter_read operations; one
//   weight serves every channel of its frame.
// - Channel pairs sit side by side in the two lanes of a vector; each lane
//   does the reference's multiply, then add, for its own channel.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

#include "filter_table.h"
#include "sinc_fast_walks.h"
#include "../core/lanes.h"

#if defined(__AVX2__)
#include <immintrin.h>
#endif

// Compiled once per instruction set (sinc_process_fast.cpp for the
// baseline, sinc_kernels_avx2.cpp with AVX2), each copy in a namespace of
// its own so that no copy's code is taken for another's.
#ifndef ZARVIK_ISA
#define ZARVIK_ISA base
#endif

namespace sinc_fast {
namespace ZARVIK_ISA {

using namespace lanes::ZARVIK_ISA;

// filter_read (filter_table.h), the same operations, in this namespace.
inline double table_read(const float *taps, int32_t pos) {
    const int32_t index = pos >> SHIFT_BITS;
    const float diff = taps[index + 1] - taps[index];
    const double frac = static_cast<double>(pos & FIX_MASK) * (1.0 / FIX_ONE);
    return static_cast<double>(taps[index]) + frac * static_cast<double>(diff);
}

// Weights computed ahead per chain before the sums that use them.
constexpr int32_t CHUNK = 256;

// Weight j of the chunk, filter_read(taps, pos0 - (start + j) * fixed_step)
// for j < len, stored at w[WS * j] (and again at w[WS * j + 1] when WS is 2,
// ready to multiply a channel pair).
template <int WS>
inline void store_pair(double *w, vec2 pair) {
    if constexpr (WS == 1) {
        vec2_store(w, pair);
    } else {
        vec2_store(w, vec2_dup_lo(pair));
        vec2_store(w + 2, vec2_dup_hi(pair));
    }
}

#if defined(__AVX2__)
// Floats a[0], a[1], b[0], b[1] in one register: two 8-byte loads, at any
// alignment.
inline __m128 two_pairs(const float *a, const float *b) {
    double da;
    double db;
    memcpy(&da, a, sizeof da);
    memcpy(&db, b, sizeof db);
    return _mm_castpd_ps(_mm_set_pd(db, da));
}

template <int WS>
inline void store_quad(double *w, __m256d quad) {
    if constexpr (WS == 1) {
        _mm256_storeu_pd(w, quad);
    } else {
        _mm256_storeu_pd(w, _mm256_permute4x64_pd(quad, 0x50));      // w0 w0 w1 w1
        _mm256_storeu_pd(w + 4, _mm256_permute4x64_pd(quad, 0xFA));  // w2 w2 w3 w3
    }
}
#endif

template <int WS>
inline void fill_weights(const float *taps, const wing_walk &walk, int32_t start, int32_t len, double *w) {
    if (len <= 0) return;  // a walk shorter than this chunk's start: no position to form
    if (walk.row_taps != nullptr) {
        // One fraction for the whole walk; entries side by side.
        const double fr = static_cast<double>(walk.pos0 & FIX_MASK) * (1.0 / FIX_ONE);
        const float *t = walk.row_taps + start;
        const float *d = walk.row_diffs + start;
        const vec2 frv = vec2_set(fr);
        int32_t j = 0;
#if defined(__AVX2__)
        const __m256d frq = _mm256_set1_pd(fr);
        for (; j + 4 <= len; j += 4) {
            const __m256d tq = _mm256_cvtps_pd(_mm_loadu_ps(t + j));
            const __m256d dq = _mm256_cvtps_pd(_mm_loadu_ps(d + j));
            store_quad<WS>(w + WS * j, _mm256_add_pd(tq, _mm256_mul_pd(frq, dq)));
        }
#endif
        for (; j + 4 <= len; j += 4) {
            vec2 t_lo, t_hi, d_lo, d_hi;
            vec2_widen4(t + j, &t_lo, &t_hi);
            vec2_widen4(d + j, &d_lo, &d_hi);
            store_pair<WS>(w + WS * j, vec2_add(t_lo, vec2_mul(frv, d_lo)));
            store_pair<WS>(w + WS * (j + 2), vec2_add(t_hi, vec2_mul(frv, d_hi)));
        }
        for (; j < len; ++j) {
            const double weight = static_cast<double>(t[j]) + fr * static_cast<double>(d[j]);
            w[WS * j] = weight;
            w[WS * j + WS - 1] = weight;
        }
        return;
    }
    int32_t pos = walk.pos0 - start * walk.fixed_step;
    const int32_t step = walk.fixed_step;
    int32_t j = 0;
#if defined(__AVX2__)
    // Four positions at a time: each entry pair (taps[i], taps[i + 1]) is one
    // 8-byte load; their difference is formed in single precision, the rest
    // in double, lane by lane. (Gather instructions proved slower here.)
    {
        const __m256d scale = _mm256_set1_pd(1.0 / FIX_ONE);
        for (; j + 4 <= len; j += 4) {
            const int32_t p0 = pos;
            const int32_t p1 = pos - step;
            const int32_t p2 = p1 - step;
            const int32_t p3 = p2 - step;
            const __m128 q01 = two_pairs(taps + (p0 >> SHIFT_BITS), taps + (p1 >> SHIFT_BITS));
            const __m128 q23 = two_pairs(taps + (p2 >> SHIFT_BITS), taps + (p3 >> SHIFT_BITS));
            const __m128 lo = _mm_shuffle_ps(q01, q23, _MM_SHUFFLE(2, 0, 2, 0));
            const __m128 hi = _mm_shuffle_ps(q01, q23, _MM_SHUFFLE(3, 1, 3, 1));
            const __m128 diff = _mm_sub_ps(hi, lo);
            const __m128i fr = _mm_setr_epi32(p0 & FIX_MASK, p1 & FIX_MASK, p2 & FIX_MASK, p3 & FIX_MASK);
            const __m256d frd = _mm256_mul_pd(_mm256_cvtepi32_pd(fr), scale);
            store_quad<WS>(w + WS * j, _mm256_add_pd(_mm256_cvtps_pd(lo), _mm256_mul_pd(frd, _mm256_cvtps_pd(diff))));
            pos = p3 - step;
        }
    }
#endif
    for (; j < len; ++j) {
        const double weight = table_read(taps, pos);
        w[WS * j] = weight;
        w[WS * j + WS - 1] = weight;
        pos -= step;
    }
}

// Accumulators of G channels (G = 1 or an even count).
template <int G>
struct group_sum {
    static constexpr int PAIRS = G / 2;
    vec2 pair[PAIRS > 0 ? PAIRS : 1];
    double single;

    void clear() {
        for (int p = 0; p < PAIRS; ++p) pair[p] = vec2_zero();
        single = 0.0;
    }
    // sum[c] += w * x[c], x widened to double. `w` points at the weight,
    // stored twice (both lanes) for G >= 2.
    void add(const double *w, const float *x) {
        if constexpr (G == 1) {
            single += w[0] * static_cast<double>(x[0]);
        } else {
            const vec2 wv = vec2_load(w);
#pragma GCC unroll 16
            for (int p = 0; p < PAIRS; ++p) pair[p] = vec2_add(pair[p], vec2_mul(wv, vec2_widen(x + 2 * p)));
        }
    }
    void load(const double *from) {
        if constexpr (G == 1) single = from[0];
        else
            for (int p = 0; p < PAIRS; ++p) pair[p] = vec2_load(from + 2 * p);
    }
    void store(double *to) const {
        if constexpr (G == 1) to[0] = single;
        else
            for (int p = 0; p < PAIRS; ++p) vec2_store(to + 2 * p, pair[p]);
    }
};

#if defined(__AVX2__)
// With 256-bit registers, groups of four channels or more take them four
// at a time (a pair for the last two of six).
template <int G>
    requires(G >= 4)
struct group_sum<G> {
    static constexpr int QUADS = G / 4;
    static constexpr bool PAIR = G % 4 == 2;
    __m256d quad[QUADS];
    vec2 pair;

    void clear() {
        for (int q = 0; q < QUADS; ++q) quad[q] = _mm256_setzero_pd();
        pair = vec2_zero();
    }
    void add(const double *w, const float *x) {
        const __m256d wq = _mm256_broadcast_sd(w);
#pragma GCC unroll 16
        for (int q = 0; q < QUADS; ++q)
            quad[q] = _mm256_add_pd(quad[q], _mm256_mul_pd(wq, _mm256_cvtps_pd(_mm_loadu_ps(x + 4 * q))));
        if constexpr (PAIR) pair = vec2_add(pair, vec2_mul(vec2_load(w), vec2_widen(x + 4 * QUADS)));
    }
    void load(const double *from) {
        for (int q = 0; q < QUADS; ++q) quad[q] = _mm256_loadu_pd(from + 4 * q);
        if constexpr (PAIR) pair = vec2_load(from + 4 * QUADS);
    }
    void store(double *to) const {
        for (int q = 0; q < QUADS; ++q) _mm256_storeu_pd(to + 4 * q, quad[q]);
        if constexpr (PAIR) vec2_store(to + 4 * QUADS, pair);
    }
};
#endif


// Adds the terms of M walks for G channels (from channel offset `channel`)
// into sums[k]. The chains advance together over their common length, chunk
// by chunk; each then finishes its own remaining terms, in order.
// `weights[k]` holds the chunk's weights of walk k when `have_weights`.
// WS is the number of doubles per stored weight: 1, or 2 when each weight
// is stored in both lanes.
// STRIDE > 0 is the channel count known at compile time: walks alternate
// left (+STRIDE) and right (-STRIDE), so that one index serves them all.
template <int G, int M, int WS, int STRIDE>
inline void accumulate(const wing_walk *walks, int32_t channel, group_sum<G> *sums, int32_t start,
                       double (*weights)[2 * CHUNK], const int32_t *len) {
    int32_t common = len[0];
    for (int k = 1; k < M; ++k) common = len[k] < common ? len[k] : common;
    const float *x[M];
    ptrdiff_t stride[M];
    for (int k = 0; k < M; ++k) {
        stride[k] = STRIDE > 0 ? (k % 2 == 0 ? STRIDE : -STRIDE) : walks[k].stride;
        x[k] = walks[k].x + static_cast<ptrdiff_t>(start) * stride[k] + channel;
    }
    // Local copies, so that the sums stay in registers through the loop.
    group_sum<G> local[M];
    for (int k = 0; k < M; ++k) local[k] = sums[k];
    const double *w[M];
    for (int k = 0; k < M; ++k) w[k] = weights[k];
    [&]<size_t... K>(std::index_sequence<K...>) {
        for (int32_t j = 0; j < common; ++j) {
            (local[K].add(w[K] + WS * j,
                          x[K] + static_cast<ptrdiff_t>(j) *
                                     (STRIDE > 0 ? (K % 2 == 0 ? STRIDE : -STRIDE) : stride[K])),
             ...);
        }
    }(std::make_index_sequence<M>{});
    for (int k = 0; k < M; ++k) {
        for (int32_t j = common; j < len[k]; ++j) local[k].add(w[k] + WS * j, x[k] + static_cast<ptrdiff_t>(j) * stride[k]);
        sums[k] = local[k];
    }
}

// The frames of M / 2 positions (walks 2i and 2i + 1 are the left and right
// wing of frame i) for a fixed count of CH channels (1 or even), written to
// out[i]; gain[i] scales frame i.
#if defined(__AVX2__)
// One term of two walks a and b sharing a 256-bit register, lanes (a:
// channel 0, channel 1, b: channel 0, channel 1). `wab` holds the two
// walks' weights side by side (a, b); vpermpd spreads them over the lanes.
inline __m256d pair_term(__m256d acc, const double *wab, const float *xa, const float *xb) {
    const __m256d w4 = _mm256_permute4x64_pd(_mm256_castpd128_pd256(_mm_loadu_pd(wab)), 0x50);
    return _mm256_add_pd(acc, _mm256_mul_pd(w4, _mm256_cvtps_pd(two_pairs(xa, xb))));
}

// The weights of two walks that both read phase rows, side by side as
// interleave() leaves them, computed straight from the rows: terms
// [start, start + len) of each.
inline void fill_pair_rows(const wing_walk &wa, const wing_walk &wb, int32_t start, int32_t len, double *wab) {
    const double fra = static_cast<double>(wa.pos0 & FIX_MASK) * (1.0 / FIX_ONE);
    const double frb = static_cast<double>(wb.pos0 & FIX_MASK) * (1.0 / FIX_ONE);
    const float *ta = wa.row_taps + start;
    const float *da = wa.row_diffs + start;
    const float *tb = wb.row_taps + start;
    const float *db = wb.row_diffs + start;
    const __m256d fqa = _mm256_set1_pd(fra);
    const __m256d fqb = _mm256_set1_pd(frb);
    int32_t j = 0;
    for (; j + 4 <= len; j += 4) {
        const __m256d qa = _mm256_add_pd(_mm256_cvtps_pd(_mm_loadu_ps(ta + j)),
                                         _mm256_mul_pd(fqa, _mm256_cvtps_pd(_mm_loadu_ps(da + j))));
        const __m256d qb = _mm256_add_pd(_mm256_cvtps_pd(_mm_loadu_ps(tb + j)),
                                         _mm256_mul_pd(fqb, _mm256_cvtps_pd(_mm_loadu_ps(db + j))));
        const __m256d lo = _mm256_unpacklo_pd(qa, qb);  // a0 b0 a2 b2
        const __m256d hi = _mm256_unpackhi_pd(qa, qb);  // a1 b1 a3 b3
        _mm256_storeu_pd(wab + 2 * j, _mm256_permute2f128_pd(lo, hi, 0x20));
        _mm256_storeu_pd(wab + 2 * j + 4, _mm256_permute2f128_pd(lo, hi, 0x31));
    }
    for (; j < len; ++j) {
        wab[2 * j] = static_cast<double>(ta[j]) + fra * static_cast<double>(da[j]);
        wab[2 * j + 1] = static_cast<double>(tb[j]) + frb * static_cast<double>(db[j]);
    }
}

// Weights of walks a and b side by side: wab[2 j] = wa[j], wab[2 j + 1] = wb[j].
inline void interleave(const double *wa, const double *wb, int32_t len, double *wab) {
    int32_t j = 0;
    for (; j + 4 <= len; j += 4) {
        const __m256d qa = _mm256_loadu_pd(wa + j);
        const __m256d qb = _mm256_loadu_pd(wb + j);
        const __m256d lo = _mm256_unpacklo_pd(qa, qb);  // a0 b0 a2 b2
        const __m256d hi = _mm256_unpackhi_pd(qa, qb);  // a1 b1 a3 b3
        _mm256_storeu_pd(wab + 2 * j, _mm256_permute2f128_pd(lo, hi, 0x20));
        _mm256_storeu_pd(wab + 2 * j + 4, _mm256_permute2f128_pd(lo, hi, 0x31));
    }
    for (; j < len; ++j) {
        wab[2 * j] = wa[j];
        wab[2 * j + 1] = wb[j];
    }
}

// Stereo with 256-bit registers: the same wing of two frames shares one
// register, so each register carries four independent sums. M is 8: frames
// 0 and 1 pair up, and frames 2 and 3 (walks 4 i + s and 4 i + 2 + s, s 0
// for the left wing and 1 for the right). Over the length that a pair has
// in common both walks advance in one register; the rest of each walk
// follows alone, in order.
template <int M>
inline void make_frames_stereo_wide(const float *taps, const wing_walk *walks, const double *gain,
                                    float *const *out) {
    static_assert(M == 8, "four frames, eight walks");
    vec2 sums[M];
    for (int k = 0; k < M; ++k) sums[k] = vec2_zero();
    int32_t longest = 0;
    for (int k = 0; k < M; ++k) longest = walks[k].count > longest ? walks[k].count : longest;
    double weights[M][CHUNK];
    double paired[4][2 * CHUNK];
    constexpr int A[4] = {0, 1, 4, 5};  // walk a of each pair; b is a + 2
    for (int32_t start = 0; start < longest; start += CHUNK) {
        int32_t len[M];
        const float *x[M];
        for (int k = 0; k < M; ++k) {
            int32_t left = walks[k].count - start;
            left = left < 0 ? 0 : left;
            len[k] = left < CHUNK ? left : CHUNK;
            x[k] = walks[k].x + static_cast<ptrdiff_t>(start) * (k % 2 == 0 ? 2 : -2);
        }
        // Each walk's own weights: all of them, or (when the pair's weights
        // come straight from the phase rows) only those past the pair's
        // common length.
        for (int k = 0; k < M; ++k) {
            const int other = (k / 2) % 2 == 0 ? k + 2 : k - 2;
            const int32_t from = walks[k].row_taps != nullptr && walks[other].row_taps != nullptr
                                     ? (len[k] < len[other] ? len[k] : len[other])
                                     : 0;
            fill_weights<1>(taps, walks[k], start + from, len[k] - from, weights[k] + from);
        }
        int32_t common[4];
        int32_t shared = CHUNK;
        for (int p = 0; p < 4; ++p) {
            const int a = A[p];
            common[p] = len[a] < len[a + 2] ? len[a] : len[a + 2];
            shared = common[p] < shared ? common[p] : shared;
            if (walks[a].row_taps != nullptr && walks[a + 2].row_taps != nullptr) {
                fill_pair_rows(walks[a], walks[a + 2], start, common[p], paired[p]);
            } else {
                interleave(weights[a], weights[a + 2], common[p], paired[p]);
            }
        }
        __m256d acc0 = _mm256_insertf128_pd(_mm256_castpd128_pd256(sums[0]), sums[2], 1);
        __m256d acc1 = _mm256_insertf128_pd(_mm256_castpd128_pd256(sums[1]), sums[3], 1);
        __m256d acc2 = _mm256_insertf128_pd(_mm256_castpd128_pd256(sums[4]), sums[6], 1);
        __m256d acc3 = _mm256_insertf128_pd(_mm256_castpd128_pd256(sums[5]), sums[7], 1);
        for (int32_t j = 0; j < shared; ++j) {
            acc0 = pair_term(acc0, paired[0] + 2 * j, x[0] + 2 * j, x[2] + 2 * j);
            acc1 = pair_term(acc1, paired[1] + 2 * j, x[1] - 2 * j, x[3] - 2 * j);
            acc2 = pair_term(acc2, paired[2] + 2 * j, x[4] + 2 * j, x[6] + 2 * j);
            acc3 = pair_term(acc3, paired[3] + 2 * j, x[5] - 2 * j, x[7] - 2 * j);
        }
        __m256d acc[4] = {acc0, acc1, acc2, acc3};
        for (int p = 0; p < 4; ++p) {
            const int a = A[p];
            const int b = a + 2;
            const ptrdiff_t step = a % 2 == 0 ? 2 : -2;
            for (int32_t j = shared; j < common[p]; ++j)
                acc[p] = pair_term(acc[p], paired[p] + 2 * j, x[a] + j * step, x[b] + j * step);
            sums[a] = _mm256_castpd256_pd128(acc[p]);
            sums[b] = _mm256_extractf128_pd(acc[p], 1);
            for (const int k : {a, b}) {
                for (int32_t j = common[p]; j < len[k]; ++j)
                    sums[k] = vec2_add(sums[k], vec2_mul(vec2_set(weights[k][j]), vec2_widen(x[k] + j * step)));
            }
        }
    }
    for (int i = 0; i < M / 2; ++i) {
        double left[2];
        double right[2];
        vec2_store(left, sums[2 * i]);
        vec2_store(right, sums[2 * i + 1]);
        for (int c = 0; c < 2; ++c) out[i][c] = static_cast<float>(gain[i] * (left[c] + right[c]));
    }
}
#endif

template <int CH, int M>
inline void make_frames(const float *taps, const wing_walk *walks, const double *gain, float *const *out) {
#if defined(__AVX2__)
    if constexpr (CH == 2 && M == 8) {
        make_frames_stereo_wide<M>(taps, walks, gain, out);
        return;
    }
#endif
    group_sum<CH> sums[M];
    for (int k = 0; k < M; ++k) sums[k].clear();
    int32_t longest = 0;
    for (int k = 0; k < M; ++k) longest = walks[k].count > longest ? walks[k].count : longest;
    constexpr int WS = CH == 1 ? 1 : 2;
    double weights[M][2 * CHUNK];
    for (int32_t start = 0; start < longest; start += CHUNK) {
        int32_t len[M];
        for (int k = 0; k < M; ++k) {
            int32_t left = walks[k].count - start;
            left = left < 0 ? 0 : left;
            len[k] = left < CHUNK ? left : CHUNK;
            fill_weights<WS>(taps, walks[k], start, len[k], weights[k]);
        }
        accumulate<CH, M, WS, CH>(walks, 0, sums, start, weights, len);
    }
    for (int i = 0; i < M / 2; ++i) {
        double left[CH];
        double right[CH];
        sums[2 * i].store(left);
        sums[2 * i + 1].store(right);
        for (int c = 0; c < CH; ++c) out[i][c] = static_cast<float>(gain[i] * (left[c] + right[c]));
    }
}

// One frame of any channel count: the weights of each chunk are computed
// once and serve every channel, taken eight (then two, then one) at a time;
// the sums live in acc_left and acc_right between chunks.
inline void make_frame_any(const float *taps, const wing_walk *walks, double gain, int32_t ch,
                           double *acc_left, double *acc_right, float *out) {
    for (int32_t c = 0; c < ch; ++c) {
        acc_left[c] = 0.0;
        acc_right[c] = 0.0;
    }
    const int32_t longest = walks[0].count > walks[1].count ? walks[0].count : walks[1].count;
    double weights[2][2 * CHUNK];
    for (int32_t start = 0; start < longest; start += CHUNK) {
        int32_t len[2];
        for (int k = 0; k < 2; ++k) {
            int32_t left = walks[k].count - start;
            left = left < 0 ? 0 : left;
            len[k] = left < CHUNK ? left : CHUNK;
            fill_weights<2>(taps, walks[k], start, len[k], weights[k]);
        }
        int32_t c = 0;
        for (; c + 8 <= ch; c += 8) {
            group_sum<8> sums[2];
            sums[0].load(acc_left + c);
            sums[1].load(acc_right + c);
            accumulate<8, 2, 2, 0>(walks, c, sums, start, weights, len);
            sums[0].store(acc_left + c);
            sums[1].store(acc_right + c);
        }
        for (; c + 2 <= ch; c += 2) {
            group_sum<2> sums[2];
            sums[0].load(acc_left + c);
            sums[1].load(acc_right + c);
            accumulate<2, 2, 2, 0>(walks, c, sums, start, weights, len);
            sums[0].store(acc_left + c);
            sums[1].store(acc_right + c);
        }
        for (; c < ch; ++c) {
            group_sum<1> sums[2];
            sums[0].load(acc_left + c);
            sums[1].load(acc_right + c);
            accumulate<1, 2, 2, 0>(walks, c, sums, start, weights, len);
            sums[0].store(acc_left + c);
            sums[1].store(acc_right + c);
        }
    }
    for (int32_t c = 0; c < ch; ++c) out[c] = static_cast<float>(gain * (acc_left[c] + acc_right[c]));
}

}  // namespace ZARVIK_ISA
}  // namespace sinc_fast
