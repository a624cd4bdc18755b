// The baseline kernels' `wide` loops (sinc_weights.h): none beyond the
// two-double lanes, which the shared code uses itself.
#pragma once

#include <cstdint>

#include "../core/lanes.h"
#include "sinc_walks.h"

namespace sinc_fast {
namespace ZARVIK_ISA {

struct wide {
    static int32_t fill_rows(const float *, const float *, double, int32_t, double *) { return 0; }
    static int32_t fill_table(const float *, int32_t, int32_t, int32_t, double *) { return 0; }
    template <int CH>
    static constexpr bool has_pairs() { return false; }
    template <int CH, int FRAMES>
    static void frames_from_pairs(const wing_walk *, const double *const *, const double *, float *) {}
};

}  // namespace ZARVIK_ISA
}  // namespace sinc_fast
