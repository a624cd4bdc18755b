// The sinc converter at the extremes of ratio and channel count, where its
// reads come closest to the ends of the sample buffer. Run under
// AddressSanitizer, every read outside the allocation fails the test.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <ostream>
#include <cstdlib>
#include <vector>

#include "sinc/filter_table.h"
#include "sinc_test_util.h"

namespace {

using sinc_test::convert_once;
using sinc_test::process_once;

// The right wing of a frame reads at most n + 1 frames past buf_pos, with
// n = wing_end / fixed_step; the kernel makes a frame only while more than
// half_span = (round(reach) + 1) frames are buffered there, so n may not
// exceed round(reach). Checked for every fixed step that a ratio in range
// can give, against the smallest reach that a call making that step can have.
TEST(SincBounds, RightWingNeverReachesPastHalfSpan) {
    for (const int32_t converter : {0, 1, 2}) {
        const filter_table &table = filter_for(converter);
        const int64_t wing = wing_len(table);
        const int64_t wing_end = wing << SHIFT_BITS;
        const double taps_per_period = (wing + 2.0) / table.oversample;
        const int64_t lowest = std::llrint(table.oversample / 256.0 * FIX_ONE);
        const int64_t highest = static_cast<int64_t>(table.oversample) * FIX_ONE;
        int64_t worst = INT64_MAX;
        for (int64_t step = lowest; step <= highest; ++step) {
            // The highest ratio whose table step rounds to `step` gives the least reach.
            double reach = taps_per_period * FIX_ONE * table.oversample / (step + 0.5);
            if (reach < taps_per_period) reach = taps_per_period;
            if (reach > taps_per_period * 256.0) reach = taps_per_period * 256.0;
            const int64_t margin = std::llrint(reach) - wing_end / step;
            if (margin < worst) worst = margin;
        }
        EXPECT_GE(worst, 0) << "converter " << converter;
    }
}

struct ExtremeCase {
    int32_t converter;
    int32_t channels;
    double ratio;
    int64_t frames;
};

void PrintTo(const ExtremeCase &c, std::ostream *out) {
    *out << "converter " << c.converter << ", " << c.channels << " ch, ratio " << c.ratio;
}

class SincExtremes : public ::testing::TestWithParam<ExtremeCase> {};

TEST_P(SincExtremes, WholeStreamStaysInsideTheBuffer) {
    const auto [converter, channels, ratio, frames] = GetParam();
    const auto input = sinc_test::noise(static_cast<size_t>(frames * channels), 21);
    const auto out = convert_once(converter, channels, input, ratio, sinc_test::room_for(frames, ratio));
    EXPECT_EQ(out.code, VEK_OK);
    EXPECT_EQ(out.frames_in_used, frames);
    EXPECT_GT(out.samples.size(), 0u);
    for (const float x : out.samples) ASSERT_TRUE(std::isfinite(x));
}

INSTANTIATE_TEST_SUITE_P(
    RatiosAndChannels, SincExtremes,
    ::testing::Values(ExtremeCase{2, 1, 1.0 / 256, 15000}, ExtremeCase{2, 1, 256.0, 60},
                      ExtremeCase{2, 3, 1.0 / 256, 15000}, ExtremeCase{2, 3, 256.0, 60},
                      ExtremeCase{2, 128, 1.0 / 256, 6000}, ExtremeCase{2, 128, 256.0, 25},
                      ExtremeCase{1, 1, 1.0 / 256, 12000}, ExtremeCase{1, 2, 256.0, 60},
                      ExtremeCase{0, 1, 1.0 / 256, 37000}, ExtremeCase{0, 1, 256.0, 150},
                      ExtremeCase{0, 128, 1.0, 160}, ExtremeCase{1, 128, 1.0 / 8, 400}));

// The end of input arriving at the positions of the buffer's cycle that
// matter: a stream fed frame by frame is cloned and ended wherever the free
// space behind the buffered input is about half_span (the end padding then
// just fits or is cut short, and a compaction is due), and at a stride
// elsewhere; every fourth clone gets a last block of 1.5 half_spans, which
// leaves more ahead than the padding can follow.
struct EndingCase {
    int32_t channels;
    double ratio;
    int32_t half_span_frames;
    int64_t frames;
    int every_nth_edge;  // at 1/256 every fill is at the edge
};

void PrintTo(const EndingCase &c, std::ostream *out) { *out << c.channels << " ch, ratio " << c.ratio; }

class SincEndings : public ::testing::TestWithParam<EndingCase> {};

TEST_P(SincEndings, EndOfInputAtEveryBufferPosition) {
    const auto [channels, ratio, half_span_frames, frames, every_nth_edge] = GetParam();
    const int32_t half_span = half_span_frames * channels;
    const int64_t last_block = half_span_frames * 3 / 2;
    const auto input = sinc_test::noise(static_cast<size_t>((frames + last_block) * channels), 22);
    VEK_STATE *stream = vek_new(VEK_CONV_FASTEST_SINC, channels, nullptr);
    std::vector<float> out(static_cast<size_t>(200 * channels));
    int edges = 0;
    int endings = 0;
    for (int64_t f = 0; f < frames; ++f) {
        VEK_DATA data = {input.data() + f * channels, out.data(), 1, 200, 0, 0, 0, ratio};
        ASSERT_EQ(vek_process(stream, &data), VEK_OK);
        ASSERT_EQ(data.frames_in_used, 1);
        const int32_t free_samples = sinc_private_of(stream)->buf_len - sinc_private_of(stream)->buf_fill;
        const bool edge = std::abs(free_samples - half_span) <= 8 * channels;
        if (edge) ++edges;
        if (!(edge && edges % every_nth_edge == 0) && f % 499 != 0) continue;
        const int64_t tail = ++endings % 4 == 0 ? last_block : 0;
        VEK_STATE *ending = vek_clone(stream, nullptr);
        VEK_DATA last = {input.data() + (f + 1) * channels, out.data(), tail, 200, 0, 0, 1, ratio};
        for (int calls = 0; calls < 4; ++calls) {
            ASSERT_EQ(vek_process(ending, &last), VEK_OK);
            last.data_in += last.frames_in_used * channels;
            last.frames_in -= last.frames_in_used;
        }
        ASSERT_EQ(last.frames_in, 0);
        ASSERT_EQ(last.frames_out_made, 0) << "drained";
        ASSERT_GE(sinc_private_of(ending)->input_end, 0);
        vek_delete(ending);
    }
    EXPECT_GE(edges, 8);
    vek_delete(stream);
}

// Fastest filter: half_span 4929 frames at 1/256 and 1233 at 1/64, of a
// buffer of 14787 frames.
INSTANTIATE_TEST_SUITE_P(LowestRatios, SincEndings,
                         ::testing::Values(EndingCase{1, 1.0 / 256, 4929, 4929 * 4, 8},
                                           EndingCase{2, 1.0 / 256, 4929, 4929 * 4, 8},
                                           EndingCase{3, 1.0 / 256, 4929, 4929 * 4, 8},
                                           EndingCase{1, 1.0 / 64, 1233, 14000, 1},
                                           EndingCase{3, 1.0 / 64, 1233, 14000, 1}));

// A call at a ratio far below the previous one keeps a longer history than
// the buffer holds: compacting at the end of input must not read before the
// buffer, and the missing history counts as silence, as for a fresh stream.
TEST(SincBounds, RatioDropBeforeTheEndKeepsHistoryInsideTheBuffer) {
    for (const int32_t channels : {1, 2}) {
        const auto input = sinc_test::noise(static_cast<size_t>(9849 * channels), 23);
        const std::vector<float> head(input.begin(), input.begin() + 10 * channels);
        const std::vector<float> tail(input.begin() + 10 * channels, input.end());
        VEK_STATE *state = vek_new(VEK_CONV_FASTEST_SINC, channels, nullptr);
        const auto primed = process_once(state, head, 256.0, 100, 0);  // half_span 20 frames
        EXPECT_TRUE(primed.samples.empty());
        ASSERT_EQ(vek_set_ratio(state, 1.0 / 256), VEK_OK);  // half_span 4929 frames
        const auto rest = process_once(state, tail, 1.0 / 256, 100, 1);
        EXPECT_EQ(rest.frames_in_used, 9839);
        const auto fresh = convert_once(VEK_CONV_FASTEST_SINC, channels, input, 1.0 / 256, 100);
        EXPECT_GT(fresh.samples.size(), 30u);
        EXPECT_TRUE(sinc_test::same_bits(rest.samples, fresh.samples)) << channels;
        vek_delete(state);
    }
}

// One call gliding across the whole ratio range, both ways.
TEST(SincBounds, GlideAcrossTheWholeRatioRange) {
    for (const int32_t converter : {0, 2}) {
        for (const int32_t channels : {1, 2, 5}) {
            if (converter == 0 && channels > 1) continue;  // the best filter's wide reach is slow here
            for (const bool down : {true, false}) {
                const int64_t frames = converter == 0 ? 40000 : 12000;
                const auto input = sinc_test::noise(static_cast<size_t>(frames * channels), 24);
                VEK_STATE *state = vek_new(converter, channels, nullptr);
                ASSERT_EQ(vek_set_ratio(state, down ? 256.0 : 1.0 / 256), VEK_OK);
                const int64_t room = 3000;
                const auto out = process_once(state, input, down ? 1.0 / 256 : 256.0, room, 1);
                EXPECT_EQ(out.code, VEK_OK);
                EXPECT_GT(out.samples.size(), 100u);
                for (const float x : out.samples) ASSERT_TRUE(std::isfinite(x));
                vek_delete(state);
            }
        }
    }
}

}  // namespace
