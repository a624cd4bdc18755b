// The zero-order hold and linear converter kinds, as the rest of the
// library sees them: creation operations and name and description lookups
// for the interface, and, for tests and benchmarks, the tables of their
// plain scalar references.
#pragma once

#include <cstdint>

#include "../core/one_shot.h"
#include "../core/vek_state.h"
#include "zarvik.h"

VEK_STATE *zoh_create(int32_t channels, int32_t *error);
const char *zoh_name(int32_t converter);
const char *zoh_description(int32_t converter);

VEK_STATE *linear_create(int32_t channels, int32_t *error);
const char *linear_name(int32_t converter);
const char *linear_description(int32_t converter);

// The tables whose process slots hold the plain reference walks: the code
// the fast kernels must match bit for bit.
const converter_ops *zoh_reference_ops(int32_t channels);
const converter_ops *linear_reference_ops(int32_t channels);

// One-shot conversions: the output frames of one vek_simple call with all
// `frames` input frames and room to spare, and one part's count frames
// (nothing allocated). Arguments valid.
int64_t zoh_one_shot_frames(int32_t channels, int64_t frames, double ratio);
int64_t linear_one_shot_frames(int32_t channels, int64_t frames, double ratio);
int32_t zoh_one_shot_part(int32_t channels, double ratio, const one_shot_part *part);
int32_t linear_one_shot_part(int32_t channels, double ratio, const one_shot_part *part);
