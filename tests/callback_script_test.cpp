// Callback mode driven by scripted callbacks: negative counts before,
// between and after blocks and right after the end of input, for zero-order
// hold, linear and a sinc grade. Each read is checked for the frames it
// returns, the callback calls made so far and the input held after it; and
// PullResampler reads the same scripts (without the negative counts, which
// its sources cannot return) exactly as vek_callback_read does.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <ostream>
#include <span>
#include <vector>

#include "support/internals.h"
#include "zarvik.h"
#include "zarvik.hpp"

namespace {

// Hands out the script's counts in order, then `tail` at every call. A
// positive count is a block of that many frames of a rising ramp that goes
// on from block to block; 0 and negative counts leave the pointer as the
// reader set it. Blocks live as long as the source.
struct script_source {
    std::vector<int64_t> script;
    int64_t tail = 0;
    size_t next = 0;
    int calls = 0;
    float value = 0.0f;
    std::deque<std::vector<float>> blocks;

    int64_t next_count() {
        ++calls;
        return next < script.size() ? script[next++] : tail;
    }
    const float *make_block(int64_t frames) {
        std::vector<float> &block = blocks.emplace_back(static_cast<size_t>(frames));
        for (float &x : block) x = value++;
        return block.data();
    }
};

int64_t script_callback(void *cb_data, float **data) {
    auto *s = static_cast<script_source *>(cb_data);
    const int64_t count = s->next_count();
    if (count > 0) *data = const_cast<float *>(s->make_block(count));
    return count;
}

// Ids in the order of the expectation columns.
constexpr int32_t KINDS[] = {VEK_CONV_ZOH, VEK_CONV_LINEAR, VEK_CONV_FASTEST_SINC};

struct expected_reads {
    std::vector<int64_t> frames;  // returned by each read
    std::vector<int> calls;       // callback calls made up to the end of each read
    std::vector<int64_t> held;    // held_frames after each read
};

struct script_case {
    const char *name;
    std::vector<int64_t> script;
    int64_t tail;
    int64_t read_frames;
    expected_reads kinds[3];  // zero-order hold, linear, fastest sinc
};

// Mono, ratio 1. Zero-order hold lets out one frame more than it takes at
// the start of a stream; linear lets out what it takes; the fastest sinc
// converter holds back 20 frames until the end of input, takes every block
// whole into its buffer, and lets its tail out when the callback returns 0.
const script_case SCRIPTS[] = {
    {"three negatives, then 200-frame blocks",
     {-1, -1, -1},
     200,
     1000,
     {{{1000, 1000}, {8, 13}, {0, 0}},
      {{1000, 1000}, {8, 13}, {0, 0}},
      {{1000, 1000}, {9, 14}, {0, 0}}}},
    {"negatives between blocks",
     {200, -1, 200, -1, -1, 200},
     0,
     1000,
     {{{601, 0}, {7, 8}, {0, 0}}, {{600, 0}, {7, 8}, {0, 0}}, {{600, 0}, {8, 9}, {0, 0}}}},
    {"negatives after the blocks, then the end",
     {200, 200, -1, -1, -1},
     0,
     1000,
     {{{401, 0}, {6, 7}, {0, 0}}, {{400, 0}, {6, 7}, {0, 0}}, {{400, 0}, {7, 8}, {0, 0}}}},
    // The sinc converter is drained after the end: the block that follows
    // the negative count stays held and every later read ends at once.
    {"a negative right after the end of input",
     {200, 0, -1, 200},
     0,
     1000,
     {{{201, 200, 0}, {2, 5, 6}, {0, 0, 0}},
      {{200, 200, 0}, {2, 5, 6}, {0, 0, 0}},
      {{200, 0, 0}, {3, 4, 4}, {0, 200, 200}}}},
    // The simple converters read the held block; the sinc converter has the
    // whole block buffered and converts after each negative count from it.
    {"negatives while a large block is held or buffered",
     {1000, -1, -1},
     0,
     300,
     {{{300, 300, 300, 101}, {1, 1, 1, 4}, {700, 400, 100, 0}},
      {{300, 300, 300, 100}, {1, 1, 1, 4}, {700, 400, 100, 0}},
      {{300, 300, 300, 100}, {1, 2, 3, 5}, {0, 0, 0, 0}}}},
};

void PrintTo(const script_case &c, std::ostream *os) { *os << c.name; }

class CallbackScripts : public ::testing::TestWithParam<script_case> {};

TEST_P(CallbackScripts, EveryReadReturnsCallsAndHoldsWhatTheScriptGives) {
    const script_case &c = GetParam();
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(vek_get_name(KINDS[k]));
        const expected_reads &want = c.kinds[k];
        script_source s;
        s.script = c.script;
        s.tail = c.tail;
        VEK_STATE *state = vek_callback_new(script_callback, KINDS[k], 1, nullptr, &s);
        ASSERT_NE(state, nullptr);
        std::vector<float> out(static_cast<size_t>(c.read_frames));
        for (size_t r = 0; r < want.frames.size(); ++r) {
            SCOPED_TRACE(testing::Message() << "read " << r);
            EXPECT_EQ(vek_callback_read(state, 1.0, c.read_frames, out.data()), want.frames[r]);
            EXPECT_EQ(s.calls, want.calls[r]);
            EXPECT_EQ(state->held_frames, want.held[r]);
            EXPECT_EQ(vek_error(state), VEK_OK);
        }
        vek_delete(state);
    }
}

// The same script without its negative counts, read by PullResampler and
// by vek_callback_read at a ratio that is not 1: the same frames per read,
// the same samples, the same calls of the source.
TEST_P(CallbackScripts, PullResamplerReadsTheScriptAsTheCCallDoes) {
    const script_case &c = GetParam();
    std::vector<int64_t> script;
    for (int64_t count : c.script)
        if (count >= 0) script.push_back(count);
    for (const int32_t id : {VEK_CONV_ZOH, VEK_CONV_LINEAR, VEK_CONV_FASTEST_SINC, VEK_CONV_BEST_SINC}) {
        SCOPED_TRACE(vek_get_name(id));
        for (const double ratio : {1.0, 0.37, 2.5}) {
            SCOPED_TRACE(ratio);
            script_source cs, ps;
            cs.script = ps.script = script;
            cs.tail = ps.tail = c.tail;
            VEK_STATE *state = vek_callback_new(script_callback, id, 1, nullptr, &cs);
            zarvik::PullResampler pull(static_cast<zarvik::Converter>(id), 1,
                                       [&ps]() -> std::span<const float> {
                                           const int64_t count = ps.next_count();
                                           if (count <= 0) return {};
                                           return {ps.make_block(count), static_cast<size_t>(count)};
                                       });
            ASSERT_NE(state, nullptr);
            ASSERT_TRUE(pull);
            const size_t room = static_cast<size_t>(c.read_frames);
            for (int r = 0; r < 5; ++r) {
                std::vector<float> a(room, -7.0f), b(room, -7.0f);
                const int64_t made = vek_callback_read(state, ratio, c.read_frames, a.data());
                const zarvik::Processed p = pull.read(b, ratio);
                ASSERT_TRUE(p);
                EXPECT_EQ(p.frames_made, made) << "read " << r;
                EXPECT_EQ(std::memcmp(a.data(), b.data(), room * sizeof(float)), 0) << "read " << r;
                EXPECT_EQ(ps.calls, cs.calls) << "read " << r;
            }
            vek_delete(state);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Table, CallbackScripts, ::testing::ValuesIn(SCRIPTS),
                         [](const testing::TestParamInfo<script_case> &info) {
                             std::string name;
                             for (const char *p = info.param.name; *p != '\0'; ++p)
                                 if ((*p >= 'a' && *p <= 'z') || (*p >= '0' && *p <= '9')) name += *p;
                             return name;
                         });

}  // namespace
