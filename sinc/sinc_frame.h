// One output frame of the sinc converter: where the filter lies for it (its
// geometry), and the plain reference computation that every kernel variant,
// and any faster version of it, must reproduce bit for bit.
//
// The frame is a weighted sum of the buffered frames around the position
// `frac` frames after sample index `buf_pos`. The weights are the prototype
// filter read in 12-bit fixed point at the distance of each frame from the
// position, stretched by 1 / ratio when the ratio is below 1 so that the
// pass band follows the lower of the two rates.
#pragma once

#include <cstdint>

#include "../core/rounding.h"
#include "filter_table.h"

// What a frame reads of the prototype filter.
struct sinc_filter {
    const float *taps;
    int32_t wing_len;
    int32_t oversample;
};

// Where the filter lies for one output frame. All positions are table
// positions in fixed point (SHIFT_BITS fractional bits).
struct sinc_geometry {
    int32_t fixed_step; // table points spanned by one input frame, in fixed point
    int32_t phase;      // table position of the frame at buf_pos
    double gain;        // table_step / oversample
};

// What every frame at ratio `cur_ratio` shares: the table points spanned
// by one input frame, in floating and fixed point, and the gain.
struct sinc_step {
    double table_step;
    int32_t fixed_step;
    double gain;
};

static inline sinc_step sinc_step_at(const sinc_filter &filter, double cur_ratio) {
    const bool below_one = cur_ratio < 1.0;
    const double table_step = (below_one ? cur_ratio : 1.0) * filter.oversample;
    // From 1 up, table_step is oversample itself and the quotient exactly
    // 1: a gliding frame is spared the division.
    const double gain = below_one ? table_step / filter.oversample : 1.0;
    return {table_step, static_cast<int32_t>(round_to_int(table_step * FIX_ONE)), gain};
}

// The geometry of the frame `frac` frames after buf_pos at that step.
static inline sinc_geometry sinc_geometry_at(const sinc_step &step, double frac) {
    return {step.fixed_step, static_cast<int32_t>(round_to_int((frac * step.table_step) * FIX_ONE)), step.gain};
}

// The same from the ratio.
static inline sinc_geometry sinc_frame_geometry(const sinc_filter &filter, double frac, double cur_ratio) {
    return sinc_geometry_at(sinc_step_at(filter, cur_ratio), frac);
}

// One output frame the driver has lined up: the sample index of the frame
// at or just before its position, and its geometry.
struct sinc_frame_at {
    int32_t buf_pos;
    sinc_geometry g;
};

// Writes frame `out[0, channels)` of frame `at`.
//
// CH > 0 fixes the channel count and keeps the sums in locals; CH == 0 takes
// `channels` and sums into `acc_left` and `acc_right` (at least `channels`
// entries each), which it clears first.
//
// Reads buf[buf_pos - n * channels, buf_pos + (n + 2) * channels) with
// n = wing_end / fixed_step (wing_end: wing_len in fixed point), which for
// every ratio of a call is at most the frame that starts half_span samples
// after buf_pos; frames that would lie before buf[0] are skipped.
//
// Each wing is walked from its far end toward the position, one filter read
// per frame shared by all channels; a frame exactly at the position belongs
// to the left wing. Each channel's left and right sums are added only at the
// end: that order fixes the rounding of the result.
template <int CH>
inline void sinc_frame(const float *buf, const sinc_frame_at &at, const sinc_filter &filter, int32_t channels,
                       double *acc_left, double *acc_right, float *out) {
    const int32_t ch = CH > 0 ? CH : channels;
    double left_local[CH > 0 ? CH : 1];
    double right_local[CH > 0 ? CH : 1];
    double *left = CH > 0 ? left_local : acc_left;
    double *right = CH > 0 ? right_local : acc_right;
    for (int32_t c = 0; c < ch; ++c) {
        left[c] = 0.0;
        right[c] = 0.0;
    }

    const sinc_geometry &g = at.g;
    const int32_t wing_end = filter.wing_len << SHIFT_BITS;
    const float *taps = filter.taps;

    // Left wing: the frames at and before the position, farthest first.
    int32_t n = (wing_end - g.phase) / g.fixed_step;
    int32_t tap_pos = g.phase + n * g.fixed_step;
    int32_t index = at.buf_pos - n * ch;
    if (index < 0) {  // the reach starts before the buffer: skip whole frames
        const int32_t skip = (ch - 1 - index) / ch;
        tap_pos -= skip * g.fixed_step;
        index += skip * ch;
    }
    while (tap_pos >= 0) {
        const double w = filter_read(taps, tap_pos);
        for (int32_t c = 0; c < ch; ++c) left[c] += w * static_cast<double>(buf[index + c]);
        tap_pos -= g.fixed_step;
        index += ch;
    }

    // Right wing: the frames after the position, farthest first; at least one.
    const int32_t first = g.fixed_step - g.phase;
    n = (wing_end - first) / g.fixed_step;
    tap_pos = first + n * g.fixed_step;
    index = at.buf_pos + (n + 1) * ch;
    do {
        const double w = filter_read(taps, tap_pos);
        for (int32_t c = 0; c < ch; ++c) right[c] += w * static_cast<double>(buf[index + c]);
        tap_pos -= g.fixed_step;
        index -= ch;
    } while (tap_pos > 0);

    for (int32_t c = 0; c < ch; ++c) out[c] = static_cast<float>(g.gain * (left[c] + right[c]));
}
