// Exact arithmetic on j x step, for the one-shot length's shortcut: step =
// mantissa x 2^-shift, so j x step compares with a whole number n as
// j x mantissa with n x 2^shift. Away from a boundary these exact products
// decide a count that the position walk would otherwise have to replay.
//
// The 128-bit conversions and divisions are written out, so that the code
// needs no helper of the compiler's support library, which the library does
// not link.
#pragma once

#include <cstdint>

#include "position_walk.h"

// 2^n for -1022 <= n <= 1023, from its bits.
inline double pow2(int n) { return double_of(static_cast<uint64_t>(n + 1023) << 52); }

// x x 2^n, exactly wherever the result is a normal number.
inline double scale2(double x, int n) {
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

// frexp for finite x > 0: the fraction in [0.5, 1), the exponent in *e.
inline double split_exponent(double x, int *e) {
    int extra = 0;
    uint64_t bits = bits_of(x);
    if ((bits >> 52) == 0) {  // subnormal: bring it into the normal range
        x *= pow2(64);
        bits = bits_of(x);
        extra = 64;
    }
    *e = static_cast<int>((bits >> 52) & 0x7FF) - 1022 - extra;
    return double_of((bits & ~(uint64_t{0x7FF} << 52)) | (uint64_t{1022} << 52));
}

// The most by which one rounding of fraction + step can move the position:
// half a unit in the last place of the largest sum, below step + 1.
inline double step_rounding(double step) {
    int exponent = 0;
    (void)split_exponent(step + 1.0, &exponent);
    return scale2(1.0, exponent - 54);
}

#if defined(__SIZEOF_INT128__)
#define ZARVIK_EXACT_STEP 1

inline double u128_to_double(unsigned __int128 v) {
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
inline unsigned __int128 u128_div_small(unsigned __int128 v, uint64_t d) {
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

struct exact_step {
    unsigned __int128 mantissa = 0;
    int shift = 0;  // step = mantissa / 2^shift
    bool usable = false;

    explicit exact_step(double step) {
        int exponent = 0;
        const double m = split_exponent(step, &exponent);
        shift = 53 - exponent;  // step = (m x 2^53) x 2^(exponent - 53)
        if (shift < 0 || shift > 64) return;
        mantissa = static_cast<unsigned __int128>(static_cast<int64_t>(scale2(m, 53)));
        usable = true;
    }
    unsigned __int128 scaled(int64_t n) const { return static_cast<unsigned __int128>(n) << shift; }
    // j x step - n, as a double (rounded).
    double minus(int64_t j, int64_t n) const {
        const unsigned __int128 a = mantissa * static_cast<unsigned __int128>(j), b = scaled(n);
        const double d = a >= b ? u128_to_double(a - b) : -u128_to_double(b - a);
        return scale2(d, -shift);
    }
    // floor(j x step) and the distance of j x step from the nearest whole number.
    int64_t floor_of(int64_t j, double *distance) const {
        const unsigned __int128 a = mantissa * static_cast<unsigned __int128>(j);
        const unsigned __int128 one = static_cast<unsigned __int128>(1) << shift;
        const unsigned __int128 rest = a & (one - 1);
        const unsigned __int128 near = rest < one - rest ? rest : one - rest;
        *distance = scale2(u128_to_double(near), -shift);
        return static_cast<int64_t>(a >> shift);
    }
    // j x step - floor(j x step).
    double frac_of(int64_t j) const {
        const unsigned __int128 a = mantissa * static_cast<unsigned __int128>(j);
        const unsigned __int128 one = static_cast<unsigned __int128>(1) << shift;
        return scale2(u128_to_double(a & (one - 1)), -shift);
    }
};
#endif
