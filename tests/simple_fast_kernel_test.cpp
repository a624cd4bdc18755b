// The zero-order-hold and linear converters' fast walk gives the bits of
// their plain reference walk on randomised streams: every channel-count
// width, constant ratios across the range, glides, random targets and
// random block and room sizes.
#include <gtest/gtest.h>

#include "fast_kernel_check.h"

namespace {

constexpr int32_t CHANNELS[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 16, 128};
constexpr double RATIOS[] = {1.0 / 256.0, 0.0371, 44100.0 / 48000.0, 0.5, 1.0, 48000.0 / 44100.0,
                             2.0, 3.3333333333333335, 255.9};

class SimpleFastKernel : public ::testing::TestWithParam<int32_t> {};

TEST_P(SimpleFastKernel, FastWalkEqualsReferenceBitForBit) {
    const int32_t converter = GetParam();
    const int64_t frames = running_emulated() ? 300 : 3000;
    uint32_t seed = 1;
    for (int32_t ch : CHANNELS) {
        const int64_t stream = ch >= 16 ? frames / 8 : frames;
        for (double ratio : RATIOS) {
            // Constant ratio, gentle glide, and a wild one.
            const stream_plan plans[] = {
                {converter, ch, seed++, ratio, 0.0, stream, 97, false, false},
                {converter, ch, seed++, ratio, 0.01, stream, 512, false, false},
                {converter, ch, seed++, ratio, 0.0, stream, 5, true, false},
            };
            for (const stream_plan &plan : plans) ASSERT_TRUE(fast_equals_reference(plan)) << describe(plan);
        }
        const stream_plan wild = {converter, ch, seed++, 1.0, 0.0, stream, 64, false, true};
        ASSERT_TRUE(fast_equals_reference(wild)) << describe(wild);
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, SimpleFastKernel, ::testing::Values(VEK_CONV_ZOH, VEK_CONV_LINEAR),
                         [](const auto &info) { return info.param == VEK_CONV_ZOH ? "Zoh" : "Linear"; });

}  // namespace
