// What the zero-order-hold and linear converters share: the ratio ramp, the
// carried position, the held frame, and their answers to an empty block and
// to a trampled ratio.
#include <gtest/gtest.h>

#include <vector>

#include "support/internals.h"
#include "zarvik.h"

namespace {

// Drives one-channel streams through both converters with short, numbered inputs, so that expected
// counts, positions and ratios can be worked out by hand. A typical test prepares the state with
// vek_set_ratio, an earlier call or a direct write to its fields, runs process, then checks data,
// out and the state. held_frame resets the position and can use up the held frame, so it belongs
// at the end of a test.
class SimpleWalk : public ::testing::TestWithParam<int32_t> {
protected:
    void SetUp() override { state = vek_new(GetParam(), 1, nullptr); }
    void TearDown() override { vek_delete(state); }

    // One call with `frames_in` frames numbered from `first` and room for
    // `room` frames; the output is left in `out`.
    int32_t process(int64_t frames_in, int64_t room, double ratio, float first = 0.0f) {
        in.resize(static_cast<size_t>(frames_in));
        for (size_t i = 0; i < in.size(); ++i) in[i] = first + static_cast<float>(i);
        // The spare element keeps out[0] readable when room is 0, and the fill value shows whether
        // anything was written.
        out.assign(static_cast<size_t>(room) + 1, -999.0f);
        data = {in.data(), out.data(), frames_in, room, 0, 0, 0, ratio};
        return vek_process(state, &data);
    }

    // The held frame, seen as the output at position 0 of a one-frame call.
    float held_frame() {
        // At position 0 the linear converter gives the probe a weight of zero, so both kinds
        // return the held sample itself.
        state->frac_pos = 0.0;
        const float probe = -12345.0f;
        float seen = 0.0f;
        // Passing the previous ratio as the target rules out a ramp, but that ratio must already
        // be in range.
        VEK_DATA d = {&probe, &seen, 1, 1, 0, 0, 0, state->prev_ratio};
        EXPECT_EQ(vek_process(state, &d), VEK_OK);
        EXPECT_EQ(d.frames_out_made, 1);
        return seen;
    }

    VEK_STATE *state = nullptr;
    std::vector<float> in, out;
    VEK_DATA data = {};
};

TEST_P(SimpleWalk, ARampFromOneToTwoRisesByAHundredthPerFrameAcrossTheRoom) {
    // Without this a fresh state would start at the first target, and there would be no ramp.
    ASSERT_EQ(vek_set_ratio(state, 1.0), VEK_OK);
    ASSERT_EQ(process(200, 100, 2.0), VEK_OK);
    EXPECT_EQ(data.frames_out_made, 100);
    // Output k advances the position by 1 / (1 + k/100); the hundred steps add up to about 69.56,
    // so 69 frames are consumed and the fraction is carried.
    EXPECT_EQ(data.frames_in_used, 69);
    EXPECT_EQ(state->prev_ratio, 1.0 + (1.0 * 99.0) / 100.0);
    EXPECT_DOUBLE_EQ(state->prev_ratio, 1.99);
}

TEST_P(SimpleWalk, ARampThatRunsOutOfInputStopsPartWay) {
    ASSERT_EQ(vek_set_ratio(state, 1.0), VEK_OK);
    ASSERT_EQ(process(30, 100, 2.0), VEK_OK);
    // Output 34 is written at about 29.39 and moves the position to about 30.14, past the 30 input
    // frames. The ramp is spread over the room of 100, not over the frames made, so it stops at
    // 1.34.
    EXPECT_EQ(data.frames_out_made, 35);
    EXPECT_EQ(data.frames_in_used, 30);
    EXPECT_EQ(state->prev_ratio, 1.0 + (1.0 * 34.0) / 100.0);
    EXPECT_DOUBLE_EQ(state->prev_ratio, 1.34);
}

TEST_P(SimpleWalk, NoRoomWithAPositionPastSeveralFramesSkipsThem) {
    state->frac_pos = 3.5;
    ASSERT_EQ(process(10, 0, 1.0, 100.0f), VEK_OK);
    EXPECT_EQ(data.frames_out_made, 0);
    EXPECT_EQ(data.frames_in_used, 3);
    EXPECT_EQ(state->frac_pos, 0.5);
    EXPECT_EQ(out[0], -999.0f);
    EXPECT_EQ(held_frame(), 102.0f) << "the held frame is input frame 2";
}

TEST_P(SimpleWalk, RoomExhaustedBeforeThePositionReachesTheBlockKeepsTheHeldFrame) {
    ASSERT_EQ(process(2, 10, 4.0, 1.0f), VEK_OK);  // held frame now 2
    ASSERT_EQ(data.frames_in_used, 2);
    const double start = state->frac_pos;  // 0.25 for the hold, 0 for linear
    // Two steps of 0.25 must stay below position 1, or the second call would consume input.
    ASSERT_LT(start, 0.5);
    ASSERT_EQ(process(3, 2, 4.0, 50.0f), VEK_OK);
    EXPECT_EQ(data.frames_out_made, 2);
    EXPECT_EQ(data.frames_in_used, 0);
    EXPECT_EQ(state->frac_pos, start + 0.5);
    EXPECT_EQ(held_frame(), 2.0f);
}

TEST_P(SimpleWalk, AnEmptyBlockChangesNothing) {
    ASSERT_EQ(process(4, 8, 1.0), VEK_OK);
    const double frac = state->frac_pos;
    ASSERT_EQ(process(0, 8, 2.0), VEK_OK);
    EXPECT_EQ(data.frames_out_made, 0);
    EXPECT_EQ(data.frames_in_used, 0);
    EXPECT_EQ(state->frac_pos, frac);
    // The target of 2.0 is not adopted either, so a later ramp still starts from 1.0.
    EXPECT_EQ(state->prev_ratio, 1.0);
    EXPECT_EQ(out[0], -999.0f);
}

TEST_P(SimpleWalk, ATrampledRatioIsReportedAfterPrimingAndNothingElseChanges) {
    state->prev_ratio = 300.0;
    state->frac_pos = 0.0;
    ASSERT_EQ(process(4, 8, 1.0, 7.0f), VEK_E_STATE_TRAMPLED);
    EXPECT_STREQ(vek_strerror(VEK_E_STATE_TRAMPLED),
                 "Error : Someone is trampling on my internal state.");
    EXPECT_EQ(data.frames_out_made, 0);
    EXPECT_EQ(data.frames_in_used, 0);
    EXPECT_EQ(state->prev_ratio, 300.0);
    EXPECT_EQ(state->frac_pos, 0.0);
    EXPECT_EQ(out[0], -999.0f);
    // held_frame reuses prev_ratio, so the out-of-range 300 has to be replaced first.
    ASSERT_EQ(vek_set_ratio(state, 1.0), VEK_OK);
    EXPECT_EQ(held_frame(), 7.0f) << "the failed call primed the held frame";
}

TEST_P(SimpleWalk, ARatioBelowTheRangeAtTheConverterIsTrampledToo) {
    state->prev_ratio = 0.001;
    float sample = 1.0f, result = 0.0f;
    VEK_DATA d = {&sample, &result, 1, 1, 0, 0, 0, 1.0};
    // Calls the converter directly because a previous ratio below 1/256 counts as unset on the way
    // through vek_process, which would start from the target instead.
    EXPECT_EQ(state->ops->process_fixed(state, &d), VEK_E_STATE_TRAMPLED);
    EXPECT_EQ(state->prev_ratio, 0.001);
}

TEST_P(SimpleWalk, EndOfInputIsNotConsulted) {
    VEK_STATE *other = vek_new(GetParam(), 1, nullptr);
    std::vector<float> a(20), b(20);
    const float samples[5] = {3, 1, 4, 1, 5};
    VEK_DATA da = {samples, a.data(), 5, 20, 0, 0, 0, 1.7};
    // Differs from da only in the end-of-input flag; the input runs out after about 9 of 20
    // frames, so any flushing would show.
    VEK_DATA db = {samples, b.data(), 5, 20, 0, 0, 1, 1.7};
    ASSERT_EQ(vek_process(state, &da), VEK_OK);
    ASSERT_EQ(vek_process(other, &db), VEK_OK);
    EXPECT_EQ(da.frames_out_made, db.frames_out_made);
    EXPECT_EQ(a, b);
    EXPECT_EQ(state->frac_pos, other->frac_pos);
    vek_delete(other);
}

// Both kinds run every test, so fixed expectations must hold for each.
INSTANTIATE_TEST_SUITE_P(ZohAndLinear, SimpleWalk, ::testing::Values(VEK_CONV_ZOH, VEK_CONV_LINEAR),
                         [](const auto &info) {
                             return std::string(info.param == VEK_CONV_ZOH ? "Zoh" : "Linear");
                         });

}  // namespace
