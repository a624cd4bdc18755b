/*
 * Converts sample arrays between the four sample types and float, choosing a plain loop, a memcpy
 * or a library call by type. Integer arrays go through in_chunks, which splits a 64-bit count into
 * runs that fit the library's 32-bit one. The input and output must not overlap, and each must
 * hold the given number of samples.
 */
#include "samples.hpp"

#include <algorithm>
#include <cstring>

#include "zarvik.h"

namespace zarvik_py {
namespace {

// The library's array functions count samples in int32_t.
constexpr int64_t CHUNK_SAMPLES = int64_t{1} << 30;

template <class F>
void in_chunks(int64_t samples, F convert) noexcept {
    // For 2^31 + 5 samples the runs start at 0, 2^30 and 2^31 and hold 2^30, 2^30 and 5 samples; a
    // count of 0 makes no call.
    for (int64_t first = 0; first < samples; first += CHUNK_SAMPLES)
        convert(first, static_cast<int32_t>(std::min(CHUNK_SAMPLES, samples - first)));
}

}  // namespace

void samples_to_float(SampleType type, const void *in, float *out, int64_t samples) noexcept {
    switch (type) {
    case SampleType::float32:
        std::memcpy(out, in, static_cast<size_t>(samples) * sizeof(float));
        return;
    case SampleType::float64: {
        const double *x = static_cast<const double *>(in);
        for (int64_t i = 0; i < samples; ++i) out[i] = static_cast<float>(x[i]);
        return;
    }
    case SampleType::int16:
        in_chunks(samples, [&](int64_t first, int32_t n) {
            vek_short_to_float_array(static_cast<const int16_t *>(in) + first, out + first, n);
        });
        return;
    case SampleType::int32:
        in_chunks(samples, [&](int64_t first, int32_t n) {
            vek_int_to_float_array(static_cast<const int32_t *>(in) + first, out + first, n);
        });
        return;
    }
}

void samples_from_float(SampleType type, const float *in, void *out, int64_t samples) noexcept {
    switch (type) {
    case SampleType::float32:
        std::memcpy(out, in, static_cast<size_t>(samples) * sizeof(float));
        return;
    case SampleType::float64: {
        double *y = static_cast<double *>(out);
        // Nothing is clipped here, so values beyond 1.0 survive in float64 output, unlike in the
        // integer types.
        for (int64_t i = 0; i < samples; ++i) y[i] = static_cast<double>(in[i]);
        return;
    }
    case SampleType::int16:
        in_chunks(samples, [&](int64_t first, int32_t n) {
            vek_float_to_short_array(in + first, static_cast<int16_t *>(out) + first, n);
        });
        return;
    case SampleType::int32:
        in_chunks(samples, [&](int64_t first, int32_t n) {
            vek_float_to_int_array(in + first, static_cast<int32_t *>(out) + first, n);
        });
        return;
    }
}

}  // namespace zarvik_py
