// What each converter kind offers the interface: a creation operation and
// name and description lookups. Its operation tables stay private to it.
#pragma once

#include <cstdint>

#include "zarvik.h"

VEK_STATE *sinc_create(int32_t converter, int32_t channels, int32_t *error);
const char *sinc_name(int32_t converter);
const char *sinc_description(int32_t converter);

VEK_STATE *zoh_create(int32_t channels, int32_t *error);
const char *zoh_name(int32_t converter);
const char *zoh_description(int32_t converter);

VEK_STATE *linear_create(int32_t channels, int32_t *error);
const char *linear_name(int32_t converter);
const char *linear_description(int32_t converter);
