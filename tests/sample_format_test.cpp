// Conversion of sample arrays between float and 16-bit or 32-bit integers:
// exact values, clipping, rounding ties to even, NaN, and in-place use.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "zarvik.h"

namespace {

// Runs the four array converters between float and integer samples on single values from tables,
// on round trips, on counts and on shared buffers. Output arrays often start with a value the case
// does not expect, so that a sample never written is noticed. The in-place tests compare a shared
// buffer with known results or with a conversion between separate arrays.
constexpr float INF = std::numeric_limits<float>::infinity();
constexpr float NaN = std::numeric_limits<float>::quiet_NaN();

struct ToShortCase {
    float sample;
    int16_t expected;
};

class FloatToShort : public ::testing::TestWithParam<ToShortCase> {};

// The sample is multiplied by 32768, clipped and rounded with ties to even: 1.0 gives 32768,
// clipped to 32767, and both 1.5 / 32768 and 2.5 / 32768 give 2.
TEST_P(FloatToShort, ScalesClipsAndRoundsToNearestEven) {
    const float in[1] = {GetParam().sample};
    int16_t out[1] = {12345};
    vek_float_to_short_array(in, out, 1);
    EXPECT_EQ(out[0], GetParam().expected) << GetParam().sample;
}

INSTANTIATE_TEST_SUITE_P(
    Values, FloatToShort,
    ::testing::Values(ToShortCase{1.0f, 32767}, ToShortCase{-1.0f, -32768},
                      ToShortCase{0.5f, 16384}, ToShortCase{2.0f, 32767},
                      ToShortCase{1e30f, 32767}, ToShortCase{INF, 32767},
                      ToShortCase{-2.0f, -32768}, ToShortCase{-INF, -32768},
                      ToShortCase{1.5f / 32768.0f, 2}, ToShortCase{2.5f / 32768.0f, 2},
                      ToShortCase{-1.5f / 32768.0f, -2}, ToShortCase{-2.5f / 32768.0f, -2},
                      ToShortCase{0.5f / 32768.0f, 0}, ToShortCase{-0.5f / 32768.0f, 0},
                      ToShortCase{-0.0f, 0}, ToShortCase{0.0f, 0}, ToShortCase{NaN, 0},
                      ToShortCase{-NaN, 0},
                      ToShortCase{32767.0f / 32768.0f, 32767},       // clipped: x = 32767
                      ToShortCase{32766.5f / 32768.0f, 32766},       // tie below the clip
                      ToShortCase{32766.75f / 32768.0f, 32767},      // rounds up to the clip
                      ToShortCase{-32767.5f / 32768.0f, -32768},     // tie to the even end
                      ToShortCase{-32768.5f / 32768.0f, -32768},
                      ToShortCase{1.0f / 32768.0f, 1},
                      ToShortCase{std::numeric_limits<float>::denorm_min(), 0}));

struct ToIntCase {
    float sample;
    int32_t expected;
};

class FloatToInt : public ::testing::TestWithParam<ToIntCase> {};

// The upper limit 2147483647 needs 31 significant bits and a float has 24, so the clip is exact
// only in double. The largest float below 1 gives 2^31 - 128 and must not be clipped.
TEST_P(FloatToInt, ScalesInDoubleClipsAndRoundsToNearestEven) {
    const float in[1] = {GetParam().sample};
    int32_t out[1] = {12345};
    vek_float_to_int_array(in, out, 1);
    EXPECT_EQ(out[0], GetParam().expected) << GetParam().sample;
}

// A power of two, so multiplying a small constant by it stays exact in float and the ties in the
// tables are true ties.
constexpr float TWO_TO_MINUS_31 = 1.0f / 2147483648.0f;

INSTANTIATE_TEST_SUITE_P(
    Values, FloatToInt,
    ::testing::Values(ToIntCase{1.0f, 2147483647}, ToIntCase{-1.0f, -2147483647 - 1},
                      ToIntCase{0.5f, 1073741824},
                      ToIntCase{1.0f - 1.0f / 16777216.0f, 2147483647 - 127},  // 2^31 - 128
                      ToIntCase{2.0f, 2147483647}, ToIntCase{INF, 2147483647},
                      ToIntCase{1e30f, 2147483647}, ToIntCase{-INF, -2147483647 - 1},
                      ToIntCase{-1.5f, -2147483647 - 1}, ToIntCase{NaN, 0}, ToIntCase{-NaN, 0},
                      ToIntCase{-0.0f, 0}, ToIntCase{1.5f * TWO_TO_MINUS_31, 2},
                      ToIntCase{2.5f * TWO_TO_MINUS_31, 2}, ToIntCase{-2.5f * TWO_TO_MINUS_31, -2},
                      ToIntCase{0.5f * TWO_TO_MINUS_31, 0}, ToIntCase{TWO_TO_MINUS_31, 1},
                      ToIntCase{-1.0f + 1.0f / 16777216.0f, -2147483647 + 127}));

struct ToFloatCase {
    int32_t sample;
    float expected;
};

class IntToFloat : public ::testing::TestWithParam<ToFloatCase> {};

// Integers beyond 24 significant bits must round: 16777217 lies midway between 16777216 and
// 16777218 and goes to the even 16777216, while 2147483647 rounds up to 2^31 and gives 1.0.
TEST_P(IntToFloat, ScalesExactlyThenRoundsToTheNearestFloat) {
    const int32_t in[1] = {GetParam().sample};
    float out[1] = {99.0f};
    vek_int_to_float_array(in, out, 1);
    EXPECT_EQ(out[0], GetParam().expected) << GetParam().sample;
}

INSTANTIATE_TEST_SUITE_P(
    Values, IntToFloat,
    ::testing::Values(ToFloatCase{-2147483647 - 1, -1.0f}, ToFloatCase{0, 0.0f},
                      ToFloatCase{1, 4.656612873077393e-10f}, ToFloatCase{2147483647, 1.0f},
                      ToFloatCase{1073741824, 0.5f},
                      ToFloatCase{16777217, 16777216.0f * TWO_TO_MINUS_31},  // tie to even, down
                      ToFloatCase{16777219, 16777220.0f * TWO_TO_MINUS_31},  // tie to even, up
                      ToFloatCase{-16777217, -16777216.0f * TWO_TO_MINUS_31}));

TEST(ShortToFloat, TheStatedValues) {
    const int16_t in[4] = {-32768, 0, 1, 32767};
    float out[4];
    vek_short_to_float_array(in, out, 4);
    EXPECT_EQ(out[0], -1.0f);
    EXPECT_EQ(out[1], 0.0f);
    EXPECT_EQ(out[2], 0.000030517578125f);
    EXPECT_EQ(out[3], 32767.0f / 32768.0f);
}

TEST(ShortToFloat, EverySixteenBitValueIsExactAndComesBackUnchanged) {
    std::vector<int16_t> in;
    // Counted in int, since an int16_t could never exceed 32767 and end the loop.
    for (int v = -32768; v <= 32767; ++v) in.push_back(static_cast<int16_t>(v));
    std::vector<float> floats(in.size());
    vek_short_to_float_array(in.data(), floats.data(), static_cast<int32_t>(in.size()));
    std::vector<int16_t> back(in.size());
    vek_float_to_short_array(floats.data(), back.data(), static_cast<int32_t>(in.size()));
    for (size_t i = 0; i < in.size(); ++i) {
        // 16 bits fit into the 24 of a float, so division by 2^15 loses nothing and exact equality
        // is right.
        ASSERT_EQ(floats[i], std::ldexp(static_cast<float>(in[i]), -15)) << in[i];
        ASSERT_EQ(back[i], in[i]);
    }
}

TEST(IntToFloat, SamplesWithTwentyFourBitsComeBackUnchanged) {
    std::vector<int32_t> in;
    // The factor 256 leaves the low 8 bits zero, so each value needs at most 24 significant bits.
    // The products run from -2^31 to at most 2^31 - 256 and stay inside int32_t.
    for (int32_t v = -(1 << 23); v < (1 << 23); v += 997) in.push_back(v * 256);
    std::vector<float> floats(in.size());
    std::vector<int32_t> back(in.size());
    vek_int_to_float_array(in.data(), floats.data(), static_cast<int32_t>(in.size()));
    vek_float_to_int_array(floats.data(), back.data(), static_cast<int32_t>(in.size()));
    EXPECT_EQ(back, in);
}

TEST(SampleFormat, ACountOfZeroOrBelowLeavesTheOutputUntouched) {
    const float floats[2] = {0.5f, -0.5f};
    const int16_t shorts[2] = {1, 2};
    const int32_t ints[2] = {1, 2};
    // The lowest int32_t is included because it cannot be negated and would turn into a huge
    // length if taken as unsigned.
    for (int32_t count : {0, -5, std::numeric_limits<int32_t>::min()}) {
        int16_t short_out[2] = {7, 7};
        int32_t int_out[2] = {7, 7};
        float float_out[2] = {7, 7};
        vek_float_to_short_array(floats, short_out, count);
        vek_float_to_int_array(floats, int_out, count);
        vek_short_to_float_array(shorts, float_out, count);
        vek_int_to_float_array(ints, float_out, count);
        EXPECT_EQ(short_out[0], 7);
        EXPECT_EQ(short_out[1], 7);
        EXPECT_EQ(int_out[0], 7);
        EXPECT_EQ(int_out[1], 7);
        EXPECT_EQ(float_out[0], 7.0f);
        EXPECT_EQ(float_out[1], 7.0f);
    }
}

TEST(SampleFormat, ACountConvertsExactlyThatManySamples) {
    const float in[4] = {0.5f, 0.25f, -0.5f, 1.0f};
    int16_t out[4] = {9, 9, 9, 9};
    vek_float_to_short_array(in, out, 3);
    EXPECT_EQ(out[0], 16384);
    EXPECT_EQ(out[1], 8192);
    EXPECT_EQ(out[2], -16384);
    // One past the count, so it keeps its starting value.
    EXPECT_EQ(out[3], 9);
}

// The in-place uses: each element is read before any later one is written.
TEST(SampleFormat, FloatToShortInPlaceFillsTheFirstHalfOfTheBuffer) {
    // Nine floats take 36 bytes and the nine results 18. The result at byte 2i never runs ahead of
    // the input at byte 4i, so front-to-back conversion overwrites only samples already read.
    const std::vector<float> samples = {0.5f, -1.0f, 2.0f, NaN, 1.5f / 32768.0f, -0.25f, 0.0f, 1.0f,
                                        0.125f};
    const int16_t expected[9] = {16384, -32768, 32767, 0, 2, -8192, 0, 32767, 4096};
    std::vector<float> buffer = samples;
    vek_float_to_short_array(buffer.data(), reinterpret_cast<int16_t *>(buffer.data()),
                             static_cast<int32_t>(buffer.size()));
    int16_t results[9];
    // Copied out as bytes, so that the test does not read float storage through an int16_t
    // pointer.
    memcpy(results, buffer.data(), sizeof results);
    for (int i = 0; i < 9; ++i) EXPECT_EQ(results[i], expected[i]) << i;
    // The second half is left as it was.
    float tail;
    // The results end at byte 18, inside the float at bytes 16 to 19. Byte 20, the start of
    // samples[5], is the first whole float left alone.
    memcpy(&tail, reinterpret_cast<const char *>(buffer.data()) + 20, sizeof tail);
    EXPECT_EQ(tail, samples[5]);
}

TEST(SampleFormat, IntToFloatAndFloatToIntWorkInPlace) {
    std::vector<int32_t> ints = {-2147483647 - 1, 0, 1, 2147483647, 1073741824, -5};
    std::vector<float> copy(ints.size());
    // The reference result, made with separate arrays. Both types are 4 bytes wide, so in place
    // each output lands exactly on its own input.
    vek_int_to_float_array(ints.data(), copy.data(), static_cast<int32_t>(ints.size()));

    std::vector<int32_t> buffer = ints;
    auto *as_float = reinterpret_cast<float *>(buffer.data());
    vek_int_to_float_array(buffer.data(), as_float, static_cast<int32_t>(buffer.size()));
    for (size_t i = 0; i < ints.size(); ++i) {
        float v;
        // The buffer is declared as integers but now holds floats, so the bits are copied rather
        // than converted.
        memcpy(&v, &buffer[i], sizeof v);
        EXPECT_EQ(v, copy[i]) << i;
    }

    std::vector<int32_t> back(ints.size());
    vek_float_to_int_array(copy.data(), back.data(), static_cast<int32_t>(copy.size()));
    vek_float_to_int_array(as_float, buffer.data(), static_cast<int32_t>(buffer.size()));
    // Both conversions started from the same floats, so any difference comes from sharing the
    // buffer.
    EXPECT_EQ(buffer, back);
}

}  // namespace
