// The sums of the fast sinc kernels: each channel's left and right sums of
// each frame are separate chains of double additions, whose terms are added
// in the reference's order (sinc_frame.h). The chains of several frames and
// of both wings advance side by side, so the CPU overlaps their additions
// instead of waiting for one at a time. Channel pairs sit in the two lanes
// of a vector; each lane does the reference's multiply, then add.
//
// Included by each kernel unit inside its instruction-set namespace. A unit
// with wider registers may specialise group_sum for wider groups.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>

#include "../core/lanes.h"
#include "sinc_walks.h"

namespace sinc_fast {
namespace ZARVIK_ISA {

using namespace lanes::ZARVIK_ISA;

// Accumulators of GROUP channels (GROUP = 1 or an even count), with the
// operations the sums need: clear, one term (sum[c] += w * x[c], x widened
// to double, w one weight for every channel), load and store.
template <int GROUP>
struct group_sum {
    static constexpr int PAIRS = GROUP / 2;
    vec2 pair[PAIRS > 0 ? PAIRS : 1];
    double single;

    void clear() {
        for (int p = 0; p < PAIRS; ++p) pair[p] = vec2_zero();
        single = 0.0;
    }
    void add(const double *w, const float *x) {
        if constexpr (GROUP == 1) {
            single += w[0] * static_cast<double>(x[0]);
        } else {
            const vec2 wv = vec2_load_dup(w);
#pragma GCC unroll 16
            for (int p = 0; p < PAIRS; ++p) pair[p] = vec2_add(pair[p], vec2_mul(wv, vec2_widen(x + 2 * p)));
        }
    }
    void load(const double *from) {
        if constexpr (GROUP == 1) single = from[0];
        else
            for (int p = 0; p < PAIRS; ++p) pair[p] = vec2_load(from + 2 * p);
    }
    void store(double *to) const {
        if constexpr (GROUP == 1) to[0] = single;
        else
            for (int p = 0; p < PAIRS; ++p) vec2_store(to + 2 * p, pair[p]);
    }
};

// Adds terms [start, start + len[k]) of WALKS walks for GROUP channels (from
// channel offset `channel`) into sums[k]; w[k][j] is the weight of term
// start + j of walk k. The chains advance together over their common
// length; each then finishes its own remaining terms, in order.
// STRIDE > 0 is the channel count known at compile time: walks alternate
// left (+STRIDE) and right (-STRIDE), so that one index serves them all.
template <int GROUP, int WALKS, int STRIDE>
inline void accumulate(const wing_walk *walks, int32_t channel, group_sum<GROUP> *sums, int32_t start,
                       const double *const *w, const int32_t *len) {
    int32_t common = len[0];
    for (int k = 1; k < WALKS; ++k) common = len[k] < common ? len[k] : common;
    const float *x[WALKS];
    ptrdiff_t stride[WALKS];
    for (int k = 0; k < WALKS; ++k) {
        stride[k] = STRIDE > 0 ? (k % 2 == 0 ? STRIDE : -STRIDE) : walks[k].stride;
        x[k] = walks[k].x + static_cast<ptrdiff_t>(start) * stride[k] + channel;
    }
    // Local copies, so that the sums stay in registers through the loop.
    group_sum<GROUP> local[WALKS];
    for (int k = 0; k < WALKS; ++k) local[k] = sums[k];
    [&]<size_t... K>(std::index_sequence<K...>) {
        for (int32_t j = 0; j < common; ++j) {
            (local[K].add(w[K] + j, x[K] + static_cast<ptrdiff_t>(j) *
                                               (STRIDE > 0 ? (K % 2 == 0 ? STRIDE : -STRIDE) : stride[K])),
             ...);
        }
    }(std::make_index_sequence<WALKS>{});
    for (int k = 0; k < WALKS; ++k) {
        for (int32_t j = common; j < len[k]; ++j) local[k].add(w[k] + j, x[k] + static_cast<ptrdiff_t>(j) * stride[k]);
        sums[k] = local[k];
    }
}

}  // namespace ZARVIK_ISA
}  // namespace sinc_fast
