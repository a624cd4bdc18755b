// The process operation of the zero-order-hold and linear converters: the
// set-up of a call, the output between the held frame and the block's first
// frame, the walk of the block and the write-back, written once for both
// kinds and both walks (simple_walk.h).
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

#include "../core/ratio.h"
#include "../core/rounding.h"
#include "simple_private.h"
#include "simple_walk.h"

// Converts one block. Position 0 is the held frame, position k input frame
// k - 1; each output frame moves the position on by 1 / ratio, the ratio
// gliding from prev_ratio towards the request's across the output room.
// Reads only data_in[0, frames_in) and writes only data_out[0, frames_out).
// Walk (reference_walk or fast_walk<FIXED_CHANNELS>) walks the input block;
// the rest is the same code for every walk.
template <class Kind, class Walk>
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
            Kind::template frame<0>(out + out_made, priv->last_frame, in, pos, channels);
            out_made += channels;
            pos = pos + 1.0 / ratio;
            if (!(pos < 1.0)) break;
        }
    }

    int64_t whole = 0;
    block_walk walk = {in, out, in_total, out_room, channels, start_ratio, target_ratio, gliding,
                       split_position(pos, &whole), 0, out_made, ratio};
    walk.in_taken = channels * whole;
    Walk::template run<Kind>(walk);

    // Whole frames the position ran past the end of the block carry over.
    double frac = walk.frac;
    int64_t in_taken = walk.in_taken;
    if (in_taken > in_total) {
        frac = frac + static_cast<double>((in_taken - in_total) / channels);
        in_taken = in_total;
    }
    state->frac_pos = frac;
    if (in_taken >= 1)
        memcpy(priv->last_frame, in + in_taken - channels, static_cast<size_t>(channels) * sizeof(float));
    state->prev_ratio = walk.ratio;
    priv->in_taken = in_taken;
    priv->out_made = walk.out_made;
    data->frames_in_used = in_taken / channels;
    data->frames_out_made = walk.out_made / channels;
    return VEK_OK;
}
