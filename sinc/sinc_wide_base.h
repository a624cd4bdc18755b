// The baseline kernels' `wide` loops (sinc_weights.h): none beyond the
// two-double lanes, which the shared code uses itself.
#pragma once

#include <cstdint>

#include "../core/lanes.h"

namespace sinc_fast {
namespace ZARVIK_ISA {

struct wide {
    static int32_t fill_rows(const float *, const float *, double, int32_t, double *) { return 0; }
    static int32_t fill_table(const float *, int32_t, int32_t, int32_t, double *) { return 0; }
};

}  // namespace ZARVIK_ISA
}  // namespace sinc_fast
