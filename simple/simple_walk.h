// The walks of one input block through a zero-order-hold or linear
// converter: the plain reference walk and the fast walk, which gives the
// reference's bits frame for frame. Both start where the held-frame output
// left off (position 1 or more) and stop when the room is full or the kind's
// end test fires. A kind supplies how a frame is made and when the walk
// stops:
//
//   struct Kind {
//       // true when the walk may not make the frame whose lower frame ends
//       // at sample `reach` (in_taken + f * channels) of a block of `total`
//       static bool past_end(double reach, double total);
//       // writes one frame between `lower` and `upper` at weight `weight`,
//       // FIXED_CHANNELS wide (0: `channels` wide)
//       template <int FIXED_CHANNELS>
//       static void frame(float *out, const float *lower, const float *upper,
//                         double weight, int32_t channels);
//   };
#pragma once

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#elif defined(__ARM_NEON)
#include <arm_neon.h>
#endif

#include "../core/ratio.h"
#include "../core/rounding.h"

// One walk through an input block: what it reads and writes, and the
// position, output count and ratio it carries on. Counts are in samples.
struct block_walk {
    const float *in;       // the block's input
    float *out;            // the call's output room
    int64_t in_total;      // input samples in the block
    int64_t out_room;      // output samples of room
    int32_t channels;      // samples per frame
    double start_ratio;    // the ratio at the call's first output frame
    double target_ratio;   // the request's ratio, approached across the room
    bool gliding;          // start_ratio and target_ratio differ
    double frac;           // carried: the position's fraction, in [0, 1)
    int64_t in_taken;      // carried: channels x the position's whole part
    int64_t out_made;      // carried: output samples written
    double ratio;          // carried: the ratio of the last frame written
};

// The plain walk: the position split with split_position after every
// frame, the ratio ramp and the end test as written, frames of any width.
// The reference the fast walk must match bit for bit.
struct reference_walk {
    template <class Kind>
    static void run(block_walk &walk) {
        const float *in = walk.in;
        float *out = walk.out;
        const int32_t channels = walk.channels;
        const double total = static_cast<double>(walk.in_total);
        const int64_t out_room = walk.out_room;
        double frac = walk.frac;
        int64_t in_taken = walk.in_taken;
        int64_t out_made = walk.out_made;
        double ratio = walk.ratio;
        int64_t whole = 0;
        while (out_made < out_room) {
            if (Kind::past_end(static_cast<double>(in_taken) + frac * channels, total)) break;
            if (walk.gliding)
                ratio = glide_ratio(walk.start_ratio, walk.target_ratio, static_cast<double>(out_made),
                                    static_cast<double>(out_room));
            Kind::template frame<0>(out + out_made, in + in_taken - channels, in + in_taken, frac, channels);
            out_made += channels;
            frac = split_position(frac + 1.0 / ratio, &whole);
            in_taken += channels * whole;
        }
        walk.frac = frac;
        walk.in_taken = in_taken;
        walk.out_made = out_made;
        walk.ratio = ratio;
    }
};

// For q = f + step with f in [0, 1) and k = floor(step): stores q - floor(q)
// and returns floor(q) - k, that is 0 or 1. q - k is exact (k <= q < k + 2),
// and so is taking 1 from it when q >= k + 1. Branch-free, since the carry
// follows the ratio's digits and no predictor learns it.
inline int64_t split_step(double q, double k, double *frac) {
#if defined(__SSE2__)
    const __m128d qv = _mm_set_sd(q);
    const __m128d mask = _mm_cmpge_sd(qv, _mm_set_sd(k + 1.0));
    const __m128d rest = _mm_sub_sd(qv, _mm_set_sd(k));
    *frac = _mm_cvtsd_f64(_mm_sub_sd(rest, _mm_and_pd(mask, _mm_set_sd(1.0))));
    return _mm_movemask_pd(mask) & 1;
#elif defined(__ARM_NEON)
    const float64x1_t qv = vdup_n_f64(q);
    const uint64x1_t mask = vcge_f64(qv, vdup_n_f64(k + 1.0));
    const float64x1_t rest = vsub_f64(qv, vdup_n_f64(k));
    const float64x1_t one = vreinterpret_f64_u64(vand_u64(mask, vreinterpret_u64_f64(vdup_n_f64(1.0))));
    *frac = vget_lane_f64(vsub_f64(rest, one), 0);
    return static_cast<int64_t>(vget_lane_u64(mask, 0) & 1u);
#else
    const double rest = q - k;
    const bool carry = q >= k + 1.0;
    *frac = carry ? rest - 1.0 : rest;
    return carry ? 1 : 0;
#endif
}

// The fast walk gives the same bits as the reference, frame for frame:
//
// - At a constant ratio 1 / ratio is the same quotient for every frame, so it
//   is divided once.
// - The position split f + step -> (whole, fraction) is done without rint.
//   With f in [0, 1) and step > 0 the sum q = f + step (rounded) lies in
//   [k, k + 2) for k = floor(step), so floor(q) is k or k + 1, told apart by
//   one comparison with k + 1. The reference's q - rint(q) (plus 1 when
//   negative) is exactly q - floor(q): both are representable, as the
//   fraction of q is a multiple of its unit in the last place. Here the
//   same value comes from q - k (exact: k <= q < k + 2) less 1 when q >= k + 1.
// - The end test reads in_taken + f * channels in double; while in_taken +
//   channels < in_total (in integers) that sum stays below in_total for any
//   f < 1 and neither kind's test can fire, so the double test runs only for
//   the last frame of a block.
// - Frames of FIXED_CHANNELS channels (1, 2, 4, 6 or 8) are made by code of
//   that width; 0 takes the width from the block.
// - Gliding ratios and steps are computed GLIDE_BATCH frames at a time: the
//   ramp depends only on the frame's place in the output room, not on the
//   position, so the batch's two divisions per frame have no dependence on
//   one another and the compiler puts them side by side in vector lanes,
//   each lane doing the scalar operations.
constexpr int GLIDE_BATCH = 8;

template <int FIXED_CHANNELS>
struct fast_walk {
    template <class Kind>
    static void run(block_walk &walk) {
        if (walk.gliding) run_with<Kind, true>(walk);
        else run_with<Kind, false>(walk);
    }

    template <class Kind, bool GLIDING>
    static void run_with(block_walk &walk) {
        const float *in = walk.in;
        float *out = walk.out;
        const int32_t runtime_channels = walk.channels;
        const int64_t channels = FIXED_CHANNELS > 0 ? FIXED_CHANNELS : runtime_channels;
        const int64_t in_total = walk.in_total;
        const int64_t out_room = walk.out_room;
        const double total = static_cast<double>(in_total);
        const double room = static_cast<double>(out_room);
        const double start_ratio = walk.start_ratio;
        const double target_ratio = walk.target_ratio;
        double ratio = walk.ratio;
        double frac = walk.frac;
        int64_t in_taken = walk.in_taken;
        int64_t out_made = walk.out_made;
        // Constant ratio: the step and its whole part, once.
        double step = 1.0 / ratio;
        double step_floor = static_cast<double>(static_cast<int64_t>(step));
        double ratios[GLIDE_BATCH];
        double steps[GLIDE_BATCH];
        int batch_left = 0;
        while (out_made < out_room) {
            if (in_taken + channels >= in_total &&
                Kind::past_end(static_cast<double>(in_taken) + frac * static_cast<double>(channels), total))
                break;
            if (GLIDING) {
                if (batch_left == 0) {
                    // Each frame's sample count is an exact integer, as in
                    // the reference.
                    const double made = static_cast<double>(out_made);
                    const double frame_samples = static_cast<double>(channels);
                    for (int i = 0; i < GLIDE_BATCH; ++i) {
                        ratios[i] = glide_ratio(start_ratio, target_ratio, made + i * frame_samples, room);
                        steps[i] = 1.0 / ratios[i];
                    }
                    batch_left = GLIDE_BATCH;
                }
                ratio = ratios[GLIDE_BATCH - batch_left];
                step = steps[GLIDE_BATCH - batch_left];
                --batch_left;
                step_floor = static_cast<double>(static_cast<int64_t>(step));
            }
            Kind::template frame<FIXED_CHANNELS>(out + out_made, in + in_taken - channels, in + in_taken, frac,
                                                 runtime_channels);
            out_made += channels;
            const int64_t carry = split_step(frac + step, step_floor, &frac);
            in_taken += channels * (static_cast<int64_t>(step_floor) + carry);
        }
        walk.ratio = ratio;
        walk.frac = frac;
        walk.in_taken = in_taken;
        walk.out_made = out_made;
    }
};
