// The sinc weight cache changes no bit: hits, misses, a cache emptied when
// its slots run out, the switched-off mode and its return, steps of the
// ratio with vek_set_ratio, and reset and clone with a warm cache, all
// against the plain reference.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "fast_kernel_check.h"
#include "support/internals.h"
#include "zarvik.h"

namespace {

struct CacheCase {
    int32_t converter;
    int32_t channels;
    double ratio;
    int64_t frames;
    int64_t block;
};

class SincWeightCache : public ::testing::TestWithParam<CacheCase> {};

// Whole streams at one constant ratio: a few phases that recur (hits), and
// thousands of phases (the cache fills, empties, switches itself off and
// comes back on after CACHE_OFF_FRAMES frames).
TEST_P(SincWeightCache, ConstantRatioStreamsEqualReference) {
    CacheCase c = GetParam();
    if (running_emulated()) c.frames = c.frames / 4;
    const stream_plan plan = {c.converter, c.channels, 31u, c.ratio, 0.0, c.frames, c.block, true, false};
    EXPECT_TRUE(fast_equals_reference(plan)) << describe(plan);
}

INSTANTIATE_TEST_SUITE_P(
    Streams, SincWeightCache,
    ::testing::Values(CacheCase{VEK_CONV_FASTEST_SINC, 1, 48000.0 / 44100.0, 20000, 700},
                      CacheCase{VEK_CONV_FASTEST_SINC, 2, 44100.0 / 48000.0, 20000, 4096},
                      CacheCase{VEK_CONV_FASTEST_SINC, 4, 0.5, 8000, 333},
                      CacheCase{VEK_CONV_FASTEST_SINC, 6, 2.0, 5000, 1000},
                      CacheCase{VEK_CONV_FASTEST_SINC, 3, 1.5, 5000, 1000},
                      CacheCase{VEK_CONV_FASTEST_SINC, 2, 1.0001, 90000, 5000},
                      CacheCase{VEK_CONV_FASTEST_SINC, 1, 0.9999, 90000, 5000},
                      CacheCase{VEK_CONV_MEDIUM_SINC, 2, 48000.0 / 44100.0, 6000, 1024},
                      CacheCase{VEK_CONV_BEST_SINC, 2, 44100.0 / 48000.0, 3000, 1024},
                      CacheCase{VEK_CONV_BEST_SINC, 1, 1.0 / 3.0, 3000, 1024}));

// What the cache did over a long stream at 1.0001: more phases than
// slots, so it switched itself off; at 48/44.1 nearly every lookup hits.
TEST(SincWeightCacheState, SwitchesOffWhenHitsAreRareAndHitsAtCommonRatios) {
    for (const double ratio : {1.0001, 48000.0 / 44100.0}) {
        VEK_STATE *state = vek_new(VEK_CONV_FASTEST_SINC, 2, nullptr);
        ASSERT_NE(state, nullptr);
        std::vector<float> in(2 * 20000, 0.25f);
        std::vector<float> out(2 * 30000);
        VEK_DATA data = {in.data(), out.data(), 20000, 30000, 0, 0, 0, ratio};
        ASSERT_EQ(vek_process(state, &data), VEK_OK);
        const weight_cache &cache = sinc_private_of(state)->cache;
        const int64_t lookups = cache.total_lookups + cache.lookups;
        const int64_t hits = cache.total_hits + cache.hits;
        if (ratio == 1.0001) {
            EXPECT_GT(cache.off_frames, 0);
            EXPECT_LT(hits * 10, lookups);
        } else {
            EXPECT_EQ(cache.off_frames, 0);
            EXPECT_GT(hits * 100, lookups * 99);
        }
        vek_delete(state);
    }
}

// Runs the same calls through a fast and a reference state and compares
// every output bit; `between` acts on both states between the calls.
template <class Between>
void compare_with_steps(int32_t converter, int32_t channels, const std::vector<double> &ratios, Between between) {
    VEK_STATE *fast = vek_new(converter, channels, nullptr);
    VEK_STATE *ref = vek_new(converter, channels, nullptr);
    ASSERT_TRUE(use_reference_kernels(ref, converter));
    std::mt19937 rng(5);
    const std::vector<float> in = random_input(rng, 2000 * channels);
    for (size_t i = 0; i < ratios.size(); ++i) {
        std::vector<float> out_fast(static_cast<size_t>(5000 * channels), -1.0f);
        std::vector<float> out_ref(out_fast);
        VEK_DATA a = {in.data(), out_fast.data(), 2000, 5000, 0, 0, 0, ratios[i]};
        VEK_DATA b = a;
        b.data_out = out_ref.data();
        ASSERT_EQ(vek_process(fast, &a), VEK_OK);
        ASSERT_EQ(vek_process(ref, &b), VEK_OK);
        ASSERT_EQ(a.frames_out_made, b.frames_out_made) << "call " << i;
        ASSERT_EQ(a.frames_in_used, b.frames_in_used) << "call " << i;
        ASSERT_EQ(std::memcmp(out_fast.data(), out_ref.data(), out_fast.size() * sizeof(float)), 0) << "call " << i;
        between(i, &fast, &ref);
    }
    vek_delete(fast);
    ref->ops->destroy(ref);
}

TEST(SincWeightCacheState, RatioStepsResetAndCloneWithAWarmCacheEqualReference) {
    const std::vector<double> ratios = {48000.0 / 44100.0, 48000.0 / 44100.0, 0.75, 0.75, 1.25, 1.25};
    for (const int32_t channels : {1, 2, 4, 6, 5}) {
        // vek_set_ratio steps: the cache's step changes under it.
        compare_with_steps(VEK_CONV_FASTEST_SINC, channels, ratios, [&](size_t i, VEK_STATE **f, VEK_STATE **r) {
            const double next = i + 1 < ratios.size() ? ratios[i + 1] : 1.0;
            EXPECT_EQ(vek_set_ratio(*f, next), VEK_OK);
            EXPECT_EQ(vek_set_ratio(*r, next), VEK_OK);
        });
        // A clone of the warm fast state carries on in its place; a reset
        // one starts like new.
        compare_with_steps(VEK_CONV_FASTEST_SINC, channels, ratios, [&](size_t i, VEK_STATE **f, VEK_STATE **r) {
            if (i == 1) {
                VEK_STATE *copy = vek_clone(*f, nullptr);
                ASSERT_NE(copy, nullptr);
                vek_delete(*f);
                *f = copy;
            }
            if (i == 3) {
                EXPECT_EQ(vek_reset(*f), VEK_OK);
                EXPECT_EQ(vek_reset(*r), VEK_OK);
                EXPECT_EQ(sinc_private_of(*f)->cache.used, 0);
            }
        });
    }
}

// A ratio's phases fill most of the cache; a second ratio of the same step
// (both above 1) shares half of them and brings more than the slots left,
// so the cache empties in the middle of a batch whose earlier frames hit
// slots that the batch's later frames would then fill again. Where in the
// first ratio's cycle of phases the switch comes decides which slots the
// hits are in: the switch comes after several lengths of stream.
TEST(SincWeightCacheState, ACacheEmptiedInTheMiddleOfABatchEqualsReference) {
    std::mt19937 rng(9);
    for (const int32_t channels : {1, 2}) {
        const std::vector<float> in = random_input(rng, 3000 * channels);
        for (int64_t first = 1000; first < 1160; first += 8) {
            VEK_STATE *fast = vek_new(VEK_CONV_BEST_SINC, channels, nullptr);
            VEK_STATE *ref = vek_new(VEK_CONV_BEST_SINC, channels, nullptr);
            ASSERT_TRUE(use_reference_kernels(ref, VEK_CONV_BEST_SINC));
            const int64_t lengths[] = {first, 3000, 3000};
            const double ratios[] = {48000.0 / 44100.0, 96000.0 / 44100.0, 96000.0 / 44100.0};
            for (int call = 0; call < 3; ++call) {
                ASSERT_EQ(vek_set_ratio(fast, ratios[call]), VEK_OK);
                ASSERT_EQ(vek_set_ratio(ref, ratios[call]), VEK_OK);
                std::vector<float> out_fast(static_cast<size_t>(7000 * channels), -1.0f);
                std::vector<float> out_ref(out_fast);
                VEK_DATA a = {in.data(), out_fast.data(), lengths[call], 7000, 0, 0, 0, ratios[call]};
                VEK_DATA b = a;
                b.data_out = out_ref.data();
                ASSERT_EQ(vek_process(fast, &a), VEK_OK);
                ASSERT_EQ(vek_process(ref, &b), VEK_OK);
                ASSERT_EQ(a.frames_out_made, b.frames_out_made);
                ASSERT_EQ(std::memcmp(out_fast.data(), out_ref.data(), out_fast.size() * sizeof(float)), 0)
                    << channels << " channels, first call of " << first << " frames, call " << call;
            }
            vek_delete(fast);
            ref->ops->destroy(ref);
        }
    }
}

}  // namespace
