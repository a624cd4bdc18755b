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
#include "sinc_vec2.h"

#if defined(__AVX2__)
#include <immintrin.h>
#endif

// Compiled once per instruction set (sinc_process_fast.cpp for the
// baseline, sinc_kernels_avx2.cpp with AVX2), each copy in a namespace of
// its own so that no copy's code is taken for another's.
#ifndef SINC_FAST_ISA
#define SINC_FAST_ISA base
#endif

namespace sinc_fast {
namespace SINC_FAST_ISA {

// filter_read (filter_table.h), the same operations, in this namespace.
inline double table_read(const float *taps, int32_t pos) {
    const int32_t index = pos >> SHIFT_BITS;
    const float diff = taps[index + 1] - taps[index];
    const double frac = static_cast<double>(pos & FIX_MASK) * (1.0 / FIX_ONE);
    return static_cast<double>(taps[index]) + frac * static_cast<double>(diff);
}

// Weights computed ahead per chain before the sums that use them.
constexpr int32_t CHUNK = 128;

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
    // Eight positions at a time: the entry pairs gathered, their difference
    // formed in single precision, the rest in double, lane by lane.
    {
        const __m256i lane_steps = _mm256_mullo_epi32(_mm256_set1_epi32(step), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
        const __m256i mask = _mm256_set1_epi32(FIX_MASK);
        const __m256d scale = _mm256_set1_pd(1.0 / FIX_ONE);
        for (; j + 8 <= len; j += 8) {
            const __m256i p = _mm256_sub_epi32(_mm256_set1_epi32(pos), lane_steps);
            const __m256i index = _mm256_srai_epi32(p, SHIFT_BITS);
            const __m256 lo = _mm256_i32gather_ps(taps, index, 4);
            const __m256 hi = _mm256_i32gather_ps(taps + 1, index, 4);
            const __m256 diff = _mm256_sub_ps(hi, lo);
            const __m256i fr = _mm256_and_si256(p, mask);
            const __m256d fr_lo = _mm256_mul_pd(_mm256_cvtepi32_pd(_mm256_castsi256_si128(fr)), scale);
            const __m256d fr_hi = _mm256_mul_pd(_mm256_cvtepi32_pd(_mm256_extracti128_si256(fr, 1)), scale);
            const __m256d w_lo = _mm256_add_pd(_mm256_cvtps_pd(_mm256_castps256_ps128(lo)),
                                               _mm256_mul_pd(fr_lo, _mm256_cvtps_pd(_mm256_castps256_ps128(diff))));
            const __m256d w_hi = _mm256_add_pd(_mm256_cvtps_pd(_mm256_extractf128_ps(lo, 1)),
                                               _mm256_mul_pd(fr_hi, _mm256_cvtps_pd(_mm256_extractf128_ps(diff, 1))));
            store_quad<WS>(w + WS * j, w_lo);
            store_quad<WS>(w + WS * (j + 4), w_hi);
            pos -= 8 * step;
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
template <int CH, int M>
inline void make_frames(const float *taps, const wing_walk *walks, const double *gain, float *const *out) {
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

}  // namespace SINC_FAST_ISA
}  // namespace sinc_fast
