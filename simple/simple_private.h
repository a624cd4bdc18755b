// The record behind a zero-order-hold or linear state, and the lifecycle
// both kinds share: creation, reset, duplication and destruction.
#pragma once

#include <cstdint>

#include "../core/vek_state.h"

struct simple_private {
    uint32_t kind_tag;    // the kind's constant, written at creation; nothing reads it
    uint8_t primed;       // 0 after reset; set by the first block, which fills last_frame
    int64_t in_total;     // samples offered by the current call
    int64_t in_taken;     // channels x whole part of the position; at the end, samples consumed
    int64_t out_room;     // samples of output room in the current call
    int64_t out_made;     // samples written so far in the current call
    float *last_frame;    // the held frame: the last input frame consumed
};

using zoh_private = simple_private;
using linear_private = simple_private;

// A new state of `channels` channels (at least 1) that runs `ops`, its record
// marked with `kind_tag`, or null. Stores VEK_OK or VEK_E_NOMEM through
// `error`, which is never null; a failure part-way releases what it took.
VEK_STATE *simple_create(int32_t channels, uint32_t kind_tag, const converter_ops *ops, int32_t *error);

// Forgets the held frame: zeros it and waits for the next block to prime it.
// The counters, frac_pos and prev_ratio are left alone.
void simple_reset(VEK_STATE *state);

// A copy of `state` sharing no memory with it, or null.
VEK_STATE *simple_duplicate(VEK_STATE *state);

// Releases the held frame, the record and the state; null is ignored.
void simple_destroy(VEK_STATE *state);
