// From converted float frames to the output's samples: the --scale gain,
// the count of samples beyond full scale, dither and rounding to 16, 24 or
// 32 bits. A block of output can be quantised on its own, anywhere in the
// output, and gives the same samples as when the output is quantised in
// one go.
#pragma once

#include <sndfile.h>

#include <cstdint>
#include <vector>

// What the quantiser saw: the largest magnitude and the samples beyond 1.
struct SampleStats {
    double peak = 0.0;
    int64_t beyond_full_scale = 0;

    void add(const SampleStats &other);
};

// Output frames ready for libsndfile: floats, or the integers of a
// 16-, 24- or 32-bit format.
struct QuantisedBlock {
    std::vector<float> floats;
    std::vector<int16_t> shorts;
    std::vector<int32_t> ints;
    int64_t frames = 0;
};

class Quantiser {
public:
    Quantiser(int subtype, int32_t channels, bool dither, double gain)
        : subtype_(subtype), channels_(channels), dither_(dither), gain_(gain) {}

    // Quantises frames frames (changing samples in place) that start at
    // output frame first_frame into block, and counts them into stats.
    void quantise(float *samples, int64_t frames, int64_t first_frame, QuantisedBlock *block,
                  SampleStats *stats) const;

    // Writes block into file; false when the file refuses it.
    bool write(SNDFILE *file, const QuantisedBlock &block) const;

private:
    int subtype_;
    int32_t channels_;
    bool dither_;
    double gain_;
};
