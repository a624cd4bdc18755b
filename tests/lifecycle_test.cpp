// Creation, deletion, cloning and reset of states, and what every function
// that takes a state does with a null one.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "support/internals.h"
#include "zarvik.h"

namespace {

// Exercises the C interface with null, new, hand-altered, reset and cloned states, and checks both
// the returned codes and the fields of the state record. One parameterised suite walks a table of
// converter ids and channel counts; another runs the same bodies for the zero-order-hold and
// linear converters. The field tests write values straight into a state, call vek_reset or
// vek_clone, and read the fields back. Error variables start at UNSET, so a call that fails to
// write its code cannot pass by luck.
constexpr int32_t UNSET = -77;

TEST(NullState, EveryFunctionThatTakesAStateAcceptsNull) {
    EXPECT_EQ(vek_delete(nullptr), nullptr);
    EXPECT_EQ(vek_reset(nullptr), VEK_E_NULL_STATE);
    EXPECT_EQ(vek_set_ratio(nullptr, 1.0), VEK_E_NULL_STATE);
    // The ratio is bad too, so this pins the order of the checks: the null state is reported
    // before the ratio is judged.
    EXPECT_EQ(vek_set_ratio(nullptr, std::numeric_limits<double>::quiet_NaN()), VEK_E_NULL_STATE);
    EXPECT_EQ(vek_get_channels(nullptr), -2);
    EXPECT_EQ(vek_error(nullptr), VEK_OK);
    // With both pointers null the state's code wins over the one for null data.
    EXPECT_EQ(vek_process(nullptr, nullptr), VEK_E_NULL_STATE);

    int32_t error = UNSET;
    EXPECT_EQ(vek_clone(nullptr, &error), nullptr);
    EXPECT_EQ(error, VEK_E_NULL_STATE);
    EXPECT_EQ(vek_clone(nullptr, nullptr), nullptr);

    // The nines must survive both reads, the one at a valid ratio and the one at 300, which is out
    // of range: a null state yields 0 frames and no write to the buffer.
    float out[4] = {9, 9, 9, 9};
    EXPECT_EQ(vek_callback_read(nullptr, 1.0, 4, out), 0);
    EXPECT_EQ(vek_callback_read(nullptr, 300.0, 4, out), 0);
    for (float v : out) EXPECT_EQ(v, 9.0f);
}

TEST(NullState, ProcessLeavesTheRequestUntouched) {
    const float in[2] = {1, 2};
    float out[2] = {};
    // The frame counts and the ratio are invalid, and 55 and 66 are marks in the result counters.
    // Clearing the counters before testing the state would wipe the marks.
    VEK_DATA data = {in, out, -3, -4, 55, 66, 0, 300.0};
    EXPECT_EQ(vek_process(nullptr, &data), VEK_E_NULL_STATE);
    EXPECT_EQ(data.frames_in, -3);
    EXPECT_EQ(data.frames_out, -4);
    EXPECT_EQ(data.frames_in_used, 55);
    EXPECT_EQ(data.frames_out_made, 66);
}

// One call of vek_new and the code it must report; VEK_OK also means that a state must come back.
struct NewCase {
    int32_t id;
    int32_t channels;
    int32_t code;
};

class NewCodes : public ::testing::TestWithParam<NewCase> {};

TEST_P(NewCodes, ReportsItsCodeWithOrWithoutAnOutPointer) {
    const NewCase &c = GetParam();
    int32_t error = UNSET;
    VEK_STATE *state = vek_new(c.id, c.channels, &error);
    EXPECT_EQ(error, c.code);
    EXPECT_EQ(state != nullptr, c.code == VEK_OK);
    if (state != nullptr) {
        EXPECT_EQ(vek_get_channels(state), c.channels);
    }
    // The pointer is null in the refused cases, which vek_delete accepts.
    vek_delete(state);

    // Without an out pointer the returned pointer alone must tell success from failure.
    state = vek_new(c.id, c.channels, nullptr);
    EXPECT_EQ(state != nullptr, c.code == VEK_OK);
    vek_delete(state);
}

INSTANTIATE_TEST_SUITE_P(
    IdsAndChannels, NewCodes,
    ::testing::Values(NewCase{5, 1, VEK_E_CONVERTER}, NewCase{-1, 1, VEK_E_CONVERTER},
                      NewCase{std::numeric_limits<int32_t>::min(), 1, VEK_E_CONVERTER},
                      NewCase{5, 0, VEK_E_CONVERTER},  // the id is tested first
                      NewCase{VEK_CONV_LINEAR, 0, VEK_E_CHANNELS},
                      NewCase{VEK_CONV_ZOH, -1, VEK_E_CHANNELS},
                      NewCase{VEK_CONV_ZOH, std::numeric_limits<int32_t>::min(), VEK_E_CHANNELS},
                      NewCase{VEK_CONV_ZOH, 1, VEK_OK}, NewCase{VEK_CONV_LINEAR, 1, VEK_OK},
                      NewCase{VEK_CONV_ZOH, 129, VEK_OK},  // no channel limit of their own
                      NewCase{VEK_CONV_LINEAR, 1000, VEK_OK}));

// The sinc converters refuse more than 128 channels with the message of a
// channel count below 1.
TEST(NewCodes, SincRefusesMoreThan128Channels) {
    for (int32_t id : {VEK_CONV_BEST_SINC, VEK_CONV_MEDIUM_SINC, VEK_CONV_FASTEST_SINC}) {
        int32_t error = UNSET;
        EXPECT_EQ(vek_new(id, 129, &error), nullptr);
        EXPECT_EQ(error, VEK_E_CHANNELS);
        EXPECT_STREQ(vek_strerror(error), "Channel count must be >= 1.");
        // Set back before each call, so that the code left by the previous one cannot satisfy the
        // next check. 128 is the highest count accepted here, 129 the first one refused.
        error = UNSET;
        VEK_STATE *state = vek_new(id, 128, &error);
        EXPECT_NE(state, nullptr);
        EXPECT_EQ(error, VEK_OK);
        vek_delete(state);
        error = UNSET;
        EXPECT_EQ(vek_new(id, 0, &error), nullptr);
        EXPECT_EQ(error, VEK_E_CHANNELS);
    }
}

// The parameter is a converter id, taken from the list at the end of the file.
class EachSimpleKind : public ::testing::TestWithParam<int32_t> {};

TEST_P(EachSimpleKind, NewStateIsInProcessModeWithEveryOtherFieldZero) {
    VEK_STATE *state = vek_new(GetParam(), 3, nullptr);
    ASSERT_NE(state, nullptr);
    EXPECT_NE(state->ops, nullptr);
    EXPECT_NE(state->priv, nullptr);
    EXPECT_EQ(state->prev_ratio, 0.0);
    EXPECT_EQ(state->frac_pos, 0.0);
    EXPECT_EQ(state->last_error, VEK_OK);
    EXPECT_EQ(state->channels, 3);
    EXPECT_EQ(state->call_mode, CALL_MODE_PROCESS);
    EXPECT_EQ(state->input_cb, nullptr);
    EXPECT_EQ(state->cb_data, nullptr);
    EXPECT_EQ(state->held_frames, 0);
    EXPECT_EQ(state->held_data, nullptr);
    EXPECT_EQ(vek_delete(state), nullptr);
}

// Only its address matters: the tests compare it as a field and never read from a state that holds
// it.
int64_t no_input(void *, float **) { return 0; }

TEST_P(EachSimpleKind, ResetClearsTheStreamAndKeepsModeAndCallback) {
    int token = 0;
    VEK_STATE *state = vek_callback_new(no_input, GetParam(), 2, nullptr, &token);
    ASSERT_NE(state, nullptr);
    const float block[4] = {1, 2, 3, 4};
    // Every field that reset must clear gets a value other than its cleared one, otherwise the
    // zeros checked below would prove nothing.
    state->prev_ratio = 3.0;
    state->frac_pos = 0.25;
    state->last_error = VEK_E_PREPARE_LEN;
    state->held_frames = 2;
    state->held_data = block;
    EXPECT_EQ(vek_error(state), VEK_E_PREPARE_LEN);

    EXPECT_EQ(vek_reset(state), VEK_OK);
    EXPECT_EQ(state->prev_ratio, 0.0);
    EXPECT_EQ(state->frac_pos, 0.0);
    EXPECT_EQ(vek_error(state), VEK_OK);
    EXPECT_EQ(state->held_frames, 0);
    EXPECT_EQ(state->held_data, nullptr);
    // From here on the fields describe how the state was made, not where its stream stands, so
    // they must outlive the reset.
    EXPECT_EQ(state->call_mode, CALL_MODE_CALLBACK);
    EXPECT_EQ(state->input_cb, &no_input);
    EXPECT_EQ(state->cb_data, &token);
    EXPECT_EQ(state->channels, 2);
    vek_delete(state);
}

// One stream, converted by a fresh state and by a used state after reset.
std::vector<float> convert(VEK_STATE *state, const std::vector<float> &in, double ratio) {
    // Four times the input plus 8 is ample for the ratios used here: 8 frames at 1.6 make about
    // 13, and there is room for 40.
    std::vector<float> out(in.size() * 4 + 8);
    VEK_DATA data = {in.data(), out.data(), static_cast<int64_t>(in.size()),
                     static_cast<int64_t>(out.size()), 0, 0, 0, ratio};
    EXPECT_EQ(vek_process(state, &data), VEK_OK);
    out.resize(static_cast<size_t>(data.frames_out_made));
    return out;
}

TEST_P(EachSimpleKind, ResetStateConvertsLikeAFreshOne) {
    const std::vector<float> first = {5, -3, 8, 1, 0.5f, 7};
    const std::vector<float> second = {1, 2, 3, 4, 5, 6, 7, 8};
    VEK_STATE *fresh = vek_new(GetParam(), 1, nullptr);
    VEK_STATE *used = vek_new(GetParam(), 1, nullptr);
    // The output is dropped; the call only leaves a position, a ratio of 0.7 and old samples
    // behind. The next stream differs in both samples and ratio, so any leftover would show.
    convert(used, first, 0.7);
    ASSERT_EQ(vek_reset(used), VEK_OK);
    // The order in which the two calls run is unspecified, which does no harm because they share
    // no state.
    EXPECT_EQ(convert(used, second, 1.6), convert(fresh, second, 1.6));
    vek_delete(fresh);
    vek_delete(used);
}

TEST_P(EachSimpleKind, CloneCopiesEveryFieldAndOwnsItsPrivateRecord) {
    int token = 0;
    VEK_STATE *state = vek_callback_new(no_input, GetParam(), 2, nullptr, &token);
    ASSERT_NE(state, nullptr);
    const float block[4] = {1, 2, 3, 4};
    state->prev_ratio = 1.5;
    state->frac_pos = 0.75;
    state->last_error = VEK_E_OVERLAP;
    state->held_frames = 2;
    state->held_data = block;

    int32_t error = UNSET;
    VEK_STATE *copy = vek_clone(state, &error);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(error, VEK_OK);
    EXPECT_EQ(copy->ops, state->ops);
    EXPECT_EQ(copy->prev_ratio, 1.5);
    EXPECT_EQ(copy->frac_pos, 0.75);
    EXPECT_EQ(copy->last_error, VEK_E_OVERLAP);
    EXPECT_EQ(copy->channels, 2);
    EXPECT_EQ(copy->call_mode, CALL_MODE_CALLBACK);
    EXPECT_EQ(copy->input_cb, &no_input);
    EXPECT_EQ(copy->cb_data, &token);
    EXPECT_EQ(copy->held_frames, 2);
    // The held block is copied as a pointer, so both states refer to the same samples.
    EXPECT_EQ(copy->held_data, block);
    EXPECT_NE(copy->priv, nullptr);
    // Each state needs a record of its own, since both are deleted below and either may go first.
    EXPECT_NE(copy->priv, state->priv);
    vek_delete(state);
    vek_delete(copy);
}

TEST_P(EachSimpleKind, StateWithoutPrivateRecordFailsSafely) {
    VEK_STATE *state = vek_new(GetParam(), 1, nullptr);
    ASSERT_NE(state, nullptr);
    void *priv = state->priv;
    // Takes the record away by hand. Clone then reports VEK_E_NOMEM, reset still succeeds, and
    // process refuses without counting a frame or moving the position.
    state->priv = nullptr;

    int32_t error = UNSET;
    EXPECT_EQ(vek_clone(state, &error), nullptr);
    EXPECT_EQ(error, VEK_E_NOMEM);
    EXPECT_EQ(vek_reset(state), VEK_OK);

    const float in[4] = {1, 2, 3, 4};
    float out[8] = {};
    VEK_DATA data = {in, out, 4, 8, 0, 0, 0, 1.0};
    EXPECT_EQ(vek_process(state, &data), VEK_E_NO_PRIVATE);
    EXPECT_EQ(data.frames_in_used, 0);
    EXPECT_EQ(data.frames_out_made, 0);
    EXPECT_EQ(state->frac_pos, 0.0);
    // With no input the converter returns before it looks at its record.
    data.frames_in = 0;
    EXPECT_EQ(vek_process(state, &data), VEK_OK);

    // Put back before the deletion, so that vek_delete receives the state with the record it was
    // made with.
    state->priv = priv;
    vek_delete(state);
}

INSTANTIATE_TEST_SUITE_P(ZohAndLinear, EachSimpleKind,
                         ::testing::Values(VEK_CONV_ZOH, VEK_CONV_LINEAR));

}  // namespace
