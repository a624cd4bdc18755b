// The walks a lineup of frames gets from a ratio of 1 up, set up for all of
// its frames at once, are field for field those of frame_walks, frame by
// frame: every grade, one, two and eight channels, phases at 0, at the
// fixed step and in between, and frames near the buffer's start, whose left
// wing is cut short.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#define ZARVIK_ISA lineup_walks_test
#include "sinc/filter_table.h"
#include "sinc/sinc_frame.h"
#include "sinc/sinc_walks.h"

namespace {

using sinc_fast::lineup_walks_test::fast_filter;
using sinc_fast::lineup_walks_test::frame_walks;
using sinc_fast::lineup_walks_test::lineup_walks_in_rows;
using sinc_fast::lineup_walks_test::step_split;
using sinc_fast::lineup_walks_test::wing_walk;

void expect_same(const wing_walk &a, const wing_walk &b) {
    EXPECT_EQ(a.x, b.x);
    EXPECT_EQ(a.stride, b.stride);
    EXPECT_EQ(a.count, b.count);
    EXPECT_EQ(a.pos0, b.pos0);
    EXPECT_EQ(a.fixed_step, b.fixed_step);
    EXPECT_EQ(a.row_taps, b.row_taps);
    EXPECT_EQ(a.row_next, b.row_next);
}

TEST(LineupWalks, EqualFrameWalksFrameByFrame) {
    std::mt19937 rng(7);
    for (int32_t converter = 0; converter < 3; ++converter) {
        const filter_table &table = filter_for(converter);
        const fast_filter ff{table.taps, table.phase_taps, table.row_len, table.oversample};
        const int32_t wing_end = wing_len(table) << SHIFT_BITS;
        const int32_t fs = table.oversample << SHIFT_BITS;
        const int32_t reach = wing_len(table) / table.oversample + 2;
        for (const int32_t ch : {1, 2, 8}) {
            SCOPED_TRACE(testing::Message() << "converter " << converter << ", " << ch << " channels");
            const std::vector<float> buf(static_cast<size_t>(4 * reach * ch), 0.0f);
            std::uniform_int_distribution<int32_t> phase(0, fs);
            std::uniform_int_distribution<int32_t> frame(0, 3 * reach);
            constexpr int COUNT = 64;
            std::vector<sinc_frame_at> frames(COUNT);
            for (int i = 0; i < COUNT; ++i) {
                // Every fourth frame at an edge of the phase's range.
                const int32_t p = i % 8 == 0 ? 0 : i % 8 == 4 ? fs : phase(rng);
                frames[i] = {frame(rng) * ch, {fs, p, 1.0}};
            }
            std::vector<wing_walk> together(2 * COUNT);
            std::vector<wing_walk> alone(2 * COUNT);
            step_split split_together;
            step_split split_alone;
            lineup_walks_in_rows(buf.data(), frames.data(), COUNT, ff, wing_end, ch, split_together, together.data());
            for (int i = 0; i < COUNT; ++i)
                frame_walks(buf.data(), frames[i], ff, wing_end, ch, split_alone, &alone[2 * i], &alone[2 * i + 1]);
            for (int k = 0; k < 2 * COUNT; ++k) {
                SCOPED_TRACE(testing::Message() << "walk " << k << ", frame at " << frames[k / 2].buf_pos
                                                << ", phase " << frames[k / 2].g.phase);
                expect_same(together[k], alone[k]);
            }
        }
    }
}

}  // namespace
