// Callback mode: creation, the tests of a read, its passes, the input held
// between reads, the end of input, failures, reads that cannot progress,
// and the equality of its output with that of process mode.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <vector>

#include <unistd.h>

#include "fake_converter.h"
#include "zarvik.h"

namespace {

// The input side of a test: hands out its blocks in order, then the counts
// in `after` (0 when it runs out of those too). Records what it saw.
struct source {
    std::vector<std::vector<float>> blocks;
    std::vector<int64_t> after;
    int32_t channels = 1;
    size_t next_block = 0;
    size_t next_after = 0;
    int calls = 0;
    std::vector<const float *> pointers_seen;  // *data at each call, before it is set
    int guard = 1000;  // a read that never ends still ends the test: then 0 forever
};

int64_t feed(void *cb_data, float **data) {
    auto *s = static_cast<source *>(cb_data);
    ++s->calls;
    s->pointers_seen.push_back(*data);
    if (s->calls > s->guard) return 0;
    if (s->next_block < s->blocks.size()) {
        std::vector<float> &block = s->blocks[s->next_block++];
        *data = block.data();
        return static_cast<int64_t>(block.size()) / s->channels;
    }
    if (s->next_after < s->after.size()) {
        *data = nullptr;
        return s->after[s->next_after++];
    }
    return 0;
}

std::vector<float> ramp_block(float first, int frames) {
    std::vector<float> v;
    for (int i = 0; i < frames; ++i) v.push_back(first + static_cast<float>(i));
    return v;
}

TEST(CallbackNew, ANullInputFunctionIsRefused) {
    int32_t error = -1;
    EXPECT_EQ(vek_callback_new(nullptr, VEK_CONV_ZOH, 1, &error, nullptr), nullptr);
    EXPECT_EQ(error, VEK_E_NULL_CALLBACK);
    EXPECT_EQ(vek_callback_new(nullptr, 7, 0, nullptr, nullptr), nullptr);
}

TEST(CallbackNew, TheCodesOfVekNewComeThrough) {
    source s;
    int32_t error = -1;
    EXPECT_EQ(vek_callback_new(feed, 7, 1, &error, &s), nullptr);
    EXPECT_EQ(error, VEK_E_CONVERTER);
    EXPECT_EQ(vek_callback_new(feed, VEK_CONV_LINEAR, 0, &error, &s), nullptr);
    EXPECT_EQ(error, VEK_E_CHANNELS);
    EXPECT_EQ(vek_callback_new(feed, 7, 1, nullptr, &s), nullptr);
}

TEST(CallbackNew, MakesAStateInCallbackMode) {
    source s;
    int32_t error = -1;
    VEK_STATE *state = vek_callback_new(feed, VEK_CONV_ZOH, 2, &error, &s);
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(error, VEK_OK);
    EXPECT_EQ(state->call_mode, CALL_MODE_CALLBACK);
    EXPECT_EQ(state->input_cb, &feed);
    EXPECT_EQ(state->cb_data, &s);
    EXPECT_EQ(state->held_frames, 0);
    EXPECT_EQ(state->held_data, nullptr);
    EXPECT_EQ(state->prev_ratio, 0.0);
    EXPECT_EQ(state->frac_pos, 0.0);
    EXPECT_EQ(vek_error(state), VEK_OK);
    EXPECT_EQ(vek_get_channels(state), 2);
    EXPECT_EQ(s.calls, 0);
    vek_delete(state);
}

TEST(CallbackRead, NoFramesWantedGivesZeroAndRecordsNothing) {
    source s;
    VEK_STATE *callback_state = vek_callback_new(feed, VEK_CONV_ZOH, 1, nullptr, &s);
    VEK_STATE *process_state = vek_new(VEK_CONV_ZOH, 1, nullptr);
    float out[4];
    for (VEK_STATE *state : {callback_state, process_state}) {
        state->last_error = VEK_E_PREPARE_LEN;
        EXPECT_EQ(vek_callback_read(state, 1.0, 0, out), 0);
        EXPECT_EQ(vek_callback_read(state, 1.0, -1, out), 0);
        EXPECT_EQ(vek_callback_read(state, 300.0, std::numeric_limits<int64_t>::min(), out), 0);
        EXPECT_EQ(vek_error(state), VEK_E_PREPARE_LEN);
    }
    EXPECT_EQ(s.calls, 0);
    vek_delete(callback_state);
    vek_delete(process_state);
}

TEST(CallbackRead, TheModesDoNotMix) {
    source s;
    VEK_STATE *process_state = vek_new(VEK_CONV_ZOH, 1, nullptr);
    float out[4];
    EXPECT_EQ(vek_callback_read(process_state, 1.0, 4, out), 0);
    EXPECT_EQ(vek_error(process_state), VEK_E_MODE);

    VEK_STATE *callback_state = vek_callback_new(feed, VEK_CONV_ZOH, 1, nullptr, &s);
    const float in[2] = {1, 2};
    VEK_DATA data = {in, out, 2, 4, 0, 0, 0, 1.0};
    EXPECT_EQ(vek_process(callback_state, &data), VEK_E_MODE);
    EXPECT_EQ(vek_process(callback_state, nullptr), VEK_E_MODE);
    EXPECT_EQ(vek_error(callback_state), VEK_OK) << "vek_process records nothing";
    vek_delete(process_state);
    vek_delete(callback_state);
}

class HeldInputSurvives : public ::testing::TestWithParam<double> {};

TEST_P(HeldInputSurvives, ABadRatioIsRecordedBeforeTheCallbackIsCalled) {
    source s;
    s.blocks = {ramp_block(0, 50)};
    VEK_STATE *state = vek_callback_new(feed, VEK_CONV_ZOH, 1, nullptr, &s);
    float out[10];
    ASSERT_EQ(vek_callback_read(state, 1.0, 10, out), 10);
    const int64_t held = state->held_frames;
    const float *held_at = state->held_data;
    ASSERT_GT(held, 0);
    EXPECT_EQ(vek_callback_read(state, GetParam(), 10, out), 0);
    EXPECT_EQ(vek_error(state), VEK_E_RATIO);
    EXPECT_EQ(s.calls, 1);
    EXPECT_EQ(state->held_frames, held);
    EXPECT_EQ(state->held_data, held_at);
    vek_delete(state);
}

INSTANTIATE_TEST_SUITE_P(Ratios, HeldInputSurvives,
                         ::testing::Values(300.0, 0.0, std::nextafter(256.0, 300.0),
                                           std::numeric_limits<double>::quiet_NaN()));

TEST(CallbackRead, AMissingInputFunctionIsRecorded) {
    source s;
    VEK_STATE *state = vek_callback_new(feed, VEK_CONV_LINEAR, 1, nullptr, &s);
    state->input_cb = nullptr;
    float out[4];
    EXPECT_EQ(vek_callback_read(state, 1.0, 4, out), 0);
    EXPECT_EQ(vek_error(state), VEK_E_CALLBACK_UNSET);
    vek_delete(state);
}

TEST(CallbackRead, TheCallbackGetsItsDataAndAFreshPlaceholderEachTime) {
    source s;
    s.blocks = {ramp_block(0, 3), ramp_block(10, 3), ramp_block(20, 3)};
    VEK_STATE *state = vek_callback_new(feed, VEK_CONV_ZOH, 1, nullptr, &s);
    std::vector<float> out(100);
    EXPECT_EQ(vek_callback_read(state, 1.0, 100, out.data()), 10);
    ASSERT_EQ(s.calls, 4);
    const float *placeholder = s.pointers_seen[0];
    ASSERT_NE(placeholder, nullptr);
    for (const float *seen : s.pointers_seen) EXPECT_EQ(seen, placeholder);
    for (const auto &block : s.blocks) EXPECT_NE(placeholder, block.data());
    vek_delete(state);
}

TEST(CallbackRead, InputNotConsumedIsHeldForTheNextRead) {
    source s;
    s.blocks = {ramp_block(0, 40), ramp_block(100, 40)};
    VEK_STATE *state = vek_callback_new(feed, VEK_CONV_ZOH, 1, nullptr, &s);
    std::vector<float> got;
    float out[15];
    // Ratio 1: the first frame twice, then every frame once.
    for (int read = 0; read < 2; ++read) {
        ASSERT_EQ(vek_callback_read(state, 1.0, 15, out), 15);
        got.insert(got.end(), out, out + 15);
    }
    EXPECT_EQ(s.calls, 1) << "the rest of the first block served the second read";
    EXPECT_EQ(state->held_frames, 40 - 30);
    EXPECT_EQ(state->held_data, s.blocks[0].data() + 30);
    ASSERT_EQ(vek_callback_read(state, 1.0, 15, out), 15);
    got.insert(got.end(), out, out + 15);
    EXPECT_EQ(s.calls, 2) << "called again once the held input was used up";
    std::vector<float> expected = {0};
    for (int i = 0; i < 40; ++i) expected.push_back(static_cast<float>(i));
    for (int i = 0; i < 4; ++i) expected.push_back(static_cast<float>(100 + i));
    EXPECT_EQ(got, expected);
    vek_delete(state);
}

TEST(CallbackRead, EndOfInputEndsTheReadWithFewerFramesThanAsked) {
    source s;
    s.blocks = {ramp_block(0, 4)};
    VEK_STATE *state = vek_callback_new(feed, VEK_CONV_ZOH, 1, nullptr, &s);
    std::vector<float> out(100, -1.0f);
    EXPECT_EQ(vek_callback_read(state, 2.0, 100, out.data()), 9);
    EXPECT_EQ(s.calls, 2);
    EXPECT_EQ(out[8], 3.0f);
    EXPECT_EQ(out[9], -1.0f);
    EXPECT_EQ(vek_error(state), VEK_OK);
    // The end belongs to that read: the next one asks again.
    EXPECT_EQ(vek_callback_read(state, 2.0, 100, out.data()), 0);
    EXPECT_EQ(s.calls, 3);
    vek_delete(state);
}

TEST(CallbackRead, ACallbackThatOnlyReturnsZeroEndsTheFirstPassOfASimpleConverter) {
    for (int32_t id : {VEK_CONV_ZOH, VEK_CONV_LINEAR}) {
        source s;
        VEK_STATE *state = vek_callback_new(feed, id, 1, nullptr, &s);
        float out[8];
        EXPECT_EQ(vek_callback_read(state, 1.0, 8, out), 0);
        EXPECT_EQ(s.calls, 1);
        EXPECT_EQ(vek_error(state), VEK_OK);
        vek_delete(state);
    }
}

// A converter that consumes what it is given and lets out 2 frames in each
// of its first `passes` passes whatever its input, as a sinc converter lets
// out what it holds after the end of input.
std::function<int32_t(VEK_STATE *, VEK_DATA *)> flush_for(const fake_converter &fake, size_t passes) {
    return [&fake, passes](VEK_STATE *, VEK_DATA *data) {
        data->frames_in_used = data->frames_in;
        if (fake.calls.size() <= passes) data->frames_out_made = std::min<int64_t>(2, data->frames_out);
        return VEK_OK;
    };
}

TEST(CallbackPasses, ACallbackThatOnlyReturnsZeroIsCalledInEveryPass) {
    fake_converter fake;
    fake.behave = flush_for(fake, 3);
    source s;
    VEK_STATE *state = make_fake_callback_state(&fake, 1, feed, &s);
    float out[100];
    EXPECT_EQ(vek_callback_read(state, 1.0, 100, out), 6);
    ASSERT_EQ(fake.calls.size(), 4u) << "the first pass that produces nothing ends the read";
    EXPECT_EQ(s.calls, 4);
    for (const fake_call &call : fake.calls) {
        EXPECT_EQ(call.request.end_of_input, 1);
        EXPECT_EQ(call.request.frames_in, 0);
        EXPECT_EQ(call.call_mode, CALL_MODE_PROCESS);
    }
    EXPECT_EQ(state->call_mode, CALL_MODE_CALLBACK);
    vek_delete(state);
}

int64_t end_then_block(void *cb_data, float **data) {
    auto *s = static_cast<source *>(cb_data);
    ++s->calls;
    if (s->calls == 2) {
        *data = s->blocks[0].data();
        return static_cast<int64_t>(s->blocks[0].size());
    }
    return 0;
}

TEST(CallbackPasses, EndOfInputStaysSetForTheRestOfTheRead) {
    fake_converter fake;
    fake.behave = flush_for(fake, 2);
    source s;
    s.blocks = {std::vector<float>(5, 1.0f)};
    VEK_STATE *state = make_fake_callback_state(&fake, 1, end_then_block, &s);
    float out[100];
    EXPECT_EQ(vek_callback_read(state, 1.0, 100, out), 4);
    ASSERT_EQ(fake.calls.size(), 3u);
    EXPECT_EQ(fake.calls[0].request.frames_in, 0);
    EXPECT_EQ(fake.calls[1].request.frames_in, 5) << "a late block after the end";
    EXPECT_EQ(fake.calls[1].request.data_in, s.blocks[0].data());
    for (const fake_call &call : fake.calls) EXPECT_EQ(call.request.end_of_input, 1);
    // The next read starts without the end.
    fake.calls.clear();
    fake.behave = nullptr;
    s.calls = 1;  // the callback's next answer is the block again
    EXPECT_EQ(vek_callback_read(state, 1.0, 100, out), 0);
    ASSERT_EQ(fake.calls.size(), 1u);
    EXPECT_EQ(fake.calls[0].request.end_of_input, 0);
    EXPECT_EQ(fake.calls[0].request.frames_in, 5);
    vek_delete(state);
}

TEST(CallbackPasses, ANegativeCountIsClearedAndDoesNotEndTheInput) {
    fake_converter fake;
    fake.behave = flush_for(fake, 1);  // the first pass lets out held output
    source s;
    s.after = {-3};
    VEK_STATE *state = make_fake_callback_state(&fake, 1, feed, &s);
    float out[100];
    EXPECT_EQ(vek_callback_read(state, 1.0, 100, out), 2);
    ASSERT_EQ(fake.calls.size(), 2u);
    EXPECT_EQ(fake.calls[0].request.frames_in, 0) << "vek_process cleared the count";
    EXPECT_EQ(fake.calls[0].request.end_of_input, 0);
    EXPECT_EQ(s.calls, 2) << "the next pass called the callback again";
    EXPECT_EQ(fake.calls[1].request.end_of_input, 1);
    vek_delete(state);
}

TEST(CallbackPasses, EachPassChoosesItsSlotAnew) {
    fake_converter fake;
    fake.behave = [](VEK_STATE *st, VEK_DATA *d) {
        st->prev_ratio = d->ratio;  // reached the target within the pass
        d->frames_in_used = 1;
        d->frames_out_made = 1;
        return VEK_OK;
    };
    source s;
    s.blocks = {std::vector<float>(10, 0.0f)};
    VEK_STATE *state = make_fake_callback_state(&fake, 1, feed, &s);
    ASSERT_EQ(vek_set_ratio(state, 1.0), VEK_OK);
    float out[3];
    EXPECT_EQ(vek_callback_read(state, 2.0, 3, out), 3);
    ASSERT_EQ(fake.calls.size(), 3u);
    EXPECT_FALSE(fake.calls[0].fixed);
    EXPECT_EQ(fake.calls[0].prev_ratio, 1.0);
    EXPECT_TRUE(fake.calls[1].fixed);
    EXPECT_TRUE(fake.calls[2].fixed);
    EXPECT_EQ(fake.calls[2].request.frames_out, 1) << "the room shrinks with every pass";
    EXPECT_EQ(fake.calls[2].request.data_out, out + 2);
    EXPECT_EQ(fake.calls[2].request.frames_in, 8);
    vek_delete(state);
}

// A pass that goes in with input before the end of input and neither
// consumes nor produces ends the read: else a drained converter offered more
// input would make the read repeat that pass forever.
TEST(CallbackProgress, AConverterThatTakesNothingEndsTheReadAndKeepsTheInput) {
    fake_converter fake;  // consumes nothing, produces nothing
    source s;
    s.blocks = {std::vector<float>(16, 0.5f)};
    s.channels = 2;
    VEK_STATE *state = make_fake_callback_state(&fake, 2, feed, &s);
    float out[20];
    EXPECT_EQ(vek_callback_read(state, 1.0, 10, out), 0);
    EXPECT_EQ(s.calls, 1);
    EXPECT_EQ(fake.calls.size(), 1u);
    EXPECT_EQ(state->held_frames, 8);
    EXPECT_EQ(state->held_data, s.blocks[0].data());
    EXPECT_EQ(vek_error(state), VEK_OK);
    EXPECT_EQ(vek_callback_read(state, 1.0, 10, out), 0);
    EXPECT_EQ(s.calls, 1) << "the held input is offered again first";
    vek_delete(state);
}

TEST(CallbackProgress, AProgressingReadGoesOnUntilAPassMakesNoProgress) {
    fake_converter fake;
    fake.behave = [&fake](VEK_STATE *, VEK_DATA *d) {
        if (fake.calls.size() <= 2) d->frames_out_made = 1;  // output without input
        return VEK_OK;
    };
    source s;
    s.blocks = {std::vector<float>(4, 0.5f)};
    VEK_STATE *state = make_fake_callback_state(&fake, 1, feed, &s);
    float out[20];
    EXPECT_EQ(vek_callback_read(state, 1.0, 10, out), 2);
    EXPECT_EQ(fake.calls.size(), 3u);
    EXPECT_EQ(s.calls, 1);
    EXPECT_EQ(state->held_frames, 4);
    vek_delete(state);
}

TEST(CallbackProgress, ACallbackThatReturnsNegativeCountsIsAskedAgainUntilItHasInput) {
    for (int32_t id : {VEK_CONV_ZOH, VEK_CONV_LINEAR, VEK_CONV_FASTEST_SINC}) {
        SCOPED_TRACE(vek_get_name(id));
        source s;
        s.after = std::vector<int64_t>(500, -1);  // then 0: the end of input
        VEK_STATE *state = vek_callback_new(feed, id, 1, nullptr, &s);
        float out[8];
        EXPECT_EQ(vek_callback_read(state, 1.0, 8, out), 0);
        EXPECT_EQ(s.calls, 501) << "every negative count is followed by another call";
        EXPECT_EQ(state->held_frames, 0);
        EXPECT_EQ(vek_error(state), VEK_OK);
        vek_delete(state);
    }
}

// A sinc state that has let out its whole stream after the end of input
// takes no more input until it is reset. A callback that goes on handing it
// blocks gets a read that ends at once, with the block held. The read runs
// in a child process under an alarm, so that a read that never ended would
// fail the test instead of hanging it.
TEST(CallbackProgress, ADrainedSincStateHandedMoreInputEndsTheRead) {
#if ZARVIK_TESTS_EMULATED
    // Under user-mode emulation the child cannot exec the test binary again.
    GTEST_FLAG_SET(death_test_style, "fast");
#else
    GTEST_FLAG_SET(death_test_style, "threadsafe");
#endif
    EXPECT_EXIT(
        {
            alarm(10);
            source s;
            s.blocks = {ramp_block(0, 300)};
            VEK_STATE *state = vek_callback_new(feed, VEK_CONV_FASTEST_SINC, 1, nullptr, &s);
            std::vector<float> out(1000);
            int64_t total = 0;
            for (int64_t got = 1; got > 0; total += got)
                got = vek_callback_read(state, 1.0, 100, out.data());
            if (total < 250) exit(3);  // the stream did not come out whole
            // From here on the callback hands out a block at every call.
            s.blocks.assign(5000, ramp_block(0, 64));
            s.next_block = 0;
            const int calls_before = s.calls;
            const int64_t got = vek_callback_read(state, 1.0, 100, out.data());
            const bool ended = got == 0 && s.calls == calls_before + 1 && state->held_frames == 64 &&
                               state->held_data == s.blocks[0].data() && vek_error(state) == VEK_OK;
            const int64_t again = vek_callback_read(state, 1.0, 100, out.data());
            const bool held = again == 0 && s.calls == calls_before + 1;
            vek_delete(state);
            exit(ended && held ? 0 : 4);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(CallbackFailures, ANullOutputArrayHoldsTheBlockJustSupplied) {
    source s;
    s.blocks = {ramp_block(0, 6)};
    VEK_STATE *state = vek_callback_new(feed, VEK_CONV_ZOH, 1, nullptr, &s);
    EXPECT_EQ(vek_callback_read(state, 1.0, 5, nullptr), 0);
    EXPECT_EQ(s.calls, 1);
    EXPECT_EQ(vek_error(state), VEK_E_NULL_ARRAY);
    EXPECT_EQ(state->held_frames, 6);
    EXPECT_EQ(state->held_data, s.blocks[0].data());
    float out[5];
    EXPECT_EQ(vek_callback_read(state, 1.0, 5, out), 5);
    EXPECT_EQ(s.calls, 1);
    EXPECT_EQ(vek_error(state), VEK_E_NULL_ARRAY) << "a successful read clears nothing";
    EXPECT_EQ(out[4], 3.0f);
    EXPECT_EQ(vek_reset(state), VEK_OK);
    EXPECT_EQ(vek_error(state), VEK_OK);
    vek_delete(state);
}

// The third block lies inside the output array the read is filling.
struct overlapping_source {
    std::vector<float> first = ramp_block(0, 4), second = ramp_block(10, 4);
    float *out = nullptr;
    int calls = 0;
};

int64_t overlap_on_third(void *cb_data, float **data) {
    auto *s = static_cast<overlapping_source *>(cb_data);
    ++s->calls;
    if (s->calls == 1) *data = s->first.data();
    if (s->calls == 2) *data = s->second.data();
    if (s->calls == 3) *data = s->out + 12;
    return s->calls <= 3 ? 4 : 0;
}

TEST(CallbackFailures, AFailureInTheThirdPassReturnsZeroAfterOutputWasWritten) {
    overlapping_source s;
    std::vector<float> out(20, -1.0f);
    s.out = out.data();
    VEK_STATE *state = vek_callback_new(overlap_on_third, VEK_CONV_ZOH, 1, nullptr, &s);
    EXPECT_EQ(vek_callback_read(state, 1.0, 20, out.data()), 0);
    EXPECT_EQ(s.calls, 3);
    EXPECT_EQ(vek_error(state), VEK_E_OVERLAP);
    EXPECT_EQ(state->held_data, out.data() + 12);
    EXPECT_EQ(state->held_frames, 4);
    const std::vector<float> written = {0, 0, 1, 2, 3, 10, 11, 12, 13};
    EXPECT_TRUE(std::equal(written.begin(), written.end(), out.begin()))
        << "the first two passes wrote their output";
    EXPECT_EQ(out[9], -1.0f);
    vek_delete(state);
}

TEST(CallbackState, ACloneReadsTheHeldInputLikeItsSource) {
    source s;
    s.blocks = {ramp_block(0, 100)};
    VEK_STATE *state = vek_callback_new(feed, VEK_CONV_LINEAR, 1, nullptr, &s);
    float a[20], b[20];
    ASSERT_EQ(vek_callback_read(state, 0.75, 20, a), 20);
    VEK_STATE *copy = vek_clone(state, nullptr);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->call_mode, CALL_MODE_CALLBACK);
    EXPECT_EQ(copy->held_frames, state->held_frames);
    EXPECT_EQ(copy->held_data, state->held_data);
    ASSERT_EQ(vek_callback_read(state, 0.75, 20, a), 20);
    ASSERT_EQ(vek_callback_read(copy, 0.75, 20, b), 20);
    EXPECT_EQ(s.calls, 1);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(a[i], b[i]) << i;
    vek_delete(state);
    vek_delete(copy);
}

TEST(CallbackState, ResetDropsTheHeldInput) {
    source s;
    s.blocks = {ramp_block(0, 100), ramp_block(500, 10)};
    VEK_STATE *state = vek_callback_new(feed, VEK_CONV_ZOH, 1, nullptr, &s);
    float out[10];
    ASSERT_EQ(vek_callback_read(state, 1.0, 10, out), 10);
    ASSERT_EQ(vek_reset(state), VEK_OK);
    EXPECT_EQ(state->call_mode, CALL_MODE_CALLBACK);
    ASSERT_EQ(vek_callback_read(state, 1.0, 10, out), 10);
    EXPECT_EQ(s.calls, 2);
    EXPECT_EQ(out[0], 500.0f) << "primed afresh from the new block";
    EXPECT_EQ(out[1], 500.0f);
    vek_delete(state);
}

// Callback mode and process mode, given the same input stream in the same
// blocks at a constant ratio, write the same samples. Reads of random sizes
// cut the output where process mode had all the room it needed.
struct DifferentialCase {
    int32_t id;
    int32_t channels;
    double ratio;
};

class CallbackEqualsProcess : public ::testing::TestWithParam<DifferentialCase> {};

TEST_P(CallbackEqualsProcess, SameStreamSameBlocksSameSamples) {
    const DifferentialCase &c = GetParam();
    std::mt19937 rng(static_cast<uint32_t>(c.id * 1000 + c.channels));
    std::uniform_real_distribution<float> any(-1.0f, 1.0f);
    std::uniform_int_distribution<int> block_frames(1, 300);
    source s;
    s.channels = c.channels;
    for (int b = 0; b < 30; ++b) {
        std::vector<float> block(static_cast<size_t>(block_frames(rng) * c.channels));
        for (float &x : block) x = any(rng);
        s.blocks.push_back(block);
    }

    // Process mode: each block offered until consumed, with ample room; then
    // the end of input offered until nothing more comes.
    VEK_STATE *state = vek_new(c.id, c.channels, nullptr);
    std::vector<float> expected;
    std::vector<float> room(static_cast<size_t>(c.channels) * 100000);
    const int64_t room_frames = 100000;
    for (const auto &block : s.blocks) {
        const int64_t frames = static_cast<int64_t>(block.size()) / c.channels;
        int64_t done = 0;
        for (int guard = 0; done < frames && guard < 10000; ++guard) {
            VEK_DATA d = {block.data() + done * c.channels, room.data(), frames - done, room_frames,
                          0, 0, 0, c.ratio};
            ASSERT_EQ(vek_process(state, &d), VEK_OK);
            done += d.frames_in_used;
            expected.insert(expected.end(), room.begin(), room.begin() + d.frames_out_made * c.channels);
            if (d.frames_in_used == 0 && d.frames_out_made == 0) break;
        }
    }
    // The end comes with a non-null input pointer, as the reader's
    // placeholder is: the sinc converter pads only when it has one.
    const float no_frames = 0.0f;
    for (int guard = 0; guard < 10000; ++guard) {
        VEK_DATA d = {&no_frames, room.data(), 0, room_frames, 0, 0, 1, c.ratio};
        ASSERT_EQ(vek_process(state, &d), VEK_OK);
        if (d.frames_out_made == 0) break;
        expected.insert(expected.end(), room.begin(), room.begin() + d.frames_out_made * c.channels);
    }
    vek_delete(state);

    // Callback mode: reads of 1 to 500 frames until one returns nothing.
    state = vek_callback_new(feed, c.id, c.channels, nullptr, &s);
    std::vector<float> got;
    std::uniform_int_distribution<int64_t> read_frames(1, 500);
    for (int guard = 0; guard < 100000; ++guard) {
        // The last read has room for everything left: a zero-order hold
        // whose room runs out just as its position reaches the end of the
        // last block has taken that frame without writing it, and it never
        // flushes a held frame.
        const bool near_end = expected.size() - std::min(expected.size(), got.size()) <
                              static_cast<size_t>(1000 * c.channels);
        const int64_t want = near_end ? 100000 : read_frames(rng);
        std::vector<float> out(static_cast<size_t>(want * c.channels));
        const int64_t made = vek_callback_read(state, c.ratio, want, out.data());
        ASSERT_EQ(vek_error(state), VEK_OK);
        ASSERT_LE(made, want);
        if (made == 0) break;
        got.insert(got.end(), out.begin(), out.begin() + made * c.channels);
    }
    vek_delete(state);
    ASSERT_GT(expected.size(), 0u);
    EXPECT_EQ(got.size(), expected.size());
    EXPECT_EQ(got, expected);
}

std::vector<DifferentialCase> differential_cases() {
    std::vector<DifferentialCase> cases;
    for (int32_t id : {VEK_CONV_ZOH, VEK_CONV_LINEAR, VEK_CONV_BEST_SINC, VEK_CONV_MEDIUM_SINC,
                       VEK_CONV_FASTEST_SINC})
        for (int32_t channels : {1, 2, 3})
            for (double ratio : {1.0, 0.5, 1.7, 3.0, 0.8}) cases.push_back({id, channels, ratio});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(AllConverters, CallbackEqualsProcess, ::testing::ValuesIn(differential_cases()));

}  // namespace
