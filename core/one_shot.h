// A part of a one-shot conversion as the interface hands it to a converter
// kind: the interface checks the arguments, walks the position to the
// part's first frame (position_walk.h) and fills a one_shot_part; the kind
// (its one-shot operations are in sinc/sinc.h and simple/simple.h) trusts
// what it is given.
#pragma once

#include <cstdint>

#include "zarvik.h"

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
