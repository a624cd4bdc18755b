// The ratio: its valid range, and the glide from one ratio to another across
// an output block.
#pragma once

// The ratio range, both ends included; a NaN fails both comparisons.
constexpr double MIN_RATIO = 1.0 / 256.0;
constexpr double MAX_RATIO = 256.0;

static inline bool ratio_in_range(double ratio) { return ratio >= MIN_RATIO && ratio <= MAX_RATIO; }

// The ratio of the output frame that starts at output sample `made` of a
// block of `room` samples, gliding from `start` to `target`: every
// converter's ramp, in this one order of operations. T is double, or a
// vector of doubles whose lanes each do the same operations.
template <class T>
static inline T glide_ratio(double start, double target, T made, double room) {
    return start + ((target - start) * made) / room;
}
