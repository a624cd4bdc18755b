// The sinc converter's process operation in its five channel-count variants.
#include <cmath>
#include <cstdint>

#include "sinc_frame.h"
#include "../core/converters.h"
#include "sinc_private.h"

namespace {

// Below this difference between prev_ratio and the request's ratio the
// whole block runs at prev_ratio.
constexpr double RAMP_TOLERANCE = 1e-10;

// Converts one block at a ratio that glides from prev_ratio to the request's
// across the output room.
//
// Reads the request's input through prepare_data, which keeps at least
// half_span samples buffered on each side of the position before a frame is
// made; stops when the output room is full, when the input offered so far is
// used up, or when the position reaches the end of real input. Writes back
// prev_ratio (the ratio of the last frame), frac_pos (the position's
// fraction, in frames, after buf_pos), frames_in_used (the frames copied
// into the buffer) and frames_out_made.
//
// CH > 0 is a fixed channel count, CH == 0 the state's. One channel ends at
// a strictly greater position than the others, which also compare a sample
// index with a position in frames as they stand.
template <int CH>
int32_t sinc_process(VEK_STATE *state, VEK_DATA *data) {
    auto *priv = static_cast<sinc_private *>(state->priv);
    if (priv == nullptr) return VEK_E_NO_PRIVATE;

    const int32_t channels = CH > 0 ? CH : state->channels;
    priv->in_total = data->frames_in * channels;
    priv->in_taken = 0;
    priv->out_room = data->frames_out * channels;
    priv->out_made = 0;

    // A NaN is no ratio either: it would turn the position into garbage.
    const double start_ratio = state->prev_ratio;
    if (!ratio_in_range(start_ratio)) return VEK_E_STATE_TRAMPLED;
    const double target_ratio = data->ratio;

    // How far the filter reaches, in input frames, at the lowest ratio of the call.
    double reach = (priv->wing_len + 2.0) / priv->oversample;
    const double low_ratio = start_ratio < target_ratio ? start_ratio : target_ratio;
    if (low_ratio < 1.0) reach = reach / low_ratio;

    const int32_t buf_len = priv->buf_len;
    double frac = frac_part(state->frac_pos);
    int32_t buf_pos = static_cast<int32_t>(
        (priv->buf_pos + round_to_int(state->frac_pos - frac) * channels) % buf_len);
    priv->buf_pos = buf_pos;

    double cur_ratio = start_ratio;
    const int64_t out_room = priv->out_room;
    int64_t out_made = 0;

    if (out_room >= 1) {
        const int32_t half_span = (static_cast<int32_t>(round_to_int(reach)) + 1) * channels;
        const double end_margin = 1.0 / start_ratio + 1e-20;
        const bool gliding = std::fabs(start_ratio - target_ratio) > RAMP_TOLERANCE;
        const sinc_filter filter = {priv->filter_taps, priv->wing_len, priv->oversample};
        float *out = data->data_out;

        for (;;) {
            int32_t avail = (priv->buf_fill - buf_pos + buf_len) % buf_len;
            if (avail <= half_span) {
                const int32_t code = sinc_fill(state, priv, data, channels, half_span, &buf_pos, &avail);
                if (code != VEK_OK) return code;
                if (avail <= half_span) break;
            }

            if (priv->input_end >= 0) {
                const double at = end_margin + (frac + static_cast<double>(buf_pos));
                const double end = static_cast<double>(priv->input_end);
                if (CH == 1 ? at > end : at >= end) break;
            }

            if (gliding)
                cur_ratio = start_ratio + ((target_ratio - start_ratio) * static_cast<double>(out_made)) /
                                              static_cast<double>(out_room);

            sinc_frame<CH>(priv->sample_buf, buf_pos, frac, cur_ratio, filter, channels, priv->acc_left,
                           priv->acc_right, out + out_made);

            const double pos = frac + 1.0 / cur_ratio;
            frac = frac_part(pos);
            buf_pos = static_cast<int32_t>((buf_pos + round_to_int(pos - frac) * channels) % buf_len);
            out_made += channels;
            priv->out_made = out_made;
            priv->buf_pos = buf_pos;
            if (out_made >= out_room) break;
        }
    }

    state->prev_ratio = cur_ratio;
    state->frac_pos = frac;
    data->frames_in_used = priv->in_taken / channels;
    data->frames_out_made = out_made / channels;
    return VEK_OK;
}

template <int CH>
constexpr converter_ops SINC_OPS_REFERENCE = {
    sinc_process<CH>,  // process_varying
    sinc_process<CH>,  // process_fixed
    sinc_reset,
    sinc_duplicate,
    sinc_destroy,
};

}  // namespace

// The plain loops, kept as the reference of the fast variants in
// sinc_process_fast.cpp.
const converter_ops *sinc_reference_ops(int32_t channels) {
    switch (channels) {
        case 1: return &SINC_OPS_REFERENCE<1>;
        case 2: return &SINC_OPS_REFERENCE<2>;
        case 4: return &SINC_OPS_REFERENCE<4>;
        case 6: return &SINC_OPS_REFERENCE<6>;
        default: return &SINC_OPS_REFERENCE<0>;
    }
}
