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
#include "sinc.h"
#include "sinc_pass_grid.h"
#include "sinc_quad_cache.h"
#include "sinc_weight_cache.h"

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
    // Where the kernel's passes start (sinc_pass_grid.h): frames made since
    // reset, and the grid of the ratio it was last made for.
    int64_t frames_made;
    double grid_ratio;
    pass_grid grid;
    double acc_left[SINC_MAX_CHANNELS];   // per-channel sums of the any-count kernel
    double acc_right[SINC_MAX_CHANNELS];
    float *sample_buf;    // buf_len working entries, then `channels` guard entries
    // The filter regrouped by phase for the fast kernels (sinc_phase_rows.h):
    // row r holds the entries r + c * oversample for c = row_len - 1 down to
    // 0, so the entries one frame of a wing reads at ratios of 1 and above lie
    // side by side; the next row holds their successors. Shared, constant;
    // never freed.
    const float *phase_taps;
    int32_t row_len;
    // Exact weights of recent phases, for the fast kernels; its slots
    // follow sample_buf's guard region in the same allocation.
    weight_cache cache;
    // Stereo only: four frames' weights side by side (sinc_quad_cache.h),
    // after the weight cache in the same allocation.
    quad_cache quads;
};

// Working entries of the sample buffer: per channel three times the widest
// half_span the filter can have (at the lowest ratio, 1/256), plus one sample.
int32_t sinc_buffer_length(int32_t tap_count, int32_t oversample, int32_t channels);

void sinc_reset(VEK_STATE *state);
VEK_STATE *sinc_duplicate(VEK_STATE *state);
void sinc_destroy(VEK_STATE *state);
