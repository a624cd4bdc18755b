#include "dither.h"

#include <array>
#include <cstddef>

namespace {

constexpr uint64_t SEED = 0x9E3779B97F4A7C15ull;

// One xorshift64 step is a linear map over GF(2): a 64 x 64 bit matrix,
// held as its 64 columns (column b is the image of bit b).
using BitMatrix = std::array<uint64_t, 64>;

uint64_t apply(const BitMatrix &m, uint64_t v) {
    uint64_t r = 0;
    for (size_t b = 0; b < 64; ++b) r ^= m[b] & (0 - ((v >> b) & 1u));
    return r;
}

BitMatrix step_matrix() {
    BitMatrix m = {};
    for (int b = 0; b < 64; ++b) {
        uint64_t x = 1ull << b;
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        m[static_cast<size_t>(b)] = x;
    }
    return m;
}

BitMatrix square(const BitMatrix &m) {
    BitMatrix r = {};
    for (size_t b = 0; b < 64; ++b) r[b] = apply(m, m[b]);
    return r;
}

// The step matrix raised to the powers 2^0 to 2^63, made once.
const std::array<BitMatrix, 64> &powers_of_two() {
    static const std::array<BitMatrix, 64> powers = [] {
        std::array<BitMatrix, 64> p = {};
        p[0] = step_matrix();
        for (size_t i = 1; i < 64; ++i) p[i] = square(p[i - 1]);
        return p;
    }();
    return powers;
}

// The state after steps steps from state: the step matrix raised to the
// powers of two that make up steps.
uint64_t jump(uint64_t state, uint64_t steps) {
    const std::array<BitMatrix, 64> &powers = powers_of_two();
    for (size_t i = 0; steps != 0; ++i, steps >>= 1)
        if (steps & 1u) state = apply(powers[i], state);
    return state;
}

}  // namespace

Tpdf::Tpdf(uint64_t first_sample) : state_(jump(SEED, 2 * first_sample)) {}

void add_tpdf(float *samples, int64_t count, uint64_t first_sample, double step) {
    // Four stretches of the sequence side by side, each from its own start:
    // the same numbers as one run, without one long chain of dependent
    // steps.
    constexpr int LANES = 4;
    const int64_t stretch = (count + LANES - 1) / LANES;
    if (stretch < 1024) {
        Tpdf tpdf(first_sample);
        for (int64_t i = 0; i < count; ++i)
            samples[i] = static_cast<float>(samples[i] + tpdf.next() * step);
        return;
    }
    Tpdf lanes[LANES] = {Tpdf(first_sample), Tpdf(first_sample + static_cast<uint64_t>(stretch)),
                         Tpdf(first_sample + 2 * static_cast<uint64_t>(stretch)),
                         Tpdf(first_sample + 3 * static_cast<uint64_t>(stretch))};
    float *at[LANES] = {samples, samples + stretch, samples + 2 * stretch, samples + 3 * stretch};
    const int64_t last = count - (LANES - 1) * stretch;  // the last stretch may be shorter
    for (int64_t i = 0; i < last; ++i)
        for (int l = 0; l < LANES; ++l) at[l][i] = static_cast<float>(at[l][i] + lanes[l].next() * step);
    for (int64_t i = last; i < stretch; ++i)
        for (int l = 0; l < LANES - 1; ++l) at[l][i] = static_cast<float>(at[l][i] + lanes[l].next() * step);
}
