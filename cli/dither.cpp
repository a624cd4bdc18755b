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
    for (int b = 0; b < 64; ++b)
        if ((v >> b) & 1u) r ^= m[static_cast<size_t>(b)];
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

// The state after steps steps from state: the step matrix raised to the
// powers of two that make up steps.
uint64_t jump(uint64_t state, uint64_t steps) {
    BitMatrix power = step_matrix();
    while (steps != 0) {
        if (steps & 1u) state = apply(power, state);
        steps >>= 1;
        if (steps != 0) power = square(power);
    }
    return state;
}

}  // namespace

Tpdf::Tpdf(uint64_t first_sample) : state_(jump(SEED, 2 * first_sample)) {}
