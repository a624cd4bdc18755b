// How a file is cut into parts for part_pass, or whether it is better
// streamed. Each part walks the output's position from the start of the
// output up to its first frame: for a ratio of sample rates that walk jumps
// and costs microseconds however deep, for other ratios it costs up to a
// few nanoseconds a frame walked, so that many small parts of a long file
// would spend far longer walking than converting. The plan times one walk
// to the end of the output and the conversion of a first stretch, then
// grows the parts until the walks are a small share of the work, within a
// cap on a part's memory. Where even the largest parts would leave the
// walks half as long as the work, or the threads would not win a quarter
// of the time back, the file is converted by the streaming pass on one
// thread instead (the same output, byte for byte).
#pragma once

#include <cstdint>

#include "input_file.h"
#include "zarvik.hpp"

struct PartJob {
    zarvik::Converter converter = zarvik::Converter::best;
    int32_t channels = 1;
    double ratio = 1.0;
    int64_t frames_in = 0;    // the input's frames (all of them are read)
    int64_t frames_out = 0;   // the output frames to make, from the first
    int jobs = 1;             // threads; 1 makes every part on the calling thread
};

struct PartPlan {
    bool in_parts = true;       // false: convert with the streaming pass
    int64_t part_frames = 1;    // output frames per part (the last may have fewer)
    int64_t queued_parts = 1;   // parts waiting for a thread, beyond one on each
    // Windows from the position's estimate (frame x 1 / ratio) widened by a
    // few frames, so that only the part itself walks; else from
    // vek_simple_window, which walks too.
    bool estimated_windows = false;
    int64_t reach_before = 0;   // input frames a part reads before a frame's position
    int64_t reach_after = 0;    // and after it
    double walk_seconds = 0.0;  // measured: the walk to the output's last frame
    double frame_seconds = 0.0; // measured: the conversion of one output frame
};

// Plans the conversion of input (seekable, read from its start; left at its
// start). Times the walk only where it is not negligible anyway.
PartPlan plan_parts(const PartJob &job, const Input &input);

// The input window that output frames [first, first + count) read.
void part_window(const PartJob &job, const PartPlan &plan, int64_t first, int64_t count,
                 int64_t *window_first, int64_t *window_frames);
