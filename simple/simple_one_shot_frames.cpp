// The output length of a zero-order-hold or linear one-shot conversion: one
// call with all n frames of input and room to spare. Output frames are made
// while the position's lower frame lies inside the block: the frames of
// positions below 1 untested; from there on the walk tests
// in_taken + frac x channels against in_total (in double; linear stops at
// equality, zero-order hold goes on), but only once in_taken + channels
// reaches in_total, so the walk runs untested up to whole part n - 1.
#include <cstdint>

#include "../core/exact_step.h"
#include "simple.h"
#include "../core/position_walk.h"

namespace {

int64_t simple_one_shot_frames(bool linear, int32_t channels, int64_t n, double ratio) {
    if (n <= 0) return 0;
    const int64_t ch = channels;
    const double total = static_cast<double>(n * ch);
#if ZARVIK_EXACT_STEP
    // Away from the boundary the exact product j x step decides: the walk's
    // roundings move the position by at most j x step_rounding, and the
    // test's own roundings by a few units of in_total.
    const exact_step exact(1.0 / ratio);
    if (exact.usable && n >= 2) {
        const unsigned __int128 q = u128_div_small(exact.scaled(n), static_cast<uint64_t>(exact.mantissa));
        const bool on = q * exact.mantissa == exact.scaled(n);
        // first j with j x step > n (zero-order hold) or >= n (linear)
        const int64_t first = static_cast<int64_t>(linear && on ? q : q + 1);
        const double u = step_rounding(1.0 / ratio);
        const auto clear = [&](int64_t j) {
            const double slack = static_cast<double>(j) * u + 0x1p-51 * static_cast<double>(n + 2) + 0x1p-60;
            return abs_of(exact.minus(j, n)) > 2.0 * slack;
        };
        if (first >= 1 && clear(first) && clear(first - 1)) return first;
    }
#endif
    position_walk walk(ratio);
    walk.run_below(n - 1 > 1 ? n - 1 : 1);
    for (;;) {
        const int64_t taken = walk.whole() * ch;
        if (walk.whole() >= 1 && taken + ch >= n * ch) {
            // The converter's test, a product then a sum, never fused.
            const double part = walk.frac() * static_cast<double>(ch);
            const double reach = static_cast<double>(taken) + part;
            if (linear ? reach >= total : reach > total) break;
        }
        walk.advance();
    }
    return walk.frames();
}

}  // namespace

int64_t zoh_one_shot_frames(int32_t channels, int64_t frames, double ratio) {
    return simple_one_shot_frames(false, channels, frames, ratio);
}

int64_t linear_one_shot_frames(int32_t channels, int64_t frames, double ratio) {
    return simple_one_shot_frames(true, channels, frames, ratio);
}
