// Streams through the zero-order-hold and linear converters: any cut of the
// input into blocks, or of the output into rooms, gives the samples of one
// call; a clone continues exactly like its source; and random streams with
// gliding ratios match a plain step-by-step model of the walk.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "support/internals.h"
#include "support/test_support.h"
#include "zarvik.h"

namespace {

using test_support::noise;

struct converted {
    std::vector<float> out;
    double frac_pos;
};

// Feeds `in` in blocks of random length (1 .. max_block frames) with output
// room of random length (1 .. max_room frames, 0 = always ample), re-offering
// whatever a call did not consume, as a streaming caller does.
converted stream(int32_t id, int32_t channels, double ratio, const std::vector<float> &in,
                 int64_t max_block, int64_t max_room, uint32_t seed) {
    std::mt19937 rng(seed);
    VEK_STATE *state = vek_new(id, channels, nullptr);
    const int64_t frames = static_cast<int64_t>(in.size()) / channels;
    converted result;
    int64_t pos = 0;
    std::vector<float> room;
    int guard = 0;
    while (pos < frames && ++guard < 1000000) {
        int64_t block = std::uniform_int_distribution<int64_t>(1, max_block)(rng);
        if (block > frames - pos) block = frames - pos;
        const int64_t room_frames =
            max_room == 0 ? static_cast<int64_t>(static_cast<double>(block) * ratio) + 4
                          : std::uniform_int_distribution<int64_t>(1, max_room)(rng);
        room.assign(static_cast<size_t>(room_frames * channels), 0.0f);
        VEK_DATA data = {in.data() + pos * channels, room.data(), block, room_frames, 0, 0, 0, ratio};
        EXPECT_EQ(vek_process(state, &data), VEK_OK);
        pos += data.frames_in_used;
        result.out.insert(result.out.end(), room.begin(),
                          room.begin() + data.frames_out_made * channels);
    }
    result.frac_pos = state->frac_pos;
    vek_delete(state);
    return result;
}

struct InvarianceCase {
    int32_t id;
    int32_t channels;
    double ratio;
};

class BlockSizeInvariance : public ::testing::TestWithParam<InvarianceCase> {};

TEST_P(BlockSizeInvariance, AnyCutOfTheStreamGivesTheSamplesOfOneCall) {
    const InvarianceCase &c = GetParam();
    // Below ratio 1 the carried position adds whole frames to a fraction;
    // that is exact only when the step 1 / ratio has few significant bits.
    if (c.ratio < 1.0) {
        ASSERT_EQ(std::fmod(std::ldexp(1.0 / c.ratio, 20), 1.0), 0.0);
    }
    const int64_t frames = c.ratio > 8.0 ? 200 : 3000;
    const std::vector<float> in = noise(static_cast<size_t>(frames * c.channels), 3);
    const converted whole = stream(c.id, c.channels, c.ratio, in, frames, 0, 1);
    ASSERT_GT(whole.out.size(), 0u);
    for (uint32_t seed = 1; seed <= 4; ++seed) {
        SCOPED_TRACE(seed);
        const converted blocks = stream(c.id, c.channels, c.ratio, in, 1 + 40 * seed, 0, seed);
        EXPECT_EQ(blocks.out, whole.out);
        EXPECT_EQ(blocks.frac_pos, whole.frac_pos);
        // A room that runs out just after the position reaches a frame has
        // consumed that frame without writing it yet; it comes out of the
        // held frame when more input follows. At the end of the stream the
        // cut may therefore lack the last frames that one call writes.
        const converted rooms = stream(c.id, c.channels, c.ratio, in, 500, 1 + 3 * seed, seed);
        ASSERT_LE(rooms.out.size(), whole.out.size());
        EXPECT_LE(whole.out.size() - rooms.out.size(),
                  static_cast<size_t>((std::ceil(c.ratio) + 1) * c.channels));
        EXPECT_TRUE(std::equal(rooms.out.begin(), rooms.out.end(), whole.out.begin()));
    }
}

std::vector<InvarianceCase> invariance_cases() {
    std::vector<InvarianceCase> cases;
    for (int32_t id : {VEK_CONV_ZOH, VEK_CONV_LINEAR})
        for (double ratio : {1.0, 1.37, 2.0, 3.1415926, 47.0, 256.0, 0.5, 0.8, 0.4, 0.25, 1.0 / 256.0})
            for (int32_t channels : {1, 2, 5, 8}) cases.push_back({id, channels, ratio});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(ZohAndLinear, BlockSizeInvariance, ::testing::ValuesIn(invariance_cases()));

class EachKind : public ::testing::TestWithParam<int32_t> {};

TEST_P(EachKind, ACloneContinuesExactlyLikeItsSourceAndOutlivesIt) {
    const int32_t channels = 2;
    const std::vector<float> in = noise(2 * 400, 9);
    VEK_STATE *source = vek_new(GetParam(), channels, nullptr);
    VEK_STATE *witness = vek_new(GetParam(), channels, nullptr);
    std::vector<float> a(2 * 1000), b(2 * 1000), w(2 * 1000);
    VEK_DATA first = {in.data(), a.data(), 150, 1000, 0, 0, 0, 1.3};
    ASSERT_EQ(vek_process(source, &first), VEK_OK);
    first.data_out = w.data();
    ASSERT_EQ(vek_process(witness, &first), VEK_OK);

    int32_t error = -1;
    VEK_STATE *clone = vek_clone(source, &error);
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(error, VEK_OK);
    // The next block glides to another ratio: history, position and ratio
    // all have to be copied for the outputs to agree.
    a.assign(a.size(), 0.0f);
    VEK_DATA da = {in.data() + 2 * 150, a.data(), 100, 300, 0, 0, 0, 2.9};
    VEK_DATA db = da;
    db.data_out = b.data();
    ASSERT_EQ(vek_process(source, &da), VEK_OK);
    ASSERT_EQ(vek_process(clone, &db), VEK_OK);
    EXPECT_EQ(da.frames_out_made, db.frames_out_made);
    EXPECT_EQ(da.frames_in_used, db.frames_in_used);
    EXPECT_EQ(a, b);
    EXPECT_EQ(source->prev_ratio, clone->prev_ratio);
    EXPECT_EQ(source->frac_pos, clone->frac_pos);

    vek_delete(source);
    VEK_DATA dw = da;
    dw.data_out = w.data();
    ASSERT_EQ(vek_process(witness, &dw), VEK_OK);
    b.assign(b.size(), 0.0f);
    w.assign(w.size(), 0.0f);
    VEK_DATA dc = {in.data() + 2 * 250, b.data(), 150, 1000, 0, 0, 0, 2.9};
    dw = dc;
    dw.data_out = w.data();
    ASSERT_EQ(vek_process(clone, &dc), VEK_OK);
    ASSERT_EQ(vek_process(witness, &dw), VEK_OK);
    EXPECT_EQ(b, w);
    vek_delete(clone);
    vek_delete(witness);
}

// The walk of one block, step by step as the converters describe it, on
// plain locals. Used only as an independent check of the library's walk.
struct model_state {
    bool primed = false;
    std::vector<float> held;
    double prev_ratio = 0.0;
    double frac_pos = 0.0;
};

double model_rint(double x) { return std::nearbyint(x); }

void model_process(bool linear, int32_t ch, model_state &m, const std::vector<float> &in,
                   int64_t frames_in, int64_t frames_out, double target, std::vector<float> &out,
                   int64_t &used, int64_t &made) {
    used = made = 0;
    if (m.prev_ratio < 1.0 / 256.0) m.prev_ratio = target;
    if (frames_in <= 0) return;
    if (!m.primed) {
        m.held.assign(in.begin(), in.begin() + ch);
        m.primed = true;
    }
    const int64_t in_total = frames_in * ch, out_room = frames_out * ch;
    int64_t in_taken = 0, out_made = 0;
    const double r0 = m.prev_ratio;
    double p = m.frac_pos, r = r0;
    auto ramp = [&] {
        if (std::fabs(r0 - target) > 1e-20)
            r = r0 + ((target - r0) * static_cast<double>(out_made)) / static_cast<double>(out_room);
    };
    auto lerp = [](float a, float b, double w) {
        const double da = a, db = b;
        const double d = db - da;
        const double s = w * d;
        return static_cast<float>(s + da);
    };
    if (p < 1.0) {
        for (;;) {
            if (out_made >= out_room) break;
            ramp();
            for (int32_t k = 0; k < ch; ++k)
                out.push_back(linear ? lerp(m.held[k], in[k], p) : m.held[k]);
            out_made += ch;
            p = p + 1.0 / r;
            if (!(p < 1.0)) break;
        }
    }
    double f = p - model_rint(p);
    if (f < 0) f = f + 1.0;
    in_taken = ch * static_cast<int64_t>(model_rint(p - f));
    while (out_made < out_room) {
        const double reach = static_cast<double>(in_taken) + f * ch;
        if (linear ? reach >= static_cast<double>(in_total) : reach > static_cast<double>(in_total))
            break;
        ramp();
        for (int32_t k = 0; k < ch; ++k) {
            const float lower = in[in_taken - ch + k];
            out.push_back(linear ? lerp(lower, in[in_taken + k], f) : lower);
        }
        out_made += ch;
        const double q = f + 1.0 / r;
        f = q - model_rint(q);
        if (f < 0) f = f + 1.0;
        in_taken += ch * static_cast<int64_t>(model_rint(q - f));
    }
    if (in_taken > in_total) {
        f = f + static_cast<double>((in_taken - in_total) / ch);
        in_taken = in_total;
    }
    m.frac_pos = f;
    if (in_taken >= 1) m.held.assign(in.begin() + in_taken - ch, in.begin() + in_taken);
    m.prev_ratio = r;
    used = in_taken / ch;
    made = out_made / ch;
}

TEST_P(EachKind, RandomGlidingStreamsMatchAStepByStepModel) {
    const bool linear = GetParam() == VEK_CONV_LINEAR;
    std::mt19937 rng(2024);
    std::uniform_int_distribution<int32_t> channel_count(1, 9);  // every kernel width
    std::uniform_int_distribution<int64_t> block_frames(0, 60);
    std::uniform_real_distribution<double> log_ratio(std::log(1.0 / 256.0), std::log(256.0));
    for (int stream_index = 0; stream_index < 120; ++stream_index) {
        const int32_t ch = channel_count(rng);
        VEK_STATE *state = vek_new(GetParam(), ch, nullptr);
        model_state model;
        double ratio = std::exp(log_ratio(rng));
        for (int call = 0; call < 60; ++call) {
            SCOPED_TRACE(::testing::Message() << "stream " << stream_index << " call " << call);
            if (rng() % 3 == 0) ratio = std::exp(log_ratio(rng));
            const int64_t frames_in = block_frames(rng);
            const int64_t frames_out = block_frames(rng);
            const std::vector<float> in = noise(static_cast<size_t>(frames_in * ch) + ch, rng());
            std::vector<float> out(static_cast<size_t>(frames_out * ch) + 1, 0.0f);
            VEK_DATA data = {in.data(), out.data(), frames_in, frames_out, 0, 0, 0, ratio};
            ASSERT_EQ(vek_process(state, &data), VEK_OK);
            std::vector<float> expected;
            int64_t used = 0, made = 0;
            model_process(linear, ch, model, in, frames_in, frames_out, ratio, expected, used, made);
            ASSERT_EQ(data.frames_in_used, used);
            ASSERT_EQ(data.frames_out_made, made);
            out.resize(static_cast<size_t>(made * ch));
            ASSERT_EQ(out, expected);
            ASSERT_EQ(state->frac_pos, model.frac_pos);
            ASSERT_EQ(state->prev_ratio, model.prev_ratio);
        }
        vek_delete(state);
    }
}

INSTANTIATE_TEST_SUITE_P(ZohAndLinear, EachKind, ::testing::Values(VEK_CONV_ZOH, VEK_CONV_LINEAR));

}  // namespace
