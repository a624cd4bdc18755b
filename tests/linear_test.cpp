// Linear interpolation: the output lists and counts of known streams, and
// the rules of the interpolation itself.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "stream_case.h"

namespace {

// Checks linear conversion against hand-written streams and against values worked out in the test.
// Each listed stream goes through run_stream_case block by block, so state carried from one call
// to the next is covered too; the other tests make one vek_process call on a fresh state. All of
// them rest on one rule: an output frame lies between the previous input frame and the current
// one, and the first input frame serves as its own predecessor.
class LinearStreams : public ::testing::TestWithParam<stream_case> {};

TEST_P(LinearStreams, WritesTheExpectedFramesInOneToThreeChannels) {
    for (int32_t channels = 1; channels <= 3; ++channels)
        run_stream_case(VEK_CONV_LINEAR, GetParam(), channels);
}

// At ratio 2 the second block opens with 3, the last sample of the first block, then 6.5, halfway
// from 3 to 10: the previous frame is carried across calls.
std::vector<stream_case> linear_cases() {
    // At 1/256 each output frame moves 256 input frames on. After frame 0 the next position is
    // 256, or 156, 56 and then -44 as blocks of 100 pass, so it falls in the third block. Its
    // value is the sample before it, number 255, which is index 55 of that block. The position
    // left over is 56 + 256 - 100 = 212.
    const std::vector<float> third = numbered_block(2, 100);
    return {
        {"RatioOneDelaysByOneFrame", 1.0,
         {{{0, 1, 2, 3}, {0, 0, 1, 2}, 4, 0.0}, {{10, 11, 12, 13}, {3, 10, 11, 12}, 4, 0.0}}},
        {"RatioTwo", 2.0,
         {{{0, 1, 2, 3}, {0, 0, 0, 0.5f, 1, 1.5f, 2, 2.5f}, 4, 0.0},
          {{10, 11, 12, 13}, {3, 6.5f, 10, 10.5f, 11, 11.5f, 12, 12.5f}, 4, 0.0}}},
        {"RatioOneHalf", 0.5,
         {{{0, 1, 2, 3}, {0, 1}, 4, 0.0}, {{10, 11, 12, 13}, {3, 11}, 4, 0.0}}},
        {"OneFramePerCallAtRatioTwo", 2.0,
         {{{1}, {1, 1}, 1, 0.0}, {{2}, {1, 1.5f}, 1, 0.0}, {{3}, {2, 2.5f}, 1, 0.0}}},
        {"LowestRatioWithBlocksOfHundredFrames", 1.0 / 256.0,
         {{numbered_block(0, 100), {0}, 100, 156.0},
          {numbered_block(1, 100), {}, 100, 56.0},
          {third, {third[55]}, 100, 212.0}}},
    };
}

INSTANTIATE_TEST_SUITE_P(Known, LinearStreams, ::testing::ValuesIn(linear_cases()),
                         [](const auto &info) { return info.param.name; });

TEST(Linear, AtRatioOneEveryWeightIsZeroSoTheOutputIsTheInputDelayed) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> any(-1e6f, 1e6f);
    std::vector<float> in(257);
    for (float &v : in) v = any(rng);
    VEK_STATE *state = vek_new(VEK_CONV_LINEAR, 1, nullptr);
    std::vector<float> out(300);
    VEK_DATA data = {in.data(), out.data(), 257, 300, 0, 0, 0, 1.0};
    ASSERT_EQ(vek_process(state, &data), VEK_OK);
    ASSERT_EQ(data.frames_out_made, 257);
    EXPECT_EQ(out[0], in[0]);
    // Exact equality holds because a zero weight leaves just the lower neighbour. The last input
    // sample is not output; it would be the lower neighbour of the next frame.
    for (int i = 1; i < 257; ++i) ASSERT_EQ(out[i], in[i - 1]) << i;
    vek_delete(state);
}

TEST(Linear, EqualNeighboursGiveTheirValueWhateverTheWeight) {
    for (float value : {0.1f, -3.7f, 1e30f, -1e-40f, 0.0f}) {
        const std::vector<float> in(64, value);
        VEK_STATE *state = vek_new(VEK_CONV_LINEAR, 1, nullptr);
        std::vector<float> out(512);
        // An irregular ratio spreads the weights, yet the difference they scale is zero. 64 frames
        // make about 174, enough for the check above 100 and well within the room of 512.
        VEK_DATA data = {in.data(), out.data(), 64, 512, 0, 0, 0, 2.718281828};
        ASSERT_EQ(vek_process(state, &data), VEK_OK);
        ASSERT_GT(data.frames_out_made, 100);
        for (int64_t i = 0; i < data.frames_out_made; ++i) ASSERT_EQ(out[i], value) << i;
        vek_delete(state);
    }
}

// The interpolation is weight × (upper − lower) + lower in double, rounded
// once to float. At ratio 4 the weights are exactly 0, 1/4, 1/2 and 3/4, so
// the expected value of every frame is known; random neighbours of unlike
// magnitude make float arithmetic give other results.
TEST(Linear, InterpolatesInDoubleAndRoundsOnceToFloat) {
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> any(-1.0f, 1.0f);
    std::uniform_int_distribution<int> scale(-30, 30);
    std::vector<float> in(200);
    for (float &v : in) v = std::ldexp(any(rng), scale(rng));
    VEK_STATE *state = vek_new(VEK_CONV_LINEAR, 1, nullptr);
    std::vector<float> out(1000);
    VEK_DATA data = {in.data(), out.data(), 200, 1000, 0, 0, 0, 4.0};
    ASSERT_EQ(vek_process(state, &data), VEK_OK);
    ASSERT_EQ(data.frames_out_made, 800);
    int float_would_differ = 0;
    for (int j = 0; j < 800; ++j) {
        // Output j lies at input position j / 4: j = 5 gives whole 1 and weight 0.25, between
        // in[0] and in[1]. For j below 4 both neighbours are in[0].
        const int whole = j / 4;
        const double weight = (j % 4) * 0.25;
        const float lower = whole == 0 ? in[0] : in[whole - 1];
        const float upper = in[whole];
        // Volatile makes each step a stored double, so the compiler cannot fuse the multiplication
        // and the addition into one operation with a different rounding.
        const volatile double diff = static_cast<double>(upper) - static_cast<double>(lower);
        const volatile double scaled = weight * diff;
        const float expected = static_cast<float>(scaled + static_cast<double>(lower));
        ASSERT_EQ(out[j], expected) << j;
        // The same formula in float, counted only to prove that the samples can tell the two
        // precisions apart.
        const float in_float = static_cast<float>(weight) * (upper - lower) + lower;
        if (in_float != expected) ++float_would_differ;
    }
    EXPECT_GT(float_would_differ, 0) << "the samples do not tell double from float";
    vek_delete(state);
}

}  // namespace
