// The plain scalar process operation of every converter kind. The kinds
// install faster kernels in their operation tables; these stay beside them
// as the reference that the fast kernels must match bit for bit, and tests
// and benchmarks swap them into a state's table to compare.
#pragma once

#include <cstdint>

#include "vek_state.h"

using process_fn = int32_t (*)(VEK_STATE *state, VEK_DATA *data);

int32_t zoh_process_reference(VEK_STATE *state, VEK_DATA *data);
int32_t linear_process_reference(VEK_STATE *state, VEK_DATA *data);
int32_t sinc_process_reference(VEK_STATE *state, VEK_DATA *data);  // any channel count

// The reference for a state made by vek_new(converter, channels), or null
// when the converter has none.
process_fn reference_process_for(int32_t converter, int32_t channels);
