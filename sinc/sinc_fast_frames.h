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
#include "sinc_frame.h"
#include "sinc_vec2.h"

namespace sinc_fast {

// Weights computed ahead per chain before the sums that use them.
constexpr int32_t CHUNK = 128;

// One wing of one frame: term j weighs the frame that starts at
// x + j * stride with the filter read at table position pos0 - j * fixed_step.
struct wing_walk {
    const float *x;
    int32_t stride;      // samples between the frames of successive terms
    int32_t count;       // number of terms
    int32_t pos0;        // table position of term 0
    int32_t fixed_step;
    // When fixed_step is exactly `oversample` table points, the walk's
    // entries lie side by side in the phase rows: term j reads
    // row_taps[j] and row_diffs[j]. Otherwise null.
    const float *row_taps;
    const float *row_diffs;
};

// The filter as the fast kernels read it: the table and its phase rows.
struct fast_filter {
    const float *taps;
    const float *phase_taps;
    const float *phase_diffs;
    int32_t row_len;
    int32_t oversample;
};

// Points a walk at its phase row when its entries step by whole periods.
inline void find_row(const fast_filter &ff, wing_walk *walk) {
    walk->row_taps = nullptr;
    walk->row_diffs = nullptr;
    if (walk->fixed_step != ff.oversample << SHIFT_BITS || walk->count <= 0) return;
    const int32_t entry = walk->pos0 >> SHIFT_BITS;
    const int32_t row = entry % ff.oversample;
    const int32_t column = entry / ff.oversample;
    const ptrdiff_t at = static_cast<ptrdiff_t>(row) * ff.row_len + (ff.row_len - 1 - column);
    walk->row_taps = ff.phase_taps + at;
    walk->row_diffs = ff.phase_diffs + at;
}

// Where the two wings of the frame at (buf_pos, frac, cur_ratio) lie, set up
// exactly as sinc_frame does; returns the frame's gain.
inline double frame_walks(const float *buf, int32_t buf_pos, double frac, double cur_ratio,
                          const sinc_filter &filter, const fast_filter &ff, int32_t ch, wing_walk *left,
                          wing_walk *right) {
    const sinc_geometry g = sinc_frame_geometry(filter, frac, cur_ratio);
    const int32_t fs = g.fixed_step;

    int32_t n = (g.wing_end - g.phase) / fs;
    int32_t tap_pos = g.phase + n * fs;
    int32_t index = buf_pos - n * ch;
    if (index < 0) {
        const int32_t skip = (ch - 1 - index) / ch;
        tap_pos -= skip * fs;
        index += skip * ch;
    }
    // The reference takes terms while tap_pos >= 0.
    *left = {buf + index, ch, tap_pos >= 0 ? tap_pos / fs + 1 : 0, tap_pos, fs, nullptr, nullptr};
    find_row(ff, left);

    const int32_t first = fs - g.phase;
    n = (g.wing_end - first) / fs;
    tap_pos = first + n * fs;
    index = buf_pos + (n + 1) * ch;
    // The reference takes one term, then more while tap_pos > 0.
    *right = {buf + index, -ch, tap_pos >= 1 ? (tap_pos - 1) / fs + 1 : 1, tap_pos, fs, nullptr, nullptr};
    find_row(ff, right);
    return g.gain;
}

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

template <int WS>
inline void fill_weights(const float *taps, const wing_walk &walk, int32_t start, int32_t len, double *w) {
    if (walk.row_taps != nullptr) {
        // One fraction for the whole walk; entries side by side.
        const double fr = static_cast<double>(walk.pos0 & FIX_MASK) * (1.0 / FIX_ONE);
        const float *t = walk.row_taps + start;
        const float *d = walk.row_diffs + start;
        const vec2 frv = vec2_set(fr);
        int32_t j = 0;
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
    for (int32_t j = 0; j < len; ++j) {
        const double weight = filter_read(taps, pos);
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

}  // namespace sinc_fast
