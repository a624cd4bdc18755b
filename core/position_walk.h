// The input position of successive output frames at a constant ratio, as
// every converter walks it in a one-shot conversion: the fraction in [0, 1)
// and the whole part, moved on by step = 1 / ratio per frame with one
// rounding (of fraction + step) and an exact split. The walk is the same for
// all five converters, whatever the channel count and block sizes, so output
// frame j of a one-shot conversion sits where this walk puts it after j
// frames.
//
// Walking frame by frame costs a few nanoseconds per output frame. Where the
// ratio has a short period P (P steps move the position by almost exactly a
// whole number Q of input frames, as 160/147 or 10/3 do), the walk jumps
// whole periods: one period is walked, and if each of its roundings would be
// the same with every sum shifted by the drift D of the period (no sum within
// m x |D| of a power of two or a whole number, D a multiple of each sum's
// unit in the last place, no tie whose evenness D would flip), the next m
// periods repeat it exactly, each adding D to the fraction and Q to the
// whole part. A drift of 0 repeats forever.
#pragma once

#include <cstdint>
#include <cstring>

#include "rounding.h"

// floor(x) for |x| < 2^52, without a call into the maths library.
inline double floor_whole(double x) {
    const double r = round_even(x);
    return r > x ? r - 1.0 : r;
}

inline double abs_of(double x) { return x < 0.0 ? -x : x; }
inline double min_of(double a, double b) { return b < a ? b : a; }
inline double max_of(double a, double b) { return b > a ? b : a; }

inline uint64_t bits_of(double x) {
    uint64_t bits;
    memcpy(&bits, &x, sizeof bits);
    return bits;
}

inline double double_of(uint64_t bits) {
    double x;
    memcpy(&x, &bits, sizeof x);
    return x;
}

class position_walk {
public:
    explicit position_walk(double ratio) : step_(1.0 / ratio) { find_period(); }

    double step() const { return step_; }
    double frac() const { return frac_; }
    int64_t whole() const { return whole_; }
    int64_t frames() const { return frames_; }  // frames walked so far

    // One output frame on: the converters' split_position of frac + step.
    void advance() {
        frac_ = split_position(frac_ + step_, &delta_);
        whole_ += delta_;
        ++frames_;
    }

    // Advances while whole() < target.
    void run_below(int64_t target) { run(target, INT64_MAX); }

    // Advances until frames() == target (no further if it is there already).
    void run_to_frame(int64_t target) { run(INT64_MAX, target); }

private:
    static constexpr double UNIT = 0x1p-60;  // every fraction is a multiple of it
    static constexpr double UNITS = 0x1p60;

    void run(int64_t whole_target, int64_t frame_target) {
        while (whole_ < whole_target && frames_ < frame_target) {
            if (period_ > 0 && wait_ == 0 && whole_target - whole_ > 2 * period_whole_ + 8 &&
                frame_target - frames_ > 2 * period_ + 8) {
                if (!jump(whole_target, frame_target)) wait_ = 4 * period_;
                continue;
            }
            if (wait_ > 0) --wait_;
            advance();
        }
    }

    // The period to jump by, from the convergents h / P of step's continued
    // fraction (P up to 2^20): the shortest with P x step within 1e-9 of
    // the whole number h, which repeats for long; else the one whose drift
    // D = P x step - h promises the longest jumps. Jumps last while no sum
    // of the period comes within their drift of a boundary: the P sums lie
    // about 1 / P apart, so some m ~ 1 / (P x |D|) periods (the next partial
    // quotient) pass before one does. None (0) when no convergent promises
    // 16 periods or more: the walk then goes frame by frame.
    void find_period() {
        double x = step_;
        double h0 = 1.0, h1 = floor_whole(x), k0 = 0.0, k1 = 1.0;
        double best_gain = 16.0;
        for (int i = 0; i < 60 && k1 <= 1048576.0; ++i) {
            if (h1 >= 1.0) {
                const double drift = abs_of(k1 * step_ - h1);
                if (drift < 1e-9) {
                    period_ = static_cast<int64_t>(k1);
                    period_whole_ = static_cast<int64_t>(h1) + 1;
                    return;
                }
                const double gain = 1.0 / (k1 * drift);
                if (gain > best_gain) {
                    best_gain = gain;
                    period_ = static_cast<int64_t>(k1);
                    period_whole_ = static_cast<int64_t>(h1) + 1;
                }
            }
            const double rest = x - floor_whole(x);
            if (rest < 1e-12) break;
            x = 1.0 / rest;
            const double a = floor_whole(x);
            const double h2 = a * h1 + h0, k2 = a * k1 + k0;
            h0 = h1, h1 = h2, k0 = k1, k1 = k2;
        }
    }

    // Walks one period, then jumps as many more as it can prove identical,
    // keeping whole() below whole_target and frames() at most frame_target.
    // False if it could jump none.
    bool jump(int64_t whole_target, int64_t frame_target) {
        const int64_t frac_start = static_cast<int64_t>(frac_ * UNITS);
        const int64_t whole_start = whole_;
        double margin = 1e300;
        double grid = 0.0;  // D must be a multiple of this
        for (int64_t i = 0; i < period_; ++i) {
            const double a = frac_;
            const double x = a + step_;
            const double back = x - a;
            const double error = (a - (x - back)) + (step_ - back);  // x - (a + step), exactly
            // x lies in [binade, 2 x binade), whose unit in the last place is
            // ulp; x >= 2^-8 and below 2^9, so both are normal.
            const uint64_t biased = bits_of(x) >> 52;
            const double binade = double_of(biased << 52);
            const double ulp = double_of((biased - 52) << 52);
            grid = max_of(grid, abs_of(error) == 0.5 * ulp ? 2.0 * ulp : ulp);
            double below, above;
            if (x >= 1.0) {
                below = floor_whole(x);
                above = below + 1.0;
            } else {
                below = binade;
                above = 2.0 * binade;
            }
            margin = min_of(margin, min_of(x - below, above - x) - ulp);
            advance();
        }
        const int64_t drift = static_cast<int64_t>(frac_ * UNITS) - frac_start;
        const int64_t wholes = whole_ - whole_start;
        if (wholes < 1) return false;
        int64_t periods = (whole_target - period_whole_ - 2 - whole_) / wholes;
        const int64_t by_frames = (frame_target - frames_) / period_;
        if (by_frames < periods) periods = by_frames;
        if (periods < 1) return false;
        if (drift != 0) {
            const int64_t grid_units = static_cast<int64_t>(grid * UNITS);
            if (margin <= 0.0 || grid_units < 1 || drift % grid_units != 0) return false;
            const double fit = floor_whole(margin / (abs_of(static_cast<double>(drift)) * UNIT)) - 1.0;
            if (fit < 1.0) return false;
            if (fit < static_cast<double>(periods)) periods = static_cast<int64_t>(fit);
        }
        frac_ = static_cast<double>(static_cast<int64_t>(frac_ * UNITS) + periods * drift) * UNIT;
        whole_ += periods * wholes;
        frames_ += periods * period_;
        return true;
    }

    double step_;
    double frac_ = 0.0;
    int64_t whole_ = 0;
    int64_t frames_ = 0;
    int64_t delta_ = 0;
    int64_t period_ = 0;        // frames of one period; 0 for none
    int64_t period_whole_ = 0;  // whole frames one period moves, rounded up
    int64_t wait_ = 0;          // frames to walk plainly after a jump that failed
};
