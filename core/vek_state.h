// The converter state behind the opaque VEK_STATE, and the operation table
// through which the interface reaches the converter a state was built for.
#pragma once

#include <cstdint>

#include "zarvik.h"

struct converter_ops {
    int32_t (*process_varying)(VEK_STATE *state, VEK_DATA *data);
    int32_t (*process_fixed)(VEK_STATE *state, VEK_DATA *data);
    void (*reset)(VEK_STATE *state);
    VEK_STATE *(*duplicate)(VEK_STATE *state);
    void (*destroy)(VEK_STATE *state);
};

constexpr int32_t CALL_MODE_PROCESS = 0;
constexpr int32_t CALL_MODE_CALLBACK = 1;

struct VEK_STATE {
    const converter_ops *ops;
    double prev_ratio;    // ratio in force at the end of the last block; 0: none yet
    double frac_pos;      // input position carried to the next block, in input frames
    int32_t last_error;   // what vek_error reports
    int32_t channels;
    int32_t call_mode;
    input_callback input_cb;
    void *cb_data;
    int64_t held_frames;  // callback mode: frames of the callback's block not yet consumed
    const float *held_data;
    void *priv;           // the converter's private record
};

// Stores a code through an optional out-pointer.
static inline void set_error(int32_t *error, int32_t code) {
    if (error != nullptr) *error = code;
}
