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

// Input samples as the sums read them: floats of the sample buffer, each
// widened to double, or samples widened already.
inline double sample(const float *x) { return static_cast<double>(x[0]); }
inline vec2 sample_pair(const float *x) { return vec2_widen(x); }
inline double sample(const double *x) { return x[0]; }
inline vec2 sample_pair(const double *x) { return vec2_load(x); }

// Accumulators of GROUP channels (GROUP = 1 or an even count), with the
// operations the sums need: clear, one term (sum[c] += w * x[c], w one
// weight for every channel), load and store.
template <int GROUP>
struct group_sum {
    static constexpr int PAIRS = GROUP / 2;
    vec2 pair[PAIRS];

    void clear() {
        for (int p = 0; p < PAIRS; ++p) pair[p] = vec2_zero();
    }
    template <class X>
    void add(const double *w, const X *x) {
        const vec2 wv = vec2_load_dup(w);
#pragma GCC unroll 16
        for (int p = 0; p < PAIRS; ++p) pair[p] = vec2_add(pair[p], vec2_mul(wv, sample_pair(x + 2 * p)));
    }
    void load(const double *from) {
        for (int p = 0; p < PAIRS; ++p) pair[p] = vec2_load(from + 2 * p);
    }
    void store(double *to) const {
        for (int p = 0; p < PAIRS; ++p) vec2_store(to + 2 * p, pair[p]);
    }
};

template <>
struct group_sum<1> {
    double single;

    void clear() { single = 0.0; }
    template <class X>
    void add(const double *w, const X *x) {
        single += w[0] * sample(x);
    }
    void load(const double *from) { single = from[0]; }
    void store(double *to) const { to[0] = single; }
};

// Adds terms [0, len[k]) of WALKS walks for GROUP channels into sums[k]:
// term j of walk k weighs samples x[k] + j * stride(k) by w[k][j * WSTRIDE]
// (WSTRIDE 2: two walks' weights side by side). The
// chains advance together over their common length; each then finishes its
// own remaining terms, in order. STRIDE > 0 is the channel count known at
// compile time: walks alternate left (+STRIDE) and right (-STRIDE), so that
// one index serves them all; STRIDE 0 takes strides[k].
template <int GROUP, int WALKS, int STRIDE, class X, int WSTRIDE = 1>
inline void accumulate(const X *const *x, const ptrdiff_t *strides, group_sum<GROUP> *sums, const double *const *w,
                       const int32_t *len) {
    int32_t common = len[0];
    for (int k = 1; k < WALKS; ++k) common = len[k] < common ? len[k] : common;
    ptrdiff_t step[WALKS];
    for (int k = 0; k < WALKS; ++k) step[k] = STRIDE > 0 ? (k % 2 == 0 ? STRIDE : -STRIDE) : strides[k];
    [&]<size_t... K>(std::index_sequence<K...>) {
        // Local copies of the sums and pointers, indexed by constants only,
        // so that the compilers keep them in registers through the loop.
        group_sum<GROUP> local[WALKS] = {sums[K]...};
        const X *xp[WALKS] = {x[K]...};
        const double *wp[WALKS] = {w[K]...};
        const ptrdiff_t sp[WALKS] = {step[K]...};
        for (int32_t j = 0; j < common; ++j) {
            ((local[K].add(wp[K] + WSTRIDE * j, xp[K]), xp[K] += sp[K]), ...);
        }
        ((sums[K] = local[K]), ...);
    }(std::make_index_sequence<WALKS>{});
    for (int k = 0; k < WALKS; ++k)
        for (int32_t j = common; j < len[k]; ++j) sums[k].add(w[k] + WSTRIDE * j, x[k] + static_cast<ptrdiff_t>(j) * step[k]);
}

}  // namespace ZARVIK_ISA
}  // namespace sinc_fast
