// The sinc converter's fast kernels give the bits of the plain scalar
// reference loop on randomised streams: every grade, channel counts 1 to 9,
// 16 and 128, constant ratios across the range, glides above and below 1,
// random targets, random block and room sizes, and the end of input.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <string>
#include <tuple>
#include <vector>

#include "fast_kernel_check.h"

namespace {

constexpr int32_t CHANNELS[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 16, 128};
constexpr double RATIOS[] = {1.0 / 256.0, 0.03, 0.3, 44100.0 / 48000.0, 0.5, 0.99999,
                             1.0, 48000.0 / 44100.0, 2.0, 7.7, 256.0};
// Filter span per wing in input frames, by grade: sizes the streams.
constexpr double REACH[] = {142.9, 45.7, 19.25};

// Input frames of a stream whose conversion costs about `budget` filter
// terms: each input frame yields max(r, 1) output frames' worth of terms
// (at ratios below 1 fewer frames come out, each with a longer filter).
int64_t frames_for(int32_t grade, int32_t ch, double r, double budget) {
    const double per_frame = 2.0 * REACH[grade] * ch * std::max(r, 1.0);
    return std::clamp(static_cast<int64_t>(budget / per_frame), int64_t{4}, int64_t{20000});
}

double budget() { return running_emulated() ? 1.0e5 : 1.0e6; }

// The instruction sets by id, for test names and messages.
const char *isa_name(int32_t isa) {
    constexpr const char *NAMES[] = {"Base", "Avx2", "Avx512", "Wasm"};
    static_assert(std::size(NAMES) == SINC_ISA_COUNT, "a name for every instruction set");
    return NAMES[isa];
}

// Each grade with each instruction set; a set this CPU or build lacks is
// reported as skipped, with the reason.
class SincFastKernel : public ::testing::TestWithParam<std::tuple<int32_t, int32_t>> {
protected:
    void SetUp() override {
        const int32_t isa = std::get<1>(GetParam());
        if (sinc_isa_ops(1, isa) == nullptr)
            GTEST_SKIP() << "instruction set " << isa_name(isa) << " is not available on this CPU or in this build";
    }
};

// One stream plan per case, for each kernel instruction set: constant ratio
// to the end of input, a glide of +-1 % per block, tiny blocks.
void check_grade(int32_t grade, int32_t isa) {
    uint32_t seed = 1000u * static_cast<uint32_t>(grade);
    for (int32_t ch : CHANNELS) {
        for (double r : RATIOS) {
            // Wide states are large (the buffer spans the lowest ratio's
            // reach): a few ratios suffice for them.
            if (ch >= 16 && !(r == 1.0 / 256.0 || r == 0.5 || r == 1.0 || r == 7.7)) continue;
            if (ch >= 16 && running_emulated() && !(r == 0.5 || r == 1.0)) continue;
            const int64_t frames = frames_for(grade, ch, r, budget());
            const int64_t block = std::max<int64_t>(1, frames / 5);
            const stream_plan plans[] = {
                {grade, ch, seed++, r, 0.0, frames, block, true, false},
                {grade, ch, seed++, r, 0.01, frames, block, true, false},
                {grade, ch, seed++, r, 0.0, std::min<int64_t>(frames, 300), 7, true, false},
            };
            for (stream_plan plan : plans) {
                plan.kernel_isa = isa;
                ASSERT_TRUE(fast_equals_reference(plan)) << describe(plan) << ", kernel set " << isa;
            }
        }
    }
}

TEST_P(SincFastKernel, FastKernelsEqualReferenceBitForBit) {
    check_grade(std::get<0>(GetParam()), std::get<1>(GetParam()));
}

TEST_P(SincFastKernel, WildGlidesEqualReferenceBitForBit) {
    // Every block asks for a new ratio anywhere between 1/4 and 4.
    const auto [grade, isa] = GetParam();
    for (int32_t ch : {1, 2, 4, 6, 3, 8}) {
        const double r = 1.0;
        const int64_t frames = frames_for(grade, ch, 4.0, budget());
        stream_plan plan = {grade, ch, 77u + static_cast<uint32_t>(ch), r, 0.0, frames, frames / 6 + 1, true, false};
        plan.random_targets = true;
        plan.target_octaves = 2.0;
        plan.kernel_isa = isa;
        ASSERT_TRUE(fast_equals_reference(plan)) << describe(plan) << ", kernel set " << isa;
    }
}

// A new state runs the best set the CPU has: no set of the table that this
// CPU has ranks above it.
TEST(SincInstructionSets, NewStatesRunTheBestSetTheCpuHas) {
    const int32_t best = sinc_best_isa();
    ASSERT_NE(sinc_isa_ops(2, best), nullptr);
    for (int32_t isa = best + 1; isa < SINC_ISA_COUNT; ++isa) EXPECT_EQ(sinc_isa_ops(2, isa), nullptr) << isa_name(isa);
    EXPECT_EQ(sinc_isa_ops(2, SINC_ISA_COUNT), nullptr);
    EXPECT_EQ(sinc_isa_ops(2, -1), nullptr);
    int32_t error = 0;
    VEK_STATE *state = vek_new(VEK_CONV_BEST_SINC, 2, &error);
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->ops, sinc_isa_ops(2, best));
    vek_delete(state);
}

std::string case_name(const ::testing::TestParamInfo<std::tuple<int32_t, int32_t>> &info) {
    constexpr const char *NAMES[] = {"Best", "Medium", "Fastest"};
    return std::string(NAMES[std::get<0>(info.param)]) + isa_name(std::get<1>(info.param));
}

INSTANTIATE_TEST_SUITE_P(Grades, SincFastKernel,
                         ::testing::Combine(::testing::Values(VEK_CONV_BEST_SINC, VEK_CONV_MEDIUM_SINC,
                                                              VEK_CONV_FASTEST_SINC),
                                            ::testing::Range(SINC_ISA_BASE, SINC_ISA_COUNT)),
                         case_name);

}  // namespace
