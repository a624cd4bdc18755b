// round_even gives exactly what rint gives in the default rounding mode.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>

#include "core/rounding.h"

namespace {

// Compares round_even with std::rint through the raw bits of the results, because == would treat
// -0.0 and 0.0 as equal, and -0.5 must round to -0.0. Fixed edge values come first, then random
// magnitudes up to 2^60, then quarter steps that include many ties.
uint64_t bits(double v) {
    uint64_t b;
    memcpy(&b, &v, sizeof b);
    return b;
}

TEST(RoundEven, MatchesRintBitForBit) {
    // 2^52, from which on doubles have no fraction bits.
    const double two52 = 4503599627370496.0;
    std::vector<double> values = {0.0, -0.0, 0.5, 1.5, 2.5, -0.5, -1.5, -2.5, 0.49999999999999994,
                                  1e-300, -1e-300, std::numeric_limits<double>::denorm_min(),
                                  two52 - 0.5, two52 - 1.5, two52, two52 + 1, -two52 + 0.5,
                                  2 * two52, 1e300, -1e300,
                                  std::numeric_limits<double>::infinity(),
                                  -std::numeric_limits<double>::infinity(),
                                  std::nextafter(0.5, 0.0), std::nextafter(0.5, 1.0), 255.75,
                                  156.0, 3.5};
    std::mt19937_64 rng(5);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    std::uniform_int_distribution<int> scale(-60, 60);
    for (int i = 0; i < 200000; ++i) values.push_back(std::ldexp(unit(rng), scale(rng)));
    for (int i = -1000; i <= 1000; ++i) values.push_back(i * 0.25);
    for (double v : values) ASSERT_EQ(bits(round_even(v)), bits(std::rint(v))) << v;
    // Tested apart from the list, since only being NaN matters here, not its bits.
    EXPECT_TRUE(std::isnan(round_even(std::numeric_limits<double>::quiet_NaN())));
}

}  // namespace
