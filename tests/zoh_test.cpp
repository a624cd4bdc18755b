// Zero-order hold: the output lists and counts of known streams, and samples
// copied bit for bit.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "stream_case.h"
#include "support/test_support.h"

namespace {

using test_support::bits_of;
using test_support::float_from_bits;

// Checks the hold converter in two ways. A table of streams, each a run of successive calls with
// the output expected from each call, goes through the shared runner at one, two and three
// channels. A separate test then feeds special bit patterns and compares raw words, since float
// equality cannot tell -0 from 0 or match a NaN.
class ZohStreams : public ::testing::TestWithParam<stream_case> {};

TEST_P(ZohStreams, WritesTheExpectedFramesInOneToThreeChannels) {
    for (int32_t channels = 1; channels <= 3; ++channels)
        run_stream_case(VEK_CONV_ZOH, GetParam(), channels);
}

std::vector<stream_case> zoh_cases() {
    const std::vector<float> third = numbered_block(2, 100);
    // Output times advance by 1 / ratio and carry over between calls, less the frames used. At
    // ratio 2 the first call ends at 4.5 - 4 = 0.5, so the next one starts by repeating the held
    // 3. At 1/256 the carry runs 256 - 100 = 156, 156 - 100 = 56 (no output in the second call),
    // then output at 56, the block's 56th frame, third[55].
    return {
        {"RatioOneRepeatsTheFirstFrameOnce", 1.0,
         {{{10, 20, 30, 40}, {10, 10, 20, 30, 40}, 4, 1.0},
          {{50, 60, 70, 80}, {50, 60, 70, 80}, 4, 1.0},
          {{90, 91, 92, 93}, {90, 91, 92, 93}, 4, 1.0}}},
        {"RatioTwo", 2.0,
         {{{0, 1, 2, 3}, {0, 0, 0, 0, 1, 1, 2, 2, 3}, 4, 0.5},
          {{10, 11, 12, 13}, {3, 10, 10, 11, 11, 12, 12, 13}, 4, 0.5}}},
        {"RatioOneHalf", 0.5,
         {{{0, 1, 2, 3}, {0, 1, 3}, 4, 2.0}, {{10, 11, 12, 13}, {11, 13}, 4, 2.0}}},
        {"OneFramePerCallAtRatioTwo", 2.0,
         {{{1}, {1, 1, 1}, 1, 0.5}, {{2}, {1, 2}, 1, 0.5}, {{3}, {2, 3}, 1, 0.5}}},
        {"LowestRatioWithBlocksOfHundredFrames", 1.0 / 256.0,
         {{numbered_block(0, 100), {0}, 100, 156.0},
          {numbered_block(1, 100), {}, 100, 56.0},
          {third, {third[55]}, 100, 212.0}}},
    };
}

INSTANTIATE_TEST_SUITE_P(Known, ZohStreams, ::testing::ValuesIn(zoh_cases()),
                         [](const auto &info) { return info.param.name; });

TEST(Zoh, CopiesSamplesAsStoredWords) {
    // Frame 0 holds a quiet and a signalling NaN; arithmetic on the latter would set its quiet
    // bit. The subnormals would expose flushing to zero.
    const std::vector<float> in = {float_from_bits(0x7fc01234u), float_from_bits(0xffa00001u),
                                   std::numeric_limits<float>::infinity(),
                                   -std::numeric_limits<float>::infinity(), -0.0f,
                                   std::numeric_limits<float>::denorm_min(), 1e-40f, 3.25f};
    VEK_STATE *state = vek_new(VEK_CONV_ZOH, 2, nullptr);
    std::vector<float> out(64);
    VEK_DATA data = {in.data(), out.data(), 4, 32, 0, 0, 0, 3.0};
    ASSERT_EQ(vek_process(state, &data), VEK_OK);
    // More outputs than the four inputs means some frame was repeated, and keeps the loop from
    // passing on nothing.
    ASSERT_GT(data.frames_out_made, 4);
    // Every output frame is one whole input frame.
    for (int64_t f = 0; f < data.frames_out_made; ++f) {
        bool found = false;
        for (int64_t g = 0; g < 4; ++g)
            found = found || (bits_of(out[2 * f]) == bits_of(in[2 * g]) &&
                              bits_of(out[2 * f + 1]) == bits_of(in[2 * g + 1]));
        EXPECT_TRUE(found) << "frame " << f;
    }
    // The loop accepts frames in any order, so the first is pinned here.
    EXPECT_EQ(bits_of(out[0]), 0x7fc01234u);
    EXPECT_EQ(bits_of(out[1]), 0xffa00001u);
    vek_delete(state);
}

}  // namespace
