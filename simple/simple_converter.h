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

#include "../interface/vek_state.h"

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

// Splits a position into its fraction in [0, 1) and its whole part. rint
// rounds to nearest with ties to even; the subtraction is exact.
inline double split_position(double pos, int64_t *whole) {
    double frac = pos - std::rint(pos);
    if (frac < 0.0) frac += 1.0;
    *whole = std::llrint(pos - frac);
    return frac;
}

// Converts one block. Position 0 is the held frame, position k input frame
// k - 1; each output frame moves the position on by 1 / ratio, the ratio
// gliding from prev_ratio towards the request's across the output room.
// Reads only data_in[0, frames_in) and writes only data_out[0, frames_out).
template <class Kind>
int32_t simple_process(VEK_STATE *state, VEK_DATA *data) {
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
    const double total = static_cast<double>(in_total);

    double pos = state->frac_pos;
    double ratio = start_ratio;
    int64_t out_made = 0;

    // Output between the held frame and input frame 0.
    if (pos < 1.0) {
        while (out_made < out_room) {
            if (gliding)
                ratio = start_ratio + ((target_ratio - start_ratio) * static_cast<double>(out_made)) /
                                          static_cast<double>(out_room);
            Kind::frame(out + out_made, priv->last_frame, in, pos, channels);
            out_made += channels;
            pos = pos + 1.0 / ratio;
            if (!(pos < 1.0)) break;
        }
    }

    // Output between consecutive input frames: lower frame in_taken - channels.
    int64_t whole = 0;
    double frac = split_position(pos, &whole);
    int64_t in_taken = channels * whole;
    while (out_made < out_room) {
        if (Kind::past_end(static_cast<double>(in_taken) + frac * channels, total)) break;
        if (gliding)
            ratio = start_ratio + ((target_ratio - start_ratio) * static_cast<double>(out_made)) /
                                      static_cast<double>(out_room);
        Kind::frame(out + out_made, in + in_taken - channels, in + in_taken, frac, channels);
        out_made += channels;
        frac = split_position(frac + 1.0 / ratio, &whole);
        in_taken += channels * whole;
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
