// Drives two states of one converter with the same randomised stream, one
// through its installed (fast) kernel and one through the plain scalar
// reference, and reports the first difference in output bits, counts,
// position or ratio.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "support/internals.h"
#include "support/test_support.h"
#include "zarvik.h"

// Smaller cases where the tests run slowly (an emulator, a sanitizer, or
// ZARVIK_EMULATED in the environment): the full cases run natively.
inline bool running_emulated() { return test_support::running_slowly(); }

struct stream_plan {
    int32_t converter;
    int32_t channels;
    uint32_t seed;
    double ratio;           // starting ratio
    double glide;           // 0: constant; else each block's target is ratio x (1 +- glide x random)
    int64_t frames;         // input frames in the stream
    int64_t max_block;      // largest input block offered per call
    bool end_of_input;      // flag the last block
    bool random_targets;    // every block's target drawn anew, log-uniform within target_octaves of 1
    double target_octaves = 8.0;
    int32_t kernel_isa = -1;  // sinc only: force the fast kernels' instruction set (SINC_ISA_*); -1: the state's choice
};

inline std::string describe(const stream_plan &p) {
    char text[200];
    snprintf(text, sizeof text, "converter %d, %d ch, seed %u, ratio %.9g, glide %g, frames %lld%s%s",
             p.converter, p.channels, p.seed, p.ratio, p.glide, static_cast<long long>(p.frames),
             p.end_of_input ? ", end" : "", p.random_targets ? ", random targets" : "");
    return text;
}

// Random samples in [-1, 1) with some exact zeros, repeats and large values
// mixed in, so that sums see cancellation and equal neighbours.
inline std::vector<float> random_input(std::mt19937 &rng, int64_t samples) {
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    std::uniform_int_distribution<int> pick(0, 63);
    std::vector<float> in(static_cast<size_t>(samples));
    for (size_t i = 0; i < in.size(); ++i) {
        const int p = pick(rng);
        if (p == 0) in[i] = 0.0f;
        else if (p == 1 && i > 0) in[i] = in[i - 1];
        else if (p == 2) in[i] = value(rng) * 1e6f;
        else in[i] = value(rng);
    }
    return in;
}

// Runs the plan through both states; returns true when every call matched.
inline bool fast_equals_reference(const stream_plan &plan) {
    int32_t error = 0;
    VEK_STATE *fast = vek_new(plan.converter, plan.channels, &error);
    VEK_STATE *ref = vek_new(plan.converter, plan.channels, &error);
    EXPECT_NE(fast, nullptr);
    EXPECT_NE(ref, nullptr);
    if (fast == nullptr || ref == nullptr) return false;
    EXPECT_TRUE(use_reference_kernels(ref, plan.converter));
    if (plan.kernel_isa >= 0 && plan.converter <= VEK_CONV_FASTEST_SINC) {
        EXPECT_TRUE(use_sinc_isa(fast, plan.kernel_isa));
    }
    if (::testing::Test::HasFailure()) return false;

    const int32_t ch = plan.channels;
    std::mt19937 rng(plan.seed);
    const std::vector<float> in = random_input(rng, plan.frames * ch);
    std::uniform_int_distribution<int64_t> block(1, plan.max_block);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    std::uniform_int_distribution<int> rare(0, 15);

    bool same = true;
    int64_t pos = 0;
    int64_t calls = 0;
    double target = plan.ratio;
    while (same && calls < 100000) {
        ++calls;
        const int64_t frames_in = std::min<int64_t>(block(rng), plan.frames - pos);
        if (plan.random_targets) {
            target = std::exp2(unit(rng) * plan.target_octaves);
        } else if (plan.glide != 0.0) {
            target = plan.ratio * (1.0 + plan.glide * unit(rng));
        }
        target = std::min(std::max(target, 1.0 / 256.0), 256.0);
        // Output room: usually ample, sometimes short or none.
        int64_t room = static_cast<int64_t>(frames_in * std::max(target, plan.ratio) * 1.1) + 8;
        const int r = rare(rng);
        if (r == 0) room = 0;
        else if (r == 1) room = 1 + room / 7;
        const bool last = plan.end_of_input && pos + frames_in >= plan.frames;
        std::vector<float> out_fast(static_cast<size_t>((room + 1) * ch), -7.0f);
        std::vector<float> out_ref(out_fast);
        VEK_DATA d_fast = {in.data() + pos * ch, out_fast.data(), frames_in, room, 0, 0, last ? 1 : 0, target};
        VEK_DATA d_ref = d_fast;
        d_ref.data_out = out_ref.data();
        const int32_t code_fast = vek_process(fast, &d_fast);
        const int32_t code_ref = vek_process(ref, &d_ref);
        EXPECT_EQ(code_fast, code_ref);
        EXPECT_EQ(d_fast.frames_in_used, d_ref.frames_in_used);
        EXPECT_EQ(d_fast.frames_out_made, d_ref.frames_out_made);
        EXPECT_EQ(std::memcmp(&fast->frac_pos, &ref->frac_pos, sizeof(double)), 0);
        EXPECT_EQ(std::memcmp(&fast->prev_ratio, &ref->prev_ratio, sizeof(double)), 0);
        EXPECT_EQ(fast->last_error, ref->last_error);
        EXPECT_EQ(std::memcmp(out_fast.data(), out_ref.data(), out_fast.size() * sizeof(float)), 0);
        same = !::testing::Test::HasFailure();
        if (!same) {
            ADD_FAILURE() << describe(plan) << ": first difference in call " << calls << " (input frame " << pos
                          << ", " << frames_in << " offered, room " << room << ", target " << target << ")";
            break;
        }
        pos += d_fast.frames_in_used;
        const bool drained = d_fast.frames_in_used == 0 && d_fast.frames_out_made == 0 && room > 0;
        if (pos >= plan.frames && (drained || !plan.end_of_input)) break;
    }
    ref->ops->destroy(ref);
    vek_delete(fast);
    return same;
}
