// The filter regrouped by phase, for the fast kernels: at ratios of 1 and
// above one input frame spans exactly `oversample` table points, so the
// entries that one wing of one output frame reads are r, r + O, r + 2 O, ...
// for a single phase r. Rows of them, stored farthest entry first, put the
// entries of a walk side by side in the order it takes them.
#include <cstdint>
#include <cstdlib>

#include "sinc_private.h"

size_t phase_rows_bytes(const sinc_private *priv) {
    return static_cast<size_t>(priv->oversample) * static_cast<size_t>(priv->row_len) * sizeof(float);
}

bool make_phase_rows(sinc_private *priv) {
    const int32_t over = priv->oversample;
    // Columns 0 to wing_len / O: every entry a walk reads as the lower of a pair.
    priv->row_len = priv->wing_len / over + 1;
    const size_t bytes = phase_rows_bytes(priv);
    priv->phase_taps = static_cast<float *>(malloc(bytes));
    priv->phase_diffs = priv->phase_taps == nullptr ? nullptr : static_cast<float *>(malloc(bytes));
    if (priv->phase_diffs == nullptr) {
        free(priv->phase_taps);
        priv->phase_taps = nullptr;
        return false;
    }
    const float *taps = priv->filter_taps;
    const int32_t len = priv->row_len;
    for (int32_t r = 0; r < over; ++r) {
        for (int32_t c = 0; c < len; ++c) {
            const int32_t entry = r + c * over;
            const size_t at = static_cast<size_t>(r) * static_cast<size_t>(len) + static_cast<size_t>(len - 1 - c);
            // Entries past wing_len are never read; they hold zeros.
            priv->phase_taps[at] = entry <= priv->wing_len ? taps[entry] : 0.0f;
            priv->phase_diffs[at] = entry <= priv->wing_len ? taps[entry + 1] - taps[entry] : 0.0f;
        }
    }
    return true;
}
