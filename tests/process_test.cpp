// vek_process: the order of its tests and what each leaves in the request,
// the overlap rule, the choice of process slot, vek_set_ratio and
// vek_simple. A scripted converter shows what reaches the converter.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "fake_converter.h"
#include "zarvik.h"

namespace {

// Table-driven and single cases send requests through vek_process, vek_set_ratio and vek_simple,
// then compare the returned code, the request and the state with what is expected. The slot, order
// and clamping tests run on a state whose converter is a fake that records its calls, so a refused
// request shows as an empty call list. Tests that depend on real samples or positions use a
// zero-order-hold state instead. Several tests write prev_ratio, last_error or call_mode straight
// into the state to reach a situation in one step.
constexpr int64_t USED_SENTINEL = 55;
// Differs from USED_SENTINEL and from 0, so both a cleared field and two swapped fields show up in
// a comparison.
constexpr int64_t MADE_SENTINEL = 66;
// Real offsets start at 0, so -1 cannot be mistaken for one.
constexpr int NO_ARRAY = -1;
// Every ordered comparison with NaN is false, so a range test must be phrased so that a false
// comparison refuses; the NaN cases pin that.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// One request against a two-channel state; arrays are offsets in samples
// into one shared buffer, or NO_ARRAY for a null pointer.
struct OrderCase {
    const char *name;
    bool callback_mode;
    bool null_request;
    // Counted in samples, not frames, so that a case can shift an array by half a stereo frame:
    // input at 0 with 4 frames ends at sample 8, and an output at 7 overlaps by one sample.
    int in_offset;
    int64_t frames_in;
    int out_offset;
    int64_t frames_out;
    double ratio;
    int32_t code;
    // The counts after the call show how far the tests got. A refusal for the ratio leaves -1 as
    // -1, while a refusal for overlap comes later and finds -3 already cleared to 0.
    int64_t frames_in_after;
    int64_t frames_out_after;
};

class ProcessOrder : public ::testing::TestWithParam<OrderCase> {};

// Each case fails one test, or several whose order matters, and the code tells which was reached
// first. An accepted case must reach the fake exactly once.
TEST_P(ProcessOrder, FirstFailingTestReportsAndLeavesTheRequestAsTheTestsLeftIt) {
    const OrderCase &c = GetParam();
    fake_converter fake;
    VEK_STATE *state = make_fake_state(&fake, 2);
    // Overwriting the mode gives a callback-mode state without needing a callback.
    if (c.callback_mode) state->call_mode = CALL_MODE_CALLBACK;
    // No case expects this code, so a write of either VEK_OK or the case's own code to last_error
    // would be noticed.
    state->last_error = VEK_E_PREPARE_LEN;

    // Room for 32 stereo frames. Most cases put the output at sample 32, well clear of an input of
    // at most 5 frames, so that overlap plays no part in them.
    float buffer[64] = {};
    VEK_DATA data = {};
    data.data_in = c.in_offset == NO_ARRAY ? nullptr : buffer + c.in_offset;
    data.data_out = c.out_offset == NO_ARRAY ? nullptr : buffer + c.out_offset;
    data.frames_in = c.frames_in;
    data.frames_out = c.frames_out;
    data.frames_in_used = USED_SENTINEL;
    data.frames_out_made = MADE_SENTINEL;
    data.ratio = c.ratio;

    EXPECT_EQ(vek_process(state, c.null_request ? nullptr : &data), c.code);
    EXPECT_EQ(vek_error(state), VEK_E_PREPARE_LEN) << "vek_process never writes last_error";
    // With a null request the call never sees data, so its counts say nothing.
    if (!c.null_request) {
        EXPECT_EQ(data.frames_in, c.frames_in_after);
        EXPECT_EQ(data.frames_out, c.frames_out_after);
    }
    if (c.code == VEK_OK) {
        ASSERT_EQ(fake.calls.size(), 1u);
        // The sentinels must already be replaced by 0 when the converter is entered, since it is
        // the converter that fills in these counts.
        EXPECT_EQ(fake.calls[0].request.frames_in_used, 0);
        EXPECT_EQ(fake.calls[0].request.frames_out_made, 0);
        EXPECT_EQ(fake.calls[0].request.frames_in, c.frames_in_after);
        EXPECT_EQ(fake.calls[0].request.frames_out, c.frames_out_after);
        EXPECT_EQ(data.frames_in_used, 0);
        EXPECT_EQ(data.frames_out_made, 0);
    } else {
        EXPECT_TRUE(fake.calls.empty()) << "a refused request reached the converter";
        if (!c.null_request) {
            EXPECT_EQ(data.frames_in_used, USED_SENTINEL);
            EXPECT_EQ(data.frames_out_made, MADE_SENTINEL);
        }
        // An accepted first block adopts its own ratio into prev_ratio, so a value still at 0
        // shows that this happens only after all tests have passed.
        EXPECT_EQ(state->prev_ratio, 0.0) << "a refused request changed the state";
    }
    vek_delete(state);
}

// Two channels: a frame is 2 samples, so 4 frames cover 8 samples.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProcessOrder,
    ::testing::Values(
        OrderCase{"ModeBeforeNullRequest", true, true, 0, 0, 0, 0, 1.0, VEK_E_MODE, 0, 0},
        OrderCase{"ModeBeforeArrays", true, false, NO_ARRAY, 5, 16, -2, 300.0, VEK_E_MODE, 5, -2},
        OrderCase{"NullRequest", false, true, 0, 0, 0, 0, 1.0, VEK_E_NULL_DATA, 0, 0},
        OrderCase{"NullInputBeforeRatio", false, false, NO_ARRAY, 5, 32, 4, 300.0,
                  VEK_E_NULL_ARRAY, 5, 4},
        OrderCase{"NullOutputBeforeRatio", false, false, 0, 2, NO_ARRAY, 1, NaN,
                  VEK_E_NULL_ARRAY, 2, 1},
        OrderCase{"NullArrayBeforeNegativeCountsAreCleared", false, false, NO_ARRAY, 3, 32, -2,
                  1.0, VEK_E_NULL_ARRAY, 3, -2},
        OrderCase{"NullInputWithNegativeCountPasses", false, false, NO_ARRAY, -5, 32, 4, 1.0,
                  VEK_OK, 0, 4},
        OrderCase{"NullOutputWithNoRoomPasses", false, false, 0, 4, NO_ARRAY, 0, 1.0, VEK_OK, 4,
                  0},
        OrderCase{"BothNullWithNegativeCountsPass", false, false, NO_ARRAY, -1, NO_ARRAY, -7, 2.0,
                  VEK_OK, 0, 0},
        OrderCase{"RatioAboveRangeKeepsNegativeCounts", false, false, 0, -1, 32, -2,
                  256.00000000000006, VEK_E_RATIO, -1, -2},
        OrderCase{"RatioBelowRange", false, false, 0, 4, 32, 4, 0.0039, VEK_E_RATIO, 4, 4},
        OrderCase{"RatioZero", false, false, 0, 4, 32, 4, 0.0, VEK_E_RATIO, 4, 4},
        OrderCase{"RatioNaN", false, false, 0, -4, 32, 4, NaN, VEK_E_RATIO, -4, 4},
        OrderCase{"RatioLowestBound", false, false, 0, 4, 32, 4, 0.00390625, VEK_OK, 4, 4},
        OrderCase{"RatioHighestBound", false, false, 0, 4, 32, 4, 256.0, VEK_OK, 4, 4},
        OrderCase{"OverlapComesAfterNegativeCountsAreCleared", false, false, 0, 4, 4, -3, 1.0,
                  VEK_E_OVERLAP, 4, 0},
        OrderCase{"InputEndingAtOutputIsAccepted", false, false, 0, 4, 8, 4, 1.0, VEK_OK, 4, 4},
        OrderCase{"OutputOneSampleLowerOverlaps", false, false, 0, 4, 7, 4, 1.0, VEK_E_OVERLAP, 4,
                  4},
        OrderCase{"OutputEndingAtInputIsAccepted", false, false, 8, 4, 0, 4, 1.0, VEK_OK, 4, 4},
        OrderCase{"InputOneSampleLowerOverlaps", false, false, 7, 4, 0, 4, 1.0, VEK_E_OVERLAP, 4,
                  4},
        OrderCase{"EqualPointersWithNoRoomAreAccepted", false, false, 0, 4, 0, 0, 1.0, VEK_OK, 4,
                  0},
        OrderCase{"EqualPointersWithOneFrameOfRoomOverlap", false, false, 0, 4, 0, 1, 1.0,
                  VEK_E_OVERLAP, 4, 1},
        OrderCase{"EqualPointersOverlapEvenWithoutInput", false, false, 0, 0, 0, 1, 1.0,
                  VEK_E_OVERLAP, 0, 1},
        OrderCase{"InputBelowOutputWithoutFramesNeverOverlaps", false, false, 0, 0, 1, 4, 1.0,
                  VEK_OK, 0, 4}),
    [](const ::testing::TestParamInfo<OrderCase> &info) { return std::string(info.param.name); });

// Null arrays with 5 frames each and a NaN ratio would fail the later tests too, so the code
// proves that the state is looked at before them.
TEST(ProcessOrder, NullStateComesFirst) {
    VEK_DATA data = {nullptr, nullptr, 5, 5, USED_SENTINEL, MADE_SENTINEL, 0, NaN};
    EXPECT_EQ(vek_process(nullptr, &data), VEK_E_NULL_STATE);
    EXPECT_EQ(data.frames_in_used, USED_SENTINEL);
}

// Counts whose byte extents do not fit in 64 bits describe no real array.
// They are clamped to the largest count whose extent fits, and the overlap
// test saturates at the top of the address space instead of wrapping.
TEST(ProcessHugeCounts, CountsAreClampedSoThatExtentsStayDefined) {
    fake_converter fake;
    VEK_STATE *state = make_fake_state(&fake, 3);
    float buffer[8] = {};
    VEK_DATA data = {buffer, nullptr, std::numeric_limits<int64_t>::max(), 0, 0, 0, 0, 1.0};
    EXPECT_EQ(vek_process(state, &data), VEK_OK);
    // A frame of 3 float channels takes 12 bytes, so the largest count is 9223372036854775807 / 12
    // = 768614336404564650, whose extent of 9223372036854775800 bytes still fits.
    EXPECT_EQ(data.frames_in, std::numeric_limits<int64_t>::max() / 12);
    ASSERT_EQ(fake.calls.size(), 1u);
    vek_delete(state);
}

TEST(ProcessHugeCounts, AnOutputExtentPastTheTopOfMemoryOverlapsInsteadOfWrapping) {
    fake_converter fake;
    VEK_STATE *state = make_fake_state(&fake, 1);
    VEK_DATA data = {};
    // 64 bytes below the top of a 64-bit address space. No array lies behind this address; the
    // test is about address arithmetic alone.
    data.data_in = reinterpret_cast<const float *>(~static_cast<uintptr_t>(63));
    data.frames_in = 1;
    data.data_out = reinterpret_cast<float *>(static_cast<uintptr_t>(3) << 62);
    // Clamped to 2^61 - 1 mono frames, or 2^63 - 4 bytes. Added to the start at 3 * 2^62 this
    // passes 2^64; a wrapped end of 2^62 - 4 would lie below the input and look like no overlap.
    data.frames_out = std::numeric_limits<int64_t>::max();
    data.ratio = 1.0;
    EXPECT_EQ(vek_process(state, &data), VEK_E_OVERLAP);
    EXPECT_TRUE(fake.calls.empty());
    // Without room the output has no extent, and it starts below the input, so the request passes
    // however far the input reaches.
    data.frames_out = 0;
    data.frames_in = std::numeric_limits<int64_t>::max();  // saturates far past data_out
    EXPECT_EQ(vek_process(state, &data), VEK_OK);
    vek_delete(state);
}

// The request claims a huge input, but the array holds 4 frames, so the converter must be limited
// by the 3 frames of room. At ratio 1 the positions are 0, 1 and 2, where 0 is the held frame,
// which starts as a copy of the first input frame; hence 1, 2 comes out twice.
TEST(ProcessHugeCounts, ZeroOrderHoldReadsOnlyTheFramesItNeeds) {
    VEK_STATE *state = vek_new(VEK_CONV_ZOH, 2, nullptr);
    const float in[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    float out[6] = {};
    VEK_DATA data = {in, out, std::numeric_limits<int64_t>::max(), 3, 0, 0, 0, 1.0};
    EXPECT_EQ(vek_process(state, &data), VEK_OK);
    EXPECT_EQ(data.frames_out_made, 3);
    EXPECT_EQ(data.frames_in_used, 3);  // frame 2 is held: its first output comes next call
    const float expected[6] = {1, 2, 1, 2, 3, 4};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(out[i], expected[i]);
    vek_delete(state);
}

// For these two converters the choice of slot cannot change the result, because the same function
// runs either way.
TEST(ProcessSlots, BothSlotsOfTheSimpleConvertersHoldOneFunction) {
    for (int32_t id : {VEK_CONV_ZOH, VEK_CONV_LINEAR}) {
        VEK_STATE *state = vek_new(id, 1, nullptr);
        EXPECT_EQ(state->ops->process_fixed, state->ops->process_varying);
        vek_delete(state);
    }
}

struct call_result {
    int32_t code;
    bool fixed;
    // Taken on entry to the converter, before the scripted behaviour can change it.
    double prev_ratio_seen;
};

// Sends one mono frame with one frame of room and reports how it reached the fake. If the
// converter was not called exactly once, prev_ratio_seen is -1.0, a value no test expects.
call_result process_once(VEK_STATE *state, fake_converter &fake, double ratio) {
    float in[2] = {}, out[2] = {};
    VEK_DATA data = {in, out, 1, 1, 0, 0, 0, ratio};
    const size_t before = fake.calls.size();
    const int32_t code = vek_process(state, &data);
    if (fake.calls.size() != before + 1) return {code, false, -1.0};
    return {code, fake.calls.back().fixed, fake.calls.back().prev_ratio};
}

TEST(ProcessSlots, FirstBlockRunsFixedAtItsOwnRatioThenAChangeRunsVarying) {
    fake_converter fake;
    // The step from 1.5 to 2.0 below relies on this: the block at 1.5 has to leave 1.5 behind for
    // the next block to be compared with.
    fake.behave = [](VEK_STATE *s, VEK_DATA *d) {  // leaves the ratio in force, as a converter does
        s->prev_ratio = d->ratio;
        return VEK_OK;
    };
    VEK_STATE *state = make_fake_state(&fake, 1);

    call_result r = process_once(state, fake, 1.5);
    EXPECT_TRUE(r.fixed);
    EXPECT_EQ(r.prev_ratio_seen, 1.5) << "the first block adopts its own ratio";

    r = process_once(state, fake, 1.5);
    EXPECT_TRUE(r.fixed);
    r = process_once(state, fake, 2.0);
    EXPECT_FALSE(r.fixed);
    EXPECT_EQ(r.prev_ratio_seen, 1.5);

    // Without this call the block at 3.0 would be compared with the 2.0 left by the block before
    // it and would run varying.
    EXPECT_EQ(vek_set_ratio(state, 3.0), VEK_OK);
    r = process_once(state, fake, 3.0);
    EXPECT_TRUE(r.fixed) << "after vek_set_ratio the block runs at that ratio";

    // After a reset there is no earlier ratio to glide from, so 0.25 is adopted as in a first
    // block.
    EXPECT_EQ(vek_reset(state), VEK_OK);
    r = process_once(state, fake, 0.25);
    EXPECT_TRUE(r.fixed);
    EXPECT_EQ(r.prev_ratio_seen, 0.25);
    vek_delete(state);
}

// The cases lie close on both sides of 1e-15. Near 1.0 doubles are about 2.2e-16 apart upwards, so
// 1.0 + 9e-16 is stored as four steps, about 8.9e-16, and still counts as equal, while 2e-15 does
// not.
TEST(ProcessSlots, TheToleranceIsOneTenToTheMinusFifteen) {
    fake_converter fake;
    VEK_STATE *state = make_fake_state(&fake, 1);
    const struct {
        double ratio;
        bool fixed;
    } cases[] = {{1.0, true}, {std::nextafter(1.0, 2.0), true}, {1.0 + 9e-16, true},
                 {1.0 - 9e-16, true}, {1.0 + 2e-15, false}, {1.0 - 2e-15, false}, {2.0, false}};
    for (const auto &c : cases) {
        // Set again for each case, so that every ratio is compared with 1.0 and not with the one
        // before it.
        state->prev_ratio = 1.0;
        EXPECT_EQ(process_once(state, fake, c.ratio).fixed, c.fixed) << c.ratio;
    }
    vek_delete(state);
}

TEST(ProcessSlots, APrevRatioBelowTheRangeCountsAsNoConversionYet) {
    fake_converter fake;
    VEK_STATE *state = make_fake_state(&fake, 1);
    // Below the lowest ratio of 1/256 = 0.00390625, so it is replaced by the block's own ratio,
    // just like the 0 of a new state.
    state->prev_ratio = 0.001;
    call_result r = process_once(state, fake, 4.0);
    EXPECT_TRUE(r.fixed);
    EXPECT_EQ(r.prev_ratio_seen, 4.0);
    // Above the range it is left for the converter to find.
    state->prev_ratio = 300.0;
    // 300 differs from 4, so the varying slot runs, and it sees 300 unchanged: only values below
    // the range are replaced.
    r = process_once(state, fake, 4.0);
    EXPECT_FALSE(r.fixed);
    EXPECT_EQ(r.prev_ratio_seen, 300.0);
    vek_delete(state);
}

// A converter's result is neither mapped to another code nor recorded in last_error.
TEST(ProcessSlots, TheConvertersCodeIsReturnedUnchanged) {
    fake_converter fake;
    fake.behave = [](VEK_STATE *, VEK_DATA *) { return 12345; };
    VEK_STATE *state = make_fake_state(&fake, 1);
    EXPECT_EQ(process_once(state, fake, 1.0).code, 12345);
    EXPECT_EQ(vek_error(state), VEK_OK);
    vek_delete(state);
}

struct SetRatioCase {
    double ratio;
    int32_t code;
};

class SetRatio : public ::testing::TestWithParam<SetRatioCase> {};

TEST_P(SetRatio, SetsPrevRatioOnlyWhenInRange) {
    VEK_STATE *state = vek_new(VEK_CONV_ZOH, 1, nullptr);
    // Not among the ratios of the cases, so a refused call that wrote anything would be seen.
    state->prev_ratio = 2.0;
    EXPECT_EQ(vek_set_ratio(state, GetParam().ratio), GetParam().code);
    if (GetParam().code == VEK_OK)
        EXPECT_EQ(state->prev_ratio, GetParam().ratio);
    else
        EXPECT_EQ(state->prev_ratio, 2.0);
    vek_delete(state);
}

INSTANTIATE_TEST_SUITE_P(Bounds, SetRatio,
                         ::testing::Values(SetRatioCase{0.00390625, VEK_OK}, SetRatioCase{256.0, VEK_OK},
                                           SetRatioCase{1.0, VEK_OK}, SetRatioCase{300.0, VEK_E_RATIO},
                                           SetRatioCase{0.0, VEK_E_RATIO},
                                           SetRatioCase{-1.0, VEK_E_RATIO},
                                           SetRatioCase{NaN, VEK_E_RATIO}));

// Reports the end of the input at once and leaves the data pointer alone. It is here because a
// callback-mode state is made with a callback; the test using it never reads.
int64_t no_input(void *, float **) { return 0; }

// vek_process refuses a callback-mode state with VEK_E_MODE; vek_set_ratio accepts it and writes
// prev_ratio as usual.
TEST(SetRatio, IgnoresTheCallMode) {
    VEK_STATE *state = vek_callback_new(no_input, VEK_CONV_LINEAR, 1, nullptr, nullptr);
    EXPECT_EQ(vek_set_ratio(state, 8.0), VEK_OK);
    EXPECT_EQ(state->prev_ratio, 8.0);
    vek_delete(state);
}

// Both states convert the same first block at ratio 1, and only b is told the new ratio before the
// second. Any difference in the frames made therefore comes from that call.
TEST(SetRatio, MakesTheNextBlockStepInsteadOfGlide) {
    const float in[4] = {0, 1, 2, 3};
    float gliding[16] = {}, stepped[16] = {};
    VEK_STATE *a = vek_new(VEK_CONV_ZOH, 1, nullptr);
    VEK_STATE *b = vek_new(VEK_CONV_ZOH, 1, nullptr);
    VEK_DATA first = {in, gliding, 4, 16, 0, 0, 0, 1.0};
    ASSERT_EQ(vek_process(a, &first), VEK_OK);
    // The request can be used again because the call changes only its used and made counts here,
    // and clears those on entry.
    first.data_out = stepped;
    ASSERT_EQ(vek_process(b, &first), VEK_OK);
    ASSERT_EQ(vek_set_ratio(b, 2.0), VEK_OK);
    VEK_DATA da = {in, gliding, 4, 16, 0, 0, 0, 2.0};
    VEK_DATA db = {in, stepped, 4, 16, 0, 0, 0, 2.0};
    ASSERT_EQ(vek_process(a, &da), VEK_OK);
    ASSERT_EQ(vek_process(b, &db), VEK_OK);
    // From position 1, every half frame up to the block's last frame.
    EXPECT_EQ(db.frames_out_made, 7) << "the whole block at ratio 2";
    // Early outputs still advance by nearly a whole input frame, so fewer fit before the block
    // ends than the 7 that half-frame steps give from 1 to 4.
    EXPECT_EQ(da.frames_out_made, 4) << "gliding from 1 towards 2";
    EXPECT_EQ(b->prev_ratio, 2.0);
    vek_delete(a);
    vek_delete(b);
}

// Neither a refusal nor a later success touches last_error, so an error recorded earlier stays
// readable. Only the ratio is corrected between the calls, as the refusal left the counts intact.
TEST(ProcessRules, ARefusedRatioLeavesTheEarlierLastError) {
    VEK_STATE *state = vek_new(VEK_CONV_ZOH, 1, nullptr);
    state->last_error = VEK_E_PREPARE_LEN;
    const float in[2] = {1, 2};
    float out[4];
    VEK_DATA data = {in, out, 2, 4, 0, 0, 0, 300.0};
    EXPECT_EQ(vek_process(state, &data), VEK_E_RATIO);
    EXPECT_EQ(vek_error(state), VEK_E_PREPARE_LEN);
    data.ratio = 1.0;
    EXPECT_EQ(vek_process(state, &data), VEK_OK);
    EXPECT_EQ(vek_error(state), VEK_E_PREPARE_LEN);
    vek_delete(state);
}

// End of input does not close a state. The first block leaves the position at 1, so the second
// gives outputs at 1, 2 and 3. The flag stays 0 because vek_process, unlike vek_simple, does not
// set it.
TEST(ProcessRules, InputAfterEndOfInputIsNotRefused) {
    VEK_STATE *state = vek_new(VEK_CONV_ZOH, 1, nullptr);
    const float in[3] = {1, 2, 3};
    float out[8];
    VEK_DATA data = {in, out, 3, 8, 0, 0, 1, 1.0};
    EXPECT_EQ(vek_process(state, &data), VEK_OK);
    data.end_of_input = 0;
    EXPECT_EQ(vek_process(state, &data), VEK_OK);
    EXPECT_EQ(data.frames_out_made, 3);
    EXPECT_EQ(data.end_of_input, 0);
    vek_delete(state);
}

// The temporary state is made before the request is touched, so a refused converter or channel
// count leaves even end_of_input as it was.
TEST(Simple, ABadConverterLeavesTheRequestUntouched) {
    const float in[4] = {1, 2, 3, 4};
    float out[8] = {};
    VEK_DATA data = {in, out, 4, 8, USED_SENTINEL, MADE_SENTINEL, 0, 1.0};
    EXPECT_EQ(vek_simple(&data, 9, 1), VEK_E_CONVERTER);
    EXPECT_EQ(data.end_of_input, 0);
    EXPECT_EQ(data.frames_in_used, USED_SENTINEL);
    EXPECT_EQ(data.frames_out_made, MADE_SENTINEL);
    EXPECT_EQ(vek_simple(&data, VEK_CONV_ZOH, 0), VEK_E_CHANNELS);
    EXPECT_EQ(data.end_of_input, 0);
}

// The null request is noticed only once a state exists, so a bad converter number wins when both
// are wrong.
TEST(Simple, ANullRequestIsRefusedByTheProcessCall) {
    EXPECT_EQ(vek_simple(nullptr, VEK_CONV_LINEAR, 1), VEK_E_NULL_DATA);
    EXPECT_EQ(vek_simple(nullptr, 7, 1), VEK_E_CONVERTER);
}

TEST(Simple, ConvertsTheWholeBufferAndSetsEndOfInput) {
    const float in[4] = {0, 1, 2, 3};
    float out[16] = {};
    VEK_DATA data = {in, out, 4, 16, 0, 0, 0, 2.0};
    EXPECT_EQ(vek_simple(&data, VEK_CONV_ZOH, 1), VEK_OK);
    EXPECT_EQ(data.end_of_input, 1);
    EXPECT_EQ(data.frames_in_used, 4);
    EXPECT_EQ(data.frames_out_made, 9);
    // Position 0 is the held first frame and input frame k sits at position k + 1. Steps of 0.5
    // from 0 to 4 give 9 outputs; positions 0 to 1.5 all give frame 0, and position 4 gives frame
    // 3.
    const float expected[9] = {0, 0, 0, 0, 1, 1, 2, 2, 3};
    for (int i = 0; i < 9; ++i) EXPECT_EQ(out[i], expected[i]);
}

TEST(Simple, WhatDoesNotFitTheRoomIsLost) {
    const float in[4] = {0, 1, 2, 3};
    float out[16] = {};
    VEK_DATA data = {in, out, 4, 5, 0, 0, 0, 2.0};
    EXPECT_EQ(vek_simple(&data, VEK_CONV_ZOH, 1), VEK_OK);
    EXPECT_EQ(data.frames_out_made, 5);
    // Five outputs cover positions 0 to 2, and the next would be at 2.5, so two whole frames are
    // used. The state is temporary, so no later call can go on from there.
    EXPECT_EQ(data.frames_in_used, 2);
    EXPECT_EQ(out[5], 0.0f);
}

TEST(Simple, RefusalsOfTheProcessCallComeBack) {
    float buffer[8] = {};
    VEK_DATA data = {buffer, buffer, 4, 4, 0, 0, 0, 1.0};
    EXPECT_EQ(vek_simple(&data, VEK_CONV_LINEAR, 1), VEK_E_OVERLAP);
    // Set before the request goes to vek_process, so it stays set even when that call refuses.
    EXPECT_EQ(data.end_of_input, 1);
    // The input ends where the output now starts, which leaves the ratio as the only ground for
    // refusal.
    data.data_out = buffer + 4;
    data.ratio = 0.0;
    EXPECT_EQ(vek_simple(&data, VEK_CONV_LINEAR, 1), VEK_E_RATIO);
}

}  // namespace
