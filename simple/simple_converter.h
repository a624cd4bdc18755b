// What the zero-order-hold and linear converters share: the private record,
// creation, reset, duplication, destruction, and the walk of the input block
// with its position bookkeeping, ratio ramp, overrun carry and history rule.
// A kind supplies only how an output frame is made and when the walk stops:
//
//   struct Kind {
//       static constexpr uint32_t KIND_TAG;
//       // true when the walk may not make the frame whose lower frame ends
//       // at sample `reach` (in_taken + f * channels) of a block of `total`
//       static bool past_end(double reach, double total);
//       // writes one frame between `lower` and `upper` at weight `weight`
//       static void frame(float *out, const float *lower, const float *upper,
//                         double weight, int32_t channels);
//   };
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#elif defined(__ARM_NEON)
#include <arm_neon.h>
#endif

#include "../core/rounding.h"
#include "../core/vek_state.h"
#include "../core/ratio.h"

struct simple_private {
    uint32_t kind_tag;
    uint8_t primed;       // 0 after reset; set by the first block, which fills last_frame
    int64_t in_total;     // samples offered by the current call
    int64_t in_taken;     // channels x whole part of the position; at the end, samples consumed
    int64_t out_room;     // samples of output room in the current call
    int64_t out_made;     // samples written so far in the current call
    float *last_frame;    // the held frame: the last input frame consumed
};

using zoh_private = simple_private;
using linear_private = simple_private;

inline void simple_reset(VEK_STATE *state) {
    auto *priv = static_cast<simple_private *>(state->priv);
    if (priv == nullptr) return;
    priv->primed = 0;
    memset(priv->last_frame, 0, static_cast<size_t>(state->channels) * sizeof(float));
}

inline void simple_destroy(VEK_STATE *state) {
    if (state == nullptr) return;
    auto *priv = static_cast<simple_private *>(state->priv);
    if (priv != nullptr) {
        free(priv->last_frame);
        free(priv);
    }
    free(state);
}

inline VEK_STATE *simple_create(int32_t channels, uint32_t kind_tag, const converter_ops *ops,
                                int32_t *error) {
    auto *state = static_cast<VEK_STATE *>(calloc(1, sizeof(VEK_STATE)));
    if (state == nullptr) {
        *error = VEK_E_NOMEM;
        return nullptr;
    }
    state->channels = channels;
    auto *priv = static_cast<simple_private *>(calloc(1, sizeof(simple_private)));
    if (priv != nullptr) {
        priv->kind_tag = kind_tag;
        priv->last_frame = static_cast<float *>(calloc(static_cast<size_t>(channels), sizeof(float)));
    }
    if (priv == nullptr || priv->last_frame == nullptr) {  // every partial failure ends here
        free(priv);
        free(state);
        *error = VEK_E_NOMEM;
        return nullptr;
    }
    state->priv = priv;
    state->ops = ops;
    simple_reset(state);
    *error = VEK_OK;
    return state;
}

inline VEK_STATE *simple_duplicate(VEK_STATE *state) {
    const auto *priv = static_cast<const simple_private *>(state->priv);
    if (priv == nullptr) return nullptr;
    auto *copy = static_cast<VEK_STATE *>(malloc(sizeof(VEK_STATE)));
    if (copy == nullptr) return nullptr;
    *copy = *state;
    auto *copy_priv = static_cast<simple_private *>(calloc(1, sizeof(simple_private)));
    const size_t frame_bytes = static_cast<size_t>(state->channels) * sizeof(float);
    float *copy_frame = copy_priv == nullptr ? nullptr : static_cast<float *>(malloc(frame_bytes));
    if (copy_frame == nullptr) {
        free(copy_priv);
        free(copy);
        return nullptr;
    }
    *copy_priv = *priv;
    memcpy(copy_frame, priv->last_frame, frame_bytes);
    copy_priv->last_frame = copy_frame;
    copy->priv = copy_priv;
    return copy;
}

// Two lanes of double or float: each lane does exactly the scalar
// operations, so vector code written with them keeps every bit.
typedef double pair_double __attribute__((vector_size(16)));
typedef float pair_float __attribute__((vector_size(8)));

// Two floats widened to a pair of doubles, and a pair narrowed back to two
// floats (each rounded to nearest, ties to even), at any alignment: one
// instruction each on SSE2 and NEON.
inline pair_double widen_pair(const float *x) {
#if defined(__SSE2__)
    return reinterpret_cast<pair_double>(
        _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(x)))));
#elif defined(__ARM_NEON)
    float32x2_t v;
    memcpy(&v, x, sizeof v);
    return reinterpret_cast<pair_double>(vcvt_f64_f32(v));
#else
    return pair_double{static_cast<double>(x[0]), static_cast<double>(x[1])};
#endif
}

inline void narrow_pair(float *to, pair_double v) {
#if defined(__SSE2__)
    _mm_storel_epi64(reinterpret_cast<__m128i *>(to), _mm_castps_si128(_mm_cvtpd_ps(reinterpret_cast<__m128d>(v))));
#elif defined(__ARM_NEON)
    const float32x2_t f = vcvt_f32_f64(reinterpret_cast<float64x2_t>(v));
    memcpy(to, &f, sizeof f);
#else
    to[0] = static_cast<float>(v[0]);
    to[1] = static_cast<float>(v[1]);
#endif
}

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
// - Frames of 1, 2, 4, 6 or 8 channels are made by code of that width.
// - Gliding ratios and steps are computed GLIDE_BATCH frames at a time: the
//   ramp depends only on the frame's place in the output room, not on the
//   position, so its two divisions per frame run in vector lanes ahead of
//   the position walk.
constexpr int GLIDE_BATCH = 8;

template <class Kind, int CH, bool GLIDE>
inline int64_t simple_walk(const float *in, float *out, int64_t in_total, int64_t out_room,
                           int32_t runtime_channels, double start_ratio, double target_ratio,
                           double *frac_io, int64_t *in_taken_io, int64_t out_made, double *ratio_io) {
    const int64_t channels = CH > 0 ? CH : runtime_channels;
    const double total = static_cast<double>(in_total);
    const double room = static_cast<double>(out_room);
    double ratio = *ratio_io;
    double frac = *frac_io;
    int64_t in_taken = *in_taken_io;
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
        if (GLIDE) {
            if (batch_left == 0) {
                // Two lanes at a time; each lane does the reference's
                // operations on one frame's sample count (an exact integer).
                const double lane_step = static_cast<double>(channels);
                pair_double made = {static_cast<double>(out_made), static_cast<double>(out_made) + lane_step};
                for (int i = 0; i < GLIDE_BATCH; i += 2) {
                    const pair_double r = glide_ratio(start_ratio, target_ratio, made, room);
                    const pair_double st = 1.0 / r;
                    memcpy(ratios + i, &r, sizeof r);
                    memcpy(steps + i, &st, sizeof st);
                    made += 2.0 * lane_step;
                }
                batch_left = GLIDE_BATCH;
            }
            ratio = ratios[GLIDE_BATCH - batch_left];
            step = steps[GLIDE_BATCH - batch_left];
            --batch_left;
            step_floor = static_cast<double>(static_cast<int64_t>(step));
        }
        Kind::template frame_n<CH>(out + out_made, in + in_taken - channels, in + in_taken, frac,
                                   runtime_channels);
        out_made += channels;
        const int64_t carry = split_step(frac + step, step_floor, &frac);
        in_taken += channels * (static_cast<int64_t>(step_floor) + carry);
    }
    *ratio_io = ratio;
    *frac_io = frac;
    *in_taken_io = in_taken;
    return out_made;
}

template <class Kind, int CH>
inline int64_t simple_walk_dispatch(bool gliding, const float *in, float *out, int64_t in_total,
                                    int64_t out_room, int32_t channels, double start_ratio,
                                    double target_ratio, double *frac, int64_t *in_taken,
                                    int64_t out_made, double *ratio) {
    if (gliding)
        return simple_walk<Kind, CH, true>(in, out, in_total, out_room, channels, start_ratio,
                                           target_ratio, frac, in_taken, out_made, ratio);
    return simple_walk<Kind, CH, false>(in, out, in_total, out_room, channels, start_ratio,
                                        target_ratio, frac, in_taken, out_made, ratio);
}

// Converts one block. Position 0 is the held frame, position k input frame
// k - 1; each output frame moves the position on by 1 / ratio, the ratio
// gliding from prev_ratio towards the request's across the output room.
// Reads only data_in[0, frames_in) and writes only data_out[0, frames_out).
// FAST walks the input block with simple_walk; otherwise with the plain
// loop, the reference the fast walk must match bit for bit. Set-up, the
// held-frame output and the write-back are the same code for both.
template <class Kind, bool FAST>
int32_t simple_process_block(VEK_STATE *state, VEK_DATA *data) {
    if (data->frames_in <= 0) return VEK_OK;
    auto *priv = static_cast<simple_private *>(state->priv);
    if (priv == nullptr) return VEK_E_NO_PRIVATE;

    const int32_t channels = state->channels;
    const float *in = data->data_in;
    float *out = data->data_out;
    if (priv->primed == 0) {
        memcpy(priv->last_frame, in, static_cast<size_t>(channels) * sizeof(float));
        priv->primed = 1;
    }
    const int64_t in_total = data->frames_in * channels;
    const int64_t out_room = data->frames_out * channels;
    priv->in_total = in_total;
    priv->in_taken = 0;
    priv->out_room = out_room;
    priv->out_made = 0;

    const double start_ratio = state->prev_ratio;
    if (start_ratio < MIN_RATIO || start_ratio > MAX_RATIO) return VEK_E_STATE_TRAMPLED;
    const double target_ratio = data->ratio;
    const bool gliding = std::fabs(start_ratio - target_ratio) > 1e-20;

    double pos = state->frac_pos;
    double ratio = start_ratio;
    int64_t out_made = 0;

    // Output between the held frame and input frame 0: at most a few frames
    // per call, the plain way.
    if (pos < 1.0) {
        while (out_made < out_room) {
            if (gliding)
                ratio = glide_ratio(start_ratio, target_ratio, static_cast<double>(out_made),
                                    static_cast<double>(out_room));
            Kind::frame(out + out_made, priv->last_frame, in, pos, channels);
            out_made += channels;
            pos = pos + 1.0 / ratio;
            if (!(pos < 1.0)) break;
        }
    }

    int64_t whole = 0;
    double frac = split_position(pos, &whole);
    int64_t in_taken = channels * whole;
    if constexpr (FAST) {
        switch (channels) {
        case 1:
            out_made = simple_walk_dispatch<Kind, 1>(gliding, in, out, in_total, out_room, channels, start_ratio,
                                                     target_ratio, &frac, &in_taken, out_made, &ratio);
            break;
        case 2:
            out_made = simple_walk_dispatch<Kind, 2>(gliding, in, out, in_total, out_room, channels, start_ratio,
                                                     target_ratio, &frac, &in_taken, out_made, &ratio);
            break;
        case 4:
            out_made = simple_walk_dispatch<Kind, 4>(gliding, in, out, in_total, out_room, channels, start_ratio,
                                                     target_ratio, &frac, &in_taken, out_made, &ratio);
            break;
        case 6:
            out_made = simple_walk_dispatch<Kind, 6>(gliding, in, out, in_total, out_room, channels, start_ratio,
                                                     target_ratio, &frac, &in_taken, out_made, &ratio);
            break;
        case 8:
            out_made = simple_walk_dispatch<Kind, 8>(gliding, in, out, in_total, out_room, channels, start_ratio,
                                                     target_ratio, &frac, &in_taken, out_made, &ratio);
            break;
        default:
            out_made = simple_walk_dispatch<Kind, 0>(gliding, in, out, in_total, out_room, channels, start_ratio,
                                                     target_ratio, &frac, &in_taken, out_made, &ratio);
            break;
        }
    } else {
        const double total = static_cast<double>(in_total);
        while (out_made < out_room) {
            if (Kind::past_end(static_cast<double>(in_taken) + frac * channels, total)) break;
            if (gliding)
                ratio = glide_ratio(start_ratio, target_ratio, static_cast<double>(out_made),
                                    static_cast<double>(out_room));
            Kind::frame(out + out_made, in + in_taken - channels, in + in_taken, frac, channels);
            out_made += channels;
            frac = split_position(frac + 1.0 / ratio, &whole);
            in_taken += channels * whole;
        }
    }

    // Whole frames the position ran past the end of the block carry over.
    if (in_taken > in_total) {
        frac = frac + static_cast<double>((in_taken - in_total) / channels);
        in_taken = in_total;
    }
    state->frac_pos = frac;
    if (in_taken >= 1)
        memcpy(priv->last_frame, in + in_taken - channels, static_cast<size_t>(channels) * sizeof(float));
    state->prev_ratio = ratio;
    priv->in_taken = in_taken;
    priv->out_made = out_made;
    data->frames_in_used = in_taken / channels;
    data->frames_out_made = out_made / channels;
    return VEK_OK;
}

template <class Kind>
int32_t simple_process(VEK_STATE *state, VEK_DATA *data) {
    return simple_process_block<Kind, true>(state, data);
}

template <class Kind>
int32_t simple_process_reference(VEK_STATE *state, VEK_DATA *data) {
    return simple_process_block<Kind, false>(state, data);
}
