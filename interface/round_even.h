// Nearest whole number to a double, ties to even, without a call into the
// maths library: rint is one instruction on AArch64 but a library call on
// x86-64 unless SSE4.1 may be assumed, and the library links only the C
// library. Between 0 and 2^52, adding 2^52 leaves no fraction bits, so the
// addition itself rounds to a whole number, to nearest with ties to even
// like rint in the default rounding mode, and taking 2^52 away again is
// exact. Magnitudes from 2^52 up are whole already. Zeros keep their sign
// and a NaN comes back as it went in, as with rint.
#pragma once

inline double round_even(double x) {
    constexpr double TWO_TO_52 = 4503599627370496.0;
    if (x > 0.0) return x < TWO_TO_52 ? (x + TWO_TO_52) - TWO_TO_52 : x;
    if (x < 0.0) return x > -TWO_TO_52 ? -((-x + TWO_TO_52) - TWO_TO_52) : x;
    return x;
}
