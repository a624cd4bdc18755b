// The sinc converter's private record, its sample buffer and the operations
// shared by its state, buffering and kernel files.
//
// Every counter and index here is in samples (frames x channels). The sample
// buffer holds `buf_len` working entries, then a guard region of `channels`
// entries that only creation, reset and duplication write: it keeps inside
// the allocation the right-wing reads that run past the last working entry
// when the end padding was cut short by the end of the buffer.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "../core/vek_state.h"
#include "../core/ratio.h"
#include "../core/rounding.h"

constexpr int32_t SINC_MAX_CHANNELS = 128;
constexpr uint32_t SINC_KIND_TAG = 40521808;  // 0x26A5050

struct sinc_private {
    uint32_t kind_tag;
    int64_t in_total;     // input samples offered by the current call
    int64_t in_taken;     // input samples of the current call copied into sample_buf
    int64_t out_room;     // output samples of room in the current call
    int64_t out_made;     // output samples written so far in the current call
    int32_t wing_len;     // highest table index read as the lower of a pair
    int32_t oversample;   // table points per input-sample period
    const float *filter_taps;  // shared, constant; never freed
    int32_t buf_pos;      // first sample of the frame at or just before the position
    int32_t buf_fill;     // one past the last sample written (input or end padding)
    int32_t input_end;    // one past the last sample of real input; -1 until the end is buffered
    int32_t buf_len;      // working entries of sample_buf
    double acc_left[SINC_MAX_CHANNELS];   // per-channel sums of the any-count kernel
    double acc_right[SINC_MAX_CHANNELS];
    float *sample_buf;    // buf_len working entries, then `channels` guard entries
    // The filter regrouped by phase for the fast kernels (sinc_phase_rows.h):
    // row r holds the entries r + c * oversample for c = row_len - 1 down to
    // 0, so the entries one frame of a wing reads at ratios of 1 and above lie
    // side by side. taps[i] in phase_taps, taps[i + 1] - taps[i] (in single
    // precision) in phase_diffs. Shared, constant; never freed.
    const float *phase_taps;
    const float *phase_diffs;
    int32_t row_len;
};

// Copies input from the request into the sample buffer, compacting it when its
// tail is used up and appending zeros once the end of input is taken in.
// Keeps `half_span` samples of history before buf_pos. Returns VEK_OK or
// VEK_E_PREPARE_LEN.
int32_t prepare_data(sinc_private *priv, int32_t channels, const VEK_DATA *data, int32_t half_span);

// The kernels' fill step, when half_span or fewer samples are buffered
// ahead of *buf_pos: prepare_data, its result stored in last_error, then the
// position (a compaction moves it) and the samples now ahead (*avail).
//
// A fill that leaves half_span or less ahead while input is still offered
// (the first fill at the lowest ratios, where its room rounds down to
// half_span, or a fill after a drop of the ratio) is followed by another,
// which compacts the buffer and takes more: the call goes on as a caller
// re-offering the rest would. Returns prepare_data's failure, else VEK_OK.
inline int32_t sinc_fill(VEK_STATE *state, sinc_private *priv, const VEK_DATA *data, int32_t channels,
                         int32_t half_span, int32_t *buf_pos, int32_t *avail) {
    const int32_t buf_len = priv->buf_len;
    int64_t taken_before = 0;
    do {
        taken_before = priv->in_taken;
        const int32_t code = prepare_data(priv, channels, data, half_span);
        state->last_error = code;
        if (code != VEK_OK) return code;
        *buf_pos = priv->buf_pos;
        *avail = (priv->buf_fill - *buf_pos + buf_len) % buf_len;
    } while (*avail <= half_span && priv->in_taken > taken_before && priv->in_taken < priv->in_total);
    return VEK_OK;
}

void sinc_reset(VEK_STATE *state);
VEK_STATE *sinc_duplicate(VEK_STATE *state);
void sinc_destroy(VEK_STATE *state);


// The fraction of a position in frames, in [0, 1).
inline double frac_part(double x) {
    double r = x - static_cast<double>(round_to_int(x));
    if (r < 0.0) r = r + 1.0;
    return r;
}
