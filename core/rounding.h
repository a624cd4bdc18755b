// Rounding to whole numbers and splitting positions, shared by every
// converter. All of it rounds to nearest with ties to even, the default
// rounding mode, which the library never changes.
#pragma once

#include <cmath>
#include <cstdint>

// Nearest whole number to a double, ties to even, without a call into the
// maths library: rint is one instruction on AArch64 but a library call on
// x86-64 unless SSE4.1 may be assumed, and the library links only the C
// library. Between 0 and 2^52, adding 2^52 leaves no fraction bits, so the
// addition itself rounds to a whole number, to nearest with ties to even
// like rint in the default rounding mode, and taking 2^52 away again is
// exact. Magnitudes from 2^52 up are whole already. Zeros keep their sign
// and a NaN comes back as it went in, as with rint.
static inline double round_even(double x) {
    constexpr double TWO_TO_52 = 4503599627370496.0;
    if (x > 0.0) return x < TWO_TO_52 ? (x + TWO_TO_52) - TWO_TO_52 : x;
    if (x < 0.0) return x > -TWO_TO_52 ? -((-x + TWO_TO_52) - TWO_TO_52) : x;
    return x;
}

// The same rounding, as a 64-bit integer (one conversion instruction; the
// library is built with -fno-math-errno, so llrint is never a library call).
static inline int64_t round_to_int(double x) { return std::llrint(x); }

// Splits a position in frames into its fraction, in [0, 1), which it
// returns, and its whole part, stored through `whole`. The subtraction is
// exact.
static inline double split_position(double pos, int64_t *whole) {
    double frac = pos - round_even(pos);
    if (frac < 0.0) frac += 1.0;
    *whole = round_to_int(pos - frac);
    return frac;
}
