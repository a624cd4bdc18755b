// The sinc converter's prototype filters and the rule by which the kernel
// reads them.
//
// A table holds the right wing of a symmetric windowed-sinc response,
// `oversample` points per input-sample period, centre first; its last entry
// is 0.0. The kernel addresses it in 32-bit fixed point with SHIFT_BITS
// fractional bits and interpolates linearly between adjacent entries.
#pragma once

#include <cstdint>

struct filter_table {
    int32_t oversample;  // table points per input-sample period
    int32_t tap_count;   // entries in taps
    const float *taps;   // taps[0] is the centre; taps[tap_count - 1] is 0.0
    // The table regrouped by phase for the fast kernels (sinc_phase_rows.h):
    // oversample + 1 rows of row_len entries each.
    int32_t row_len;
    const float *phase_taps;
};

constexpr int32_t SHIFT_BITS = 12;
constexpr int32_t FIX_ONE = 1 << SHIFT_BITS;
constexpr int32_t FIX_MASK = FIX_ONE - 1;

// The filter of sinc converter id 0 (best), 1 (medium) or 2 (fastest); no
// other id. The tables and their phase rows are constant data in
// sinc/filter_tables.cpp, written by tools/make_filter_tables.cpp (the rows
// are built by the compiler); nothing is computed at run time.
const filter_table &filter_for(int32_t converter);

// Highest entry read as the lower of a pair: tap_count - 2.
static inline int32_t wing_len(const filter_table &table) { return table.tap_count - 2; }

// The response at fixed-point position pos, 0 <= pos <= wing_len << SHIFT_BITS:
// taps[i] + (f * 2^-12) * (taps[i + 1] - taps[i]), the difference formed in
// single precision and everything after it in double. Every read lies
// inside the table; at the highest position the fraction is 0.
static inline double filter_read(const float *taps, int32_t pos) {
    const int32_t index = pos >> SHIFT_BITS;
    const float diff = taps[index + 1] - taps[index];
    const double frac = static_cast<double>(pos & FIX_MASK) * (1.0 / FIX_ONE);
    return static_cast<double>(taps[index]) + frac * static_cast<double>(diff);
}
