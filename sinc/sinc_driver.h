// The sinc converter's process operation, written once: per-call set-up,
// the fill loop, the end test, the walk of the position and the write-back.
// A kernel plugs in as the code that makes a batch of lined-up output
// frames (the concept sinc_kernel below); the plain reference makes them one
// at a time, the fast kernels several together.
//
// A frame joins a batch only when it would be made without a fill first:
// enough samples are buffered past its position, the end of input is not
// reached there, and there is output room for it. Its position, ratio and
// output index come from the same operations whatever the batch size, so a
// kernel's frames are the reference's frames.
#pragma once

#include <cmath>
#include <concepts>
#include <cstdint>

#include "../core/ratio.h"
#include "../core/rounding.h"
#include "../core/vek_state.h"
#include "sinc_buffer.h"
#include "sinc_frame.h"
#include "sinc_private.h"

#if defined(__SSE4_1__)
#include <smmintrin.h>
#elif defined(__aarch64__)
#include <arm_neon.h>
#endif

// What the driver asks of a kernel: BATCH, the most frames lined up per
// call of make; a constructor from the private record, the channel count
// and whether the call glides; and make, which writes frame i of `frames`
// to out + i * channels for i < count.
// A kernel may also ask for ALIGN: that at a constant ratio its lineups end
// where a pass of ALIGN frames may start on the ratio's grid
// (sinc_pass_grid.h), so that the frames it takes together recur, while its
// on_grid() says so. A lineup cut short by a fill or the end of the call is
// followed by one that ends on the grid again.
template <class K>
constexpr int lineup_align() {
    if constexpr (requires { K::ALIGN; }) return K::ALIGN;
    else return 1;
}

template <class K>
concept sinc_kernel = requires(K kernel, sinc_private *priv, const float *buf, const sinc_frame_at *frames,
                               int count, float *out) {
    requires K::BATCH >= 1;
    K(priv, int32_t{1}, bool{});
    { kernel.make(buf, frames, count, out) } -> std::same_as<void>;
};

// Below this difference between prev_ratio and the request's ratio the
// whole block runs at prev_ratio.
constexpr double SINC_RAMP_TOLERANCE = 1e-10;

// x % len (truncating) for x >= 0, without a division when x < 2 len, as
// positions almost always are.
static inline int32_t sinc_wrap(int64_t x, int32_t len) {
    if (x < len) return static_cast<int32_t>(x);
    if (x < 2 * static_cast<int64_t>(len)) return static_cast<int32_t>(x - len);
    return static_cast<int32_t>(x % len);
}

// split_position (rounding.h) of a position the driver walks (0 <= pos <
// 2^52), from floor where that is one instruction. Both give pos - floor(pos)
// and floor(pos), exactly: from 1 up a double's fraction is a multiple of its
// last place, and below 1 split_position's correction adds back exactly the
// 1 it took. This form has no branch on the fraction, which no predictor
// can learn.
static inline double sinc_split(double pos, int64_t *whole) {
#if defined(__SSE4_1__)
    const double floor = _mm_cvtsd_f64(_mm_floor_sd(_mm_setzero_pd(), _mm_set_sd(pos)));
#elif defined(__aarch64__)
    const double floor = vget_lane_f64(vrndm_f64(vdup_n_f64(pos)), 0);
#else
    return split_position(pos, whole);
#endif
#if defined(__SSE4_1__) || defined(__aarch64__)
    *whole = static_cast<int64_t>(floor);
    return pos - floor;
#endif
}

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
// CHANNELS > 0 is a fixed channel count, 0 the state's. One channel ends at
// a strictly greater position than the others, which also compare a sample
// index with a position in frames as they stand.
template <int CHANNELS, sinc_kernel Kernel>
int32_t sinc_drive(VEK_STATE *state, VEK_DATA *data) {
    auto *priv = static_cast<sinc_private *>(state->priv);
    if (priv == nullptr) return VEK_E_NO_PRIVATE;

    const int32_t channels = CHANNELS > 0 ? CHANNELS : state->channels;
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
    int64_t whole = 0;
    double frac = split_position(state->frac_pos, &whole);
    int32_t buf_pos = static_cast<int32_t>((priv->buf_pos + whole * channels) % buf_len);
    priv->buf_pos = buf_pos;

    double cur_ratio = start_ratio;
    const int64_t out_room = priv->out_room;
    int64_t out_made = 0;

    if (out_room >= 1) {
        const int32_t half_span = (static_cast<int32_t>(round_to_int(reach)) + 1) * channels;
        const double end_margin = 1.0 / start_ratio + 1e-20;
        const bool gliding = std::fabs(start_ratio - target_ratio) > SINC_RAMP_TOLERANCE;
        const sinc_filter filter = {priv->filter_taps, priv->wing_len, priv->oversample};
        const double room = static_cast<double>(out_room);
        float *out = data->data_out;
        // At a constant ratio every frame divides 1 by the same ratio.
        const double step = 1.0 / cur_ratio;
        auto at_end = [&](int32_t pos, double fr) {
            if (priv->input_end < 0) return false;
            const double at = end_margin + (fr + static_cast<double>(pos));
            const double end = static_cast<double>(priv->input_end);
            return CHANNELS == 1 ? at > end : at >= end;
        };
        constexpr int ALIGN = lineup_align<Kernel>();
        if constexpr (ALIGN > 1) {
            if (!gliding && priv->grid_ratio != cur_ratio) {
                priv->grid = pass_grid_of(cur_ratio, ALIGN);
                priv->grid_ratio = cur_ratio;
            }
        }
        Kernel kernel(priv, channels, gliding);
        // At a constant ratio every frame has the same step.
        sinc_step frame_step = sinc_step_at(filter, cur_ratio);

        for (;;) {
            int32_t avail = (priv->buf_fill - buf_pos + buf_len) % buf_len;
            if (avail <= half_span) {
                const int32_t code = sinc_fill(state, priv, data, channels, half_span, &buf_pos, &avail);
                if (code != VEK_OK) return code;
                if (avail <= half_span) break;
            }
            if (at_end(buf_pos, frac)) break;
            if (gliding) {
                cur_ratio = glide_ratio(start_ratio, target_ratio, static_cast<double>(out_made), room);
                frame_step = sinc_step_at(filter, cur_ratio);
            }

            // Line up the frames that follow without a fill in between.
            sinc_frame_at frames[Kernel::BATCH];
            int lineup = Kernel::BATCH;
            if constexpr (ALIGN > 1) {
                if (!gliding && kernel.on_grid())
                    lineup = lineup_on_grid(priv->grid, grid_position(priv->grid, priv->frames_made), lineup, ALIGN);
            }
            int count = 0;
            for (;;) {
                frames[count++] = {buf_pos, sinc_geometry_at(frame_step, frac)};
                const double pos = frac + (gliding ? 1.0 / cur_ratio : step);
                frac = sinc_split(pos, &whole);
                buf_pos = sinc_wrap(buf_pos + whole * channels, buf_len);
                out_made += channels;
                if (count == lineup || out_made >= out_room) break;
                if (sinc_wrap(priv->buf_fill - buf_pos + buf_len, buf_len) <= half_span) break;
                if (at_end(buf_pos, frac)) break;
                if (gliding) {
                    cur_ratio = glide_ratio(start_ratio, target_ratio, static_cast<double>(out_made), room);
                    frame_step = sinc_step_at(filter, cur_ratio);
                }
            }
            kernel.make(priv->sample_buf, frames, count, out + (out_made - count * channels));
            if constexpr (ALIGN > 1) priv->frames_made += count;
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
