// Helpers shared by the sinc converter's tests: one-call and block-wise
// conversion.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "support/internals.h"
#include "support/test_support.h"
#include "zarvik.h"

namespace sinc_test {

using test_support::noise;
using test_support::same_bits;

struct Converted {
    int32_t code = VEK_OK;
    int64_t frames_in_used = 0;
    std::vector<float> samples;  // frames_out_made frames
};

// One vek_process call on `state` with all of `input` and room for
// `room_frames`.
inline Converted process_once(VEK_STATE *state, const std::vector<float> &input, double ratio,
                              int64_t room_frames, int32_t end_of_input) {
    const int32_t channels = state->channels;
    Converted result;
    result.samples.assign(static_cast<size_t>(room_frames * channels), 0.0f);
    VEK_DATA data = {input.data(), result.samples.data(), static_cast<int64_t>(input.size() / channels),
                     room_frames, 0, 0, end_of_input, ratio};
    result.code = vek_process(state, &data);
    result.frames_in_used = data.frames_in_used;
    result.samples.resize(static_cast<size_t>(data.frames_out_made * channels));
    return result;
}

// A fresh state of `converter`, one call with all of `input`.
inline Converted convert_once(int32_t converter, int32_t channels, const std::vector<float> &input,
                              double ratio, int64_t room_frames, int32_t end_of_input = 1) {
    int32_t error = -1;
    VEK_STATE *state = vek_new(converter, channels, &error);
    EXPECT_EQ(error, VEK_OK);
    if (state == nullptr) return {};
    Converted result = process_once(state, input, ratio, room_frames, end_of_input);
    vek_delete(state);
    return result;
}

// Room that is sure to hold all output of `frames` input frames at `ratio`.
inline int64_t room_for(size_t frames, double ratio) { return static_cast<int64_t>(frames * ratio) + 64; }

// Streams all of `input` through `state` in blocks of random size: at most
// `max_in` input frames offered (the unconsumed rest offered again) and at
// most `max_out` frames of room per call, end_of_input on every call that
// offers the last frame, until such a call makes nothing.
// `compactions`, when given, counts the calls that moved the buffer's
// contents: buf_fill grew by less than the samples taken.
inline std::vector<float> convert_in_blocks(VEK_STATE *state, const std::vector<float> &input, double ratio,
                                            std::mt19937 &rng, int64_t max_in, int64_t max_out,
                                            int *compactions = nullptr) {
    const int32_t channels = state->channels;
    const int64_t total = static_cast<int64_t>(input.size() / channels);
    std::uniform_int_distribution<int64_t> in_size(0, max_in);
    std::uniform_int_distribution<int64_t> out_size(1, max_out);
    std::vector<float> output;
    std::vector<float> room(static_cast<size_t>(max_out * channels));
    int64_t taken = 0;
    for (int calls = 0; calls < 10000000; ++calls) {
        const int64_t offer = std::min(in_size(rng), total - taken);
        const int32_t end = offer == total - taken ? 1 : 0;
        VEK_DATA data = {input.data() + taken * channels, room.data(), offer, out_size(rng), 0, 0, end, ratio};
        const int32_t buf_fill = sinc_private_of(state)->buf_fill;
        EXPECT_EQ(vek_process(state, &data), VEK_OK);
        if (compactions != nullptr && sinc_private_of(state)->input_end < 0 && buf_fill > 0 &&
            sinc_private_of(state)->buf_fill < buf_fill + data.frames_in_used * channels)
            ++*compactions;
        EXPECT_LE(data.frames_in_used, offer);
        taken += data.frames_in_used;
        output.insert(output.end(), room.begin(), room.begin() + data.frames_out_made * channels);
        if (end && data.frames_in_used == offer && data.frames_out_made == 0) break;
    }
    EXPECT_EQ(taken, total);
    return output;
}

}  // namespace sinc_test
