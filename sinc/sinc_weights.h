// The weights of a wing walk: filter_read (filter_table.h) at each of its
// table positions, the same operations, computed ahead of the sums that use
// them. One weight serves every channel of its frame.
//
// Included by each kernel unit after it has declared `wide`, its wider
// loops, in its instruction-set namespace; the concept wide_hooks below
// checks them:
//   struct wide {
//       // Weights j < the returned count (a multiple of what one step
//       // makes) from phase-row entries t[j], their successors n[j] and
//       // fraction fr.
//       static int32_t fill_rows(const float *t, const float *n, double fr, int32_t len, double *w);
//       // Weights j < the returned count at table positions pos - j * step.
//       static int32_t fill_table(const float *taps, int32_t pos, int32_t step, int32_t len, double *w);
//       // Pairs j < the returned count (fill_frame_pairs) of a left and a
//       // right walk in phase rows.
//       static int32_t fill_row_pairs(const float *tl, const float *nl, double frl, const float *tr,
//                                     const float *nr, double frr, int32_t len, double *w);
//       // Frames made together by the fast kernel, by channel count.
//       static constexpr int batch(int channels);
//       // Whether frames_from_pairs (sinc_frames.h) of CH channels is the
//       // unit's own, and that function.
//       template <int CH> static constexpr bool has_pairs();
//       template <int CH, int FRAMES> static void frames_from_pairs(...);
//   };
// and, where a unit has them (sinc_frames.h and fill_frame_pairs look for
// them):
//       // Pairs j < the returned count (fill_frame_pairs) of a left and a
//       // right walk in the table, of one fixed step.
//       static int32_t fill_table_pairs(const float *taps, int32_t pos_left, int32_t pos_right, int32_t step,
//                                       int32_t len, double *w);
//       // Frames lined up per call, a multiple of batch(channels).
//       static constexpr int lineup(int channels);
//       // Samples x[0, n) widened to double into y (64-byte aligned), for
//       // the lineups of the kernel of any channel count.
//       static void widen(const float *x, ptrdiff_t n, double *y);
//       // A lineup the cache does not serve, forming its weights itself.
//       template <int CH, int FRAMES, class Form>
//       static bool frames_forming_pairs(const wing_walk *walks, double *scratch, Form form, const double *gain,
//                                        float *out);
#pragma once

#include <concepts>
#include <cstdint>

#include "../core/lanes.h"
#include "filter_table.h"
#include "sinc_walks.h"

namespace sinc_fast {
namespace ZARVIK_ISA {

using namespace lanes::ZARVIK_ISA;

// The hooks a kernel unit's `wide` offers the shared kernel code.
template <class W>
concept wide_hooks = requires(const float *f, double fr, int32_t n, double *w, const wing_walk *walks,
                              const double *const *slot, const double *gain, float *out) {
    { W::fill_rows(f, f, fr, n, w) } -> std::same_as<int32_t>;
    { W::fill_table(f, n, n, n, w) } -> std::same_as<int32_t>;
    { W::fill_row_pairs(f, f, fr, f, f, fr, n, w) } -> std::same_as<int32_t>;
    requires W::batch(1) >= 1 && W::batch(2) >= 1 && W::batch(4) >= 1 && W::batch(6) >= 1 && W::batch(0) >= 1;
    { W::template has_pairs<1>() } -> std::same_as<bool>;
    { W::template has_pairs<2>() } -> std::same_as<bool>;
    W::template frames_from_pairs<1, 1>(walks, slot, gain, out);
};
static_assert(wide_hooks<wide>, "this unit's wide hooks do not meet the contract");

// filter_read, in this namespace.
inline double table_read(const float *taps, int32_t pos) {
    const int32_t index = pos >> SHIFT_BITS;
    const float diff = taps[index + 1] - taps[index];
    const double frac = static_cast<double>(pos & FIX_MASK) * (1.0 / FIX_ONE);
    return static_cast<double>(taps[index]) + frac * static_cast<double>(diff);
}

// Weights j = 0 .. len - 1 of terms start + j of `walk`, which is not in
// the phase rows, into w[j]. Out of line, so that fill_weights stays small
// where it serves the phase rows.
[[gnu::noinline]] inline void fill_table_weights(const float *taps, const wing_walk &walk, int32_t start, int32_t len,
                                                 double *w) {
    const int32_t step = walk.fixed_step;
    const int32_t pos0 = walk.pos0 - start * step;
    int32_t j = wide::fill_table(taps, pos0, step, len, w);
    for (int32_t pos = pos0 - j * step; j < len; ++j, pos -= step) w[j] = table_read(taps, pos);
}

// Weights j = 0 .. len - 1 of terms start + j of `walk` into w[j].
inline void fill_weights(const float *taps, const wing_walk &walk, int32_t start, int32_t len, double *w) {
    if (len <= 0) return;  // a walk shorter than this chunk's start: no position to form
    if (walk.row_taps != nullptr) {
        // One fraction for the whole walk; entries side by side.
        const double fr = static_cast<double>(walk.pos0 & FIX_MASK) * (1.0 / FIX_ONE);
        const float *t = walk.row_taps + start;
        const float *n = walk.row_next + start;
        int32_t j = wide::fill_rows(t, n, fr, len, w);
        const vec2 frv = vec2_set(fr);
        for (; j + 4 <= len; j += 4) {
            vec2 t_lo, t_hi, d_lo, d_hi;
            vec2_widen4(t + j, &t_lo, &t_hi);
            vec2_widen4_diff(n + j, t + j, &d_lo, &d_hi);
            vec2_store(w + j, vec2_add(t_lo, vec2_mul(frv, d_lo)));
            vec2_store(w + j + 2, vec2_add(t_hi, vec2_mul(frv, d_hi)));
        }
        for (; j < len; ++j) {
            const float diff = n[j] - t[j];
            w[j] = static_cast<double>(t[j]) + fr * static_cast<double>(diff);
        }
        return;
    }
    fill_table_weights(taps, walk, start, len, w);
}

// Whether a unit forms the pairs of walks in the table itself.
template <class W>
concept forms_table_pairs = requires(const float *taps, int32_t n, double *w) {
    { W::fill_table_pairs(taps, n, n, n, n, w) } -> std::same_as<int32_t>;
};

// Pairs j < the returned count of two walks in the table, where the unit
// forms them itself; else none.
template <class W>
inline int32_t table_pairs(const float *taps, const wing_walk *walks, int32_t common, double *w) {
    if constexpr (forms_table_pairs<W>)
        return W::fill_table_pairs(taps, walks[0].pos0, walks[1].pos0, walks[0].fixed_step, common, w);
    else
        return 0;
}

// The same for walks not both in phase rows (ratios below 1), in the
// table, a chunk at a time; out of line, so that the phase rows' path, the
// glides of ratios from 1 up, keeps its code as it stands alone.
[[gnu::noinline]] inline void fill_frame_pairs_apart(const float *taps, const wing_walk *walks, int32_t common,
                                                     double *w) {
    constexpr int32_t PART = 256;
    const int32_t longest = walks[0].count > walks[1].count ? walks[0].count : walks[1].count;
    double part[2][PART];
    // Both wings in the table (the one fixed step of the frame), as far as
    // the unit forms their pairs at once.
    const int32_t done = table_pairs<wide>(taps, walks, common, w);
    for (int32_t start = done; start < longest; start += PART) {
        int32_t len[2];
        for (int k = 0; k < 2; ++k) {
            len[k] = walks[k].count - start;
            len[k] = len[k] < 0 ? 0 : len[k] < PART ? len[k] : PART;
            fill_weights(taps, walks[k], start, len[k], part[k]);
        }
        // The pairs of the terms both wings have, then the longer wing's own.
        int32_t pairs = common - start;
        pairs = pairs < 0 ? 0 : pairs < PART ? pairs : PART;
        double *at = w + 2 * start;
        int32_t j = 0;
        for (; j + 2 <= pairs; j += 2) {
            const vec2 l = vec2_load(part[0] + j);
            const vec2 r = vec2_load(part[1] + j);
            vec2_store(at + 2 * j, vec2_zip_lo(l, r));
            vec2_store(at + 2 * j + 2, vec2_zip_hi(l, r));
        }
        for (; j < pairs; ++j) {
            at[2 * j] = part[0][j];
            at[2 * j + 1] = part[1][j];
        }
        for (int k = 0; k < 2; ++k)
            for (int32_t i = pairs; i < len[k]; ++i) w[common + start + i] = part[k][i];
    }
}

// The weights of a frame as a weight cache slot holds them, after its
// header: for the terms j both wings have, the pair (left j, right j) at
// w[2 j], w[2 j + 1]; then the remaining terms of the longer wing, in order.
// Side by side, one pointer serves both wings' chains. Computed by
// fill_weights a chunk at a time, so the cache holds the very weights a
// miss computes.
inline void fill_frame_pairs(const float *taps, const wing_walk *walks, double *w) {
    const int32_t common = walks[0].count < walks[1].count ? walks[0].count : walks[1].count;
    if (walks[0].row_taps != nullptr && walks[1].row_taps != nullptr) {
        // Both wings in phase rows: the pairs formed in place, two terms
        // of each wing at a time.
        const float *tl = walks[0].row_taps;
        const float *nl = walks[0].row_next;
        const float *tr = walks[1].row_taps;
        const float *nr = walks[1].row_next;
        const double frl = static_cast<double>(walks[0].pos0 & FIX_MASK) * (1.0 / FIX_ONE);
        const double frr = static_cast<double>(walks[1].pos0 & FIX_MASK) * (1.0 / FIX_ONE);
        const vec2 fl = vec2_set(frl);
        const vec2 fr = vec2_set(frr);
        int32_t j = wide::fill_row_pairs(tl, nl, frl, tr, nr, frr, common, w);
        for (; j + 2 <= common; j += 2) {
            const vec2 l = vec2_add(vec2_widen(tl + j), vec2_mul(fl, vec2_widen_diff(nl + j, tl + j)));
            const vec2 r = vec2_add(vec2_widen(tr + j), vec2_mul(fr, vec2_widen_diff(nr + j, tr + j)));
            vec2_store(w + 2 * j, vec2_zip_lo(l, r));
            vec2_store(w + 2 * j + 2, vec2_zip_hi(l, r));
        }
        for (; j < common; ++j) {
            const float dl = nl[j] - tl[j];
            const float dr = nr[j] - tr[j];
            w[2 * j] = static_cast<double>(tl[j]) + frl * static_cast<double>(dl);
            w[2 * j + 1] = static_cast<double>(tr[j]) + frr * static_cast<double>(dr);
        }
        const wing_walk &longer = walks[0].count > common ? walks[0] : walks[1];
        fill_weights(taps, longer, common, longer.count - common, w + 2 * common);
        return;
    }
    fill_frame_pairs_apart(taps, walks, common, w);
}

}  // namespace ZARVIK_ISA
}  // namespace sinc_fast
