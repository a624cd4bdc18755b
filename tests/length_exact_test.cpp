// The length contract against real runs: zarvik::output_frames gives
// exactly what one vek_simple call makes, for random converters, channel
// counts, frame counts and ratios, for whole-number N x ratio and for long
// streams; a stream in random blocks with the end of input makes the same
// with the sinc converters, and the same or one frame off at a whole-number
// N x ratio with zero-order hold and linear.
#include <gtest/gtest.h>

#include <sys/mman.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <utility>
#include <vector>

#include "support/test_support.h"
#include "zarvik.h"
#include "zarvik.hpp"

namespace {

using zarvik::Converter;

using test_support::running_slowly;

std::vector<float> noise(int64_t samples, uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    std::vector<float> v(static_cast<size_t>(samples));
    for (float &x : v) x = value(rng);
    return v;
}

// Frames one vek_simple call makes, given room for `room` frames.
int64_t one_call(Converter converter, int32_t channels, const std::vector<float> &in, double ratio,
                 int64_t room) {
    const int64_t frames = static_cast<int64_t>(in.size()) / channels;
    std::vector<float> out(static_cast<size_t>(room * channels + 1));
    VEK_DATA d = {in.data(), out.data(), frames, room, 0, 0, 0, ratio};
    EXPECT_EQ(vek_simple(&d, static_cast<int32_t>(converter), channels), VEK_OK);
    return d.frames_out_made;
}

// Frames a stream makes when fed in random blocks into random output room,
// the unused input offered again, the end of input set on the last block,
// then drained.
int64_t in_blocks(Converter converter, int32_t channels, const std::vector<float> &in, double ratio,
                  std::mt19937 &rng, int64_t max_block) {
    const int64_t frames = static_cast<int64_t>(in.size()) / channels;
    zarvik::Resampler r(converter, channels);
    EXPECT_TRUE(r);
    std::uniform_int_distribution<int64_t> block(1, max_block), room(1, 3000);
    std::vector<float> out(static_cast<size_t>(3000 * channels));
    int64_t at = 0, made = 0;
    while (at < frames) {
        const int64_t n = std::min(block(rng), frames - at);
        const zarvik::Processed p = r.process_frames(in.data() + at * channels, n, out.data(), room(rng),
                                                     ratio, at + n == frames);
        EXPECT_TRUE(p);
        if (!p) return -1;
        at += p.frames_used;
        made += p.frames_made;
    }
    for (;;) {
        const zarvik::Processed p = r.process_frames(nullptr, 0, out.data(), 3000, ratio, true);
        EXPECT_TRUE(p);
        if (!p || p.frames_made == 0) break;
        made += p.frames_made;
    }
    return made;
}

// N x ratio a whole number, give or take the rounding of the ratio itself.
bool whole_product(int64_t frames, double ratio) {
    const long double product = static_cast<long double>(frames) * ratio;
    return std::fabs(product - std::nearbyint(product)) <= 1e-9L * (1.0L + product);
}

struct LengthRun {
    Converter converter;
    int32_t channels;
    int64_t frames;
    double ratio;
};

// Checks one case against both runs; returns whether the stream was one off.
bool check(const LengthRun &c, std::mt19937 &rng, int64_t max_block) {
    const std::vector<float> in = noise(c.frames * c.channels, static_cast<uint32_t>(c.frames));
    const int64_t predicted = zarvik::output_frames(c.converter, c.channels, c.frames, c.ratio);
    EXPECT_EQ(one_call(c.converter, c.channels, in, c.ratio, predicted + 64), predicted) << "one call";
    const int64_t streamed = in_blocks(c.converter, c.channels, in, c.ratio, rng, max_block);
    if (zarvik::is_sinc(c.converter) || !whole_product(c.frames, c.ratio)) {
        EXPECT_EQ(streamed, predicted) << "in blocks";
        return false;
    }
    // Zero-order hold and linear test the end against the last call's block.
    EXPECT_LE(std::llabs(streamed - predicted), 1) << "in blocks";
    return streamed != predicted;
}

std::string describe(const LengthRun &c) {
    char text[160];
    snprintf(text, sizeof text, "%s, %d ch, %lld frames, ratio %.17g", zarvik::name(c.converter), c.channels,
             static_cast<long long>(c.frames), c.ratio);
    return text;
}

TEST(LengthExact, RandomCasesMatchOneCallAndBlocks) {
    const int cases = running_slowly() ? 300 : 3000;
    std::mt19937 rng(20240612);
    std::uniform_int_distribution<int> pick_converter(0, 4), pick_channels(1, 6), pick_kind(0, 2);
    std::uniform_int_distribution<int64_t> pick_frames(0, 3000), pick_block(1, 700);
    std::uniform_real_distribution<double> log_ratio(std::log(1.0 / 256.0), std::log(8.0));
    // Ratios with small denominators, where N x ratio is often whole.
    struct Nice {
        double ratio;
        int64_t denominator;  // N x ratio is whole for N a multiple of it
    };
    const Nice nice[] = {{6.0, 1},         {3.0, 1},         {2.0, 1},         {0.3, 10},
                         {0.5, 2},         {1.5, 2},         {160.0 / 147.0, 147},
                         {147.0 / 160.0, 160}, {0.75, 4},    {1.25, 4},        {4.0, 1},
                         {8.0, 1},         {1.0 / 6.0, 6},   {0.1, 10},        {1.0 / 3.0, 3},
                         {2.0 / 3.0, 3},   {1.0, 1},         {1.0 / 256.0, 256}};
    std::uniform_int_distribution<size_t> pick_nice(0, sizeof nice / sizeof nice[0] - 1);
    int one_off = 0;
    for (int i = 0; i < cases; ++i) {
        LengthRun c;
        c.converter = static_cast<Converter>(pick_converter(rng));
        c.channels = pick_channels(rng);
        c.frames = pick_frames(rng);
        const Nice n = nice[pick_nice(rng)];
        switch (pick_kind(rng)) {
        case 0: c.ratio = std::exp(log_ratio(rng)); break;
        case 1: c.ratio = n.ratio; break;
        default:  // a whole-number product
            c.ratio = n.ratio;
            c.frames -= c.frames % n.denominator;
            break;
        }
        SCOPED_TRACE(describe(c));
        if (check(c, rng, pick_block(rng))) ++one_off;
        if (HasFailure()) break;
    }
    RecordProperty("streams_one_off", one_off);
}

// Whole-number N x ratio: 8 kHz to 48 kHz, 44.1 kHz to 48 kHz and back, and
// the counts named when the contract was found one short; long streams that
// compact the sinc converter's buffer several times.
TEST(LengthExact, WholeNumberProductsMatchOneCallAndBlocks) {
    std::vector<LengthRun> runs = {
        {Converter::linear, 1, 1217, 6.0},
        {Converter::fastest, 1, 530, 0.3},
        {Converter::best, 2, 176400, 48000.0 / 44100.0},
        {Converter::medium, 2, 192000, 44100.0 / 48000.0},
    };
    for (Converter converter : zarvik::ALL_CONVERTERS)
        for (double ratio : {6.0, 2.0, 3.0})
            for (int64_t frames : {int64_t{1}, int64_t{7}, int64_t{286}, int64_t{1001}, int64_t{2999}})
                runs.push_back({converter, 2, frames, ratio});
    if (!running_slowly()) {
        runs.push_back({Converter::fastest, 1, 400000, 6.0});
        runs.push_back({Converter::fastest, 2, 400001, 0.3});
        runs.push_back({Converter::medium, 3, 300000, 147.0 / 160.0});
        runs.push_back({Converter::fastest, 6, 200000, 1.0 / 255.5});
        runs.push_back({Converter::zoh, 1, 2000000, 6.0});
        runs.push_back({Converter::linear, 2, 2000000, 0.3});
    }
    std::mt19937 rng(7);
    for (const LengthRun &c : runs) {
        SCOPED_TRACE(describe(c));
        check(c, rng, 4096);
    }
    EXPECT_EQ(zarvik::output_frames(Converter::linear, 1, 1217, 6.0), 7303);
    EXPECT_EQ(zarvik::output_frames(Converter::fastest, 1, 530, 0.3), 159);
}

// Counts of 2^31 frames and more. Where the ratio is a power of two every
// position is exact and the counts are the plain formulas.
TEST(LengthExact, CountsBeyondTwoToThe31) {
    const int64_t n = (int64_t{1} << 31) + 5;
    EXPECT_EQ(zarvik::output_frames(Converter::best, 2, n, 1.0), n);
    EXPECT_EQ(zarvik::output_frames(Converter::fastest, 1, n, 2.0), 2 * n);
    EXPECT_EQ(zarvik::output_frames(Converter::medium, 3, n, 4.0), 4 * n);
    EXPECT_EQ(zarvik::output_frames(Converter::fastest, 1, n, 0.5), n / 2);
    EXPECT_EQ(zarvik::output_frames(Converter::zoh, 1, n, 1.0), n + 1);
    EXPECT_EQ(zarvik::output_frames(Converter::zoh, 1, n, 0.25), n / 4 + 1);
    EXPECT_EQ(zarvik::output_frames(Converter::linear, 4, n, 1.0), n);
    EXPECT_EQ(zarvik::output_frames(Converter::linear, 4, n, 256.0), 256 * n);
}

// The simple converters over 2^31 + 77 frames of silence in one call, read
// from zero pages that are never written, at ratios whose output fits.
TEST(LengthExact, SimpleConvertersOverTwoToThe31FramesInOneCall) {
    if (running_slowly()) GTEST_SKIP() << "too slow under a sanitizer or an emulator";
    const int64_t frames = (int64_t{1} << 31) + 77;
    const size_t bytes = static_cast<size_t>(frames) * sizeof(float);
    void *map = mmap(nullptr, bytes, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (map == MAP_FAILED) GTEST_SKIP() << "no room for an 8 GiB mapping";
    const auto *in = static_cast<const float *>(map);
    const std::pair<Converter, double> runs[] = {{Converter::zoh, 1.0 / 256.0}, {Converter::linear, 1.0 / 200.0}};
    for (const auto &[converter, ratio] : runs) {
        {
            SCOPED_TRACE(testing::Message() << zarvik::name(converter) << ", ratio " << ratio);
            const int64_t predicted = zarvik::output_frames(converter, 1, frames, ratio);
            std::vector<float> out(static_cast<size_t>(predicted + 64));
            VEK_DATA d = {in, out.data(), frames, predicted + 64, 0, 0, 0, ratio};
            ASSERT_EQ(vek_simple(&d, static_cast<int32_t>(converter), 1), VEK_OK);
            EXPECT_EQ(d.frames_out_made, predicted);
        }
    }
    munmap(map, bytes);
}

}  // namespace
