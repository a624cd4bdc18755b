// The jumping position walk lands where the plain walk, frame by frame,
// lands: the same fraction, bit for bit, and the same whole part, for random
// ratios over the whole range, ratios of sample rates and ratios near a
// whole number or its inverse, at random depths, by frames and by whole
// parts.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "core/position_walk.h"

namespace {

bool same(double a, double b) { return memcmp(&a, &b, sizeof a) == 0; }

std::vector<double> ratios() {
    std::vector<double> r = {48000.0 / 44100.0, 44100.0 / 48000.0, 96000.0 / 44100.0, 8000.0 / 44100.0,
                             1.0 / 256.0,       256.0,             1.0,               1.00001,
                             0.99999,           1.0 + 1.0 / M_PI,  0.7071,            3.0,
                             1.0 / 3.0,         255.999,           1.0 / 255.999,     2.0000001};
    std::mt19937 rng(31);
    std::uniform_real_distribution<double> log_ratio(std::log(1.0 / 256.0), std::log(256.0));
    for (int i = 0; i < 150; ++i) r.push_back(std::exp(log_ratio(rng)));
    return r;
}

TEST(PositionWalk, JumpsLandWhereThePlainWalkLands) {
    std::mt19937 rng(17);
    std::uniform_int_distribution<int64_t> depth(0, 400000);
    for (const double ratio : ratios()) {
        SCOPED_TRACE(testing::Message() << "ratio " << ratio);
        const int64_t target = depth(rng);
        position_walk plain(ratio), jumping(ratio);
        for (int64_t j = 0; j < target; ++j) plain.advance();
        jumping.run_to_frame(target / 3);
        jumping.run_to_frame(target);
        ASSERT_EQ(jumping.frames(), target);
        ASSERT_EQ(jumping.whole(), plain.whole());
        ASSERT_TRUE(same(jumping.frac(), plain.frac())) << jumping.frac() << " against " << plain.frac();
        // By whole parts: the first frame at or past a whole part.
        const int64_t goal = plain.whole() / 2 + 1;
        position_walk plain_below(ratio), jumping_below(ratio);
        while (plain_below.whole() < goal) plain_below.advance();
        jumping_below.run_below(goal);
        ASSERT_EQ(jumping_below.frames(), plain_below.frames());
        ASSERT_TRUE(same(jumping_below.frac(), plain_below.frac()));
    }
}

}  // namespace
