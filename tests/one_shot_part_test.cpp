// Random access into a one-shot conversion: parts cut at random boundaries
// (0, 1, the last frame, parts of one frame included) and made on their own
// from nothing but their windows concatenate to exactly what one vek_simple
// call makes, bit for bit, for all five converters, 1 to 8 channels and
// random ratios over the whole range; the length function gives vek_simple's
// count; the window is enough and a window one frame short is refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "support/test_support.h"
#include "zarvik.h"
#include "zarvik.hpp"

namespace {

using test_support::running_slowly;

// Compares pieces of a conversion with the whole. Noise is converted once by vek_simple;
// check_case then checks the predicted length and picks cuts, check_parts has part_from_window
// make each piece from the window that vek_simple_window names, and the joined pieces must match
// the whole in every bit. Other tests do the same for zarvik::convert with several thread counts,
// and pin the refusals and the behaviour at the end of the output. The generators have fixed
// seeds.
struct Case {
    int32_t converter;
    int32_t channels;
    int64_t frames;
    double ratio;
};

// Takes a count of samples, not frames, so callers multiply by the channels. The same seed gives
// the same block again.
std::vector<float> noise(int64_t samples, uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    std::vector<float> v(static_cast<size_t>(samples));
    for (float &x : v) x = value(rng);
    return v;
}

// What one vek_simple call makes, given room to spare.
std::vector<float> whole_conversion(const Case &c, const std::vector<float> &in) {
    // The spare 64 frames cover output beyond frames × ratio: zero-order hold makes 101 frames
    // from 100 at ratio 1, and the room is 164. A buffer that cut the output short would falsify
    // the expected count.
    const int64_t room = static_cast<int64_t>(static_cast<double>(c.frames) * c.ratio) + 64;
    std::vector<float> out(static_cast<size_t>(room * c.channels));
    VEK_DATA d = {in.data(), out.data(), c.frames, room, 0, 0, 0, c.ratio};
    EXPECT_EQ(vek_simple(&d, c.converter, c.channels), VEK_OK);
    // Trimmed to the frames made, because callers derive the total from the size of the vector.
    out.resize(static_cast<size_t>(d.frames_out_made * c.channels));
    return out;
}

// Makes output frames [first, first + count) from its window alone: a copy
// of just those input frames, so that a read outside it shows (under the
// address sanitizer, and as wrong output elsewhere). `widen` frames more on
// each side (clipped to the input), for a window larger than needed.
std::vector<float> part_from_window(const Case &c, const std::vector<float> &in, int64_t first, int64_t count,
                                    int64_t *made, int64_t widen = 0) {
    // Starting at -1 lets the check below catch a window start that was never written.
    int64_t window_first = -1, window_frames = -1;
    EXPECT_EQ(vek_simple_window(c.converter, c.channels, c.frames, c.ratio, first, count, &window_first,
                                &window_frames),
              VEK_OK);
    EXPECT_GE(window_first, 0);
    EXPECT_LE(window_first + window_frames, c.frames);
    // An empty window stays empty. Otherwise both ends move out and are clipped: a window of 10
    // frames at 10, widened by 38 in an input of 100, becomes 58 frames at 0.
    if (widen > 0 && window_frames > 0) {
        const int64_t from = std::max<int64_t>(0, window_first - widen);
        const int64_t to = std::min<int64_t>(c.frames, window_first + window_frames + widen);
        window_first = from;
        window_frames = to - from;
    }
    std::vector<float> window(in.begin() + window_first * c.channels,
                              in.begin() + (window_first + window_frames) * c.channels);
    // The extra float is a guard that must still hold -7 afterwards. It also gives the buffer a
    // real address when count is 0.
    std::vector<float> out(static_cast<size_t>(count * c.channels) + 1, -7.0f);
    VEK_DATA d = {window.data(), out.data(), window_frames, count, 0, 0, 0, c.ratio};
    // The request describes only the window; the length of the whole input, the window's place in
    // it and the first output frame are passed beside it.
    EXPECT_EQ(vek_simple_part(&d, c.converter, c.channels, c.frames, window_first, first), VEK_OK);
    EXPECT_LE(d.frames_in_used, window_frames);
    *made = d.frames_out_made;
    EXPECT_EQ(out[static_cast<size_t>(count * c.channels)], -7.0f) << "wrote past the room";
    out.resize(static_cast<size_t>(d.frames_out_made * c.channels));
    return out;
}

std::string describe(const Case &c) {
    char text[160];
    // 17 significant digits identify a double exactly, so a failing ratio can be typed back in.
    snprintf(text, sizeof text, "%s, %d ch, %lld frames, ratio %.17g", vek_get_name(c.converter), c.channels,
             static_cast<long long>(c.frames), c.ratio);
    return text;
}

// Cuts the output at `cuts` (sorted, within [0, total]) and checks the parts.
void check_parts(const Case &c, const std::vector<float> &in, const std::vector<float> &expected,
                 std::vector<int64_t> cuts) {
    const int64_t total = static_cast<int64_t>(expected.size()) / c.channels;
    // The two ends make the parts cover the whole output. Equal cuts are kept and give parts of
    // zero frames, which must work as well. For a total of 10, the cuts 1, 9, 5 and 6 give parts
    // of 1, 4, 1, 3 and 1 frames.
    cuts.push_back(0);
    cuts.push_back(total);
    std::sort(cuts.begin(), cuts.end());
    std::vector<float> joined;
    for (size_t i = 0; i + 1 < cuts.size(); ++i) {
        const int64_t first = cuts[i], count = cuts[i + 1] - cuts[i];
        int64_t made = 0;
        // Every third part, from the second on, gets a wider window than it needs: 38 frames for i
        // = 1, 149 for i = 4. The extra input must not change the output.
        const int64_t widen = i % 3 == 1 ? static_cast<int64_t>(1 + 37 * i) : 0;
        const std::vector<float> part = part_from_window(c, in, first, count, &made, widen);
        EXPECT_EQ(made, count) << "part at " << first;
        joined.insert(joined.end(), part.begin(), part.end());
    }
    ASSERT_EQ(joined.size(), expected.size());
    for (size_t i = 0; i < joined.size(); ++i) {
        // Comparing the bits tells 0.0 from -0.0, which a float comparison would call equal. The
        // first difference ends the check, so one fault does not flood the log.
        uint32_t a, b;
        memcpy(&a, &joined[i], 4);
        memcpy(&b, &expected[i], 4);
        if (a != b) {
            ADD_FAILURE() << "frame " << i / static_cast<size_t>(c.channels) << " differs";
            return;
        }
    }
}

void check_case(const Case &c, std::mt19937 &rng, int cut_count) {
    SCOPED_TRACE(describe(c));
    // The seed comes from the case itself, so the input does not depend on the cases run before.
    const std::vector<float> in = noise(c.frames * c.channels, static_cast<uint32_t>(c.frames * 7 + c.channels));
    const std::vector<float> expected = whole_conversion(c, in);
    const int64_t total = static_cast<int64_t>(expected.size()) / c.channels;
    int32_t error = -1;
    EXPECT_EQ(vek_simple_frames(c.converter, c.channels, c.frames, c.ratio, &error), total);
    EXPECT_EQ(error, VEK_OK);
    // Aims at parts of one frame at the start, the middle and the end. In very short outputs some
    // of these fall outside the range, such as -1 and 1 for a total of 0, and the clamp below
    // brings them back.
    std::vector<int64_t> cuts = {1, total - 1, total / 2, total / 2 + 1};
    std::uniform_int_distribution<int64_t> at(0, total > 0 ? total : 0);
    for (int i = 0; i < cut_count; ++i) cuts.push_back(at(rng));
    for (int64_t &cut : cuts) cut = std::clamp<int64_t>(cut, 0, total);
    check_parts(c, in, expected, cuts);
}

TEST(OneShotPart, RandomPartsConcatenateToTheWholeConversion) {
    const int cases = running_slowly() ? 60 : 600;
    std::mt19937 rng(2212);
    std::uniform_int_distribution<int> pick_converter(0, 4), pick_channels(1, 8);
    // Drawn evenly in the logarithm, so ratios below 1 come up as often as those above; a plain
    // draw up to 256 would hardly ever give a reduction.
    std::uniform_real_distribution<double> log_ratio(std::log(1.0 / 256.0), std::log(256.0));
    std::uniform_real_distribution<double> log_frames(0.0, std::log(4000.0));
    for (int i = 0; i < cases; ++i) {
        Case c;
        c.converter = pick_converter(rng);
        c.channels = pick_channels(rng);
        c.ratio = std::exp(log_ratio(rng));
        // Truncation gives 1 to 3999 frames. The cap that follows holds the output near 20000
        // frames: at ratio 200 the input is at most 101 frames.
        c.frames = static_cast<int64_t>(std::exp(log_frames(rng)));
        // Keep the output of the highest ratios small.
        if (c.ratio > 16.0) c.frames = std::min<int64_t>(c.frames, static_cast<int64_t>(20000.0 / c.ratio) + 1);
        check_case(c, rng, 6);
        // Stops at the first failing case, whose description is already in the trace.
        if (HasFailure()) break;
    }
}

}  // namespace

namespace {

// zarvik::convert on any number of threads makes vek_simple's frames.
TEST(OneShotPart, ConvertOnThreadsEqualsOneCall) {
    const Case cases[] = {
        {VEK_CONV_BEST_SINC, 2, 30000, 48000.0 / 44100.0},
        {VEK_CONV_FASTEST_SINC, 3, 20011, 0.37},
        {VEK_CONV_LINEAR, 1, 5000, 3.3},
        {VEK_CONV_ZOH, 8, 777, 1.0 / 7.0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(describe(c));
        const std::vector<float> in = noise(c.frames * c.channels, 5);
        const std::vector<float> expected = whole_conversion(c, in);
        const int64_t total = static_cast<int64_t>(expected.size()) / c.channels;
        // The result must not depend on how the work is divided, and a count of 0 must give the
        // same frames too.
        for (int32_t threads : {1, 2, 3, 7, 0}) {
            // Five frames of spare room: the conversion has to stop at the end of its output, not
            // at the end of the buffer, and the first spare sample must keep its -3.
            std::vector<float> out(expected.size() + static_cast<size_t>(5 * c.channels), -3.0f);
            const zarvik::Processed p =
                zarvik::convert(static_cast<zarvik::Converter>(c.converter), c.channels, in, out, c.ratio, threads);
            ASSERT_TRUE(p) << p.status.message();
            EXPECT_EQ(p.frames_made, total) << threads << " threads";
            EXPECT_LE(p.frames_used, c.frames);
            EXPECT_EQ(0, memcmp(out.data(), expected.data(), expected.size() * sizeof(float))) << threads;
            EXPECT_EQ(out[expected.size()], -3.0f);
        }
        // Less room than output: the first frames, as vek_simple makes them.
        std::vector<float> short_out(static_cast<size_t>(total / 3 * c.channels));
        const zarvik::Processed p =
            zarvik::convert(static_cast<zarvik::Converter>(c.converter), c.channels, in, short_out, c.ratio, 4);
        // The division comes before the multiplication by channels, so the room is a whole number
        // of frames: a total of 10 leaves room for 3.
        EXPECT_EQ(p.frames_made, total / 3);
        EXPECT_EQ(0, memcmp(short_out.data(), expected.data(), short_out.size() * sizeof(float)));
    }
}

}  // namespace

namespace {

// Long inputs, parts deep in them; the ends of the ratio range.
TEST(OneShotPart, LongInputsAndExtremeRatios) {
    std::vector<Case> cases = {
        {VEK_CONV_MEDIUM_SINC, 5, 3000, 1.0 / 256.0}, {VEK_CONV_FASTEST_SINC, 1, 20000, 1.0 / 256.0},
        {VEK_CONV_BEST_SINC, 2, 1500, 256.0},         {VEK_CONV_LINEAR, 7, 900, 256.0},
        {VEK_CONV_ZOH, 3, 900, 256.0},                {VEK_CONV_ZOH, 2, 4000, 1.0 / 256.0},
        {VEK_CONV_FASTEST_SINC, 6, 1001, 1.0},
    };
    // Long inputs put parts far from the start, where a position computed directly must still
    // equal the one reached by stepping; they are left out where tests run slowly.
    if (!running_slowly()) {
        cases.push_back({VEK_CONV_BEST_SINC, 2, 1000000, 48000.0 / 44100.0});
        cases.push_back({VEK_CONV_FASTEST_SINC, 1, 1000000, 0.7236587});
        cases.push_back({VEK_CONV_MEDIUM_SINC, 4, 300000, 1.0 / 3.0});
        cases.push_back({VEK_CONV_LINEAR, 8, 1000000, 0.91234567});
        cases.push_back({VEK_CONV_ZOH, 1, 1000000, 1.7});
    }
    // One generator serves the whole list, so inserting a case changes the random cuts of those
    // after it.
    std::mt19937 rng(99);
    for (const Case &c : cases) check_case(c, rng, 5);
}

TEST(OneShotPart, WindowTooSmallIsRefused) {
    for (int32_t converter = 0; converter <= VEK_CONV_LINEAR; ++converter) {
        const Case c = {converter, 2, 5000, 1.3};
        SCOPED_TRACE(describe(c));
        const std::vector<float> in = noise(c.frames * c.channels, 3);
        std::vector<float> out(200 * 2);
        // Output frame 3000 at ratio 1.3 lies near input frame 2307 of 5000, far enough from both
        // ends that the window can be cut short on either side.
        const int64_t first = 3000, count = 200;
        int64_t window_first = 0, window_frames = 0;
        ASSERT_EQ(vek_simple_window(converter, 2, c.frames, c.ratio, first, count, &window_first, &window_frames),
                  VEK_OK);
        ASSERT_GT(window_first, 0);
        const float *at = in.data() + window_first * 2;
        VEK_DATA d = {at, out.data(), window_frames, count, 0, 0, 0, c.ratio};
        EXPECT_EQ(vek_simple_part(&d, converter, 2, c.frames, window_first, first), VEK_OK);
        EXPECT_EQ(d.frames_out_made, count);
        // All of the window is used, so its end is exact and one frame less has to fail.
        EXPECT_EQ(d.frames_in_used, window_frames);
        // One frame short at the end, or starting one frame late.
        d = {at, out.data(), window_frames - 1, count, 0, 0, 0, c.ratio};
        EXPECT_EQ(vek_simple_part(&d, converter, 2, c.frames, window_first, first), VEK_E_SIZE_DIFF);
        // Two floats are one stereo frame. Pointer, length and window start move together, so the
        // request stays consistent and only the missing first frame can be the reason for the
        // refusal.
        d = {at + 2, out.data(), window_frames - 1, count, 0, 0, 0, c.ratio};
        EXPECT_EQ(vek_simple_part(&d, converter, 2, c.frames, window_first + 1, first), VEK_E_SIZE_DIFF);
        // The whole input always does.
        d = {in.data(), out.data(), c.frames, count, 0, 0, 0, c.ratio};
        EXPECT_EQ(vek_simple_part(&d, converter, 2, c.frames, 0, first), VEK_OK);
        EXPECT_EQ(d.frames_out_made, count);
    }
}

TEST(OneShotPart, BadArgumentsAndTheEndOfTheOutput) {
    int32_t error = -1;
    // Failure is -1 because 0 is a valid length, the one an empty input gives below.
    EXPECT_EQ(vek_simple_frames(5, 1, 100, 1.0, &error), -1);
    EXPECT_EQ(error, VEK_E_CONVERTER);
    EXPECT_EQ(vek_simple_frames(-1, 1, 100, 1.0, &error), -1);
    EXPECT_EQ(error, VEK_E_CONVERTER);
    EXPECT_EQ(vek_simple_frames(VEK_CONV_LINEAR, 0, 100, 1.0, &error), -1);
    EXPECT_EQ(error, VEK_E_CHANNELS);
    EXPECT_EQ(vek_simple_frames(VEK_CONV_BEST_SINC, 129, 100, 1.0, &error), -1);
    EXPECT_EQ(error, VEK_E_CHANNELS);
    EXPECT_EQ(vek_simple_frames(VEK_CONV_ZOH, 129, 100, 1.0, &error), 101);
    EXPECT_EQ(vek_simple_frames(VEK_CONV_ZOH, 1, 100, 256.5, &error), -1);
    EXPECT_EQ(error, VEK_E_RATIO);
    // The error pointer may be null; the -1 still reports the failure.
    EXPECT_EQ(vek_simple_frames(VEK_CONV_ZOH, 1, 100, std::nan(""), nullptr), -1);
    EXPECT_EQ(vek_simple_frames(VEK_CONV_ZOH, 1, -1, 1.0, &error), -1);
    EXPECT_EQ(error, VEK_E_BUFFER_LEN);
    EXPECT_EQ(vek_simple_frames(VEK_CONV_MEDIUM_SINC, 2, 0, 1.0, &error), 0);
    EXPECT_EQ(error, VEK_OK);

    int64_t wf = -1, wn = -1;
    EXPECT_EQ(vek_simple_window(VEK_CONV_ZOH, 1, 100, 1.0, -1, 5, &wf, &wn), VEK_E_BUFFER_LEN);
    EXPECT_EQ(vek_simple_window(VEK_CONV_ZOH, 1, 100, 1.0, 5, -1, &wf, &wn), VEK_E_BUFFER_LEN);
    EXPECT_EQ(vek_simple_window(VEK_CONV_ZOH, 1, 100, 0.0, 5, 1, &wf, &wn), VEK_E_RATIO);
    // The output has only 101 frames, so a part starting at 5000 is not an error; it simply needs
    // no input.
    EXPECT_EQ(vek_simple_window(VEK_CONV_ZOH, 1, 100, 1.0, 5000, 1, &wf, &wn), VEK_OK);
    EXPECT_EQ(wn, 0);

    EXPECT_EQ(vek_simple_part(nullptr, VEK_CONV_ZOH, 1, 100, 0, 0), VEK_E_NULL_DATA);
    std::vector<float> in(100, 0.5f), out(10);
    VEK_DATA d = {nullptr, out.data(), 100, 10, 0, 0, 0, 1.0};
    EXPECT_EQ(vek_simple_part(&d, VEK_CONV_ZOH, 1, 100, 0, 0), VEK_E_NULL_ARRAY);
    d = {in.data(), out.data(), 100, 10, 0, 0, 0, 1.0};
    EXPECT_EQ(vek_simple_part(&d, VEK_CONV_ZOH, 1, 100, 0, -1), VEK_E_BUFFER_LEN);
    EXPECT_EQ(vek_simple_part(&d, 7, 1, 100, 0, 0), VEK_E_CONVERTER);
    // The output starts on the last input sample, so the two buffers share a single float, which
    // is enough to be refused.
    d = {in.data(), in.data() + 99, 100, 10, 0, 0, 0, 1.0};
    EXPECT_EQ(vek_simple_part(&d, VEK_CONV_LINEAR, 1, 100, 0, 0), VEK_E_OVERLAP);
    // The end of the output: the last frames, then none; a first frame far
    // past the end is not walked to.
    for (int32_t converter = 0; converter <= VEK_CONV_LINEAR; ++converter) {
        // Starting 3 frames before the end with room for 10 makes 3 and reports success; starting
        // at the end or beyond makes none.
        const int64_t total = vek_simple_frames(converter, 1, 100, 1.0, nullptr);
        d = {in.data(), out.data(), 100, 10, 0, 0, 0, 1.0};
        EXPECT_EQ(vek_simple_part(&d, converter, 1, 100, 0, total - 3), VEK_OK);
        EXPECT_EQ(d.frames_out_made, 3);
        EXPECT_EQ(vek_simple_part(&d, converter, 1, 100, 0, total), VEK_OK);
        EXPECT_EQ(d.frames_out_made, 0);
        EXPECT_EQ(vek_simple_part(&d, converter, 1, 100, 0, INT64_MAX / 2), VEK_OK);
        EXPECT_EQ(d.frames_out_made, 0);
        // Any count: the rest of the output, from a window that asks for it.
        int64_t wf = -1, wn = -1;
        // The sum 50 + INT64_MAX does not fit in 64 bits, so the count has to be limited before it
        // is added. The window must then run to the last of the 100 input frames.
        EXPECT_EQ(vek_simple_window(converter, 1, 100, 256.0, 50, INT64_MAX, &wf, &wn), VEK_OK);
        EXPECT_EQ(wf + wn, 100);
    }
}

}  // namespace
