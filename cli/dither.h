// Triangular (TPDF) dither of +-1 step: the sum of two uniform variables
// from one xorshift64 sequence, two steps of it per sample. The sequence
// can start at any sample, so that a part of the output gets the same
// dither whether it is made alone or after everything before it.
#pragma once

#include <cstdint>

class Tpdf {
public:
    // The dither of sample first_sample (counted in samples of the whole
    // output, frames x channels) and onwards.
    explicit Tpdf(uint64_t first_sample = 0);

    double next() { return (uniform() + uniform()) - 1.0; }

private:
    double uniform() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 7;
        state_ ^= state_ << 17;
        // Below 2^53, so exact through a signed conversion (one instruction).
        return static_cast<double>(static_cast<int64_t>(state_ >> 11)) * (1.0 / 9007199254740992.0);
    }
    uint64_t state_;
};

// Adds the dither of samples [first_sample, first_sample + count) of the
// output, in steps of step, to samples: samples[i] becomes the float
// nearest samples[i] + d * step, d the dither of sample first_sample + i.
void add_tpdf(float *samples, int64_t count, uint64_t first_sample, double step);
