// The sinc converter's state and input buffering: creation, buffer sizes,
// reset, the first fill, end padding, cloning and prepare_data's guards.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "sinc_test_util.h"
#include "support/internals.h"

namespace {

using sinc_test::process_once;

struct LengthCase {
    int32_t converter;
    int32_t channels;
    int32_t buf_len;
};

class SincBufferLength : public ::testing::TestWithParam<LengthCase> {};

TEST_P(SincBufferLength, HoldsThreeWidestSpansPerChannelPlusOne) {
    const auto [converter, channels, buf_len] = GetParam();
    VEK_STATE *state = vek_new(converter, channels, nullptr);
    ASSERT_NE(state, nullptr);
    const sinc_private *priv = sinc_private_of(state);
    EXPECT_EQ(priv->buf_len, buf_len);
    EXPECT_EQ(priv->kind_tag, 40521808u);
    vek_delete(state);
}

INSTANTIATE_TEST_SUITE_P(Documented, SincBufferLength,
                         ::testing::Values(LengthCase{0, 1, 109750}, LengthCase{0, 2, 219499}, LengthCase{1, 1, 35101},
                                           LengthCase{1, 2, 70201}, LengthCase{2, 1, 14788},
                                           LengthCase{2, 2, 29575}));

TEST(SincState, AcceptsUpToAHundredAndTwentyEightChannels) {
    int32_t error = -1;
    VEK_STATE *state = vek_new(VEK_CONV_FASTEST_SINC, 128, &error);
    EXPECT_NE(state, nullptr);
    EXPECT_EQ(error, VEK_OK);
    vek_delete(state);
    EXPECT_EQ(vek_new(VEK_CONV_BEST_SINC, 129, &error), nullptr);
    EXPECT_EQ(error, VEK_E_CHANNELS);
    EXPECT_EQ(sinc_create(VEK_CONV_MEDIUM_SINC, 1000, &error), nullptr);
    EXPECT_EQ(error, VEK_E_CHANNELS);
}

TEST(SincState, PicksTheKernelByChannelCount) {
    // 1, 2, 4 and 6 channels have kernels of their own; every other count
    // shares the any-count kernel (that of 3 channels).
    const struct {
        int32_t channels;
        int32_t kernel_of;
    } cases[] = {{1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 3}, {6, 6}, {7, 3}, {128, 3}};
    const int32_t isa = sinc_best_isa();
    for (const auto &c : cases) {
        VEK_STATE *state = vek_new(VEK_CONV_FASTEST_SINC, c.channels, nullptr);
        const converter_ops *expected = sinc_isa_ops(c.kernel_of, isa);
        EXPECT_EQ(state->ops, sinc_isa_ops(c.channels, isa)) << c.channels;
        EXPECT_EQ(state->ops->process_fixed, expected->process_fixed) << c.channels;
        EXPECT_EQ(state->ops->process_varying, expected->process_fixed) << c.channels;
        EXPECT_EQ(state->ops->reset, sinc_reset);
        EXPECT_EQ(state->ops->duplicate, sinc_duplicate);
        EXPECT_EQ(state->ops->destroy, sinc_destroy);
        vek_delete(state);
    }
    for (const int32_t a : {1, 2, 3, 4, 6})
        for (const int32_t b : {1, 2, 3, 4, 6})
            if (a != b) {
                EXPECT_NE(sinc_isa_ops(a, isa)->process_fixed, sinc_isa_ops(b, isa)->process_fixed);
            }
}

TEST(SincState, NamesAnswerOnlyTheSincIds) {
    EXPECT_STREQ(sinc_name(0), "Best Sinc Interpolator");
    EXPECT_STREQ(sinc_name(1), "Medium Sinc Interpolator");
    EXPECT_STREQ(sinc_name(2), "Fastest Sinc Interpolator");
    EXPECT_STREQ(sinc_description(0), "Band limited sinc interpolation, best quality, 144dB SNR, 96% BW.");
    EXPECT_STREQ(sinc_description(1), "Band limited sinc interpolation, medium quality, 121dB SNR, 90% BW.");
    EXPECT_STREQ(sinc_description(2), "Band limited sinc interpolation, fastest, 97dB SNR, 80% BW.");
    for (const int32_t id : {3, 4, -1, 1 << 30}) {
        EXPECT_EQ(sinc_name(id), nullptr);
        EXPECT_EQ(sinc_description(id), nullptr);
    }
}

void expect_fresh_buffer(VEK_STATE *state) {
    const sinc_private *priv = sinc_private_of(state);
    EXPECT_EQ(priv->buf_pos, 0);
    EXPECT_EQ(priv->buf_fill, 0);
    EXPECT_EQ(priv->input_end, -1);
    for (int32_t i = 0; i < priv->buf_len; ++i) ASSERT_EQ(priv->sample_buf[i], 0.0f) << i;
    const auto *guard = reinterpret_cast<const unsigned char *>(priv->sample_buf + priv->buf_len);
    for (size_t i = 0; i < static_cast<size_t>(state->channels) * sizeof(float); ++i) ASSERT_EQ(guard[i], 0xAA) << i;
}

TEST(SincState, CreationAndResetLeaveZerosAndAGuardOfAA) {
    for (const int32_t channels : {1, 3}) {
        VEK_STATE *state = vek_new(VEK_CONV_FASTEST_SINC, channels, nullptr);
        expect_fresh_buffer(state);
        const auto input = sinc_test::noise(static_cast<size_t>(9000 * channels), 2);
        process_once(state, input, 0.7, 10000, 1);
        EXPECT_GE(sinc_private_of(state)->input_end, 0);
        EXPECT_EQ(vek_reset(state), VEK_OK);
        expect_fresh_buffer(state);
        EXPECT_EQ(state->prev_ratio, 0.0);
        EXPECT_EQ(state->frac_pos, 0.0);
        vek_delete(state);
    }
}

TEST(SincState, FirstFillPutsHalfSpanZerosBeforeTheFirstSample) {
    // Fastest filter at ratio 1: half_span is 20 frames, and 15 frames are
    // too few to make any output, so the fill is all that happens.
    for (const int32_t channels : {1, 2, 5}) {
        VEK_STATE *state = vek_new(VEK_CONV_FASTEST_SINC, channels, nullptr);
        std::vector<float> input(static_cast<size_t>(15 * channels));
        for (size_t i = 0; i < input.size(); ++i) input[i] = static_cast<float>(i + 1);
        const auto out = process_once(state, input, 1.0, 10, 0);
        EXPECT_TRUE(out.samples.empty());
        EXPECT_EQ(out.frames_in_used, 15);
        const sinc_private *priv = sinc_private_of(state);
        const int32_t half_span = 20 * channels;
        EXPECT_EQ(priv->buf_pos, half_span);
        EXPECT_EQ(priv->buf_fill, half_span + 15 * channels);
        for (int32_t i = 0; i < half_span; ++i) ASSERT_EQ(priv->sample_buf[i], 0.0f);
        for (size_t i = 0; i < input.size(); ++i) ASSERT_EQ(priv->sample_buf[half_span + i], input[i]);
        vek_delete(state);
    }
}

TEST(SincState, FillTakesWholeFramesOnly) {
    // The first fill's room is buf_len - 2 half_span: one sample more than a
    // whole number of stereo frames. 29575 - 80 = 29495 samples: 14747 frames.
    VEK_STATE *state = vek_new(VEK_CONV_FASTEST_SINC, 2, nullptr);
    const auto input = sinc_test::noise(2 * 20000, 3);
    const auto out = process_once(state, input, 1.0, 1, 0);
    EXPECT_EQ(out.frames_in_used, 14747);
    EXPECT_EQ(sinc_private_of(state)->in_taken, 29494);
    EXPECT_EQ(out.samples.size(), 2u);
    vek_delete(state);
}

TEST(SincState, EndOfInputPadsHalfSpanPlusFiveSamples) {
    // Stereo, fastest, ratio 1: half_span 40 samples; 10 frames leave fewer
    // than two half_spans ahead, so the end is buffered at once.
    VEK_STATE *state = vek_new(VEK_CONV_FASTEST_SINC, 2, nullptr);
    const auto input = sinc_test::noise(20, 4);
    sinc_private *priv = sinc_private_of(state);
    priv->sample_buf[60 + 44] = 5.0f;  // inside the padding to come
    priv->sample_buf[60 + 45] = 6.0f;  // just after it
    const auto out = process_once(state, input, 1.0, 100, 1);
    EXPECT_EQ(out.samples.size(), 20u);
    EXPECT_EQ(priv->input_end, 60);
    EXPECT_EQ(priv->buf_fill, 60 + 45);
    for (int32_t i = 60; i < 105; ++i) EXPECT_EQ(priv->sample_buf[i], 0.0f) << i;
    EXPECT_EQ(priv->sample_buf[105], 6.0f);
    vek_delete(state);
}

TEST(SincState, EndPaddingStopsAtTheEndOfTheWorkingBuffer) {
    // Fastest, mono, ratio 1/256: half_span 4929, buf_len 14788. 4929 frames
    // leave 4930 free entries for a pad of 4934.
    VEK_STATE *state = vek_new(VEK_CONV_FASTEST_SINC, 1, nullptr);
    const auto input = sinc_test::noise(4929, 5);
    const auto out = process_once(state, input, 1.0 / 256, 2000, 1);
    EXPECT_EQ(out.code, VEK_OK);
    const sinc_private *priv = sinc_private_of(state);
    EXPECT_EQ(priv->input_end, 4929 + 4929);
    EXPECT_EQ(priv->buf_fill, priv->buf_len);
    // Frames at input positions 0, 256, ... up to the end less 1 / ratio.
    EXPECT_EQ(out.samples.size(), 19u);
    const auto *guard = reinterpret_cast<const unsigned char *>(priv->sample_buf + priv->buf_len);
    for (size_t i = 0; i < sizeof(float); ++i) EXPECT_EQ(guard[i], 0xAA);
    vek_delete(state);
}

TEST(SincState, EndWaitsForRoomToPadAtTheLowestRatios) {
    // Fastest at ratio 1/250: half_span 4813 frames. After 4800 frames and
    // then 4800 more with the end, 9600 frames are ahead and only 375 entries
    // free: a pad cut to those would stop the output 4438 frames before the
    // end of the input. The end waits until the buffer has drained instead,
    // and every frame comes out, as from one call.
    for (const int32_t channels : {1, 2, 3}) {
        const auto input = sinc_test::noise(static_cast<size_t>(9600 * channels), 6);
        const std::vector<float> head(input.begin(), input.begin() + 4800 * channels);
        const std::vector<float> tail(input.begin() + 4800 * channels, input.end());
        const double ratio = 1.0 / 250;
        VEK_STATE *state = vek_new(VEK_CONV_FASTEST_SINC, channels, nullptr);
        const auto first = process_once(state, head, ratio, 100, 0);
        EXPECT_TRUE(first.samples.empty());
        const auto second = process_once(state, tail, ratio, 100, 1);
        EXPECT_EQ(second.frames_in_used, 4800);
        const auto whole = sinc_test::convert_once(VEK_CONV_FASTEST_SINC, channels, input, ratio, 100);
        EXPECT_GE(whole.samples.size() / channels, 38u);
        EXPECT_TRUE(sinc_test::same_bits(second.samples, whole.samples)) << channels;
        vek_delete(state);
    }
}

TEST(SincState, FirstFillAtTheLowestRatioIsFollowedByAnother) {
    // Fastest at 1/256 with two channels: the first fill's room, half_span + 1
    // samples, rounds down to half_span, which is not enough to make a frame.
    // The call fills again instead of returning with nothing made, so one
    // call converts it all, as a caller re-offering the rest would.
    const auto input = sinc_test::noise(2 * 6000, 9);
    int32_t error = -1;
    VEK_STATE *state = vek_new(VEK_CONV_FASTEST_SINC, 2, &error);
    const auto once = process_once(state, input, 1.0 / 256, 100, 1);
    EXPECT_EQ(once.frames_in_used, 6000);
    EXPECT_GT(once.samples.size(), 2u * 15);
    vek_reset(state);
    std::mt19937 rng(5);
    const auto blocks = sinc_test::convert_in_blocks(state, input, 1.0 / 256, rng, 700, 3);
    EXPECT_TRUE(sinc_test::same_bits(once.samples, blocks));
    vek_delete(state);
}

TEST(SincState, EndWaitsWhileTwoHalfSpansAreStillAhead) {
    VEK_STATE *state = vek_new(VEK_CONV_FASTEST_SINC, 1, nullptr);
    const auto input = sinc_test::noise(1000, 6);
    const auto first = process_once(state, input, 1.0, 5, 1);
    EXPECT_EQ(first.frames_in_used, 1000);
    EXPECT_EQ(first.samples.size(), 5u);
    EXPECT_EQ(sinc_private_of(state)->input_end, -1);
    const std::vector<float> none(1, 0.0f);
    VEK_DATA data = {none.data(), nullptr, 0, 0, 0, 0, 1, 1.0};
    std::vector<float> rest(2000);
    data.data_out = rest.data();
    data.frames_out = 2000;
    ASSERT_EQ(vek_process(state, &data), VEK_OK);
    EXPECT_EQ(data.frames_out_made, 995);
    EXPECT_EQ(sinc_private_of(state)->input_end, 20 + 1000);
    vek_delete(state);
}

TEST(SincState, NullInputLeavesTheBufferAloneEvenAtTheEnd) {
    VEK_STATE *state = vek_new(VEK_CONV_MEDIUM_SINC, 2, nullptr);
    float out[20];
    VEK_DATA data = {nullptr, out, 0, 10, 0, 0, 1, 1.0};
    ASSERT_EQ(vek_process(state, &data), VEK_OK);
    EXPECT_EQ(sinc_private_of(state)->buf_pos, 0);
    EXPECT_EQ(sinc_private_of(state)->input_end, -1);

    const auto input = sinc_test::noise(2 * 30, 7);
    process_once(state, input, 1.0, 10, 0);
    const int32_t fill = sinc_private_of(state)->buf_fill;
    ASSERT_EQ(vek_process(state, &data), VEK_OK);
    EXPECT_EQ(data.frames_out_made, 0);
    EXPECT_EQ(sinc_private_of(state)->buf_fill, fill);
    EXPECT_EQ(sinc_private_of(state)->input_end, -1);
    vek_delete(state);
}

TEST(SincState, InputAfterTheEndIsNotTaken) {
    VEK_STATE *state = vek_new(VEK_CONV_FASTEST_SINC, 3, nullptr);
    const auto input = sinc_test::noise(3 * 200, 8);
    const auto out = process_once(state, input, 1.3, 1000, 1);
    EXPECT_EQ(out.frames_in_used, 200);
    const int32_t fill = sinc_private_of(state)->buf_fill;
    for (const int32_t end : {0, 1}) {
        const auto again = process_once(state, input, 1.3, 1000, end);
        EXPECT_EQ(again.code, VEK_OK);
        EXPECT_EQ(again.frames_in_used, 0);
        EXPECT_TRUE(again.samples.empty());
        EXPECT_EQ(sinc_private_of(state)->buf_fill, fill);
    }
    vek_delete(state);
}

TEST(SincState, CloneMidStreamMakesTheSameOutputAsTheSource) {
    for (const int32_t channels : {1, 2, 3}) {
        const auto input = sinc_test::noise(static_cast<size_t>(6000 * channels), 9);
        const std::vector<float> head(input.begin(), input.begin() + 2500 * channels);
        const std::vector<float> tail(input.begin() + 2500 * channels, input.end());
        VEK_STATE *source = vek_new(VEK_CONV_MEDIUM_SINC, channels, nullptr);
        process_once(source, head, 0.8, 1500, 0);
        process_once(source, head, 0.9, 7, 0);  // mid-glide
        int32_t error = -1;
        VEK_STATE *copy = vek_clone(source, &error);
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(error, VEK_OK);
        EXPECT_NE(copy->priv, source->priv);
        EXPECT_NE(sinc_private_of(copy)->sample_buf, sinc_private_of(source)->sample_buf);
        EXPECT_EQ(sinc_private_of(copy)->filter_taps, sinc_private_of(source)->filter_taps);
        EXPECT_EQ(std::memcmp(sinc_private_of(copy)->sample_buf, sinc_private_of(source)->sample_buf,
                              (sinc_private_of(source)->buf_len + channels) * sizeof(float)),
                  0);

        const auto a = process_once(source, tail, 0.9, 6000, 1);
        // The source's reset does not reach the copy.
        vek_reset(source);
        const auto b = process_once(copy, tail, 0.9, 6000, 1);
        EXPECT_GT(a.samples.size(), 1000u);
        EXPECT_TRUE(sinc_test::same_bits(a.samples, b.samples));
        EXPECT_EQ(a.frames_in_used, b.frames_in_used);
        vek_delete(copy);
        vek_delete(source);
    }
}

TEST(SincState, DuplicateWithoutPrivateRecordFails) {
    VEK_STATE *state = vek_new(VEK_CONV_FASTEST_SINC, 1, nullptr);
    void *priv = state->priv;
    state->priv = nullptr;
    EXPECT_EQ(sinc_duplicate(state), nullptr);
    sinc_reset(state);  // does nothing
    state->priv = priv;
    vek_delete(state);
    sinc_destroy(nullptr);
}

// prepare_data on its own: a negative count is refused, and a block of 2^31
// samples or more fills the room instead of wrapping to a wrong count.
TEST(SincPrepareData, RefusesMoreTakenThanOffered) {
    VEK_STATE *state = vek_new(VEK_CONV_FASTEST_SINC, 2, nullptr);
    sinc_private *priv = sinc_private_of(state);
    const auto input = sinc_test::noise(40, 1);
    VEK_DATA data = {input.data(), nullptr, 20, 0, 0, 0, 0, 1.0};
    priv->in_total = 40;
    priv->in_taken = 44;
    EXPECT_EQ(prepare_data(priv, 2, &data, 40), VEK_E_PREPARE_LEN);
    EXPECT_EQ(priv->in_taken, 44);
    EXPECT_EQ(priv->buf_pos, 40);
    EXPECT_EQ(priv->buf_fill, 40);
    EXPECT_EQ(priv->sample_buf[40], 0.0f);
    vek_delete(state);
}

TEST(SincPrepareData, HugeBlockFillsTheRoom) {
    VEK_STATE *state = vek_new(VEK_CONV_FASTEST_SINC, 1, nullptr);
    sinc_private *priv = sinc_private_of(state);
    const auto input = sinc_test::noise(14788, 2);
    VEK_DATA data = {input.data(), nullptr, 0, 0, 0, 0, 1, 1.0};
    for (const int64_t offered : {int64_t{1} << 31, (int64_t{1} << 32) + 10, (int64_t{1} << 40) + 3}) {
        vek_reset(state);
        priv->in_total = offered;
        priv->in_taken = 0;
        ASSERT_EQ(prepare_data(priv, 1, &data, 20), VEK_OK) << offered;
        EXPECT_EQ(priv->in_taken, 14788 - 40) << offered;
        EXPECT_EQ(priv->input_end, -1);
    }
    vek_delete(state);
}

TEST(SincPrepareData, HugeBlockThroughProcessTakesWhatFits) {
    // The caller claims more frames than are readable; only the first
    // buffer's worth is ever read, which this array holds.
    // The output room lies just below the input, so the claimed input
    // extent does not overlap it.
    VEK_STATE *state = vek_new(VEK_CONV_FASTEST_SINC, 2, nullptr);
    auto arrays = sinc_test::noise(2 * 10 + 2 * 15000, 3);
    float *out = arrays.data();
    const float *input = arrays.data() + 2 * 10;
    VEK_DATA data = {input, out, (int64_t{1} << 32) + 7, 10, 0, 0, 0, 1.0};
    ASSERT_EQ(vek_process(state, &data), VEK_OK);
    EXPECT_EQ(data.frames_in_used, 14747);
    EXPECT_EQ(data.frames_out_made, 10);
    vek_delete(state);
}

}  // namespace
