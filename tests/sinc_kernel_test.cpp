// The sinc kernel's documented outcomes: impulse responses, frame counts at
// the end of input and while priming, the ratio ramp and its tolerance, and
// its failure codes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "sinc/filter_table.h"
#include "sinc/sinc_frame.h"
#include "sinc_test_util.h"
#include "support/internals.h"

namespace {

using sinc_test::convert_once;
using sinc_test::process_once;

constexpr int32_t SINC_IDS[] = {VEK_CONV_BEST_SINC, VEK_CONV_MEDIUM_SINC, VEK_CONV_FASTEST_SINC};

class SincImpulse : public ::testing::TestWithParam<int32_t> {};

// With a lone 1.0 in frame 0, output frame k at ratio 1 lies k input periods after it, so the left
// wing meets it at tap k * oversample. Whole periods fall exactly on table entries, with nothing
// to interpolate, hence the exact comparison.
TEST_P(SincImpulse, ImpulseAtRatioOneReadsTheTableAtWholePeriods) {
    const filter_table &table = filter_for(GetParam());
    const int32_t last = wing_len(table);
    // Frames 0 to last / oversample still reach the impulse; the other 19 lie beyond the wing and
    // must come out as exact zeros.
    const int32_t frames = last / table.oversample + 20;
    std::vector<float> input(frames, 0.0f);
    input[0] = 1.0f;
    const auto out = convert_once(GetParam(), 1, input, 1.0, frames + 10);
    ASSERT_EQ(out.code, VEK_OK);
    ASSERT_EQ(out.samples.size(), static_cast<size_t>(frames));
    for (int32_t k = 0; k < frames; ++k) {
        // The product is widened to 64 bits for the bound test, and the table is indexed only once
        // that test has passed.
        const float expected = static_cast<int64_t>(k) * table.oversample <= last ? table.taps[k * table.oversample] : 0.0f;
        EXPECT_EQ(out.samples[k], expected) << "frame " << k;
    }
}

// Output frame 0 stands one period before the impulse, so the sample comes from the look-ahead
// side. Both wings share one table, so the expected value is the same tap that a left-wing
// distance of one period would read.
TEST_P(SincImpulse, ImpulseInTheSecondFrameReachesFrameZeroThroughTheRightWing) {
    const filter_table &table = filter_for(GetParam());
    std::vector<float> input(200, 0.0f);
    input[1] = 1.0f;
    const auto out = convert_once(GetParam(), 1, input, 1.0, 300);
    ASSERT_FALSE(out.samples.empty());
    EXPECT_EQ(out.samples[0], table.taps[table.oversample]);
}

INSTANTIATE_TEST_SUITE_P(AllGrades, SincImpulse, ::testing::ValuesIn(SINC_IDS));

struct CountCase {
    int32_t converter;
    int32_t channels;
};

class SincEndCounts : public ::testing::TestWithParam<CountCase> {};

TEST_P(SincEndCounts, WholeInputAtRatiosOneTwoFourYieldsOneTwoFourTimesTheFrames) {
    const auto [converter, channels] = GetParam();
    // 128 channels of the best filter make a buffer of 56 MB: one length suffices there.
    for (const int64_t frames : {1, 37, 100}) {
        if (channels > 8 && frames != 100) continue;
        const auto input = sinc_test::noise(static_cast<size_t>(frames * channels), 7);
        // Powers of two keep frames * ratio exact, so the cast below drops nothing: 37 frames give
        // 37, 74 and 148. The room of frames * 4 + 50 exceeds the largest count, so the end of
        // input stops the conversion, not the room.
        for (const double ratio : {1.0, 2.0, 4.0}) {
            const auto out = convert_once(converter, channels, input, ratio, frames * 4 + 50);
            ASSERT_EQ(out.code, VEK_OK);
            EXPECT_EQ(out.frames_in_used, frames);
            EXPECT_EQ(static_cast<int64_t>(out.samples.size()) / channels, static_cast<int64_t>(frames * ratio))
                << "ratio " << ratio << ", " << frames << " frames";
        }
    }
}

// The exact length is 101 * 0.5 = 50.5 frames, so the end test decides whether the frame at input
// position 100 is still made. Its outcome depends on the channel count.
TEST_P(SincEndCounts, HundredAndOneFramesAtRatioHalfYieldFiftyOrFiftyOne) {
    const auto [converter, channels] = GetParam();
    const auto input = sinc_test::noise(static_cast<size_t>(101 * channels), 8);
    const auto out = convert_once(converter, channels, input, 0.5, 200);
    ASSERT_EQ(out.code, VEK_OK);
    // The end test adds a margin in frames to a position in samples.
    EXPECT_EQ(static_cast<int64_t>(out.samples.size()) / channels, channels <= 2 ? 50 : 51);
}

// Builds the full cross product, 3 grades by 9 channel counts, 27 cases in all.
std::vector<CountCase> count_cases() {
    std::vector<CountCase> cases;
    for (const int32_t converter : SINC_IDS)
        for (const int32_t channels : {1, 2, 3, 4, 5, 6, 7, 8, 128}) cases.push_back({converter, channels});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(GradesAndChannels, SincEndCounts, ::testing::ValuesIn(count_cases()));

struct PrimingCase {
    int32_t converter;
    int64_t held_back;  // frames of look-ahead kept before the first output
};

class SincPriming : public ::testing::TestWithParam<PrimingCase> {};

// Without the end flag, a frame is made only once the input after it covers its right wing. For
// the best grade, 1 and 144 frames yield nothing, 145 yield one and 500 yield 356. The input is
// reported as used in full even when nothing comes out, since it is kept for later calls.
TEST_P(SincPriming, FirstCallWithoutEndHoldsBackTheLookAhead) {
    const auto [converter, held_back] = GetParam();
    for (const int32_t channels : {1, 2, 3}) {
        for (const int64_t frames : {int64_t{1}, held_back, held_back + 1, int64_t{500}}) {
            const auto input = sinc_test::noise(static_cast<size_t>(frames * channels), 9);
            const auto out = convert_once(converter, channels, input, 1.0, frames + 10, 0);
            ASSERT_EQ(out.code, VEK_OK);
            EXPECT_EQ(out.frames_in_used, frames);
            const int64_t expected = frames > held_back ? frames - held_back : 0;
            EXPECT_EQ(static_cast<int64_t>(out.samples.size()) / channels, expected)
                << channels << " channels, " << frames << " frames";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(AllGrades, SincPriming,
                         ::testing::Values(PrimingCase{VEK_CONV_BEST_SINC, 144}, PrimingCase{VEK_CONV_MEDIUM_SINC, 47},
                                           PrimingCase{VEK_CONV_FASTEST_SINC, 20}));

// At ratio 0.5 each output frame advances two input frames and needs 39 frames of look-ahead.
// Positions 0, 2, ... 60 qualify, as 60 + 39 = 99 is the last index of the 100 frames; 62 would
// need index 101. That makes 31 frames.
TEST(SincKernel, FastestAtRatioHalfSpansThirtyNineFramesAndPrimesThirtyOneOfAHundred) {
    for (const int32_t channels : {1, 2, 3, 6}) {
        VEK_STATE *state = vek_new(VEK_CONV_FASTEST_SINC, channels, nullptr);
        ASSERT_NE(state, nullptr);
        std::vector<float> input(static_cast<size_t>(100 * channels));
        // Distinct values, none of them zero, so that a shifted sample or a misplaced start cannot
        // pass for the leading silence.
        for (size_t i = 0; i < input.size(); ++i) input[i] = static_cast<float>(i + 1);
        const auto out = process_once(state, input, 0.5, 100, 0);
        ASSERT_EQ(out.code, VEK_OK);
        EXPECT_EQ(out.frames_in_used, 100);
        EXPECT_EQ(static_cast<int64_t>(out.samples.size()) / channels, 31);
        // half_span is 39 frames: the first sample stands there, zeros before it.
        const sinc_private *priv = sinc_private_of(state);
        const int32_t half_span = 39 * channels;
        for (int32_t i = 0; i < half_span; ++i) ASSERT_EQ(priv->sample_buf[i], 0.0f);
        for (size_t i = 0; i < input.size(); ++i) ASSERT_EQ(priv->sample_buf[half_span + i], input[i]);
        // The fill counts samples, not frames, and includes the leading zeros: 139 frames' worth
        // times the channel count.
        EXPECT_EQ(priv->buf_fill, half_span + 100 * channels);
        vek_delete(state);
    }
}

TEST(SincKernel, NoRoomTakesNoInputAndMakesNothing) {
    VEK_STATE *state = vek_new(VEK_CONV_MEDIUM_SINC, 2, nullptr);
    const auto input = sinc_test::noise(200, 3);
    const auto out = process_once(state, input, 1.5, 0, 1);
    EXPECT_EQ(out.code, VEK_OK);
    EXPECT_EQ(out.frames_in_used, 0);
    EXPECT_TRUE(out.samples.empty());
    EXPECT_EQ(sinc_private_of(state)->buf_fill, 0);
    // The requested ratio is taken as the ratio in force even though no frame was made, so a later
    // call would start from 1.5.
    EXPECT_EQ(state->prev_ratio, 1.5);
    vek_delete(state);
}

// Walks the position as the kernel does for the given per-frame ratios and
// makes each frame with the reference frame function.
std::vector<float> frames_at_ratios(const sinc_private *priv, int32_t buf_pos, double frac,
                                    const std::vector<double> &ratios, double *end_frac) {
    const sinc_filter filter = {priv->filter_taps, priv->wing_len, priv->oversample};
    std::vector<float> out(ratios.size());
    for (size_t i = 0; i < ratios.size(); ++i) {
        // The geometry uses the fraction and the ratio of this very frame; the position moves on
        // only afterwards, by this frame's own step.
        const sinc_frame_at at = {buf_pos, sinc_frame_geometry(filter, frac, ratios[i])};
        sinc_frame<1>(priv->sample_buf, at, filter, 1, nullptr, nullptr, &out[i]);
        int64_t whole = 0;
        frac = split_position(frac + 1.0 / ratios[i], &whole);
        // Whole input frames are added to an index in samples, which is right only for one
        // channel, like the sinc_frame<1> call above.
        buf_pos += static_cast<int32_t>(whole);
    }
    *end_frac = frac;
    return out;
}

TEST(SincKernel, RatioGlidesInEqualStepsAcrossTheOutputRoom) {
    VEK_STATE *state = vek_new(VEK_CONV_FASTEST_SINC, 1, nullptr);
    const auto input = sinc_test::noise(2000, 4);
    // The room of 100 ends this call, which settles the ratio at 1.0 and leaves buffered input.
    // The later calls offer none and live on that remainder.
    const auto first = process_once(state, input, 1.0, 100, 0);
    ASSERT_EQ(first.samples.size(), 100u);
    const sinc_private *priv = sinc_private_of(state);
    const int32_t buf_pos = priv->buf_pos;
    const double frac = state->frac_pos;

    std::vector<double> ratios;
    for (int i = 0; i < 10; ++i) ratios.push_back(1.0 + ((2.0 - 1.0) * i) / 10.0);  // 1.0, 1.1, ... 1.9
    double end_frac = 0.0;
    // Must come before the next call: it reads the state's live buffer, which that call may
    // change.
    const auto expected = frames_at_ratios(priv, buf_pos, frac, ratios, &end_frac);

    const std::vector<float> none;
    const auto glide = process_once(state, none, 2.0, 10, 0);
    ASSERT_EQ(glide.code, VEK_OK);
    EXPECT_TRUE(sinc_test::same_bits(glide.samples, expected));
    // The ramp spreads the change over the room of 10 frames and starts at the old ratio, so the
    // last frame runs at 1.9 and the target 2.0 is not reached. That last ratio, not the target,
    // is what the state keeps.
    EXPECT_EQ(state->prev_ratio, ratios.back());
    EXPECT_EQ(state->frac_pos, end_frac);

    // The next call glides on from 1.9.
    std::vector<double> next;
    // The start is now 1.9 and the room 4, so the steps are about 0.025: 1.9, 1.925, 1.95, 1.975.
    // The formula is written as start + difference * i / room because a different rounding could
    // change output bits.
    for (int i = 0; i < 4; ++i) next.push_back(ratios.back() + ((2.0 - ratios.back()) * i) / 4.0);
    const auto expected_next = frames_at_ratios(priv, priv->buf_pos, state->frac_pos, next, &end_frac);
    const auto glide_next = process_once(state, none, 2.0, 4, 0);
    EXPECT_TRUE(sinc_test::same_bits(glide_next.samples, expected_next));
    EXPECT_EQ(state->prev_ratio, next.back());
    vek_delete(state);
}

// Both states get the same history, so a difference in the third call's bits could only come from
// the requested ratio. An offset of 0.9e-10 must leave 1.25 in force exactly, while 2e-10 must
// move it; both are far above the spacing of doubles near 1.25, about 2.2e-16.
TEST(SincKernel, RatioWithinTheToleranceRunsWhollyAtTheRatioInForce) {
    const auto input = sinc_test::noise(3000, 5);
    VEK_STATE *steady = vek_new(VEK_CONV_MEDIUM_SINC, 1, nullptr);
    VEK_STATE *nudged = vek_new(VEK_CONV_MEDIUM_SINC, 1, nullptr);
    const double ratio = 1.25;
    process_once(steady, input, ratio, 500, 0);
    process_once(nudged, input, ratio, 500, 0);
    const std::vector<float> none;
    const auto a = process_once(steady, none, ratio, 300, 0);
    const auto b = process_once(nudged, none, ratio + 0.9e-10, 300, 0);  // through process_varying
    EXPECT_TRUE(sinc_test::same_bits(a.samples, b.samples));
    EXPECT_EQ(nudged->prev_ratio, ratio);
    // Just beyond the tolerance the ramp moves.
    process_once(nudged, none, ratio + 2e-10, 300, 0);
    EXPECT_NE(nudged->prev_ratio, ratio);
    vek_delete(steady);
    vek_delete(nudged);
}

TEST(SincKernel, TrampledRatioIsRefusedAndChangesNothing) {
    // NaN is tried besides a ratio that is too large because each ordered comparison with it is
    // false: a check of the form "below minimum or above maximum" would let it through.
    for (const double bad : {300.0, std::numeric_limits<double>::quiet_NaN()}) {
        VEK_STATE *state = vek_new(VEK_CONV_FASTEST_SINC, 2, nullptr);
        const auto input = sinc_test::noise(400, 6);
        process_once(state, input, 1.0, 50, 0);
        sinc_private *priv = sinc_private_of(state);
        const int32_t buf_pos = priv->buf_pos;
        const int32_t buf_fill = priv->buf_fill;
        const double frac_pos = state->frac_pos;
        // A copy of the whole buffer, not just the filled part, so that a write anywhere in it
        // shows up below.
        const std::vector<float> before(priv->sample_buf, priv->sample_buf + priv->buf_len);
        // Overwritten only after a good call, so the refusal is tested on a state with buffered
        // input and a position under way.
        state->prev_ratio = bad;
        std::vector<float> out(100, -7.0f);
        VEK_DATA data = {input.data(), out.data(), 200, 50, 0, 0, 0, 1.0};
        EXPECT_EQ(vek_process(state, &data), VEK_E_STATE_TRAMPLED) << bad;
        EXPECT_EQ(data.frames_in_used, 0);
        EXPECT_EQ(data.frames_out_made, 0);
        EXPECT_EQ(priv->buf_pos, buf_pos);
        EXPECT_EQ(priv->buf_fill, buf_fill);
        EXPECT_EQ(state->frac_pos, frac_pos);
        EXPECT_TRUE(sinc_test::same_bits(before, std::vector<float>(priv->sample_buf, priv->sample_buf + priv->buf_len)));
        EXPECT_EQ(out[0], -7.0f);
        vek_delete(state);
    }
}

TEST(SincKernel, MissingPrivateRecordIsReported) {
    for (const int32_t channels : {1, 2, 3, 4, 6}) {
        VEK_STATE *state = vek_new(VEK_CONV_FASTEST_SINC, channels, nullptr);
        void *priv = state->priv;
        state->priv = nullptr;
        std::vector<float> in(static_cast<size_t>(10 * channels)), out(static_cast<size_t>(10 * channels));
        VEK_DATA data = {in.data(), out.data(), 10, 10, 0, 0, 0, 1.0};
        // Called through the table directly, so the kernel's own check answers, not vek_process.
        // Counts 1, 2, 4 and 6 reach the fixed-count kernels and 3 the any-count one.
        EXPECT_EQ(state->ops->process_fixed(state, &data), VEK_E_NO_PRIVATE);
        // The record goes back before deletion, so vek_delete receives the state as vek_new made
        // it.
        state->priv = priv;
        vek_delete(state);
    }
}

// At ratio 1 this grade's half_span is 20 samples in mono. The first fill needs room for two, 40,
// and the buffer claims only 30, so it fails after setting the position to 20 but before taking
// input.
TEST(SincKernel, BufferingFailureIsReturnedAndRecordedWithoutWriteBack) {
    VEK_STATE *state = vek_new(VEK_CONV_FASTEST_SINC, 1, nullptr);
    sinc_private *priv = sinc_private_of(state);
    const int32_t real_len = priv->buf_len;
    priv->buf_len = 30;  // shorter than two half_spans: the first fill has no room
    const auto input = sinc_test::noise(100, 1);
    std::vector<float> out(10);
    VEK_DATA data = {input.data(), out.data(), 100, 10, 0, 0, 0, 1.0};
    EXPECT_EQ(vek_process(state, &data), VEK_E_PREPARE_LEN);
    EXPECT_EQ(vek_error(state), VEK_E_PREPARE_LEN);
    EXPECT_EQ(data.frames_in_used, 0);
    EXPECT_EQ(data.frames_out_made, 0);
    EXPECT_EQ(priv->in_taken, 0);
    EXPECT_EQ(priv->buf_pos, 20);  // the first fill's placement stays
    // The true length is restored before the state is used again; the reset then has to clear the
    // recorded error.
    priv->buf_len = real_len;
    EXPECT_EQ(vek_reset(state), VEK_OK);
    EXPECT_EQ(vek_error(state), VEK_OK);
    vek_delete(state);
}

// The fixed-count kernels keep their sums in locals; the any-count kernel
// in the private record. Both give the same bits.
TEST(SincKernel, FixedCountKernelsEqualTheAnyCountKernel) {
    // The any-count table reads the channel count from the state.
    const converter_ops *any_ops = sinc_isa_ops(3, sinc_best_isa());
    for (const int32_t converter : SINC_IDS) {
        for (const int32_t channels : {1, 2, 4, 6}) {
            const auto input = sinc_test::noise(static_cast<size_t>(700 * channels), 11 + channels);
            VEK_STATE *fixed = vek_new(converter, channels, nullptr);
            VEK_STATE *any = vek_new(converter, channels, nullptr);
            // Only the table of functions is swapped. The state keeps its own channel count, which
            // the any-count kernel reads.
            any->ops = any_ops;
            // The states are not reset between ratios, so the second call glides down from 1.0 and
            // the third up towards 1.7. One pass thus covers constant and gliding ratios, each
            // starting from the position the last call left.
            for (const double ratio : {1.0, 0.6, 1.7}) {
                const auto a = process_once(fixed, input, ratio, 900, 0);
                const auto b = process_once(any, input, ratio, 900, 0);
                EXPECT_TRUE(sinc_test::same_bits(a.samples, b.samples)) << converter << "/" << channels << " at " << ratio;
                EXPECT_EQ(a.frames_in_used, b.frames_in_used);
                EXPECT_EQ(fixed->frac_pos, any->frac_pos);
            }
            vek_delete(fixed);
            vek_delete(any);
        }
    }
}

}  // namespace
