// The filter regrouped by phase, for the fast kernels: at ratios of 1 and
// above one input frame spans exactly `oversample` table points, so the
// entries that one wing of one output frame reads are r, r + O, r + 2 O, ...
// for a single phase r. Rows of them, stored farthest entry first, put the
// entries of a walk side by side in the order it takes them.
//
// The difference of an entry to its successor, which a read interpolates
// with, is the same column of the next row less it: entry r + 1 + c O. The
// rows hold the entries alone, one row more than there are phases (row O,
// the entries (c + 1) O), and the kernels form each difference in single
// precision, as the table read does.
//
// The rows are built while compiling sinc/filter_tables.cpp, once per table,
// into constant data that every state shares (its build raises the compilers'
// limits on constant evaluation for this).
#pragma once

#include <cstdint>

// Row r, 0 <= r <= OVER, holds the entries r + c * OVER for c = ROW_LEN - 1
// down to 0. Columns 0 to wing_len / OVER: every entry a walk reads as the
// lower of a pair, and in the next row its successor; entries past the
// table's last (tap_count - 1, which is 0) are never read and hold zeros.
template <int32_t OVER, int32_t TAP_COUNT>
struct phase_rows {
    static constexpr int32_t ROW_LEN = (TAP_COUNT - 2) / OVER + 1;
    float taps[(OVER + 1) * ROW_LEN];
};

// Loops over phase, then column, so that no single loop runs more than
// OVER or ROW_LEN times.
template <int32_t OVER, int32_t TAP_COUNT>
constexpr phase_rows<OVER, TAP_COUNT> make_phase_rows(const float (&taps)[TAP_COUNT]) {
    constexpr int32_t LEN = phase_rows<OVER, TAP_COUNT>::ROW_LEN;
    phase_rows<OVER, TAP_COUNT> rows{};
    for (int32_t r = 0; r <= OVER; ++r) {
        for (int32_t c = 0; c < LEN; ++c) {
            const int32_t entry = r + c * OVER;
            if (entry >= TAP_COUNT) continue;
            rows.taps[r * LEN + (LEN - 1 - c)] = taps[entry];
        }
    }
    return rows;
}
