// A part of a zero-order-hold or linear one-shot conversion, made on its
// own: the frames of the whole conversion's walk from the part's first
// position on, by the same walk code (simple_walk.h), so each frame has the
// bits of the same frame of vek_simple.
//
// In the whole conversion position 0 is the held frame, which the first
// block primes with input frame 0, and position k is input frame k - 1:
// a frame at whole part w >= 1 reads input frames w - 1 and w (zero-order
// hold the first only), a frame at whole part 0 reads frame 0 twice. The
// part needs no end test: the interface gives it the count to make.
#pragma once

#include <cstdint>

#include "../core/one_shot.h"
#include "../core/rounding.h"
#include "simple_walk.h"

template <class Kind, int FIXED_CHANNELS>
void simple_one_shot_walk(block_walk &walk) {
    fast_walk<FIXED_CHANNELS>::template run_with<Kind, false>(walk);
}

template <class Kind>
int32_t simple_one_shot_part(int32_t channels, double ratio, const one_shot_part *part) {
    const int64_t ch = channels;
    const auto frame_at = [&](int64_t a) { return part->window + (a - part->window_first) * ch; };
    float *out = part->out;
    int64_t made = 0;
    int64_t whole = part->whole;
    double frac = part->frac;
    // Frames before input frame 1: both sides are frame 0, as the held frame is.
    while (made < part->count && whole == 0) {
        Kind::template frame<0>(out + made * ch, frame_at(0), frame_at(0), frac, channels);
        ++made;
        int64_t moved = 0;
        frac = split_position(frac + 1.0 / ratio, &moved);
        whole += moved;
    }
    if (made == part->count) return VEK_OK;
    // The walk from whole part `whole` on, its block starting one frame
    // before it; no end within reach (in_total far beyond the walk).
    block_walk walk = {frame_at(whole - 1), out, INT64_MAX / 2, part->count * ch, channels, ratio, ratio, false,
                       frac, ch, made * ch, ratio};
    switch (channels) {
    case 1: simple_one_shot_walk<Kind, 1>(walk); break;
    case 2: simple_one_shot_walk<Kind, 2>(walk); break;
    case 4: simple_one_shot_walk<Kind, 4>(walk); break;
    case 6: simple_one_shot_walk<Kind, 6>(walk); break;
    case 8: simple_one_shot_walk<Kind, 8>(walk); break;
    default: simple_one_shot_walk<Kind, 0>(walk); break;
    }
    return VEK_OK;
}
