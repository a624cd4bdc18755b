// The sample types the package takes and gives, and their conversion to and
// from the library's 32-bit floats.
#ifndef ZARVIK_PY_SAMPLES_HPP
#define ZARVIK_PY_SAMPLES_HPP

#include <cstdint>

namespace zarvik_py {

enum class SampleType { float32, float64, int16, int32 };

// Integers go through the library's own functions (x / 32768 and
// x / 2147483648 in; scaling, rounding to nearest with ties to even and
// clipping out). float64 is rounded to the nearest float on the way in and
// widened exactly on the way out.
void samples_to_float(SampleType type, const void *in, float *out, int64_t samples) noexcept;
void samples_from_float(SampleType type, const float *in, void *out, int64_t samples) noexcept;

}  // namespace zarvik_py

#endif
