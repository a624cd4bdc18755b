// What each converter kind offers a one-shot conversion beyond its state:
// the exact output length of one vek_simple call, and a part of that
// output made on its own. The interface checks the arguments, walks the
// position to the part's first frame (position_walk.h) and hands the kind
// a one_shot_part; a kind trusts what it is given.
#pragma once

#include <cstdint>

#include "zarvik.h"

// The most channels a sinc state takes (SINC_MAX_CHANNELS of sinc/).
constexpr int32_t SINC_ONE_SHOT_MAX_CHANNELS = 128;

// One part of a one-shot conversion: output frames [first, first + count)
// of the conversion of frames_total input frames. Input frame a lives at
// window + (a - window_first) x channels for window_first <= a <
// window_first + window_frames; the window covers every frame the part
// reads (the interface has checked it). Frame `first` sits at input
// position whole + frac.
struct one_shot_part {
    const float *window;
    int64_t window_first;
    int64_t window_frames;
    int64_t frames_total;
    int64_t whole;
    double frac;
    int64_t count;
    int64_t reach_end;  // one past the last input frame (or silence past the end) the part reads
    float *out;  // room for count frames
};

// Output frames of one vek_simple call with all `frames` input frames and
// room to spare. Arguments valid (sinc: channels at most 128).
int64_t sinc_one_shot_frames(int32_t converter, int32_t channels, int64_t frames, double ratio);
int64_t zoh_one_shot_frames(int32_t channels, int64_t frames, double ratio);
int64_t linear_one_shot_frames(int32_t channels, int64_t frames, double ratio);

// Input frames a sinc output frame reads on each side of the frame at its
// whole position (which it reads too): the filter's reach in frames.
int64_t sinc_one_shot_reach(int32_t converter, double ratio);

// Makes the part's count frames. The sinc part takes one temporary state
// (VEK_E_NOMEM when it cannot); the others allocate nothing.
int32_t sinc_one_shot_part(int32_t converter, int32_t channels, double ratio, const one_shot_part *part);
int32_t zoh_one_shot_part(int32_t channels, double ratio, const one_shot_part *part);
int32_t linear_one_shot_part(int32_t channels, double ratio, const one_shot_part *part);
