// A stream of vek_process calls on one state, each with its expected output
// frames, frames used and carried position. Frames are given for channel 0;
// channel c carries the same values plus 100 × c, so that every case also
// checks that channels stay apart and in order.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/internals.h"
#include "zarvik.h"

struct stream_step {
    std::vector<float> in;
    std::vector<float> out;
    int64_t used;
    double frac_pos;
};

struct stream_case {
    std::string name;
    double ratio;
    std::vector<stream_step> steps;
};

inline std::vector<float> spread_channels(const std::vector<float> &mono, int32_t channels) {
    std::vector<float> frames;
    for (float v : mono)
        for (int32_t c = 0; c < channels; ++c) frames.push_back(v + 100.0f * static_cast<float>(c));
    return frames;
}

inline void run_stream_case(int32_t converter, const stream_case &c, int32_t channels) {
    VEK_STATE *state = vek_new(converter, channels, nullptr);
    ASSERT_NE(state, nullptr);
    for (size_t i = 0; i < c.steps.size(); ++i) {
        const stream_step &step = c.steps[i];
        SCOPED_TRACE("call " + std::to_string(i) + ", " + std::to_string(channels) + " channels");
        const std::vector<float> in = spread_channels(step.in, channels);
        const size_t room_frames = step.in.size() * 4 + 4;
        std::vector<float> out(room_frames * static_cast<size_t>(channels), -999.0f);
        VEK_DATA data = {in.data(), out.data(), static_cast<int64_t>(step.in.size()),
                         static_cast<int64_t>(room_frames), 0, 0, 0, c.ratio};
        ASSERT_EQ(vek_process(state, &data), VEK_OK);
        EXPECT_EQ(data.frames_in_used, step.used);
        EXPECT_EQ(state->frac_pos, step.frac_pos);
        ASSERT_EQ(data.frames_out_made, static_cast<int64_t>(step.out.size()));
        out.resize(step.out.size() * static_cast<size_t>(channels));
        EXPECT_EQ(out, spread_channels(step.out, channels));
    }
    vek_delete(state);
}

// Frames 0 .. count - 1 of block `block`: value 1000 × block + frame.
inline std::vector<float> numbered_block(int block, int count) {
    std::vector<float> frames;
    for (int i = 0; i < count; ++i) frames.push_back(static_cast<float>(1000 * block + i));
    return frames;
}
