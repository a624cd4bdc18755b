// Stereo frames summed four at a time from quads change no bit: quads made
// and reused at ratios whose frames recur, given up at one where none
// serve, passes whose samples are not all finite, against the plain
// reference, and quads of slots the cache has since given to other
// phases. Skipped, with the reason, where no kernel of this CPU and build
// sums quads.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "fast_kernel_check.h"
#include "support/internals.h"
#include "zarvik.h"

namespace {

// The grid of passes: the cycles of common ratios, and lineups that end
// where a pass may start.
TEST(SincPassGrid, CyclesOfCommonRatiosAndLineupsThatEndOnTheGrid) {
    struct cycle_case {
        double ratio;
        int32_t cycle;
        pass_grid grid;
    };
    for (const cycle_case c : {cycle_case{48000.0 / 44100.0, 160, {160, 160}}, cycle_case{44100.0 / 48000.0, 147, {147, 144}},
                               cycle_case{1.25, 5, {20, 20}}, cycle_case{0.5, 1, {4, 4}}, cycle_case{2.0, 2, {4, 4}},
                               cycle_case{1.0001, 0, {0, 0}}, cycle_case{44100.0 / 47999.0, 0, {0, 0}}}) {
        EXPECT_EQ(sinc_phase_cycle(c.ratio), c.cycle) << c.ratio;
        const pass_grid g = pass_grid_of(c.ratio, 4);
        EXPECT_EQ(g.cycle, c.grid.cycle) << c.ratio;
        EXPECT_EQ(g.whole, c.grid.whole) << c.ratio;
    }
    const pass_grid g147 = {147, 144};
    EXPECT_EQ(lineup_on_grid(g147, 0, 64, 4), 64);
    EXPECT_EQ(lineup_on_grid(g147, 1, 64, 4), 63);    // ends at 64
    EXPECT_EQ(lineup_on_grid(g147, 82, 64, 4), 62);   // ends at 144, where the cycle's last three start
    EXPECT_EQ(lineup_on_grid(g147, 144, 64, 4), 63);  // to 60 of the next cycle
    EXPECT_EQ(lineup_on_grid({0, 0}, 5, 64, 4), 63);
    EXPECT_TRUE(pass_starts_at(g147, 140, 4));
    EXPECT_FALSE(pass_starts_at(g147, 144, 4));
    EXPECT_EQ(grid_position(g147, 147 * 1000 + 3), 3);
}

constexpr int32_t GRADES[] = {VEK_CONV_BEST_SINC, VEK_CONV_MEDIUM_SINC, VEK_CONV_FASTEST_SINC};

class SincQuads : public ::testing::Test {
protected:
    void SetUp() override {
        if (!sinc_isa_sums_quads(2, sinc_best_isa()))
            GTEST_SKIP() << "no stereo kernel of this CPU and build sums quads (they need AVX-512F)";
    }
};

// Feeds `in` (stereo) through a fast and a reference state in blocks of
// random length and compares every output bit; returns the fast state,
// still open, for a look at its quads.
// With `glide`, the ratio moves 1 % above and below `ratio` on alternate
// calls, so that every frame has its own step.
VEK_STATE *run_against_reference(int32_t converter, double ratio, const std::vector<float> &in, uint32_t seed,
                                 bool glide = false) {
    VEK_STATE *fast = vek_new(converter, 2, nullptr);
    VEK_STATE *ref = vek_new(converter, 2, nullptr);
    EXPECT_TRUE(use_reference_kernels(ref, converter));
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int64_t> block(1, 1500);
    const int64_t frames = static_cast<int64_t>(in.size() / 2);
    int64_t pos = 0;
    for (int call = 0; pos < frames && !::testing::Test::HasFailure(); ++call) {
        const int64_t offer = std::min(block(rng), frames - pos);
        const double r = glide ? ratio * (call % 2 == 0 ? 1.01 : 0.99) : ratio;
        const int64_t room = static_cast<int64_t>(static_cast<double>(offer) * r * 1.03) + 16;
        std::vector<float> out_fast(static_cast<size_t>(2 * room), -1.0f);
        std::vector<float> out_ref(out_fast);
        VEK_DATA a = {in.data() + 2 * pos, out_fast.data(), offer, room, 0, 0, 0, r};
        VEK_DATA b = a;
        b.data_out = out_ref.data();
        EXPECT_EQ(vek_process(fast, &a), VEK_OK);
        EXPECT_EQ(vek_process(ref, &b), VEK_OK);
        EXPECT_EQ(a.frames_out_made, b.frames_out_made) << "call " << call;
        EXPECT_EQ(a.frames_in_used, b.frames_in_used) << "call " << call;
        EXPECT_EQ(std::memcmp(out_fast.data(), out_ref.data(), out_fast.size() * sizeof(float)), 0)
            << "converter " << converter << ", ratio " << ratio << ", call " << call << " at input frame " << pos;
        pos += a.frames_in_used;
    }
    ref->ops->destroy(ref);
    return fast;
}

// 44.1 -> 48 kHz: 160 phases, 40 quads; 48 -> 44.1: 147 phases, 36 quads
// and three frames of each cycle one by one; 5 phases (48 -> 60): 5 quads
// over 20 frames. Each made once and then hit, for best and medium. At
// 2:1 no pass has its frames side by side, so the kernel gives quads up;
// fastest, whose filter is short, never takes them.
TEST_F(SincQuads, MadeAndReusedWhereFramesRecurGivenUpWhereNoneServe) {
    std::mt19937 rng(3);
    const std::vector<float> in = random_input(rng, 2 * (running_emulated() ? 12000 : 40000));
    struct expected {
        double ratio;
        int32_t quads;  // at least; 0: none, given up
    };
    for (const int32_t grade : GRADES) {
        for (const expected e : {expected{48000.0 / 44100.0, 40}, expected{44100.0 / 48000.0, 36},
                                 expected{60000.0 / 48000.0, 5}, expected{0.5, 0}}) {
            VEK_STATE *fast = run_against_reference(grade, e.ratio, in, 7u);
            const quad_cache &quads = sinc_private_of(fast)->quads;
            if (grade == VEK_CONV_FASTEST_SINC) {
                EXPECT_EQ(quads.used, 0) << "ratio " << e.ratio;
            } else if (e.quads == 0) {
                EXPECT_GT(quads.off_passes, 0) << grade << ", ratio " << e.ratio;
            } else {
                EXPECT_EQ(quads.off_passes, 0) << grade << ", ratio " << e.ratio;
                EXPECT_GE(quads.used, e.quads) << grade << ", ratio " << e.ratio;
                // A few more where a lineup's frames lie otherwise.
                EXPECT_LE(quads.used, e.quads + e.quads / 4 + 2) << grade << ", ratio " << e.ratio;
            }
            vek_delete(fast);
        }
    }
}

// Quads switched off come back once their time off has run out.
TEST_F(SincQuads, ComeBackAfterTheirTimeOff) {
    std::mt19937 rng(6);
    const std::vector<float> in = random_input(rng, 2 * 8000);
    VEK_STATE *fast = run_against_reference(VEK_CONV_BEST_SINC, 48000.0 / 44100.0, in, 9u);
    quad_cache &quads = sinc_private_of(fast)->quads;
    quads.off_passes = 5;
    std::vector<float> out(2 * 9000);
    VEK_DATA data = {in.data(), out.data(), 8000, 9000, 0, 0, 0, 48000.0 / 44100.0};
    ASSERT_EQ(vek_process(fast, &data), VEK_OK);
    EXPECT_LE(quads.off_passes, 0);
    EXPECT_GT(quads.hits, 0);
    vek_delete(fast);
}

// A quad lives only as long as the slots it was made from: after a stream
// at 44.1 -> 48 kHz, a ratio of the same step with many more phases than
// the cache has slots empties it again and again, and its new phases take
// the old ones' slots in the same order.
TEST_F(SincQuads, NoQuadOutlivesTheSlotsItWasMadeFrom) {
    std::mt19937 rng(5);
    const std::vector<float> in = random_input(rng, 2 * 6000);
    for (const int32_t grade : GRADES) {
        VEK_STATE *fast = vek_new(grade, 2, nullptr);
        VEK_STATE *ref = vek_new(grade, 2, nullptr);
        ASSERT_TRUE(use_reference_kernels(ref, grade));
        for (const double ratio : {48000.0 / 44100.0, 47000.0 / 44100.0}) {
            std::vector<float> out_fast(2 * 7000, -1.0f);
            std::vector<float> out_ref(out_fast);
            VEK_DATA a = {in.data(), out_fast.data(), 6000, 7000, 0, 0, 0, ratio};
            VEK_DATA b = a;
            b.data_out = out_ref.data();
            ASSERT_EQ(vek_set_ratio(fast, ratio), VEK_OK);
            ASSERT_EQ(vek_set_ratio(ref, ratio), VEK_OK);
            ASSERT_EQ(vek_process(fast, &a), VEK_OK);
            ASSERT_EQ(vek_process(ref, &b), VEK_OK);
            ASSERT_EQ(a.frames_out_made, b.frames_out_made);
            EXPECT_EQ(std::memcmp(out_fast.data(), out_ref.data(), out_fast.size() * sizeof(float)), 0)
                << "converter " << grade << ", ratio " << ratio;
        }
        vek_delete(fast);
        ref->ops->destroy(ref);
    }
}

// Infinities and NaNs among the samples: a chain that takes no part in a
// step adds nothing, so frames whose wings do not reach them stay finite,
// and those whose wings do come out as the reference's.
TEST_F(SincQuads, SamplesThatAreNotFiniteReachOnlyTheFramesThatReadThem) {
    std::mt19937 rng(4);
    std::vector<float> in = random_input(rng, 2 * 6000);
    std::uniform_int_distribution<size_t> at(0, in.size() - 1);
    const float odd[] = {std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                         std::numeric_limits<float>::quiet_NaN()};
    for (int k = 0; k < 6; ++k) in[at(rng)] = odd[k % 3];
    for (const int32_t grade : GRADES) vek_delete(run_against_reference(grade, 48000.0 / 44100.0, in, 11u));
}

// Glides, whose passes form a quad of their own where their frames lie
// side by side: up and down from ratios above 1, where the weights come
// from phase rows, and from one below 1, where they do not; with samples
// that are not finite too.
TEST_F(SincQuads, GlidesFormingTheirOwnEqualTheReference) {
    std::mt19937 rng(8);
    std::vector<float> in = random_input(rng, 2 * (running_emulated() ? 8000 : 30000));
    for (const int32_t grade : GRADES)
        for (const double ratio : {48000.0 / 44100.0, 1.5, 44100.0 / 48000.0})
            vek_delete(run_against_reference(grade, ratio, in, 12u, true));
    std::uniform_int_distribution<size_t> at(0, in.size() - 1);
    for (int k = 0; k < 9; ++k)
        in[at(rng)] = k % 3 == 2 ? std::numeric_limits<float>::quiet_NaN()
                                 : (k % 2 == 0 ? 1.0f : -1.0f) * std::numeric_limits<float>::infinity();
    for (const int32_t grade : GRADES) vek_delete(run_against_reference(grade, 48000.0 / 44100.0, in, 13u, true));
}

}  // namespace
