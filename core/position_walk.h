// The input position of successive output frames at a constant ratio, as
// every converter walks it in a one-shot conversion: the fraction in [0, 1)
// and the whole part, moved on by step = 1 / ratio per frame with one
// rounding (of fraction + step) and an exact split. The walk is the same for
// all five converters, whatever the channel count and block sizes, so output
// frame j of a one-shot conversion sits where this walk puts it after j
// frames.
//
// Walking frame by frame costs a few nanoseconds per output frame, so long
// walks jump. A run of P frames that moves the fraction by D (and the whole
// part by Q) repeats exactly, m more times, when each of its roundings would
// be the same with every sum shifted by up to m x D: no sum within m x |D|
// of a whole number or a power of two, D a multiple of each sum's unit in the
// last place, and of twice it where a sum was a tie (whose evenness D would
// otherwise flip). A run is walked once, and the next m repeats are added at
// once. The run lengths P are the denominators of the convergents h / P of
// step's continued fraction, nested: a run of P frames is itself walked by
// runs of the next shorter convergent, jumping where they repeat, so that
// the frames walked one by one shrink level by level, as in Euclid's
// algorithm. Where P x step is a whole number to within the rounding of
// step (a ratio of sample rates: 160 frames for 44.1 to 48 kHz) D is 0 or
// nearly, and one level jumps nearly the whole walk.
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
    explicit position_walk(double ratio) : step_(1.0 / ratio) { find_runs(); }

    double step() const { return step_; }
    double frac() const { return frac_; }
    int64_t whole() const { return whole_; }
    int64_t frames() const { return frames_; }  // frames walked so far

    // One output frame on: the converters' split_position of frac + step.
    void advance() {
        int64_t moved = 0;
        frac_ = split_position(frac_ + step_, &moved);
        whole_ += moved;
        ++frames_;
    }

    // Advances until frames() == target (no further if it is there already).
    // A first stretch shows whether the jumps pay for measuring the runs:
    // where more than half its frames were still walked one by one, the rest
    // is walked plainly, which costs half as much per frame.
    void run_to_frame(int64_t target) {
        if (level_count_ > 0) {
            // Long enough for a few runs of a period that repeats for long.
            const int64_t longest = run_frames_[level_count_ - 1];
            const int64_t trial = exact_period_ && longest >= 16384 ? 4 * longest : 65536;
            if (target - frames_ > 2 * trial) {
                const int64_t singly = walked_singly_;
                (void)walk(level_count_ - 1, trial);
                if (2 * (walked_singly_ - singly) <= trial) {
                    (void)walk(level_count_ - 1, target - frames_);
                    return;
                }
            } else if (target > frames_) {
                (void)walk(level_count_ - 1, target - frames_);
                return;
            }
        }
        while (frames_ < target) advance();
    }

    // Advances while whole() < target: in jumps while the whole part is
    // certain to stay below it, the last frames one by one.
    void run_below(int64_t target) {
        for (;;) {
            const double left = static_cast<double>(target - whole_) - 2.0;
            const double frames = left / ((step_ + 2.0 * step_rounding_) * (1.0 + 0x1p-40)) - 1.0;
            if (frames < 64.0) break;
            run_to_frame(frames_ + static_cast<int64_t>(frames));
        }
        while (whole_ < target) advance();
    }

private:
    static constexpr double UNIT = 0x1p-60;  // every fraction is a multiple of it
    static constexpr double UNITS = 0x1p60;
    static constexpr int MAX_LEVELS = 48;
    static constexpr double MIN_GAIN = 4.0;

    // What a stretch of walk did and how far its sums stay from a change
    // of rounding.
    struct stretch {
        int64_t frames;
        int64_t wholes;
        int64_t drift;   // change of the fraction, in UNITs
        double margin;   // least distance of a sum to its boundaries, less its ulp
        double grid;     // every repeat's drift must be a multiple of this
    };

    static void join(stretch *total, const stretch &part) {
        total->frames += part.frames;
        total->wholes += part.wholes;
        total->drift += part.drift;
        total->margin = min_of(total->margin, part.margin);
        total->grid = max_of(total->grid, part.grid);
    }

    // One frame, with its sum's margin and grid.
    void advance_measured(stretch *s) {
        const double a = frac_;
        const double x = a + step_;
        const double back = x - a;
        const double error = (a - (x - back)) + (step_ - back);  // x - (a + step), exactly
        // x lies in [binade, 2 x binade), whose unit in the last place is
        // ulp; x >= 2^-8 and below 2^9, so both are normal.
        const uint64_t biased = bits_of(x) >> 52;
        const double binade = double_of(biased << 52);
        const double ulp = double_of((biased - 52) << 52);
        s->grid = max_of(s->grid, abs_of(error) == 0.5 * ulp ? 2.0 * ulp : ulp);
        double below, above;
        if (x >= 1.0) {
            below = floor_whole(x);
            above = below + 1.0;
        } else {
            below = binade;
            above = 2.0 * binade;
        }
        s->margin = min_of(s->margin, min_of(x - below, above - x) - ulp);
        const int64_t frac_before = static_cast<int64_t>(frac_ * UNITS);
        const int64_t whole_before = whole_;
        advance();
        s->frames += 1;
        s->wholes += whole_ - whole_before;
        s->drift += static_cast<int64_t>(frac_ * UNITS) - frac_before;
    }

    // How many repeats of `run` (just walked) are proven exact, at most `most`.
    static int64_t repeats(const stretch &run, int64_t most) {
        if (most < 1) return 0;
        if (run.drift == 0) return run.wholes > 0 ? most : 0;  // the very same sums
        if (run.margin <= 0.0) return 0;
        const int64_t grid_units = static_cast<int64_t>(run.grid * UNITS);
        if (grid_units < 1 || run.drift % grid_units != 0) return 0;
        const double fit = floor_whole(run.margin / (abs_of(static_cast<double>(run.drift)) * UNIT)) - 1.0;
        if (fit < 1.0) return 0;
        return fit < static_cast<double>(most) ? static_cast<int64_t>(fit) : most;
    }

    // Walks exactly n frames by runs of level `level` (plainly below level
    // 0), jumping where runs repeat; returns what the walk did.
    stretch walk(int level, int64_t n) {
        stretch total = {0, 0, 0, 1e300, 0.0};
        if (level < 0) {
            for (int64_t i = 0; i < n; ++i) advance_measured(&total);
            walked_singly_ += n;
            return total;
        }
        const int64_t period = run_frames_[level];
        while (n >= 2 * period) {
            const stretch run = walk(level - 1, period);
            join(&total, run);
            n -= period;
            const int64_t m = repeats(run, n / period);
            if (m > 0) {
                frac_ = static_cast<double>(static_cast<int64_t>(frac_ * UNITS) + m * run.drift) * UNIT;
                whole_ += m * run.wholes;
                frames_ += m * period;
                n -= m * period;
                total.frames += m * period;
                total.wholes += m * run.wholes;
                total.drift += m * run.drift;
                // The repeated sums came up to m x |drift| nearer their boundaries.
                total.margin = min_of(total.margin, run.margin - static_cast<double>(m) *
                                                                     abs_of(static_cast<double>(run.drift)) * UNIT);
            }
        }
        join(&total, walk(level - 1, n));
        return total;
    }

    // The run lengths: the denominators P of the convergents of step, from 1
    // up, up to 2^24 and no further than the first with P x step within
    // 1e-9 of a whole number (which repeats for long).
    void find_runs() {
        double x = step_;
        double h0 = 1.0, h1 = floor_whole(x), k0 = 0.0, k1 = 1.0;
        for (int i = 0; i < 60 && k1 <= 16777216.0 && level_count_ < MAX_LEVELS; ++i) {
            const auto frames = static_cast<int64_t>(k1);
            const double drift = abs_of(k1 * step_ - h1);
            // A run's sums lie about 1 / P apart, so about 1 / (P x drift)
            // repeats pass before one comes within reach of a boundary: a
            // level that promises few is not worth measuring its runs.
            const bool promising = h1 >= 1.0 && (drift < 1e-9 || 1.0 / (k1 * drift) >= MIN_GAIN);
            if (promising && (level_count_ == 0 || frames > run_frames_[level_count_ - 1]))
                run_frames_[level_count_++] = frames;
            if (h1 >= 1.0 && drift < 1e-9) {
                exact_period_ = promising;
                break;
            }
            const double rest = x - floor_whole(x);
            if (rest < 1e-12) break;
            x = 1.0 / rest;
            const double a = floor_whole(x);
            const double h2 = a * h1 + h0, k2 = a * k1 + k0;
            h0 = h1, h1 = h2, k0 = k1, k1 = k2;
        }
    }

    double step_;
    double step_rounding_ = 0x1p-52 * (step_ + 1.0);  // above half an ulp of any sum
    double frac_ = 0.0;
    int64_t whole_ = 0;
    int64_t frames_ = 0;
    int64_t run_frames_[MAX_LEVELS] = {};
    int level_count_ = 0;
    int64_t walked_singly_ = 0;  // frames walked one by one while measuring runs
    bool exact_period_ = false;  // the longest run is a period of the ratio
};
