// Invariants of sinc streams: any division of input and output room over
// calls gives the samples of one call, and each channel of a multi-channel
// stream is the same as that channel converted alone.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <ostream>
#include <random>
#include <vector>

#include "sinc_test_util.h"

namespace {

using sinc_test::convert_once;
using sinc_test::room_for;

struct StreamCase {
    int32_t converter;
    int32_t channels;
    double ratio;
    int64_t frames;
    int64_t max_in;   // largest block offered
    int64_t max_out;  // largest output room
};

void PrintTo(const StreamCase &c, std::ostream *out) {
    *out << "converter " << c.converter << ", " << c.channels << " ch, ratio " << c.ratio << ", " << c.frames
         << " frames";
}

class SincBlockSize : public ::testing::TestWithParam<StreamCase> {};

TEST_P(SincBlockSize, StreamingInAnyBlockSizeEqualsOneCall) {
    const StreamCase c = GetParam();
    const auto input = sinc_test::noise(static_cast<size_t>(c.frames * c.channels), 100 + c.channels);
    const auto whole = convert_once(c.converter, c.channels, input, c.ratio, room_for(c.frames, c.ratio));
    ASSERT_EQ(whole.frames_in_used, c.frames);
    ASSERT_GT(whole.samples.size(), 0u);
    std::mt19937 rng(static_cast<uint32_t>(c.channels * 1000 + c.converter));
    for (int round = 0; round < 3; ++round) {
        VEK_STATE *state = vek_new(c.converter, c.channels, nullptr);
        // Rounds: small blocks, large blocks, and single frames of room.
        const int64_t max_in = round == 1 ? c.max_in * 8 : c.max_in;
        const int64_t max_out = round == 2 ? 1 : (round == 1 ? c.max_out * 8 : c.max_out);
        int compactions = 0;
        const auto streamed = sinc_test::convert_in_blocks(state, input, c.ratio, rng, max_in, max_out, &compactions);
        if (c.frames > 10000 && round != 1) {  // the large blocks may take it all in before one
            EXPECT_GE(compactions, 1) << "round " << round;
        }
        EXPECT_EQ(streamed.size(), whole.samples.size()) << "round " << round;
        EXPECT_TRUE(sinc_test::same_bits(streamed, whole.samples)) << "round " << round;
        vek_delete(state);
    }
}

std::vector<StreamCase> stream_cases() {
    std::vector<StreamCase> cases;
    const double ratios[] = {1.0, 0.73, 1.9, 0.25, 3.3, 44100.0 / 48000.0, 48000.0 / 44100.0};
    int pick = 0;
    for (const int32_t converter : {0, 1, 2}) {
        for (const int32_t channels : {1, 2, 3, 4, 5, 6, 8}) {
            const double ratio = ratios[pick++ % std::size(ratios)];
            cases.push_back({converter, channels, ratio, 700, 90, 70});
        }
    }
    // Long streams at low ratios, through several compactions of the buffer.
    cases.push_back({2, 1, 1.0 / 100, 40000, 3000, 40});
    cases.push_back({2, 2, 1.0 / 37, 33000, 3000, 40});
    cases.push_back({2, 5, 0.3, 31000, 3000, 1000});
    cases.push_back({1, 1, 1.0 / 60, 40000, 5000, 40});
    cases.push_back({1, 2, 1.0 / 120, 30000, 5000, 40});
    cases.push_back({0, 1, 1.0 / 250, 48000, 9000, 40});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(GradesChannelsRatios, SincBlockSize, ::testing::ValuesIn(stream_cases()));

// Channel c of a stream of `channels` interleaved signals, against the same
// signal through a mono state. Without an end of input the frame counts
// agree too; with it, the mono kernel's end test and the others' differ, so
// only the frames both make are compared.
TEST(SincChannels, EachChannelEqualsTheSameSignalConvertedAlone) {
    for (const int32_t converter : {0, 1, 2}) {
        for (const int32_t channels : {2, 3, 4, 5, 6, 8}) {
            const int64_t frames = 600;
            const double ratio = channels % 2 == 0 ? 0.77 : 1.6;
            std::vector<std::vector<float>> mono(channels);
            std::vector<float> interleaved(static_cast<size_t>(frames * channels));
            for (int32_t c = 0; c < channels; ++c) {
                mono[c] = sinc_test::noise(static_cast<size_t>(frames), 500 + c);
                for (int64_t f = 0; f < frames; ++f) interleaved[f * channels + c] = mono[c][f];
            }
            for (const int32_t end : {0, 1}) {
                const auto multi = convert_once(converter, channels, interleaved, ratio, room_for(frames, ratio), end);
                const size_t multi_frames = multi.samples.size() / channels;
                for (int32_t c = 0; c < channels; ++c) {
                    const auto alone = convert_once(converter, 1, mono[c], ratio, room_for(frames, ratio), end);
                    if (end == 0) ASSERT_EQ(alone.samples.size(), multi_frames);
                    else ASSERT_LE(std::llabs(static_cast<long long>(multi_frames) -
                                              static_cast<long long>(alone.samples.size())),
                                   2);
                    const size_t common = std::min(alone.samples.size(), multi_frames);
                    ASSERT_GT(common, 300u);
                    for (size_t f = 0; f < common; ++f)
                        ASSERT_EQ(multi.samples[f * channels + c], alone.samples[f])
                            << converter << "/" << channels << " ch " << c << " frame " << f << " end " << end;
                }
            }
        }
    }
}

}  // namespace
