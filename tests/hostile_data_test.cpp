// Hostile sample data: NaNs (quiet, signalling, negative, with payloads),
// infinities, denormals and huge values. No converter may crash or reach
// outside the caller's arrays on them (each block sits in an array of
// exactly its size, so the sanitizer and valgrind runs see any stray
// access); the zero-order hold copies them bit for bit; and a reset state
// that saw them converts clean input exactly like a new state.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "support/test_support.h"
#include "zarvik.h"

namespace {

using test_support::bits_of;
using test_support::float_from_bits;
using test_support::HOSTILE_FLOAT_BITS;
using test_support::mix64;

std::vector<float> hostile_samples(int64_t count, uint64_t seed) {
    std::vector<float> samples(static_cast<size_t>(count));
    for (int64_t i = 0; i < count; ++i)
        samples[static_cast<size_t>(i)] = float_from_bits(HOSTILE_FLOAT_BITS[mix64(seed + static_cast<uint64_t>(i)) % std::size(HOSTILE_FLOAT_BITS)]);
    return samples;
}

std::vector<float> clean_samples(int64_t count, uint64_t seed) {
    std::vector<float> samples(static_cast<size_t>(count));
    for (int64_t i = 0; i < count; ++i)
        samples[static_cast<size_t>(i)] =
            static_cast<float>(0.5 * std::sin(0.05 * static_cast<double>(i))) +
            static_cast<float>(mix64(seed + static_cast<uint64_t>(i)) % 1000) * 1e-4f;
    return samples;
}

struct call_plan {
    int64_t frames_in;
    int64_t room;
    double ratio;
};

// Blocks of assorted sizes, the ratio gliding between calls.
std::vector<call_plan> plan_for(double ratio) {
    std::vector<call_plan> plan;
    const int64_t sizes[] = {1, 7, 64, 3, 200, 1, 33, 500, 2, 90};
    for (int round = 0; round < 3; ++round)
        for (size_t i = 0; i < std::size(sizes); ++i) {
            const double glide = (i % 3 == 0) ? ratio * 1.25 : ratio;
            const double r = glide > 256.0 ? 256.0 : glide;
            const int64_t room = static_cast<int64_t>(static_cast<double>(sizes[i]) * r) + 3;
            plan.push_back({sizes[i], room > 4096 ? 4096 : room, r});
        }
    return plan;
}

// Streams `input` through a state by the plan, re-offering what a call did
// not consume; each block and each output room is an array of exactly its
// size. Returns the output.
std::vector<float> stream(VEK_STATE *state, const std::vector<float> &input, int32_t channels,
                          const std::vector<call_plan> &plan, int32_t end_of_input_last = 0) {
    std::vector<float> output;
    int64_t offset = 0;
    const int64_t total = static_cast<int64_t>(input.size()) / channels;
    for (size_t i = 0; i < plan.size(); ++i) {
        const int64_t frames = std::min(plan[i].frames_in, total - offset);
        std::vector<float> block(input.begin() + offset * channels, input.begin() + (offset + frames) * channels);
        std::vector<float> room(static_cast<size_t>(plan[i].room * channels));
        VEK_DATA data = {block.empty() ? nullptr : block.data(), room.data(), frames, plan[i].room, 0, 0,
                         i + 1 == plan.size() ? end_of_input_last : 0, plan[i].ratio};
        EXPECT_EQ(vek_process(state, &data), VEK_OK);
        EXPECT_LE(data.frames_in_used, frames);
        EXPECT_LE(data.frames_out_made, plan[i].room);
        offset += data.frames_in_used;
        output.insert(output.end(), room.begin(), room.begin() + data.frames_out_made * channels);
    }
    return output;
}

int64_t plan_frames(const std::vector<call_plan> &plan) {
    int64_t total = 0;
    for (const call_plan &c : plan) total += c.frames_in;
    return total;
}

struct hostile_case {
    int32_t channels;
    double ratio;
};

void PrintTo(const hostile_case &c, std::ostream *os) { *os << c.channels << " channels, ratio " << c.ratio; }

class ZeroOrderHoldHostile : public ::testing::TestWithParam<hostile_case> {};

// The walk does not look at sample values, so a run on frames tagged with
// their own index shows which input frame each output frame copies; the
// hostile run must give exactly those frames' bits.
TEST_P(ZeroOrderHoldHostile, CopiesEverySampleBitForBit) {
    const int32_t channels = GetParam().channels;
    const std::vector<call_plan> plan = plan_for(GetParam().ratio);
    const int64_t frames = plan_frames(plan);
    std::vector<float> tagged(static_cast<size_t>(frames * channels));
    for (int64_t f = 0; f < frames; ++f)
        for (int32_t c = 0; c < channels; ++c) tagged[static_cast<size_t>(f * channels + c)] = static_cast<float>(f * 16 + c + 1);
    const std::vector<float> hostile = hostile_samples(frames * channels, 77);

    VEK_STATE *tag_state = vek_new(VEK_CONV_ZOH, channels, nullptr);
    VEK_STATE *hostile_state = vek_new(VEK_CONV_ZOH, channels, nullptr);
    const std::vector<float> tag_out = stream(tag_state, tagged, channels, plan);
    const std::vector<float> hostile_out = stream(hostile_state, hostile, channels, plan);
    ASSERT_EQ(tag_out.size(), hostile_out.size());
    ASSERT_FALSE(tag_out.empty());
    for (size_t i = 0; i < tag_out.size(); ++i) {
        const int64_t tag = static_cast<int64_t>(tag_out[i]);
        const int64_t source_frame = tag / 16;
        ASSERT_EQ(tag % 16, static_cast<int64_t>(i % channels) + 1) << "channel order at sample " << i;
        ASSERT_EQ(bits_of(hostile_out[i]), bits_of(hostile[static_cast<size_t>(source_frame * channels + static_cast<int64_t>(i % channels))]))
            << "output sample " << i << " copies input frame " << source_frame;
    }
    vek_delete(hostile_state);
    vek_delete(tag_state);
}

INSTANTIATE_TEST_SUITE_P(ChannelsAndRatios, ZeroOrderHoldHostile,
                         ::testing::Values(hostile_case{1, 1.0}, hostile_case{1, 2.5}, hostile_case{2, 0.37},
                                           hostile_case{3, 1.0 / 256.0}, hostile_case{6, 256.0},
                                           hostile_case{2, 44100.0 / 48000.0}));

class HostileInput : public ::testing::TestWithParam<int32_t> {};

// Hostile data at every ratio class, then a reset: clean input must come
// out exactly as from a new state, and finite.
TEST_P(HostileInput, ResetStateConvertsCleanInputLikeANewOne) {
    const int32_t converter = GetParam();
    for (int32_t channels : {1, 2, 5, 6}) {
        for (double ratio : {1.0 / 256.0, 0.3, 1.0, 3.7, 19.0}) {
            SCOPED_TRACE(testing::Message() << channels << " channels, ratio " << ratio);
            const std::vector<call_plan> plan = plan_for(ratio);
            const int64_t frames = plan_frames(plan);
            VEK_STATE *used = vek_new(converter, channels, nullptr);
            VEK_STATE *fresh = vek_new(converter, channels, nullptr);
            ASSERT_NE(used, nullptr);
            stream(used, hostile_samples(frames * channels, 5), channels, plan, 1);
            ASSERT_EQ(vek_reset(used), VEK_OK);
            EXPECT_EQ(vek_error(used), VEK_OK);

            const std::vector<float> clean = clean_samples(frames * channels, 9);
            const std::vector<float> after_reset = stream(used, clean, channels, plan, 1);
            const std::vector<float> from_new = stream(fresh, clean, channels, plan, 1);
            ASSERT_EQ(after_reset.size(), from_new.size());
            EXPECT_EQ(memcmp(after_reset.data(), from_new.data(), after_reset.size() * sizeof(float)), 0);
            for (float y : after_reset) ASSERT_TRUE(std::isfinite(y)) << y;
            vek_delete(fresh);
            vek_delete(used);
        }
    }
}

// The same in callback mode, where the hostile block is still held by the
// state when it is reset.
struct block_source {
    const float *samples;
    int64_t frames;
    int64_t handed;
};

int64_t hand_block(void *cb_data, float **data) {
    auto *source = static_cast<block_source *>(cb_data);
    const int64_t frames = std::min<int64_t>(37, source->frames - source->handed);
    *data = const_cast<float *>(source->samples) + source->handed;
    source->handed += frames;
    return frames;
}

TEST_P(HostileInput, ResetCallbackStateReadsCleanInputLikeANewOne) {
    const int32_t converter = GetParam();
    const int32_t channels = 1;
    const std::vector<float> hostile = hostile_samples(2000, 21);
    const std::vector<float> clean = clean_samples(2000, 4);
    block_source source = {hostile.data(), 2000, 0};
    VEK_STATE *used = vek_callback_new(hand_block, converter, channels, nullptr, &source);
    ASSERT_NE(used, nullptr);
    std::vector<float> out(500);
    vek_callback_read(used, 1.7, 300, out.data());
    ASSERT_EQ(vek_reset(used), VEK_OK);

    source = {clean.data(), 2000, 0};
    std::vector<float> after_reset(500), from_new(500);
    const int64_t made = vek_callback_read(used, 0.9, 500, after_reset.data());
    block_source fresh_source = {clean.data(), 2000, 0};
    VEK_STATE *fresh = vek_callback_new(hand_block, converter, channels, nullptr, &fresh_source);
    ASSERT_EQ(vek_callback_read(fresh, 0.9, 500, from_new.data()), made);
    EXPECT_GT(made, 0);
    EXPECT_EQ(memcmp(after_reset.data(), from_new.data(), static_cast<size_t>(made) * sizeof(float)), 0);
    for (int64_t i = 0; i < made; ++i) ASSERT_TRUE(std::isfinite(after_reset[static_cast<size_t>(i)]));
    vek_delete(fresh);
    vek_delete(used);
}

// Denormal input stays finite and tiny; the largest finite values come out
// finite from the zero-order hold and linear converters, whose output lies
// between input samples, and without a crash from the sinc converters,
// whose sums may round past the float range.
TEST_P(HostileInput, DenormalAndHugeInputStayInBounds) {
    const int32_t converter = GetParam();
    const int32_t channels = 2;
    const std::vector<call_plan> plan = plan_for(1.3);
    const int64_t frames = plan_frames(plan);
    std::vector<float> denormal(static_cast<size_t>(frames * channels));
    std::vector<float> huge(denormal.size());
    for (size_t i = 0; i < denormal.size(); ++i) {
        denormal[i] = float_from_bits(static_cast<uint32_t>(mix64(i) & 0x007FFFFFu) | ((i & 1) ? 0x80000000u : 0u));
        huge[i] = (mix64(i + 99) & 1) ? 3.4e38f : -3.4e38f;
    }
    VEK_STATE *state = vek_new(converter, channels, nullptr);
    for (float y : stream(state, denormal, channels, plan, 1)) ASSERT_LE(std::fabs(y), 1e-36f) << y;
    ASSERT_EQ(vek_reset(state), VEK_OK);
    const std::vector<float> out = stream(state, huge, channels, plan, 1);
    EXPECT_FALSE(out.empty());
    if (converter == VEK_CONV_ZOH || converter == VEK_CONV_LINEAR) {
        for (float y : out) ASSERT_LE(std::fabs(y), 3.4e38f) << y;
    }
    vek_delete(state);
}

INSTANTIATE_TEST_SUITE_P(EveryConverter, HostileInput,
                         ::testing::Values(VEK_CONV_BEST_SINC, VEK_CONV_MEDIUM_SINC, VEK_CONV_FASTEST_SINC,
                                           VEK_CONV_ZOH, VEK_CONV_LINEAR));

}  // namespace
