// Where the two wings of an output frame lie, for the fast sinc kernels
// (sinc_fast_frames.h): set up exactly as the reference's sinc_frame
// (sinc_frame.h) walks them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "filter_table.h"
#include "sinc_frame.h"

namespace sinc_fast {

// One wing of one frame: term j weighs the frame that starts at
// x + j * stride with the filter read at table position pos0 - j * fixed_step.
struct wing_walk {
    const float *x;
    int32_t stride;      // samples between the frames of successive terms
    int32_t count;       // number of terms
    int32_t pos0;        // table position of term 0
    int32_t fixed_step;
    // When fixed_step is exactly `oversample` table points, the walk's
    // entries lie side by side in the phase rows: term j reads
    // row_taps[j] and row_diffs[j]. Otherwise null.
    const float *row_taps;
    const float *row_diffs;
};

// The filter as the fast kernels read it: the table and its phase rows.
struct fast_filter {
    const float *taps;
    const float *phase_taps;
    const float *phase_diffs;
    int32_t row_len;
    int32_t oversample;
};

// Points a walk at its phase row when its entries step by whole periods.
inline void find_row(const fast_filter &ff, wing_walk *walk) {
    walk->row_taps = nullptr;
    walk->row_diffs = nullptr;
    if (walk->fixed_step != ff.oversample << SHIFT_BITS || walk->count <= 0) return;
    const int32_t entry = walk->pos0 >> SHIFT_BITS;
    const int32_t row = entry % ff.oversample;
    const int32_t column = entry / ff.oversample;
    const ptrdiff_t at = static_cast<ptrdiff_t>(row) * ff.row_len + (ff.row_len - 1 - column);
    walk->row_taps = ff.phase_taps + at;
    walk->row_diffs = ff.phase_diffs + at;
}

// Where the two wings of the frame at (buf_pos, frac, cur_ratio) lie, set up
// exactly as sinc_frame does; returns the frame's gain.
inline double frame_walks(const float *buf, int32_t buf_pos, double frac, double cur_ratio,
                          const sinc_filter &filter, const fast_filter &ff, int32_t ch, wing_walk *left,
                          wing_walk *right) {
    const sinc_geometry g = sinc_frame_geometry(filter, frac, cur_ratio);
    const int32_t fs = g.fixed_step;

    int32_t n = (g.wing_end - g.phase) / fs;
    int32_t tap_pos = g.phase + n * fs;
    int32_t index = buf_pos - n * ch;
    if (index < 0) {
        const int32_t skip = (ch - 1 - index) / ch;
        tap_pos -= skip * fs;
        index += skip * ch;
    }
    // The reference takes terms while tap_pos >= 0.
    *left = {buf + index, ch, tap_pos >= 0 ? tap_pos / fs + 1 : 0, tap_pos, fs, nullptr, nullptr};
    find_row(ff, left);

    const int32_t first = fs - g.phase;
    n = (g.wing_end - first) / fs;
    tap_pos = first + n * fs;
    index = buf_pos + (n + 1) * ch;
    // The reference takes one term, then more while tap_pos > 0.
    *right = {buf + index, -ch, tap_pos >= 1 ? (tap_pos - 1) / fs + 1 : 1, tap_pos, fs, nullptr, nullptr};
    find_row(ff, right);
    return g.gain;
}

}  // namespace sinc_fast
