// The fast sinc kernel: a batch of output frames made together, with
// exactly the arithmetic of sinc_frame (sinc_frame.h), the reference.
//
// The weights of a frame come from the state's weight cache
// (sinc_weight_cache.h) when the ratio is constant and the cache is on, or
// are computed a chunk at a time into a small array on the stack; both give
// the same bits, made by fill_weights (sinc_weights.h). The sums are those
// of sinc_sums.h.
//
// Included by each kernel unit inside its instruction-set namespace, after
// sinc_weights.h and sinc_sums.h (and any wider group_sum of the unit).
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "sinc_frame.h"
#include "sinc_private.h"
#include "sinc_walks.h"
#include "sinc_weight_cache.h"

namespace sinc_fast {
namespace ZARVIK_ISA {

using cache::ZARVIK_ISA::cache_account;
using cache::ZARVIK_ISA::cache_bind;
using cache::ZARVIK_ISA::cache_find;
using cache::ZARVIK_ISA::cache_insert;
using cache::ZARVIK_ISA::cache_probe;
using cache::ZARVIK_ISA::slot_weights;

// Weights computed ahead per walk before the sums that use them.
constexpr int32_t CHUNK = 256;


// Terms [start, start + CHUNK) of walk k, or fewer where it ends.
inline int32_t chunk_len(const wing_walk &walk, int32_t start) {
    const int32_t left = walk.count - start;
    return left < 0 ? 0 : left < CHUNK ? left : CHUNK;
}

// Writes frame i (walks 2 i and 2 i + 1, its left and right wings) of
// WALKS / 2 to out + i * CH, scaled by gain[i].
template <int CH, int WALKS>
inline void finish_frames(const group_sum<CH> *sums, const double *gain, float *out) {
    for (int i = 0; i < WALKS / 2; ++i) {
        double left[CH];
        double right[CH];
        sums[2 * i].store(left);
        sums[2 * i + 1].store(right);
        for (int c = 0; c < CH; ++c) out[i * CH + c] = static_cast<float>(gain[i] * (left[c] + right[c]));
    }
}

// Frames of a fixed count of CH channels (1 or even), with the weights of
// frame i in slot[i] (fill_frame_pairs). The frames' chains advance
// together over the terms all of their wings have; then each frame
// finishes its own, in order.
template <int CH, int FRAMES>
inline void frames_from_pairs(const wing_walk *walks, const double *const *slot, const double *gain, float *out) {
    if constexpr (wide::template has_pairs<CH>()) {
        wide::template frames_from_pairs<CH, FRAMES>(walks, slot, gain, out);
        return;
    }
    group_sum<CH> sums[2 * FRAMES];
    for (int k = 0; k < 2 * FRAMES; ++k) sums[k].clear();
    const frame_pairs<FRAMES> f(walks, slot);
    [&]<size_t... I>(std::index_sequence<I...>) {
        // Local copies, so that the sums stay in registers through the loop
        // (clang otherwise stores every sum back on every term).
        // (g++ keeps them in registers only when every index is a constant).
        group_sum<CH> left[FRAMES] = {sums[2 * I]...};
        group_sum<CH> right[FRAMES] = {sums[2 * I + 1]...};
        for (int32_t j = 0; j < f.all; ++j) {
            ((left[I].add(f.p[I] + 2 * j, f.xl[I] + static_cast<ptrdiff_t>(j) * CH),
              right[I].add(f.p[I] + 2 * j + 1, f.xr[I] - static_cast<ptrdiff_t>(j) * CH)),
             ...);
        }
        ((sums[2 * I] = left[I], sums[2 * I + 1] = right[I]), ...);
    }(std::make_index_sequence<FRAMES>{});
    for (int i = 0; i < FRAMES; ++i) {
        group_sum<CH> left = sums[2 * i];
        group_sum<CH> right = sums[2 * i + 1];
        for (int32_t j = f.all; j < f.common[i]; ++j) {
            left.add(f.p[i] + 2 * j, f.xl[i] + static_cast<ptrdiff_t>(j) * CH);
            right.add(f.p[i] + 2 * j + 1, f.xr[i] - static_cast<ptrdiff_t>(j) * CH);
        }
        const double *tail = f.p[i] + f.common[i];
        for (int32_t j = f.common[i]; j < walks[2 * i].count; ++j) left.add(tail + j, f.xl[i] + static_cast<ptrdiff_t>(j) * CH);
        for (int32_t j = f.common[i]; j < walks[2 * i + 1].count; ++j)
            right.add(tail + j, f.xr[i] - static_cast<ptrdiff_t>(j) * CH);
        sums[2 * i] = left;
        sums[2 * i + 1] = right;
    }
    finish_frames<CH, 2 * FRAMES>(sums, gain, out);
}

// The same, computing the weights a chunk at a time.
template <int CH, int WALKS, class X>
inline void frames_computing_weights(const float *taps, const wing_walk *walks, const X *const *x, const double *gain,
                                     float *out) {
    group_sum<CH> sums[WALKS];
    int32_t longest = 0;
    for (int k = 0; k < WALKS; ++k) {
        sums[k].clear();
        longest = walks[k].count > longest ? walks[k].count : longest;
    }
    double weights[WALKS][CHUNK];
    const double *w[WALKS];
    for (int k = 0; k < WALKS; ++k) w[k] = weights[k];
    for (int32_t start = 0; start < longest; start += CHUNK) {
        int32_t len[WALKS];
        const X *xs[WALKS];
        for (int k = 0; k < WALKS; ++k) {
            len[k] = chunk_len(walks[k], start);
            fill_weights(taps, walks[k], start, len[k], weights[k]);
            xs[k] = x[k] + static_cast<ptrdiff_t>(start) * (k % 2 == 0 ? CH : -CH);
        }
        accumulate<CH, WALKS, CH>(xs, nullptr, sums, w, len);
    }
    finish_frames<CH, WALKS>(sums, gain, out);
}

// Terms [start, start + len[k]) of the two wings of one frame of any
// channel count, weights at w[k]: every weight serves all channels, taken
// eight (then two, then one) at a time; the sums live in acc_left and
// acc_right.
inline void frame_any_terms(const wing_walk *walks, const double *const *w, int32_t start, const int32_t *len,
                            int32_t ch, double *acc_left, double *acc_right) {
    const ptrdiff_t strides[2] = {walks[0].stride, walks[1].stride};
    auto groups = [&]<int GROUP>(int32_t c) {
        group_sum<GROUP> sums[2];
        sums[0].load(acc_left + c);
        sums[1].load(acc_right + c);
        const float *x[2] = {walks[0].x + static_cast<ptrdiff_t>(start) * strides[0] + c,
                             walks[1].x + static_cast<ptrdiff_t>(start) * strides[1] + c};
        accumulate<GROUP, 2, 0>(x, strides, sums, w, len);
        sums[0].store(acc_left + c);
        sums[1].store(acc_right + c);
    };
    int32_t c = 0;
    for (; c + 8 <= ch; c += 8) groups.template operator()<8>(c);
    for (; c + 2 <= ch; c += 2) groups.template operator()<2>(c);
    for (; c < ch; ++c) groups.template operator()<1>(c);
}

// FRAMES frames of any channel count from their cache slots
// (fill_frame_pairs): the pairs both wings have, then the longer wing's
// rest, for every channel group as frame_any_terms takes them; each group's
// sums go straight to the output. Frame i's wings are walks 2 i and 2 i + 1,
// their first samples at xs[2 i] and xs[2 i + 1]: the walks' own, or the
// same samples widened to double. Several frames' chains advance together.
template <int FRAMES, class X>
inline void frames_any_from_pairs(const wing_walk *walks, const X *const *xs, const double *const *slot,
                                  const double *gain, int32_t ch, float *out) {
    constexpr int WALKS = 2 * FRAMES;
    int32_t len[WALKS];
    ptrdiff_t strides[WALKS];
    const double *w[WALKS];
    for (int i = 0; i < FRAMES; ++i) {
        const int32_t common = walks[2 * i].count < walks[2 * i + 1].count ? walks[2 * i].count : walks[2 * i + 1].count;
        for (int k = 0; k < 2; ++k) {
            len[2 * i + k] = common;
            strides[2 * i + k] = walks[2 * i + k].stride;
            w[2 * i + k] = slot[i] + k;
        }
    }
    auto groups = [&]<int GROUP>(int32_t c) {
        group_sum<GROUP> sums[WALKS];
        const X *x[WALKS];
        for (int k = 0; k < WALKS; ++k) {
            sums[k].clear();
            x[k] = xs[k] + c;
        }
        accumulate<GROUP, WALKS, 0, X, 2>(x, strides, sums, w, len);
        for (int i = 0; i < FRAMES; ++i) {
            const int32_t common = len[2 * i];
            const int longer = walks[2 * i].count > common ? 2 * i : 2 * i + 1;
            const int32_t rest = walks[longer].count - common;
            if (rest > 0) {
                const X *xt[1] = {x[longer] + static_cast<ptrdiff_t>(common) * strides[longer]};
                const double *wt[1] = {slot[i] + 2 * common};
                accumulate<GROUP, 1, 0>(xt, strides + longer, sums + longer, wt, &rest);
            }
            double left[GROUP];
            double right[GROUP];
            sums[2 * i].store(left);
            sums[2 * i + 1].store(right);
            for (int g = 0; g < GROUP; ++g) out[i * ch + c + g] = static_cast<float>(gain[i] * (left[g] + right[g]));
        }
    };
    int32_t c = 0;
    for (; c + 8 <= ch; c += 8) groups.template operator()<8>(c);
    if (c + 4 <= ch) {
        groups.template operator()<4>(c);
        c += 4;
    }
    for (; c + 2 <= ch; c += 2) groups.template operator()<2>(c);
    for (; c < ch; ++c) groups.template operator()<1>(c);
}

// One frame of any channel count; weights from `slot` (fill_frame_pairs)
// or, when it is null, computed a chunk at a time, the sums kept in
// acc_left and acc_right between chunks.
inline void frame_any(const float *taps, const wing_walk *walks, const double *slot, double gain, int32_t ch,
                      double *acc_left, double *acc_right, float *out) {
    if (slot != nullptr) {
        const float *const xs[2] = {walks[0].x, walks[1].x};
        frames_any_from_pairs<1>(walks, xs, &slot, &gain, ch, out);
        return;
    }
    for (int32_t c = 0; c < ch; ++c) {
        acc_left[c] = 0.0;
        acc_right[c] = 0.0;
    }
    const int32_t longest = walks[0].count > walks[1].count ? walks[0].count : walks[1].count;
    double weights[2][CHUNK];
    const double *w[2] = {weights[0], weights[1]};
    for (int32_t start = 0; start < longest; start += CHUNK) {
        int32_t len[2];
        for (int k = 0; k < 2; ++k) {
            len[k] = chunk_len(walks[k], start);
            fill_weights(taps, walks[k], start, len[k], weights[k]);
        }
        frame_any_terms(walks, w, start, len, ch, acc_left, acc_right);
    }
    for (int32_t c = 0; c < ch; ++c) out[c] = static_cast<float>(gain * (acc_left[c] + acc_right[c]));
}

// Whether a unit widens a lineup's samples to double itself.
template <class W>
concept widens_samples = requires(const float *x, ptrdiff_t n, double *y) { W::widen(x, n, y); };

// Frames lined up for one call of the kernel: the unit's lineup(channels)
// where it has one (a unit that shares work between more frames than it
// sums together), else its batch.
template <class W>
constexpr int lineup_of(int channels) {
    if constexpr (requires { W::lineup(1); }) return W::lineup(channels);
    else return W::batch(channels);
}

// Whether a unit forms the weights of a lineup the cache does not serve
// itself, pass by pass (wide::frames_forming_pairs): true when it made the
// frames, false when it declined before making any.
template <class W, int CH, int FRAMES>
concept forms_pairs = requires(const wing_walk *walks, double *scratch, void (*form)(int, double *),
                               const double *gain, float *out) {
    { W::template frames_forming_pairs<CH, FRAMES>(walks, scratch, form, gain, out) } -> std::same_as<bool>;
};

// Whether a unit sums the passes of cached lineups of CH channels from
// quads (sinc_quad_cache.h) where it can (wide::frames_from_quads): true
// when it made the frames, false when it declined before making any. Its
// lineups then end on the grid of passes of quad_align frames
// (sinc_pass_grid.h).
template <class W, int CH, int FRAMES>
concept sums_quads = requires(const wing_walk *walks, const double *const *slot, int count, weight_cache *cache,
                              quad_cache *quads, const double *gain, float *out) {
    { W::template frames_from_quads<CH, FRAMES>(walks, slot, count, cache, quads, gain, out) } -> std::same_as<bool>;
    { W::template quad_align<CH>() } -> std::same_as<int>;
};

template <class W, int CH, int FRAMES>
constexpr int quad_align_of() {
    if constexpr (sums_quads<W, CH, FRAMES>) return W::template quad_align<CH>();
    else return 1;
}

// The kernel the sinc driver (sinc_driver.h) runs: CHANNELS > 0 a fixed
// count, 0 the state's.
template <int CHANNELS>
struct fast_kernel {
    // Frames made together, by channel count: enough independent sums to
    // keep the adder busy, few enough to keep them in registers.
    static constexpr int GROUP = wide::batch(CHANNELS);
    // Frames lined up per call: GROUP, or a multiple of it.
    static constexpr int BATCH = lineup_of<wide>(CHANNELS);
    static_assert(BATCH % GROUP == 0, "a lineup is whole groups");
    static_assert(GROUP <= CACHE_MIN_SLOTS, "a group fits any cache that is on");
    static constexpr bool FIXED_WIDTH = CHANNELS == 1 || (CHANNELS > 0 && CHANNELS % 2 == 0);
    // Frames of a pass from quads: lineups end on the grid of such passes
    // while quads may serve them (sinc_driver.h, on_grid).
    static constexpr int ALIGN = quad_align_of<wide, CHANNELS, BATCH>();
    static_assert(BATCH % ALIGN == 0, "a full lineup keeps the alignment");

    const float *taps;
    fast_filter ff;
    int32_t wing_end;
    int32_t channels;
    step_split split;
    double *acc_left;
    double *acc_right;
    weight_cache *cache;
    quad_cache *quads;
    const sinc_private *priv;  // frames_made (before this lineup) and grid, for quads
    bool gliding;
    bool use_cache;

    fast_kernel(sinc_private *priv, int32_t ch, bool glide)
        : taps(priv->filter_taps),
          ff{priv->filter_taps, priv->phase_taps, priv->row_len, priv->oversample},
          wing_end(priv->wing_len << SHIFT_BITS),
          channels(ch),
          acc_left(priv->acc_left),
          acc_right(priv->acc_right),
          cache(&priv->cache),
          quads(&priv->quads),
          priv(priv),
          gliding(glide),
          use_cache(!glide && priv->cache.off_frames <= 0) {}

    // The wings of a cached frame from its slot's header; false when its
    // left wing would start before the buffer (then its weights are not
    // those of its phase: the far frames are skipped).
    bool walks_from_slot(const float *buf, int32_t buf_pos, const slot_header &h, wing_walk *walk) const {
        if (buf_pos < h.left_back) return false;
        walk[0] = {buf + (buf_pos - h.left_back), channels, h.left_count, 0, 0, nullptr, nullptr};
        walk[1] = {buf + (buf_pos + h.right_ahead), -channels, h.right_count, 0, 0, nullptr, nullptr};
        return true;
    }

    // Looks up (or fills) the slots of the batch's frames: true when every
    // frame has one, with its wings in walks and its weights at w[i].
    //
    // A full cache empties itself for a new slot. Under a batch whose
    // earlier frames already hold slots that would free them for the
    // batch's later frames to fill again, so then the batch starts over on
    // the emptied cache (a batch never has more frames than the cache has
    // slots: make splits it).
    bool cached_walks(const float *buf, const sinc_frame_at *frames, int count, wing_walk *walks, const double **w) {
        split.update(frames[0].g.fixed_step, wing_end);
        cache_bind(cache, frames[0].g.fixed_step, split.whole);
        if (cache->slots == 0) return false;
        for (;;) {
            bool emptied_under_batch = false;
            // In a lineup of several frames, the lookups of the frames up to
            // the first miss go first, on their own and counted once: they
            // are independent, so they overlap.
            constexpr bool PROBED = BATCH > 1;
            int32_t found[BATCH];
            int hits = 0;
            if constexpr (PROBED) {
                while (hits < count && (found[hits] = cache_probe(cache, frames[hits].g.phase)) >= 0) ++hits;
                cache->lookups += hits < count ? hits + 1 : hits;
                cache->hits += hits;
                // slot_weights with the cache's fields read once: the walks
                // written in between could alias them, so the compiler
                // would read them again for every frame.
                const double *weights = cache->weights;
                const int64_t stride = cache->stride;
                for (int i = 0; i < hits; ++i) {
                    if (!walks_from_slot(buf, frames[i].buf_pos, cache->header[found[i]], &walks[2 * i])) return false;
                    w[i] = weights + found[i] * stride;
                }
            }
            for (int i = hits; i < count; ++i) {
                int32_t slot = PROBED && i == hits ? found[i] : cache_find(cache, frames[i].g.phase);
                if (slot >= 0) {
                    if (!walks_from_slot(buf, frames[i].buf_pos, cache->header[slot], &walks[2 * i])) return false;
                } else {
                    if (i > 0 && cache->used == cache->slots) {
                        emptied_under_batch = true;
                        break;
                    }
                    if (!frame_walks(buf, frames[i], ff, wing_end, channels, split, &walks[2 * i], &walks[2 * i + 1]))
                        return false;
                    slot = cache_insert(cache, frames[i].g.phase);
                    cache->header[slot] = {walks[2 * i].count, walks[2 * i + 1].count,
                                           static_cast<int32_t>(frames[i].buf_pos - (walks[2 * i].x - buf)),
                                           static_cast<int32_t>((walks[2 * i + 1].x - buf) - frames[i].buf_pos)};
                    fill_frame_pairs(taps, &walks[2 * i], slot_weights(cache, slot));
                }
                w[i] = slot_weights(cache, slot);
            }
            if (!emptied_under_batch) return true;
            cache::ZARVIK_ISA::flush(cache);
        }
    }

    void make(const float *buf, const sinc_frame_at *frames, int count, float *out) {
        // A lineup longer than the cache has slots (long filters at low
        // ratios) goes a group at a time, so that each part fits the cache.
        if constexpr (GROUP < BATCH) {
            if (use_cache && count > GROUP) {
                split.update(frames[0].g.fixed_step, wing_end);
                cache_bind(cache, frames[0].g.fixed_step, split.whole);
                if (cache->slots > 0 && count > cache->slots) {
                    for (int i = 0; i < count; i += GROUP)
                        make(buf, frames + i, count - i < GROUP ? count - i : GROUP, out + i * channels);
                    return;
                }
            }
        }
        wing_walk walks[2 * BATCH];
        double gain[BATCH];
        for (int i = 0; i < count; ++i) gain[i] = frames[i].g.gain;
        // The weights of each frame: its cache slot, or null to compute them.
        const double *w[BATCH] = {};
        const bool cached = use_cache && cached_walks(buf, frames, count, walks, w);
        bool paired = cached;
        if (!cached) {
            // A lookup that gave up may have left slots for the first frames.
            for (int i = 0; i < count; ++i) w[i] = nullptr;
            bool in_rows = true;
            for (int i = 0; i < count; ++i) in_rows &= frames[i].g.fixed_step == ff.oversample << SHIFT_BITS;
            if (in_rows) {
                lineup_walks_in_rows(buf, frames, count, ff, wing_end, channels, split, walks);
            } else {
                for (int i = 0; i < count; ++i)
                    frame_walks(buf, frames[i], ff, wing_end, channels, split, &walks[2 * i], &walks[2 * i + 1]);
            }
            if constexpr (FIXED_WIDTH && GROUP < BATCH) {
                if (count == BATCH && sums_by_group(walks, gain, out)) {
                    if (!gliding) use_cache = cache_account(cache, count);
                    return;
                }
            }
            if constexpr (FIXED_WIDTH) paired = pairs_in_scratch(walks, count, w);
        }
        if constexpr (FIXED_WIDTH) {
            // Each wing's first sample, for frames that compute their weights.
            const float *x[2 * BATCH];
            if (!paired)
                for (int k = 0; k < 2 * count; ++k) x[k] = walks[k].x;
            make_fixed(walks, x, w, paired, cached, count, gain, out);
        } else if (!(paired && any_widened(walks, w, count, gain, out))) {
            for (int i = 0; i < count; ++i)
                frame_any(taps, walks + 2 * i, w[i], gain[i], channels, acc_left, acc_right, out + i * channels);
        }
        if (!gliding) use_cache = cache_account(cache, count);
    }

    // Samples of a lineup of any channel count widened at once: at most
    // this many (32 KB on the stack).
    static constexpr ptrdiff_t ANY_WIDENED = 4096;
    // Frames of any channel count summed together from widened samples:
    // two keep four chains going, where one frame's two wait on the adder.
    static constexpr int ANY_FRAMES = 2;

    // Cached frames of any channel count, from their samples widened to
    // double once for the whole lineup (the frames' reach overlaps almost
    // wholly), where the unit widens them itself: false, before any frame
    // is made, where it does not, or the samples do not fit.
    template <class W = wide>
    bool any_widened(const wing_walk *walks, const double *const *w, int count, const double *gain, float *out) const {
        if constexpr (BATCH == 1 || !widens_samples<W>) {
            return false;
        } else {
            if (count < 2) return false;
            // The left wings start farthest back, the right wings farthest
            // ahead.
            const float *lo = walks[0].x;
            const float *hi = walks[1].x;
            for (int i = 1; i < count; ++i) {
                lo = walks[2 * i].x < lo ? walks[2 * i].x : lo;
                hi = walks[2 * i + 1].x > hi ? walks[2 * i + 1].x : hi;
            }
            const ptrdiff_t span = (hi - lo) + channels;
            if (span > ANY_WIDENED) return false;
            alignas(64) double x[ANY_WIDENED];
            W::widen(lo, span, x);
            const double *xs[2 * BATCH];
            for (int k = 0; k < 2 * count; ++k) xs[k] = x + (walks[k].x - lo);
            int i = 0;
            for (; i + ANY_FRAMES <= count; i += ANY_FRAMES)
                frames_any_from_pairs<ANY_FRAMES>(walks + 2 * i, xs + 2 * i, w + i, gain + i, channels, out + i * channels);
            for (; i < count; ++i)
                frames_any_from_pairs<1>(walks + 2 * i, xs + 2 * i, w + i, gain + i, channels, out + i * channels);
            return true;
        }
    }

    // The cache's memory as scratch for weights, which then holds no slot.
    double *scratch() {
        if (cache->used > 0 || cache->fixed_step != 0) {
            cache::ZARVIK_ISA::flush(cache);
            cache->fixed_step = 0;
            cache->slots = 0;
        }
        return cache->weights;
    }

    // Frames the cache does not serve (glides, ratios of many phases) take
    // their weights laid out as a slot's (fill_frame_pairs), in the cache's
    // memory, which then holds no slot: the sums are then those of cached
    // frames. False when the batch's weights do not fit there.
    bool pairs_in_scratch(const wing_walk *walks, int count, const double **w) {
        int64_t need = 0;
        for (int k = 0; k < 2 * count; ++k) need += walks[k].count;
        if (need + 8 * count > cache->capacity) return false;
        double *at = scratch();
        for (int i = 0; i < count; ++i) {
            fill_frame_pairs(taps, &walks[2 * i], at);
            w[i] = at;
            at += (walks[2 * i].count + walks[2 * i + 1].count + 7) / 8 * 8;
        }
        return true;
    }

    // A whole lineup of frames the cache does not serve, one group at a
    // time: each group's weights laid out in the scratch as pairs_in_scratch
    // does and summed at once, while they are still in the first-level
    // cache. False, before any frame is made, when a group's weights do not
    // fit there.
    template <class W = wide>
    bool sums_by_group(const wing_walk *walks, const double *gain, float *out) {
        constexpr int CH = CHANNELS > 0 ? CHANNELS : 1;
        for (int g = 0; g < BATCH; g += GROUP) {
            int64_t need = 0;
            for (int k = 2 * g; k < 2 * (g + GROUP); ++k) need += walks[k].count;
            if (need + 8 * GROUP > cache->capacity) return false;
        }
        if constexpr (forms_pairs<W, CH, BATCH>) {
            auto form = [&](int i, double *at) { fill_frame_pairs(taps, &walks[2 * i], at); };
            if (W::template frames_forming_pairs<CH, BATCH>(walks, scratch(), form, gain, out)) return true;
        }
        const double *w[GROUP];
        for (int g = 0; g < BATCH; g += GROUP) {
            pairs_in_scratch(walks + 2 * g, GROUP, w);
            frames_from_pairs<CH, GROUP>(walks + 2 * g, w, gain + g, out + g * CH);
        }
        return true;
    }

    // Whether this call's lineups should end on the grid of passes
    // (sinc_pass_grid.h): where quads may serve them (the state keeps them
    // and they are on). Elsewhere full lineups serve better.
    bool on_grid() const { return use_cache && quads->weights != nullptr && quads->off_passes <= 0; }

    // A cached lineup from quads, where the unit sums them: the runs of
    // whole passes that start on the grid (sinc_pass_grid.h), the frames
    // between them one by one. False, before any frame is made, where the
    // unit does not sum quads or declines the first run.
    template <int CH, class W = wide>
    bool from_quads(const wing_walk *walks, const double *const *w, int count, const double *gain, float *out) {
        if constexpr (sums_quads<W, CH, BATCH>) {
            // While the quads are off, the passes they are off for count down.
            if (use_cache && quads->off_passes > 0) {
                quads->off_passes -= count > ALIGN ? count / ALIGN : 1;
                return false;
            }
            if (!on_grid()) return false;
            const pass_grid &grid = priv->grid;
            // The runs: [run_at[r], run_at[r] + run_len[r]). Frame i lies at
            // grid position p, walked along without a division.
            int run_at[BATCH / ALIGN];
            int run_len[BATCH / ALIGN];
            int runs = 0;
            int64_t p = grid_position(grid, priv->frames_made);
            for (int i = 0; i + ALIGN <= count;) {
                if (!pass_starts_at(grid, p, ALIGN)) {
                    ++i;
                    if (++p == grid.cycle) p = 0;
                    continue;
                }
                int end = i;
                while (end + ALIGN <= count && pass_starts_at(grid, p, ALIGN)) {
                    end += ALIGN;
                    p += ALIGN;
                    if (p == grid.cycle) p = 0;
                }
                run_at[runs] = i;
                run_len[runs++] = end - i;
                i = end;
            }
            if (runs == 0 || run_len[0] < 2 * ALIGN) return false;
            auto run = [&](int r) {
                const int i = run_at[r];
                return W::template frames_from_quads<CH, BATCH>(walks + 2 * i, w + i, run_len[r], cache, quads, gain + i,
                                                                out + i * CH);
            };
            if (!run(0)) return false;
            auto one_by_one = [&](int from, int to) {
                for (int i = from; i < to; ++i) frames_from_pairs<CH, 1>(walks + 2 * i, w + i, gain + i, out + i * CH);
            };
            one_by_one(0, run_at[0]);
            for (int r = 1; r <= runs; ++r) {
                const int done = run_at[r - 1] + run_len[r - 1];
                one_by_one(done, r < runs ? run_at[r] : count);
                if (r < runs && !run(r)) one_by_one(run_at[r], run_at[r] + run_len[r]);
            }
            return true;
        } else {
            return false;
        }
    }

    // Frames of a fixed channel count: a whole lineup together, else whole
    // groups (and, after groups of more, fours), then the rest of a short
    // batch (before a fill or at the end) a frame at a time.
    template <class X>
    void make_fixed(const wing_walk *walks, const X *const *x, const double *const *w, bool paired, bool in_slots,
                    int count, const double *gain, float *out) {
        constexpr int CH = CHANNELS > 0 ? CHANNELS : 1;
        int i = 0;
        if (paired) {
            // Quads are made from cache slots only: scratch weights change
            // from lineup to lineup.
            if (in_slots && from_quads<CH>(walks, w, count, gain, out)) return;
            if (count == BATCH) {
                frames_from_pairs<CH, BATCH>(walks, w, gain, out);
                return;
            }
            if constexpr (GROUP < BATCH) {
                for (; i + GROUP <= count; i += GROUP)
                    frames_from_pairs<CH, GROUP>(walks + 2 * i, w + i, gain + i, out + i * CH);
                if constexpr (GROUP > 4)
                    for (; i + 4 <= count; i += 4) frames_from_pairs<CH, 4>(walks + 2 * i, w + i, gain + i, out + i * CH);
            }
            for (; i < count; ++i) frames_from_pairs<CH, 1>(walks + 2 * i, w + i, gain + i, out + i * CH);
            return;
        }
        for (; i + GROUP <= count; i += GROUP)
            frames_computing_weights<CH, 2 * GROUP>(taps, walks + 2 * i, x + 2 * i, gain + i, out + i * CH);
        for (; i < count; ++i)
            frames_computing_weights<CH, 2>(taps, walks + 2 * i, x + 2 * i, gain + i, out + i * CH);
    }
};

}  // namespace ZARVIK_ISA
}  // namespace sinc_fast
