// The C++ layer of zarvik.hpp against the C interface it wraps: the same
// output bit for bit, ownership, and the length contract against real runs.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <type_traits>
#include <vector>

#include "support/test_support.h"
#include "zarvik.h"
#include "zarvik.hpp"

namespace {

using test_support::same_bits;

using zarvik::Converter;

// A Resampler holds a C state that it alone must delete. Two copies would share one state, so
// duplicating goes through clone() instead.
static_assert(!std::is_copy_constructible_v<zarvik::Resampler>);
static_assert(!std::is_copy_assignable_v<zarvik::Resampler>);
// With moves that cannot throw, a std::vector of resamplers can grow without the risk of losing
// elements halfway.
static_assert(std::is_nothrow_move_constructible_v<zarvik::Resampler>);
static_assert(std::is_nothrow_move_assignable_v<zarvik::Resampler>);
// Both are returned by value from the calls below. Being trivially copyable, they cannot own a
// string or a buffer.
static_assert(std::is_trivially_copyable_v<zarvik::Status>);
static_assert(std::is_trivially_copyable_v<zarvik::Processed>);

// A few seconds' worth of a chirp with some noise-like detail, interleaved.
std::vector<float> test_signal(int64_t frames, int32_t channels) {
    std::vector<float> out(static_cast<size_t>(frames * channels));
    // The seed is fixed, so calls with the same arguments return the same samples and two runs can
    // be compared bit for bit.
    uint32_t seed = 12345u;
    for (int64_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i);
        for (int32_t c = 0; c < channels; ++c) {
            // The multiplication is meant to wrap: unsigned arithmetic is modulo 2^32, so the
            // sequence is the same on each platform.
            seed = seed * 1664525u + 1013904223u;
            // Dropping the low 8 bits leaves 24, and dividing by 2^24 gives a value from 0 up to
            // but not including 1. Shifted and scaled, the noise stays within 0.025 either way, so
            // with the 0.6 sine the signal never exceeds about 0.625.
            const double noise = (static_cast<double>(seed >> 8) / 16777216.0 - 0.5) * 0.05;
            // The channel number is added to the phase in radians, so channels differ and swapping
            // them would show.
            out[static_cast<size_t>(i * channels + c)] =
                static_cast<float>(0.6 * std::sin(0.0003 * t * t / 100.0 + c) + noise);
        }
    }
    return out;
}

// Streams input through a C state in blocks of block_frames, draining with
// end of input, and returns every output frame.
std::vector<float> run_c(int32_t converter, int32_t channels, const std::vector<float> &in,
                         double ratio, int64_t block_frames) {
    VEK_STATE *state = vek_new(converter, channels, nullptr);
    // EXPECT and not ASSERT, because the ASSERT macros return without a value and do not compile
    // in a function that returns one.
    EXPECT_NE(state, nullptr);
    std::vector<float> out;
    // Room for 4096 frames per call. When the output does not fit, the call uses fewer input
    // frames than offered, and the next round offers the remainder again.
    std::vector<float> room(static_cast<size_t>(4096 * channels));
    const int64_t total = static_cast<int64_t>(in.size()) / channels;
    int64_t pos = 0;
    // The guard ends the loop after a million rounds if a converter never runs dry, so the test
    // fails instead of hanging.
    for (int guard = 0; guard < 1000000; ++guard) {
        const int64_t offer = std::min(block_frames, total - pos);
        // True as soon as the remaining input fits into one block, and it stays true while
        // draining. With 5000 frames in blocks of 1000 it is set first at position 4000, and then
        // for the empty offers at 5000.
        const bool last = pos + offer == total;
        const float dummy = 0.0f;
        VEK_DATA data = {};
        // While draining there is no input left, and the dummy gives the call a valid pointer to
        // go with its zero frames.
        data.data_in = offer > 0 ? in.data() + pos * channels : &dummy;
        data.frames_in = offer;
        data.data_out = room.data();
        data.frames_out = 4096;
        data.end_of_input = last ? 1 : 0;
        data.ratio = ratio;
        EXPECT_EQ(vek_process(state, &data), VEK_OK);
        pos += data.frames_in_used;
        out.insert(out.end(), room.begin(), room.begin() + data.frames_out_made * channels);
        // Running out of input is not enough to stop: the sinc converters hold frames back and
        // release them after the end is flagged. Only a call that makes nothing more shows that
        // the state is empty.
        if (last && data.frames_in_used == offer && data.frames_out_made == 0) break;
    }
    vek_delete(state);
    return out;
}

// The same through zarvik::Resampler.
std::vector<float> run_cpp(Converter converter, int32_t channels, const std::vector<float> &in,
                           double ratio, int64_t block_frames) {
    zarvik::Resampler r(converter, channels);
    EXPECT_TRUE(r) << r.status().message();
    std::vector<float> out;
    std::vector<float> room(static_cast<size_t>(4096 * channels));
    // The span is the read position: its front moves forward by what a call has used. Span sizes
    // count samples while the counters in Processed count frames, hence the factor channels below.
    std::span<const float> rest(in);
    for (int guard = 0; guard < 1000000; ++guard) {
        const size_t offer = std::min(rest.size(), static_cast<size_t>(block_frames * channels));
        const bool last = offer == rest.size();
        // Block size, output room and the moment the end is flagged match run_c, so both sides see
        // the same sequence of calls and any differing bit comes from the wrapper.
        const zarvik::Processed p = r.process(rest.first(offer), room, ratio, last);
        EXPECT_TRUE(p) << p.status.message();
        rest = rest.subspan(static_cast<size_t>(p.frames_used * channels));
        out.insert(out.end(), room.begin(), room.begin() + p.frames_made * channels);
        if (last && rest.empty() && p.frames_made == 0) break;
    }
    return out;
}

// One way of streaming: block_frames is the most input offered per call, in frames and not
// samples.
struct StreamCase {
    Converter converter;
    int32_t channels;
    double ratio;
    int64_t block_frames;
};

class CppMatchesC : public ::testing::TestWithParam<StreamCase> {};

TEST_P(CppMatchesC, ResamplerOutputEqualsTheCInterfaceBitForBit) {
    const StreamCase c = GetParam();
    const std::vector<float> in = test_signal(5000, c.channels);
    const std::vector<float> expected =
        run_c(static_cast<int32_t>(c.converter), c.channels, in, c.ratio, c.block_frames);
    const std::vector<float> got = run_cpp(c.converter, c.channels, in, c.ratio, c.block_frames);
    // Two empty outputs would compare equal as well, so the result has to contain something first.
    EXPECT_GT(got.size(), 0u);
    EXPECT_TRUE(same_bits(expected, got));
}

// Block sizes such as 333 and 77 do not divide 5000, so the last block is short: 15 x 333 leaves 5
// frames. The last two rows sit at the ends of the ratio range; at 256 a block of 3 frames already
// makes about 768.
INSTANTIATE_TEST_SUITE_P(
    AllConverters, CppMatchesC,
    ::testing::Values(StreamCase{Converter::best, 2, 48000.0 / 44100.0, 1000},
                      StreamCase{Converter::medium, 1, 0.5, 333},
                      StreamCase{Converter::fastest, 3, 2.5, 77},
                      StreamCase{Converter::zoh, 2, 44100.0 / 48000.0, 512},
                      StreamCase{Converter::linear, 6, 1.7, 129},
                      StreamCase{Converter::linear, 1, 1.0 / 256.0, 4096},
                      StreamCase{Converter::zoh, 1, 256.0, 3}));

TEST(CppApi, FailedCreationIsEmptyAndSaysWhy) {
    zarvik::Resampler no_channels(Converter::linear, 0);
    EXPECT_FALSE(no_channels);
    EXPECT_EQ(no_channels.status().code(), VEK_E_CHANNELS);
    EXPECT_STREQ(no_channels.status().message(), "Channel count must be >= 1.");

    // The cast forces a number that is no enumerator, so that the library's own check of the
    // converter is reached.
    zarvik::Resampler bad_id(static_cast<Converter>(7), 1);
    EXPECT_FALSE(bad_id);
    EXPECT_EQ(bad_id.status().code(), VEK_E_CONVERTER);

    float out[8];
    // Calls on an empty resampler are allowed and return a status. It is the null-state code and
    // not the reason the creation failed, which stays available from status().
    const zarvik::Processed p = bad_id.process({}, out, 1.0);
    EXPECT_FALSE(p);
    EXPECT_EQ(p.status.code(), VEK_E_NULL_STATE);
    EXPECT_EQ(bad_id.set_ratio(2.0).code(), VEK_E_NULL_STATE);
    EXPECT_EQ(bad_id.reset().code(), VEK_E_NULL_STATE);
    EXPECT_FALSE(bad_id.clone());
    // The clone of an empty resampler reports the null state as its own reason, not the source's
    // unknown converter.
    EXPECT_EQ(bad_id.clone().status().code(), VEK_E_NULL_STATE);
}

TEST(CppApi, MovedFromResamplerIsEmptyAndTheTargetWorks) {
    zarvik::Resampler a(Converter::zoh, 1);
    ASSERT_TRUE(a);
    zarvik::Resampler b(std::move(a));
    EXPECT_FALSE(a);  // NOLINT: checking the moved-from state on purpose
    ASSERT_TRUE(b);
    const float in[4] = {0, 1, 2, 3};
    float out[16];
    // The end of input is not flagged, and still the full count comes out, since zoh holds nothing
    // back: 4 frames at ratio 2 make 4 x 2 + 1 = 9.
    const zarvik::Processed p = b.process(in, out, 2.0);
    ASSERT_TRUE(p);
    EXPECT_EQ(p.frames_used, 4);
    EXPECT_EQ(p.frames_made, 9);

    // The target already has a state with another converter and channel count, so the assignment
    // has to replace all three together.
    zarvik::Resampler c(Converter::linear, 2);
    c = std::move(b);
    EXPECT_EQ(c.converter(), Converter::zoh);
    EXPECT_EQ(c.channels(), 1);
    EXPECT_FALSE(b);
}

TEST(CppApi, ErrorsComeBackAsStatusWithTheLibraryMessage) {
    zarvik::Resampler r(Converter::linear, 1);
    ASSERT_TRUE(r);
    // NaN is tried next to a ratio that is too high because it compares false with both limits: a
    // check asking just whether a ratio is too small or too large would let it pass.
    EXPECT_EQ(r.set_ratio(300.0).code(), VEK_E_RATIO);
    EXPECT_STREQ(r.set_ratio(std::nan("")).message(), "VEK ratio outside [1/256, 256] range.");
    // The input below is elements 0 to 3 and the output elements 2 to 5, so they share elements 2
    // and 3.
    float buf[8] = {};
    // Input and output overlap.
    const zarvik::Processed p = r.process(std::span<const float>(buf, 4),
                                          std::span<float>(buf + 2, 4), 1.0);
    EXPECT_EQ(p.status.code(), VEK_E_OVERLAP);
    // The call is refused before it consumes anything, so a caller can repeat it with the same
    // input.
    EXPECT_EQ(p.frames_used, 0);
    EXPECT_STREQ(zarvik::Status(99).message(), "Unknown error code.");
    EXPECT_TRUE(zarvik::Status());
    // The refused calls above were reported by their return values and leave no error behind in
    // the resampler.
    EXPECT_EQ(r.error(), zarvik::Status());
}

TEST(CppApi, CloneContinuesExactlyLikeItsSource) {
    for (Converter converter : zarvik::ALL_CONVERTERS) {
        SCOPED_TRACE(zarvik::name(converter));
        const std::vector<float> in = test_signal(6000, 2);
        const std::span<const float> all(in);
        zarvik::Resampler source(converter, 2);
        std::vector<float> head(20000);
        // first(6000) counts samples: that is 3000 of the 6000 stereo frames. At ratio 1.3 they
        // make at most about 3900 frames, well within the 10000 that head can take.
        const zarvik::Processed first = source.process(all.first(6000), head, 1.3);
        ASSERT_TRUE(first);
        // Cloned in mid-stream, so the copy has to take over the buffered input and the position
        // between two samples, not just the settings.
        zarvik::Resampler copy = source.clone();
        ASSERT_TRUE(copy) << copy.status().message();
        const std::span<const float> rest = all.subspan(static_cast<size_t>(first.frames_used * 2));
        // Both vectors start as zeros, so the comparison may cover them whole, including the part
        // that no output reaches.
        std::vector<float> a(20000), b(20000);
        const zarvik::Processed pa = source.process(rest, a, 1.3, true);
        const zarvik::Processed pb = copy.process(rest, b, 1.3, true);
        ASSERT_TRUE(pa);
        EXPECT_EQ(pa.frames_made, pb.frames_made);
        EXPECT_EQ(pa.frames_used, pb.frames_used);
        EXPECT_TRUE(same_bits(a, b));
    }
}

TEST(CppApi, SetRatioAndResetAreThoseOfTheCInterface) {
    const std::vector<float> in = test_signal(400, 1);
    for (Converter converter : zarvik::ALL_CONVERTERS) {
        SCOPED_TRACE(zarvik::name(converter));
        // The C state and the Resampler go through the same steps side by side, so after each
        // block the counts and samples have to agree.
        VEK_STATE *state = vek_new(static_cast<int32_t>(converter), 1, nullptr);
        zarvik::Resampler r(converter, 1);
        std::vector<float> c_out(2000), cpp_out(2000);
        // First block at 1, then a step to 2 by set_ratio, then a glide to 0.7.
        int64_t pos = 0;
        const double ratios[] = {1.0, 2.0, 0.7};
        // The second round repeats the first after a reset. History or an old ratio surviving on
        // one side only would make the two differ.
        for (int round = 0; round < 2; ++round) {
            for (double ratio : ratios) {
                // set_ratio on both sides makes the new ratio apply at once. The other changes
                // come with the process call alone, and the converter glides from the previous
                // ratio.
                if (ratio == 2.0) {
                    ASSERT_EQ(vek_set_ratio(state, ratio), VEK_OK);
                    ASSERT_TRUE(r.set_ratio(ratio));
                }
                // The fields in order: input, output, frames offered, frames of room, the two
                // counters the call fills in, the end-of-input flag (off here) and the ratio.
                VEK_DATA d = {in.data() + pos, c_out.data(), 100, 2000, 0, 0, 0, ratio};
                ASSERT_EQ(vek_process(state, &d), VEK_OK);
                const zarvik::Processed p = r.process(std::span<const float>(in).subspan(
                                                          static_cast<size_t>(pos), 100),
                                                      cpp_out, ratio);
                ASSERT_TRUE(p);
                EXPECT_EQ(p.frames_used, d.frames_in_used);
                EXPECT_EQ(p.frames_made, d.frames_out_made);
                // Compares only what was made, as the rest of the buffers is left over from
                // earlier blocks. With one channel, frames and samples are the same number.
                EXPECT_EQ(std::memcmp(c_out.data(), cpp_out.data(),
                                      static_cast<size_t>(d.frames_out_made) * sizeof(float)),
                          0);
                // The remainder keeps pos at 299 or less, so the 100 frames read from there end
                // within the 400 of the signal.
                pos = (pos + d.frames_in_used) % 300;
            }
            ASSERT_EQ(vek_reset(state), VEK_OK);
            ASSERT_TRUE(r.reset());
            pos = 0;
        }
        vek_delete(state);
    }
}

// Callback mode of the C interface, fed from one buffer in blocks.
struct BlockFeed {
    // Read position in a buffer owned by the test; it moves on with each block, so a feed serves
    // one pass.
    const float *data;
    int64_t frames_left;
    int64_t block_frames;
    int32_t channels;
};

// Hands out the next block and returns its frames. 3000 frames in blocks of 700 come as four full
// blocks and one of 200; after that min yields 0, which tells the reader that the input has ended.
int64_t feed_block(void *cb_data, float **data) {
    BlockFeed *feed = static_cast<BlockFeed *>(cb_data);
    const int64_t n = std::min(feed->frames_left, feed->block_frames);
    *data = const_cast<float *>(feed->data);
    feed->data += n * feed->channels;
    feed->frames_left -= n;
    return n;
}

TEST(CppApi, PullResamplerReadsWhatCallbackModeReads) {
    const int32_t channels = 2;
    const std::vector<float> in = test_signal(3000, channels);
    for (Converter converter : zarvik::ALL_CONVERTERS) {
        SCOPED_TRACE(zarvik::name(converter));
        // The C state keeps a pointer to this feed, so the feed has to outlive it.
        BlockFeed c_feed{in.data(), 3000, 700, channels};
        VEK_STATE *state = vek_callback_new(feed_block, static_cast<int32_t>(converter), channels,
                                            nullptr, &c_feed);
        ASSERT_NE(state, nullptr);

        // A feed of its own, because reading moves the position and one side would otherwise take
        // blocks from the other.
        BlockFeed cpp_feed{in.data(), 3000, 700, channels};
        int calls = 0;
        zarvik::PullResampler pull(converter, channels, [&cpp_feed, &calls] {
            ++calls;
            float *block = nullptr;
            const int64_t n = feed_block(&cpp_feed, &block);
            // The span counts samples, so the frame count is multiplied by the channels. An empty
            // span ends the stream, as a return of 0 does in the C interface.
            return std::span<const float>(block, static_cast<size_t>(n * cpp_feed.channels));
        });
        ASSERT_TRUE(pull);

        // At ratio 1.37, 3000 frames make about 4110. The first three reads take 758, the next one
        // gets the remaining 3350 or so, and the reads after it check that both sides go on
        // returning nothing past the end.
        const int64_t reads[] = {1, 500, 257, 4000, 4000, 4000, 10};
        const double ratio = 1.37;
        for (int64_t frames : reads) {
            // Both buffers get the same filling value, so comparing them whole also catches a
            // write past the frames made on one side.
            std::vector<float> a(static_cast<size_t>(frames * channels), -9.0f);
            std::vector<float> b(a);
            const int64_t made = vek_callback_read(state, ratio, frames, a.data());
            const zarvik::Processed p = pull.read(b, ratio);
            ASSERT_TRUE(p) << p.status.message();
            EXPECT_EQ(p.frames_made, made);
            EXPECT_TRUE(same_bits(a, b));
        }
        // Four blocks of 700 are 2800 frames, so using up all 3000 takes at least a fifth call.
        EXPECT_GT(calls, 4);
        vek_delete(state);
    }
}

TEST(CppApi, PullResamplerCloneSharesTheHeldInputAndContinuesTheSame) {
    const std::vector<float> in = test_signal(2000, 1);
    for (Converter converter : zarvik::ALL_CONVERTERS) {
        SCOPED_TRACE(zarvik::name(converter));
        // The source is a plain copyable value: it hands out one block.
        struct Once {
            const std::vector<float> *data;
            bool given = false;
            std::span<const float> operator()() {
                // given is part of the value, so a copy made after the first call also knows that
                // the block is gone and does not hand it out again.
                if (given) return {};
                given = true;
                return *data;
            }
        };
        zarvik::PullResampler pull(converter, 1, Once{&in});
        std::vector<float> head(300);
        // This read fetches the whole block but needs only about 375 of its 2000 frames. The clone
        // is taken while the rest is still held, and both have to continue from there.
        ASSERT_TRUE(pull.read(head, 0.8));
        zarvik::PullResampler copy = pull.clone();
        std::vector<float> a(5000), b(5000);
        const zarvik::Processed pa = pull.read(a, 0.8);
        const zarvik::Processed pb = copy.read(b, 0.8);
        EXPECT_EQ(pa.frames_made, pb.frames_made);
        EXPECT_LT(pa.frames_made, 5000);  // the stream ended
        EXPECT_TRUE(same_bits(a, b));
    }
}

// ---------------------------------------------------------------------------
// Length contract.

struct LengthCase {
    Converter converter;
    int32_t channels;
    int64_t frames;
    double ratio;
};

class LengthContract : public ::testing::TestWithParam<LengthCase> {};

TEST_P(LengthContract, OutputFramesPredictsOneShotAndStreamedLengths) {
    const LengthCase c = GetParam();
    const std::vector<float> in = test_signal(c.frames, c.channels);
    const int64_t predicted = zarvik::output_frames(c.converter, c.channels, c.frames, c.ratio);

    // The 16 spare frames leave space for a count above frames x ratio. For 1001 stereo frames at
    // 1.5 the size is 1517.5 x 2 = 3035 samples, and the integer division further down turns that
    // into 1517 whole frames.
    std::vector<float> out(static_cast<size_t>((c.frames * c.ratio + 16) * c.channels));
    VEK_DATA d = {in.data(), out.data(), c.frames,
                  static_cast<int64_t>(out.size()) / c.channels, 0, 0, 0, c.ratio};
    ASSERT_EQ(vek_simple(&d, static_cast<int32_t>(c.converter), c.channels), VEK_OK);
    EXPECT_EQ(d.frames_out_made, predicted) << "one call";

    // Blocks of 97 frames put many call boundaries into the stream; none of them may add or lose a
    // frame compared with the single call.
    const std::vector<float> streamed = run_cpp(c.converter, c.channels, in, c.ratio, 97);
    EXPECT_EQ(static_cast<int64_t>(streamed.size()) / c.channels, predicted) << "in blocks";
}

// Some rows differ only in their channels, as the sinc count can depend on them. The others reach
// both ends of the ratio range and lengths down to 5 frames.
INSTANTIATE_TEST_SUITE_P(
    Table, LengthContract,
    ::testing::Values(
        LengthCase{Converter::zoh, 1, 1000, 1.0}, LengthCase{Converter::zoh, 2, 1001, 1.5},
        LengthCase{Converter::zoh, 3, 777, 0.3}, LengthCase{Converter::zoh, 1, 50, 256.0},
        LengthCase{Converter::linear, 1, 1000, 1.0}, LengthCase{Converter::linear, 2, 1001, 1.5},
        LengthCase{Converter::linear, 5, 777, 0.3}, LengthCase{Converter::linear, 1, 5000, 1.0 / 256},
        LengthCase{Converter::best, 1, 3000, 1.0}, LengthCase{Converter::best, 2, 3001, 1.5},
        LengthCase{Converter::medium, 1, 2000, 0.3}, LengthCase{Converter::medium, 3, 2000, 0.3},
        LengthCase{Converter::fastest, 1, 101, 0.5}, LengthCase{Converter::fastest, 2, 101, 0.5},
        LengthCase{Converter::fastest, 3, 101, 0.5}, LengthCase{Converter::fastest, 6, 999, 0.77},
        LengthCase{Converter::fastest, 4, 500, 2.0}, LengthCase{Converter::fastest, 1, 5, 256.0}));

TEST(LengthContract, SincCountsDependOnChannelsBelowRatioOne) {
    // 101 frames at ratio 0.5: 50 frames for one or two channels, 51 for more.
    EXPECT_EQ(zarvik::output_frames(Converter::fastest, 1, 101, 0.5), 50);
    EXPECT_EQ(zarvik::output_frames(Converter::fastest, 2, 101, 0.5), 50);
    EXPECT_EQ(zarvik::output_frames(Converter::fastest, 3, 101, 0.5), 51);
    // From ratio 1 upwards the sinc count is plainly frames x ratio, whatever the number of
    // channels.
    for (int32_t ch : {1, 2, 5}) {
        EXPECT_EQ(zarvik::output_frames(Converter::best, ch, 1000, 1.0), 1000);
        EXPECT_EQ(zarvik::output_frames(Converter::best, ch, 1000, 2.0), 2000);
        EXPECT_EQ(zarvik::output_frames(Converter::medium, ch, 1000, 4.0), 4000);
    }
    // For whole products zoh makes one frame more than frames x ratio (4 + 1, 8 + 1, 2 + 1), while
    // linear makes exactly that many.
    EXPECT_EQ(zarvik::output_frames(Converter::zoh, 1, 4, 1.0), 5);
    EXPECT_EQ(zarvik::output_frames(Converter::zoh, 1, 4, 2.0), 9);
    EXPECT_EQ(zarvik::output_frames(Converter::zoh, 1, 4, 0.5), 3);
    EXPECT_EQ(zarvik::output_frames(Converter::linear, 1, 4, 2.0), 8);
    EXPECT_EQ(zarvik::output_frames(Converter::linear, 1, 4, 0.5), 2);
    EXPECT_EQ(zarvik::output_frames(Converter::linear, 1, 0, 2.0), 0);
    // A ratio outside the range gives 0 and no error, so 0 does not by itself mean that the input
    // was empty.
    EXPECT_EQ(zarvik::output_frames(Converter::linear, 1, 10, 300.0), 0);
}

TEST(LengthContract, HeldBackFramesAreTheFilterReach) {
    EXPECT_EQ(zarvik::held_back_frames(Converter::fastest, 1.0), 20);
    EXPECT_EQ(zarvik::held_back_frames(Converter::medium, 1.0), 47);
    EXPECT_EQ(zarvik::held_back_frames(Converter::best, 1.0), 144);
    EXPECT_EQ(zarvik::held_back_frames(Converter::best, 3.0), 144);
    // Below ratio 1 the sinc filter is stretched over more input, so the reach grows: 20 frames at
    // ratio 1, 39 at 0.5. Above 1 it stays the same, as the 144 at ratio 3 shows.
    EXPECT_EQ(zarvik::held_back_frames(Converter::fastest, 0.5), 39);
    EXPECT_EQ(zarvik::held_back_frames(Converter::linear, 0.5), 1);
    EXPECT_EQ(zarvik::held_back_frames(Converter::zoh, 0.5), 0);
    for (Converter converter : {Converter::best, Converter::medium, Converter::fastest}) {
        SCOPED_TRACE(zarvik::name(converter));
        // Without the end of input, N frames at ratio 1 let out N - held back.
        const std::vector<float> in = test_signal(1000, 2);
        zarvik::Resampler r(converter, 2);
        std::vector<float> out(4000);
        const zarvik::Processed p = r.process(in, out, 1.0);
        ASSERT_TRUE(p);
        EXPECT_EQ(p.frames_used, 1000);
        // For best this is 1000 - 144 = 856, although all 1000 input frames count as used: the
        // missing ones wait inside the state for later input or the end flag.
        EXPECT_EQ(p.frames_made, 1000 - zarvik::held_back_frames(converter, 1.0));
    }
}

TEST(LengthContract, DelayPlacesAnImpulseWhereTheContractSays) {
    // An impulse at input frame 40, ratio 1: its output peak sits at input
    // time 40 + delay.
    for (Converter converter : zarvik::ALL_CONVERTERS) {
        SCOPED_TRACE(zarvik::name(converter));
        std::vector<float> in(400, 0.0f);
        in[40] = 1.0f;
        zarvik::Resampler r(converter, 1);
        std::vector<float> out(1000, 0.0f);
        // The end is flagged, so the frames held back come out in this call too.
        const zarvik::Processed p = r.process(in, out, 1.0, true);
        ASSERT_TRUE(p);
        size_t peak = 0;
        for (size_t i = 0; i < out.size(); ++i)
            if (std::fabs(out[i]) > std::fabs(out[peak])) peak = i;
        // At ratio 1 one output frame stands for one input frame, so the index of the peak can be
        // compared with an input time directly.
        EXPECT_EQ(static_cast<double>(peak), 40.0 + zarvik::delay_frames(converter));
    }
}

}  // namespace
