// zarvik for C++: a header-only layer over the C interface of zarvik.h.
//
//   zarvik::Resampler r(zarvik::Converter::best, 2);      // stereo
//   if (!r) return r.status().message();
//   zarvik::Processed p = r.process(in, out, 48000.0 / 44100.0);
//   // p.frames_used input frames consumed, p.frames_made output frames written
//
// Nothing here throws or allocates: every call returns a Status (or a
// Processed, which carries one), so a real-time audio callback can check
// the outcome of each call without touching the heap. Spans hold
// interleaved samples; their frame counts are size() / channels(), and a
// trailing partial frame is ignored.
#ifndef ZARVIK_HPP
#define ZARVIK_HPP

#include <bit>
#include <cmath>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <span>
#include <type_traits>
#include <utility>

#include "zarvik.h"

namespace zarvik {

// The five converters, by the ids of the C interface.
enum class Converter : int32_t {
    best = VEK_CONV_BEST_SINC,        // band-limited sinc, 96% bandwidth
    medium = VEK_CONV_MEDIUM_SINC,    // band-limited sinc, 90% bandwidth
    fastest = VEK_CONV_FASTEST_SINC,  // band-limited sinc, 80% bandwidth
    zoh = VEK_CONV_ZOH,               // zero-order hold: repeats input frames
    linear = VEK_CONV_LINEAR,         // linear interpolation between input frames
};

inline constexpr Converter ALL_CONVERTERS[] = {Converter::best, Converter::medium,
                                               Converter::fastest, Converter::zoh,
                                               Converter::linear};

inline constexpr bool is_sinc(Converter converter) noexcept {
    return converter == Converter::best || converter == Converter::medium ||
           converter == Converter::fastest;
}

// "Best Sinc Interpolator" and so on; null for a value outside the enum.
inline const char *name(Converter converter) noexcept {
    return vek_get_name(static_cast<int32_t>(converter));
}

inline const char *description(Converter converter) noexcept {
    return vek_get_description(static_cast<int32_t>(converter));
}

inline constexpr double MIN_RATIO = 1.0 / 256.0;
inline constexpr double MAX_RATIO = 256.0;
inline constexpr int32_t MAX_SINC_CHANNELS = 128;

inline bool is_valid_ratio(double ratio) noexcept { return vek_is_valid_ratio(ratio) != 0; }

// The outcome of a call: one of the VEK_* codes of zarvik.h. A plain value,
// cheap to copy and compare.
class Status {
public:
    constexpr Status() noexcept = default;
    constexpr explicit Status(int32_t code) noexcept : code_(code) {}

    constexpr bool ok() const noexcept { return code_ == VEK_OK; }
    constexpr explicit operator bool() const noexcept { return ok(); }
    constexpr int32_t code() const noexcept { return code_; }
    // The library's fixed message for the code; never null.
    const char *message() const noexcept {
        const char *text = vek_strerror(code_);
        return text != nullptr ? text : "Unknown error code.";
    }
    friend constexpr bool operator==(Status, Status) noexcept = default;

private:
    int32_t code_ = VEK_OK;
};

// What one conversion call did. frames_used and frames_made are in frames.
struct Processed {
    int64_t frames_used = 0;
    int64_t frames_made = 0;
    Status status;
    constexpr explicit operator bool() const noexcept { return status.ok(); }
};

// ---------------------------------------------------------------------------
// Length contract. All figures are for a stream converted at one constant
// ratio from a fresh (or reset) state.

namespace detail {

struct SincShape {
    int32_t wing_len;    // last table index read as the lower of a pair
    int32_t oversample;  // table points per input frame
};

inline constexpr SincShape SINC_SHAPES[] = {{340237, 2381}, {22436, 491}, {2462, 128}};

// Nearest integer, ties to even, as the converters round.
inline int64_t round_even(double x) noexcept { return static_cast<int64_t>(std::nearbyint(x)); }

// The fraction of a position, in [0, 1), by the converters' own operations:
// x - rint(x), plus 1 when negative. Exact for every x it is given here.
inline double frac_of(double x) noexcept {
    double r = x - static_cast<double>(std::llrint(x));
    if (r < 0.0) r = r + 1.0;
    return r;
}

// The input position of successive output frames at a constant ratio, as
// every converter walks it: the fraction in [0, 1) and the whole part, moved
// on by step = 1 / ratio per frame with one rounding (of fraction + step) and
// an exact split. The walk is the same for all five converters, whatever
// the channel count and block sizes.
//
// Walking frame by frame costs a few nanoseconds per output frame. Where the
// ratio has a short period P (P steps move the position by almost exactly a
// whole number Q of input frames, as 1/6 or 10/3 do), the walk jumps whole
// periods: one period is walked, and if each of its roundings would be the
// same with every sum shifted by the drift D of the period (no sum within
// m x |D| of a power of two or a whole number, D a multiple of each sum's
// unit in the last place, no tie whose evenness D would flip), the next m
// periods repeat it exactly, each adding D to the fraction and Q to the
// whole part. A drift of 0 repeats forever.
class PositionWalk {
public:
    explicit PositionWalk(double ratio) noexcept : step_(1.0 / ratio) { find_period(); }

    double frac() const noexcept { return frac_; }
    int64_t whole() const noexcept { return whole_; }
    int64_t frames() const noexcept { return frames_; }  // frames walked so far

    void advance() noexcept {
        const double x = frac_ + step_;
        // rint(x) for 0 <= x < 2^52, as x + 2^52 rounds it to a whole number
        // (ties to even) and taking 2^52 away again is exact.
        const double nearest = (x + 0x1p52) - 0x1p52;
        double frac = x - nearest;
        if (frac < 0.0) frac = frac + 1.0;
        whole_ += static_cast<int64_t>(x - frac);
        frac_ = frac;
        ++frames_;
    }

    // Advances while whole() < target.
    void run_below(int64_t target) noexcept {
        while (whole_ < target) {
            if (period_ > 0 && wait_ == 0 && target - whole_ > 2 * period_whole_ + 8) {
                if (!jump(target)) wait_ = 4 * period_;
                continue;
            }
            if (wait_ > 0) --wait_;
            advance();
        }
    }

private:
    static constexpr double UNIT = 0x1p-60;  // every fraction is a multiple of it
    static constexpr double UNITS = 0x1p60;

    // The shortest P up to 2^20 with P x step within 1e-9 of a whole number,
    // from the continued fraction of step; none (0) if there is no such P.
    void find_period() noexcept {
        double x = step_;
        double h0 = 1.0, h1 = std::floor(x), k0 = 0.0, k1 = 1.0;
        for (int i = 0; i < 60 && k1 <= 1048576.0; ++i) {
            if (h1 >= 1.0 && std::fabs(k1 * step_ - h1) < 1e-9) {
                period_ = static_cast<int64_t>(k1);
                period_whole_ = static_cast<int64_t>(h1) + 1;
                return;
            }
            const double rest = x - std::floor(x);
            if (rest < 1e-12) break;
            x = 1.0 / rest;
            const double a = std::floor(x);
            const double h2 = a * h1 + h0, k2 = a * k1 + k0;
            h0 = h1, h1 = h2, k0 = k1, k1 = k2;
        }
    }

    // Walks one period, then jumps as many more as it can prove identical,
    // keeping whole() below target. False if it could jump none.
    bool jump(int64_t target) noexcept {
        const int64_t frac_start = static_cast<int64_t>(frac_ * UNITS);
        const int64_t whole_start = whole_;
        double margin = INFINITY;
        double grid = 0.0;  // D must be a multiple of this
        for (int64_t i = 0; i < period_; ++i) {
            const double a = frac_;
            const double x = a + step_;
            const double back = x - a;
            const double error = (a - (x - back)) + (step_ - back);  // x - (a + step), exactly
            // x lies in [below, 2 x below), a binade whose unit in the last
            // place is ulp; x >= 2^-8 and below 2^9, so both are normal.
            const uint64_t biased = std::bit_cast<uint64_t>(x) >> 52;
            const double binade = std::bit_cast<double>(biased << 52);
            const double ulp = std::bit_cast<double>((biased - 52) << 52);
            grid = std::fmax(grid, std::fabs(error) == 0.5 * ulp ? 2.0 * ulp : ulp);
            double below, above;
            if (x >= 1.0) {
                below = std::floor(x);
                above = below + 1.0;
            } else {
                below = binade;
                above = 2.0 * binade;
            }
            margin = std::fmin(margin, std::fmin(x - below, above - x) - ulp);
            advance();
        }
        const int64_t drift = static_cast<int64_t>(frac_ * UNITS) - frac_start;
        const int64_t wholes = whole_ - whole_start;
        if (wholes < 1) return false;
        const int64_t room = (target - period_whole_ - 2 - whole_) / wholes;
        if (room < 1) return false;
        int64_t periods = room;
        if (drift != 0) {
            const int64_t grid_units = static_cast<int64_t>(grid * UNITS);
            if (margin <= 0.0 || grid_units < 1 || drift % grid_units != 0) return false;
            const double fit = std::floor(margin / (std::fabs(static_cast<double>(drift)) * UNIT)) - 1.0;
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
    int64_t period_ = 0;        // frames of one period; 0 for none
    int64_t period_whole_ = 0;  // whole frames one period moves, rounded up
    int64_t wait_ = 0;          // frames to walk plainly after a jump that failed
};

// The sinc converter's buffer geometry for a channel count and a constant
// ratio: half_span (samples kept on each side of the position) and the
// working length of the sample buffer, as the converter computes them.
struct SincGeometry {
    int64_t half_span;
    int64_t buf_len;
};

inline SincGeometry sinc_geometry(Converter converter, int32_t channels, double ratio) noexcept {
    const SincShape shape = SINC_SHAPES[static_cast<int32_t>(converter)];
    double reach = (shape.wing_len + 2.0) / shape.oversample;
    if (ratio < 1.0) reach = reach / ratio;
    const double taps = shape.wing_len + 2.0;
    int64_t len = 3 * round_even(taps / shape.oversample * 256.0 + 1.0);
    if (len <= 4096) len = 4096;
    return {(round_even(reach) + 1) * channels, len * channels + 1};
}

// 2^n for -1022 <= n <= 1023, from its bits.
inline double pow2(int n) noexcept { return std::bit_cast<double>(static_cast<uint64_t>(n + 1023) << 52); }

// x x 2^n, as std::ldexp gives it wherever the result is a normal number
// (exactly), without a call into the maths library, which programs linked
// like the library itself (the Android JNI glue) lack.
inline double scale2(double x, int n) noexcept {
    while (n > 1023) {
        x *= pow2(1023);
        n -= 1023;
    }
    while (n < -1022) {
        x *= pow2(-1022);
        n += 1022;
    }
    return x * pow2(n);
}

// std::frexp for finite x > 0: the fraction in [0.5, 1), the exponent in *e.
inline double split_exponent(double x, int *e) noexcept {
    int extra = 0;
    uint64_t bits = std::bit_cast<uint64_t>(x);
    if ((bits >> 52) == 0) {  // subnormal: bring it into the normal range
        x *= pow2(64);
        bits = std::bit_cast<uint64_t>(x);
        extra = 64;
    }
    *e = static_cast<int>((bits >> 52) & 0x7FF) - 1022 - extra;
    return std::bit_cast<double>((bits & ~(uint64_t{0x7FF} << 52)) | (uint64_t{1022} << 52));
}

#if defined(__SIZEOF_INT128__)
// Exact arithmetic on j x step for the shortcut below: step = mantissa x
// 2^-shift, so j x step compares with a whole number n as j x mantissa with
// n x 2^shift.
//
// The 128-bit conversions and divisions are written out here, so that the
// code needs no helper of the compiler's support library (libgcc or
// compiler-rt), which programs linked like the library itself lack.
inline double u128_to_double(unsigned __int128 v) noexcept {
    const uint64_t hi = static_cast<uint64_t>(v >> 64);
    if (hi == 0) return static_cast<double>(static_cast<uint64_t>(v));
    // Keep the top 64 bits and fold every bit below them into the lowest,
    // which lies far below the 53 a double keeps: one rounding, as a
    // direct conversion would make.
    const int drop = 64 - __builtin_clzll(hi);
    const uint64_t lost = static_cast<uint64_t>(v) & ((uint64_t{1} << drop) - 1);
    const uint64_t top = static_cast<uint64_t>(v >> drop) | (lost != 0 ? 1u : 0u);
    return scale2(static_cast<double>(top), drop);
}

// v / d for 0 < d < 2^53, by 11-bit digits so that no step exceeds 64 bits.
inline unsigned __int128 u128_div_small(unsigned __int128 v, uint64_t d) noexcept {
    const uint64_t hi = static_cast<uint64_t>(v >> 64);
    const uint64_t lo = static_cast<uint64_t>(v);
    unsigned __int128 q = static_cast<unsigned __int128>(hi / d) << 64;
    uint64_t r = hi % d;
    for (int left = 64; left > 0;) {
        const int take = left >= 11 ? 11 : left;
        left -= take;
        const uint64_t cur = (r << take) | ((lo >> left) & ((uint64_t{1} << take) - 1));
        q |= static_cast<unsigned __int128>(cur / d) << left;
        r = cur % d;
    }
    return q;
}

struct ExactStep {
    unsigned __int128 mantissa = 0;
    int shift = 0;  // step = mantissa / 2^shift
    bool usable = false;

    explicit ExactStep(double step) noexcept {
        int exponent = 0;
        const double m = split_exponent(step, &exponent);
        shift = 53 - exponent;  // step = (m x 2^53) x 2^(exponent - 53)
        if (shift < 0 || shift > 64) return;
        mantissa = static_cast<unsigned __int128>(static_cast<int64_t>(scale2(m, 53)));
        usable = true;
    }
    unsigned __int128 scaled(int64_t n) const noexcept {
        return static_cast<unsigned __int128>(n) << shift;
    }
    // j x step - n, as a double (rounded).
    double minus(int64_t j, int64_t n) const noexcept {
        const unsigned __int128 a = mantissa * static_cast<unsigned __int128>(j), b = scaled(n);
        const double d = a >= b ? u128_to_double(a - b) : -u128_to_double(b - a);
        return scale2(d, -shift);
    }
    // floor(j x step) and the distance of j x step from the nearest whole number.
    int64_t floor_of(int64_t j, double *distance) const noexcept {
        const unsigned __int128 a = mantissa * static_cast<unsigned __int128>(j);
        const unsigned __int128 one = static_cast<unsigned __int128>(1) << shift;
        const unsigned __int128 rest = a & (one - 1);
        const unsigned __int128 near = rest < one - rest ? rest : one - rest;
        *distance = scale2(u128_to_double(near), -shift);
        return static_cast<int64_t>(a >> shift);
    }
    // j x step - floor(j x step).
    double frac_of(int64_t j) const noexcept {
        const unsigned __int128 a = mantissa * static_cast<unsigned __int128>(j);
        const unsigned __int128 one = static_cast<unsigned __int128>(1) << shift;
        return scale2(u128_to_double(a & (one - 1)), -shift);
    }
};
#endif

// The most by which one rounding of fraction + step can move the position:
// half a unit in the last place of the largest sum, below step + 1.
inline double step_rounding(double step) noexcept {
    int exponent = 0;
    (void)split_exponent(step + 1.0, &exponent);
    return scale2(1.0, exponent - 54);
}

// Output frames of one zero-order-hold or linear call with all n frames of
// input and room to spare. Output frames are made while the position's
// lower frame lies inside the block: loop A makes the frames of positions
// below 1 untested; from there on the converter tests
// in_taken + frac x channels against in_total (in double; linear stops at
// equality, zero-order hold goes on), but only once in_taken + channels
// reaches in_total, so the walk runs untested up to whole part n - 1.
inline int64_t simple_frames(bool linear, int32_t channels, int64_t n, double ratio) noexcept {
    const int64_t ch = channels;
    const double total = static_cast<double>(n * ch);
#if defined(__SIZEOF_INT128__)
    // Away from the boundary the exact product j x step decides: the walk's
    // roundings move the position by at most j x step_rounding, and the
    // test's own roundings by a few units of in_total.
    const ExactStep exact(1.0 / ratio);
    if (exact.usable && n >= 2) {
        const unsigned __int128 q = u128_div_small(exact.scaled(n), static_cast<uint64_t>(exact.mantissa));
        const bool on = q * exact.mantissa == exact.scaled(n);
        // first j with j x step > n (zero-order hold) or >= n (linear)
        const int64_t first = static_cast<int64_t>(linear && on ? q : q + 1);
        const double u = step_rounding(1.0 / ratio);
        const auto clear = [&](int64_t j) {
            const double slack = static_cast<double>(j) * u + 0x1p-51 * static_cast<double>(n + 2) + 0x1p-60;
            return std::fabs(exact.minus(j, n)) > 2.0 * slack;
        };
        if (first >= 1 && clear(first) && clear(first - 1)) return first;
    }
#endif
    PositionWalk walk(ratio);
    walk.run_below(n - 1 > 1 ? n - 1 : 1);
    for (;;) {
        const int64_t taken = walk.whole() * ch;
        if (walk.whole() >= 1 && taken + ch >= n * ch) {
            volatile double part = walk.frac() * static_cast<double>(ch);  // a product, never fused
            const double reach = static_cast<double>(taken) + part;
            if (linear ? reach >= total : reach > total) break;
        }
        walk.advance();
    }
    return walk.frames();
}

// Output frames of one sinc call with all n frames of input, the end of
// input set and room to spare: the converter's frame loop with its buffer
// fills (prepare_data: first fill, compaction, end padding) replayed on the
// positions alone. Between a fill and the next, and before the last frames,
// no test of the loop can fire, and the walk runs through them at once.
inline int64_t sinc_frames(Converter converter, int32_t channels, int64_t n, double ratio) noexcept {
    const int64_t ch = channels;
    const SincGeometry g = sinc_geometry(converter, channels, ratio);
    const int64_t half_span = g.half_span, buf_len = g.buf_len;
    const double end_margin = 1.0 / ratio + 1e-20;
    const double step = 1.0 / ratio;
#if defined(__SIZEOF_INT128__)
    // Away from the boundary the exact products decide. The end test reads
    // end_margin + (frac + buf_pos) >= input_end (> for one channel), which
    // is step + frac >= channels x (n - whole) for the position frac + whole,
    // give or take the roundings of the walk (j x step_rounding) and of the
    // test (units of the buffer length). It is the one test that ends the
    // loop while the end padding is whole, which it is unless the buffer is
    // too short for it (ratios near 1/256).
    const ExactStep exact(step);
    if (exact.usable && end_margin == step && 4 * half_span + 5 + ch <= buf_len) {
        const double u = step_rounding(step);
        const double test_slack = 0x1p-51 * (static_cast<double>(buf_len) + step + 4.0) + 0x1p-60;
        if (ch == 1) {
            // The end test fires at the first j with (j + 1) x step > n.
            const int64_t first = static_cast<int64_t>(u128_div_small(exact.scaled(n), static_cast<uint64_t>(exact.mantissa)));
            const auto clear = [&](int64_t j) {
                const double slack = static_cast<double>(j) * u + test_slack;
                return j < 0 || std::fabs(exact.minus(j + 1, n)) > 2.0 * slack;
            };
            if (first >= 0 && clear(first) && clear(first - 1)) return first;
        } else {
            const double reach = (1.0 + step) / static_cast<double>(ch) + 4.0;
            int64_t j = static_cast<int64_t>((static_cast<double>(n) - reach) / step) - 1;
            if (j < 0) j = 0;
            for (;; ++j) {
                double distance = 0.0;
                const int64_t whole = exact.floor_of(j, &distance);
                const double slack = static_cast<double>(j) * u;
                if (distance <= 2.0 * slack + 0x1p-60) break;  // the whole part is not certain
                const double at = exact.frac_of(j) + step - static_cast<double>(ch * (n - whole));
                if (std::fabs(at) <= 2.0 * (slack + test_slack)) break;
                if (at >= 0.0) return j;
            }
        }
    }
#endif
    PositionWalk walk(ratio);
    int64_t buf_pos = 0, buf_fill = 0, input_end = -1, in_taken = 0;
    const int64_t in_total = n * ch;

    // Moves the history before buf_pos and all after it to the buffer start.
    const auto compact = [&]() {
        buf_fill = buf_fill - buf_pos + half_span;
        buf_pos = half_span;
    };
    // prepare_data, with input always at hand.
    const auto prepare = [&]() {
        if (input_end >= 0) return;
        int64_t room;
        if (buf_pos == 0) {
            buf_pos = half_span;
            buf_fill = half_span;
            room = buf_len - 2 * half_span;
        } else if (buf_fill + half_span + ch < buf_len) {
            room = buf_len - buf_pos - half_span;
            if (room < 0) room = 0;
        } else {
            compact();
            room = buf_len - 2 * half_span;
            if (room < 0) room = 0;
        }
        int64_t count = in_total - in_taken < room ? in_total - in_taken : room;
        count = count / ch * ch;
        buf_fill += count;
        in_taken += count;
        if (in_taken != in_total) return;
        if (buf_fill - buf_pos >= 2 * half_span) return;
        int64_t pad = half_span + 5;
        if (buf_len - buf_fill < pad) compact();
        if (buf_fill + pad > buf_len && buf_fill - buf_pos > half_span) return;
        input_end = buf_fill;
        if (buf_fill + pad > buf_len) pad = buf_len - buf_fill;
        buf_fill += pad;
    };
    const auto avail = [&]() { return (buf_fill - buf_pos + buf_len) % buf_len; };
    const int64_t end_reach = static_cast<int64_t>(std::ceil(end_margin)) + 2;

    // Below ratio 1 a frame moves the position by at most one input frame,
    // so the walk reaches every whole part: the first frame with whole part
    // w or more has exactly w, and where a fill finds buf_pos does not
    // depend on the fractions. The walk is then put off (`pending` whole
    // frames) until the end of input is near, and made in one run.
    const bool every_frame = step < 1.0;
    int64_t pending = 0;
    for (;;) {
        // Walk at once through the frames no test can stop: buf_pos below
        // buf_fill - half_span, and below the end of input less the reach of
        // the end test.
        int64_t limit = buf_fill - half_span;
        if (input_end >= 0 && input_end - end_reach < limit) limit = input_end - end_reach;
        if (buf_pos < limit) {
            const int64_t wholes = (limit - buf_pos + ch - 1) / ch;
            if (every_frame) {
                pending += wholes;
                buf_pos += wholes * ch;
            } else {
                const int64_t before = walk.whole();
                walk.run_below(before + wholes);
                buf_pos += (walk.whole() - before) * ch;
            }
        }
        // One frame of the loop as the converter runs it.
        int64_t left = avail();
        if (left <= half_span) {
            int64_t taken_before = 0;
            do {
                taken_before = in_taken;
                prepare();
                left = avail();
            } while (left <= half_span && in_taken > taken_before && in_taken < in_total);
            if (left <= half_span) break;
            // Before the end no test stops this frame: it is the first of
            // the next walk.
            if (every_frame && input_end < 0) continue;
        }
        if (pending > 0) {
            walk.run_below(walk.whole() + pending);
            pending = 0;
        }
        if (input_end >= 0) {
            const double at = end_margin + (walk.frac() + static_cast<double>(buf_pos));
            const double end = static_cast<double>(input_end);
            if (ch == 1 ? at > end : at >= end) break;
        }
        const int64_t before = walk.whole();
        walk.advance();
        buf_pos = (buf_pos + (walk.whole() - before) * ch) % buf_len;
    }
    if (pending > 0) walk.run_below(walk.whole() + pending);
    return walk.frames();
}

}  // namespace detail

// Input frames by which the output lags the input: output frame j sits at
// input time j / ratio - delay_frames(). 0 for the sinc converters (output
// frame 0 is centred on input frame 0), 1 for zero-order hold and linear
// (their first output frames repeat input frame 0).
inline constexpr double delay_frames(Converter converter) noexcept {
    return is_sinc(converter) ? 0.0 : 1.0;
}

// Input frames that a converter holds back while the stream goes on. A
// sinc converter that has taken the input up to frame N (without the end of
// input) has let out exactly the output frames whose position lies before
// input frame N - held_back_frames(): its half_span, the filter's reach
// rounded plus one frame (wider at ratios below 1). Linear waits for the
// frame after the position (1); zero-order hold holds nothing back (0).
inline int64_t held_back_frames(Converter converter, double ratio) noexcept {
    if (converter == Converter::zoh) return 0;
    if (converter == Converter::linear) return 1;
    return detail::sinc_geometry(converter, 1, ratio).half_span;
}

// Output frames that converting input_frames frames in one call at a
// constant ratio makes, with the end of input set and room to spare (as
// vek_simple does): exactly, for every converter, channel count, frame count
// and valid ratio, N x ratio a whole number included. It replays the
// converter's own position arithmetic and end test. Roughly:
//   sinc, 1 channel:         floor(N x ratio)
//   sinc, more channels:     ceil(N x ratio) for ratio >= 1, and near it below
//   zero-order hold:         floor(N x ratio) + 1
//   linear:                  ceil(N x ratio)
// give or take one where N x ratio is a whole number or close to it.
//
// A stream fed in blocks, with the end of input on its last block and
// drained, makes the same count with the sinc converters. Zero-order hold
// and linear test the end against the block of the call that reaches it,
// in double, so where the last position falls on the end of input to within
// that rounding (N x ratio whole), a stream whose last block is shorter than
// N can make one frame more or one fewer.
//
// Cost: O(1) where the position's rounding cannot reach the boundary, which
// is nearly always; otherwise the positions are walked, by whole periods
// where the ratio has a short one, frame by frame where it has none.
// 0 for a bad ratio, a channel count below 1 (above 128 for the sinc
// converters), or a frame count of 0 or less or above 2^50 (35 years at
// 1 MHz). Needs IEEE double arithmetic: do not build it with -ffast-math.
inline int64_t output_frames(Converter converter, int32_t channels, int64_t input_frames,
                             double ratio) noexcept {
    if (!is_valid_ratio(ratio) || channels < 1 || input_frames <= 0 ||
        input_frames > (int64_t{1} << 50))
        return 0;
    switch (converter) {
    case Converter::zoh: return detail::simple_frames(false, channels, input_frames, ratio);
    case Converter::linear: return detail::simple_frames(true, channels, input_frames, ratio);
    case Converter::best:
    case Converter::medium:
    case Converter::fastest:
        if (channels > MAX_SINC_CHANNELS) return 0;
        return detail::sinc_frames(converter, channels, input_frames, ratio);
    }
    return 0;
}

// ---------------------------------------------------------------------------

// One conversion stream in process mode: push blocks of input, take the
// output each block yields. Owns its state; move-only. A Resampler whose
// creation failed (or that was moved from) is empty: operator bool is false,
// status() says why, and every call returns VEK_E_NULL_STATE.
class Resampler {
public:
    Resampler() noexcept = default;

    Resampler(Converter converter, int32_t channels) noexcept
        : converter_(converter), channels_(channels) {
        int32_t code = VEK_OK;
        state_ = vek_new(static_cast<int32_t>(converter), channels, &code);
        status_ = Status(code);
    }

    ~Resampler() { vek_delete(state_); }

    Resampler(Resampler &&other) noexcept
        : state_(std::exchange(other.state_, nullptr)), status_(other.status_),
          converter_(other.converter_), channels_(other.channels_) {}

    Resampler &operator=(Resampler &&other) noexcept {
        if (this != &other) {
            vek_delete(state_);
            state_ = std::exchange(other.state_, nullptr);
            status_ = other.status_;
            converter_ = other.converter_;
            channels_ = other.channels_;
        }
        return *this;
    }

    Resampler(const Resampler &) = delete;
    Resampler &operator=(const Resampler &) = delete;

    explicit operator bool() const noexcept { return state_ != nullptr; }
    // Why creation (or clone) failed; VEK_OK for a working resampler.
    Status status() const noexcept { return status_; }
    Converter converter() const noexcept { return converter_; }
    int32_t channels() const noexcept { return channels_; }

    // Converts one block: reads up to in.size() / channels() frames, writes
    // up to out.size() / channels() frames. Re-offer the frames not used
    // with the next block. A ratio different from the one in force glides
    // to it across this block's output room. Set end_of_input on the last
    // block, and keep calling with an empty input until frames_made is 0 to
    // drain the sinc converters' tail.
    Processed process(std::span<const float> in, std::span<float> out, double ratio,
                      bool end_of_input = false) noexcept {
        return process_frames(in.data(), frames_of(in.size()), out.data(), frames_of(out.size()),
                              ratio, end_of_input);
    }

    // The same on raw interleaved arrays with counts in frames.
    Processed process_frames(const float *in, int64_t frames_in, float *out, int64_t frames_out,
                             double ratio, bool end_of_input = false) noexcept {
        // The sinc converter ignores a request without an input array, so an
        // empty final block still needs a pointer to end the stream.
        const float none = 0.0f;
        VEK_DATA data = {};
        data.data_in = in != nullptr ? in : &none;
        data.data_out = out;
        data.frames_in = frames_in;
        data.frames_out = frames_out;
        data.end_of_input = end_of_input ? 1 : 0;
        data.ratio = ratio;
        const int32_t code = vek_process(state_, &data);
        if (code != VEK_OK) return Processed{0, 0, Status(code)};
        return Processed{data.frames_in_used, data.frames_out_made, Status()};
    }

    // Makes ratio the one in force: the next block at it starts at it
    // instead of gliding.
    Status set_ratio(double ratio) noexcept { return Status(vek_set_ratio(state_, ratio)); }

    // Back to the state just after creation.
    Status reset() noexcept { return Status(vek_reset(state_)); }

    // An independent copy with the same history; it produces the same output
    // as this one for the same input. Empty on failure, with status() set.
    Resampler clone() const noexcept {
        Resampler copy;
        int32_t code = VEK_OK;
        copy.state_ = vek_clone(state_, &code);
        copy.status_ = Status(code);
        copy.converter_ = converter_;
        copy.channels_ = channels_;
        return copy;
    }

    // The error recorded in the state (the sinc converter's buffering).
    Status error() const noexcept { return Status(vek_error(state_)); }

    // For calls of the C interface that this class does not wrap.
    VEK_STATE *native_handle() const noexcept { return state_; }

    // The length contract for this converter and channel count.
    int64_t output_frames(int64_t input_frames, double ratio) const noexcept {
        return zarvik::output_frames(converter_, channels_, input_frames, ratio);
    }
    int64_t held_back_frames(double ratio) const noexcept {
        return zarvik::held_back_frames(converter_, ratio);
    }
    double delay_frames() const noexcept { return zarvik::delay_frames(converter_); }

private:
    int64_t frames_of(std::size_t samples) const noexcept {
        return channels_ > 0 ? static_cast<int64_t>(samples / static_cast<std::size_t>(channels_))
                             : 0;
    }

    VEK_STATE *state_ = nullptr;
    Status status_ = Status(VEK_E_NULL_STATE);
    Converter converter_ = Converter::best;
    int32_t channels_ = 0;
};

// A source of input for PullResampler: called with no arguments, returns
// its next block of interleaved samples; an empty span ends the input. The
// block must stay readable and unchanged until it has been consumed, which
// may be in a later read.
template <class F>
concept InputSource = std::invocable<F &> &&
                      std::convertible_to<std::invoke_result_t<F &>, std::span<const float>>;

// Pull mode: ask for output frames, and the resampler pulls input from the
// source as it needs it. The same conversion as callback mode of the C
// interface, driven by any callable (a lambda with captures included); it
// holds the unconsumed rest of the source's last block between reads.
template <InputSource Source>
class PullResampler {
public:
    PullResampler(Converter converter, int32_t channels, Source source) noexcept(
        std::is_nothrow_move_constructible_v<Source>)
        : resampler_(converter, channels), source_(std::move(source)) {}

    explicit operator bool() const noexcept { return static_cast<bool>(resampler_); }
    Status status() const noexcept { return resampler_.status(); }
    int32_t channels() const noexcept { return resampler_.channels(); }
    Converter converter() const noexcept { return resampler_.converter(); }

    // Fills out with up to out.size() / channels() frames at the ratio.
    // frames_made is fewer than asked only once the source has ended and
    // the converter has let out all it had; frames_used counts the input
    // frames consumed. On a failure, status says why and frames_made counts
    // the frames written before it.
    Processed read(std::span<float> out, double ratio) noexcept(
        std::is_nothrow_invocable_v<Source &>) {
        const int64_t channels = resampler_.channels();
        const int64_t wanted =
            channels > 0 ? static_cast<int64_t>(out.size() / static_cast<std::size_t>(channels))
                         : 0;
        Processed total;
        if (!resampler_) {
            total.status = Status(VEK_E_NULL_STATE);
            return total;
        }
        if (wanted < 1) return total;
        if (!is_valid_ratio(ratio)) {
            total.status = Status(VEK_E_RATIO);
            return total;
        }
        bool end_of_input = false;
        while (total.frames_made < wanted) {
            if (held_frames_ == 0) {
                // Once the source has ended, the end holds for the rest of
                // this read; the next read asks the source again.
                const std::span<const float> block = source_();
                held_ = block.data();
                held_frames_ =
                    static_cast<int64_t>(block.size() / static_cast<std::size_t>(channels));
                if (held_frames_ == 0) end_of_input = true;
            }
            const bool held_input = held_frames_ > 0;
            const Processed step = resampler_.process_frames(
                held_, held_frames_, out.data() + total.frames_made * channels,
                wanted - total.frames_made, ratio, end_of_input);
            if (!step) {
                total.status = step.status;
                return total;
            }
            held_ += step.frames_used * channels;
            held_frames_ -= step.frames_used;
            total.frames_used += step.frames_used;
            total.frames_made += step.frames_made;
            if (step.frames_made == 0 && end_of_input) break;
            // A pass with input, before the end of input, that took none of
            // it and made nothing: every later pass would do the same (a sinc
            // converter drained after its end, handed more input), so the
            // read ends with the input still held, as vek_callback_read does.
            if (held_input && !end_of_input && step.frames_used == 0 && step.frames_made == 0)
                break;
        }
        return total;
    }

    Status set_ratio(double ratio) noexcept { return resampler_.set_ratio(ratio); }

    // Back to the state after creation; the held input is dropped, the
    // source is kept.
    Status reset() noexcept {
        held_ = nullptr;
        held_frames_ = 0;
        return resampler_.reset();
    }

    // A copy with the same history, a copy of the source and the same held
    // input (still pointing into the source's last block).
    PullResampler clone() const
        requires std::copy_constructible<Source>
    {
        return PullResampler(resampler_.clone(), source_, held_, held_frames_);
    }

    Source &source() noexcept { return source_; }
    const Resampler &resampler() const noexcept { return resampler_; }

private:
    PullResampler(Resampler resampler, const Source &source, const float *held,
                  int64_t held_frames)
        : resampler_(std::move(resampler)), source_(source), held_(held),
          held_frames_(held_frames) {}

    Resampler resampler_;
    Source source_;
    const float *held_ = nullptr;
    int64_t held_frames_ = 0;
};

template <class Source>
PullResampler(Converter, int32_t, Source) -> PullResampler<Source>;

}  // namespace zarvik

#endif  // ZARVIK_HPP
