// The zero-order hold and linear converter kinds, as the rest of the
// library sees them: creation operations and name and description lookups
// for the interface, and, for tests and benchmarks, the tables of their
// plain scalar references.
#pragma once

#include <cstdint>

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
