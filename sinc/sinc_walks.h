// Where the two wings of an output frame lie, for the fast sinc kernels:
// set up from the frame's geometry exactly as the reference's sinc_frame
// (sinc_frame.h) walks them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "../core/lanes.h"
#include "filter_table.h"
#include "sinc_frame.h"

// Compiled into each kernel unit's instruction-set namespace (lanes.h).
namespace sinc_fast {
namespace ZARVIK_ISA {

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
    // row_taps[j], and its successor in the table at row_next[j] (the next
    // row). Otherwise null.
    const float *row_taps;
    const float *row_next;
};

// The filter as the fast kernels read it: the table and its phase rows.
struct fast_filter {
    const float *taps;
    const float *phase_taps;
    int32_t row_len;
    int32_t oversample;
};

// wing_end split by the fixed step: wing_end = whole * fixed_step + rest.
// Frames of one fixed step (every frame at a constant ratio, and every
// frame at ratios of 1 and above) share it, which spares them the
// divisions of the reference's set-up: with 0 <= phase <= fixed_step,
// (wing_end - phase) / fixed_step is whole, less 1 when phase > rest.
struct step_split {
    int32_t fixed_step = 0;
    int32_t whole = 0;
    int32_t rest = 0;
    void update(int32_t fs, int32_t wing_end) {
        if (fs == fixed_step) return;
        fixed_step = fs;
        whole = wing_end / fs;
        rest = wing_end % fs;
    }
};

// Points a walk at its phase row when its entries step by whole periods.
// `lead` is the walk's table position nearest the frame (phase for the
// left wing, fixed_step - phase for the right), in [0, fixed_step], and
// `terms_beyond` the whole steps from it to pos0: pos0 = lead + terms_beyond
// * fixed_step, so the entry pos0 >> 12 is (lead >> 12) + terms_beyond * O.
inline void find_row(const fast_filter &ff, int32_t lead, int32_t terms_beyond, wing_walk *walk) {
    walk->row_taps = nullptr;
    walk->row_next = nullptr;
    if (walk->fixed_step != ff.oversample << SHIFT_BITS || walk->count <= 0) return;
    int32_t row = lead >> SHIFT_BITS;  // 0 to oversample
    int32_t column = terms_beyond;
    if (row == ff.oversample) {
        row = 0;
        column += 1;
    }
    const ptrdiff_t at = static_cast<ptrdiff_t>(row) * ff.row_len + (ff.row_len - 1 - column);
    walk->row_taps = ff.phase_taps + at;
    walk->row_next = walk->row_taps + ff.row_len;
}

// Where the two wings of frame `at` lie, set up as sinc_frame does: the same
// positions, indexes and term counts, formed without its divisions
// (step_split). Returns false when the left wing's reach starts before the
// buffer, so that its first frames are skipped: the weights then differ
// from those of an unskipped frame of the same phase.
inline bool frame_walks(const float *buf, const sinc_frame_at &at, const fast_filter &ff, int32_t wing_end,
                        int32_t ch, step_split &split, wing_walk *left, wing_walk *right) {
    const sinc_geometry &g = at.g;
    const int32_t fs = g.fixed_step;
    split.update(fs, wing_end);

    // Left wing: n = (wing_end - phase) / fs.
    const int32_t n = split.whole - (g.phase > split.rest ? 1 : 0);
    int32_t steps = n;  // whole steps from phase to the first term
    int32_t tap_pos = g.phase + n * fs;
    int32_t index = at.buf_pos - n * ch;
    bool whole_wing = true;
    if (index < 0) {
        const int32_t skip = (ch - 1 - index) / ch;
        tap_pos -= skip * fs;
        index += skip * ch;
        steps -= skip;
        whole_wing = false;
    }
    // The reference takes terms while tap_pos >= 0: tap_pos / fs + 1 of them,
    // and tap_pos / fs is steps, plus 1 when phase is fs itself.
    const int32_t left_count = tap_pos >= 0 ? steps + 1 + (g.phase == fs ? 1 : 0) : 0;
    *left = {buf + index, ch, left_count, tap_pos, fs, nullptr, nullptr};
    find_row(ff, g.phase, steps, left);

    // Right wing: first = fs - phase in [0, fs]; n = (wing_end - first) / fs.
    const int32_t first = fs - g.phase;
    const int32_t nr = split.whole - (first > split.rest ? 1 : 0);
    tap_pos = first + nr * fs;
    index = at.buf_pos + (nr + 1) * ch;
    // The reference takes one term, then more while tap_pos > 0: that is
    // (tap_pos - 1) / fs + 1 terms when tap_pos >= 1, which is nr + 1, or nr
    // when first is 0.
    const int32_t right_count = tap_pos >= 1 ? nr + (first == 0 ? 0 : 1) : 1;
    *right = {buf + index, -ch, right_count, tap_pos, fs, nullptr, nullptr};
    find_row(ff, first, nr, right);
    return whole_wing;
}

// frame_walks for each frame of a lineup whose fixed step is whole input
// periods (every frame from a ratio of 1 up): the same operations, with
// what the frames share taken out of the loop, and the cases that cannot
// occur there left out. A frame whose left wing would start before the
// buffer goes through frame_walks itself, as do all where the filter is
// shorter than one period.
inline void lineup_walks_in_rows(const float *buf, const sinc_frame_at *frames, int count, const fast_filter &ff,
                                 int32_t wing_end, int32_t ch, step_split &split, wing_walk *walks) {
    const int32_t fs = ff.oversample << SHIFT_BITS;
    split.update(fs, wing_end);
    const int32_t whole = split.whole;
    const int32_t rest = split.rest;
    if (whole < 1) {
        for (int i = 0; i < count; ++i) frame_walks(buf, frames[i], ff, wing_end, ch, split, &walks[2 * i], &walks[2 * i + 1]);
        return;
    }
    const int32_t over = ff.oversample;
    const int32_t row_len = ff.row_len;
    const float *rows = ff.phase_taps;
    // Row `lead >> 12` from column `column` on, where the row index
    // `oversample` is row 0 one column on.
    auto row_at = [&](int32_t lead, int32_t column) {
        int32_t row = lead >> SHIFT_BITS;
        const int32_t wrap = row == over ? 1 : 0;
        row = wrap ? 0 : row;
        return rows + (static_cast<ptrdiff_t>(row) * row_len + (row_len - 1 - (column + wrap)));
    };
    for (int i = 0; i < count; ++i) {
        const sinc_frame_at &at = frames[i];
        const int32_t phase = at.g.phase;
        const int32_t n = whole - (phase > rest ? 1 : 0);
        const int32_t index = at.buf_pos - n * ch;
        if (index < 0) {
            frame_walks(buf, at, ff, wing_end, ch, split, &walks[2 * i], &walks[2 * i + 1]);
            continue;
        }
        // n >= 0, so the left wing's last position, phase + n fs, is too.
        const int32_t left_count = n + 1 + (phase == fs ? 1 : 0);
        const float *left_row = row_at(phase, n);
        walks[2 * i] = {buf + index, ch, left_count, phase + n * fs, fs, left_row, left_row + row_len};
        const int32_t first = fs - phase;
        const int32_t nr = whole - (first > rest ? 1 : 0);
        const int32_t tap_pos = first + nr * fs;
        const int32_t right_count = tap_pos >= 1 ? nr + (first == 0 ? 0 : 1) : 1;
        const float *right_row = row_at(first, nr);
        walks[2 * i + 1] = {buf + (at.buf_pos + (nr + 1) * ch), -ch, right_count, tap_pos, fs, right_row,
                            right_row + row_len};
    }
}

// The pointers of FRAMES cached frames (walks 2 i and 2 i + 1 their wings,
// slot[i] their weights as fill_frame_pairs lays them out): each wing's
// first sample, the weights, the terms both wings of a frame have, and the
// fewest of those over the frames, which the frames' chains walk together.
template <int FRAMES>
struct frame_pairs {
    const float *xl[FRAMES];
    const float *xr[FRAMES];
    const double *p[FRAMES];
    int32_t common[FRAMES];
    int32_t all;
    int n;  // frames, at most FRAMES

    // The first sample any of the frames reads, and one past the last, for
    // CH channels: the left wings start farthest back, the right wings
    // farthest ahead.
    const float *first_read() const {
        const float *lo = xl[0];
        for (int i = 1; i < n; ++i) lo = xl[i] < lo ? xl[i] : lo;
        return lo;
    }
    template <int CH>
    const float *end_read() const {
        const float *hi = xr[0] + CH;
        for (int i = 1; i < n; ++i) hi = xr[i] + CH > hi ? xr[i] + CH : hi;
        return hi;
    }

    frame_pairs(const wing_walk *walks, const double *const *slot, int count = FRAMES)
        : all(walks[0].count), n(count) {
        for (int i = 0; i < count; ++i) {
            xl[i] = walks[2 * i].x;
            xr[i] = walks[2 * i + 1].x;
            p[i] = slot[i];
            common[i] = walks[2 * i].count < walks[2 * i + 1].count ? walks[2 * i].count : walks[2 * i + 1].count;
            all = common[i] < all ? common[i] : all;
        }
    }
};

}  // namespace ZARVIK_ISA
}  // namespace sinc_fast
