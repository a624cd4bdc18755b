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
#include <cstdint>

#include "../interface/vek_state.h"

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
};

// Copies input from the request into the sample buffer, compacting it when its
// tail is used up and appending zeros once the end of input is taken in.
// Keeps `half_span` samples of history before buf_pos. Returns VEK_OK or
// VEK_E_PREPARE_LEN.
int32_t prepare_data(sinc_private *priv, int32_t channels, const VEK_DATA *data, int32_t half_span);

void sinc_reset(VEK_STATE *state);
VEK_STATE *sinc_duplicate(VEK_STATE *state);
void sinc_destroy(VEK_STATE *state);

int32_t sinc_process_mono(VEK_STATE *state, VEK_DATA *data);
int32_t sinc_process_stereo(VEK_STATE *state, VEK_DATA *data);
int32_t sinc_process_quad(VEK_STATE *state, VEK_DATA *data);
int32_t sinc_process_six(VEK_STATE *state, VEK_DATA *data);
int32_t sinc_process_any(VEK_STATE *state, VEK_DATA *data);

// The operation table of a sinc state with this many channels.
const converter_ops *sinc_ops_for(int32_t channels);

// Rounds to the nearest integer, ties to even (the default rounding mode,
// which the library never changes), as a 64-bit integer.
inline int64_t round_to_int(double x) { return std::llrint(x); }

// The fraction of a position in frames, in [0, 1).
inline double frac_part(double x) {
    double r = x - static_cast<double>(round_to_int(x));
    if (r < 0.0) r = r + 1.0;
    return r;
}
