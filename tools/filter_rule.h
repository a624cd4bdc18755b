// The rule that generates the sinc converter's prototype filters, shared by
// the table generator (tools/make_filter_tables.cpp) and by the test that
// regenerates the committed tables and compares them value for value.
//
// Everything is double arithmetic (add, subtract, multiply, divide, square
// root), which IEEE 754 rounds the same way on every machine once fused
// multiply-add is ruled out (-ffp-contract=off). The one transcendental
// function, the sine, is computed here in double-double arithmetic instead
// of by the platform's maths library, so that no libm can move a last bit;
// I0 is its power series.
#pragma once

#include <cmath>
#include <cstdint>

namespace filter_rule {

// One prototype filter: table length, points per input-sample period,
// Kaiser beta, window half-width in table points, cutoff as a fraction of
// the input Nyquist frequency.
struct recipe {
    const char *name;
    int32_t tap_count;
    int32_t oversample;
    double beta;
    double half_width;
    double cutoff;
};

// By converter id: best, medium, fastest. The cutoffs need every digit.
constexpr recipe RECIPES[] = {
    {"best", 340239, 2381, 16.05, 340238.5, 0.965728422094495},
    {"medium", 22438, 491, 12.25, 22437.5, 0.91906308101925},
    {"fastest", 2464, 128, 10.08, 2462.0, 0.831470688522893},
};

// The double nearest to pi.
constexpr double PI = 3.141592653589793115997963468544185161590576171875;

// A value hi + lo with |lo| at most half an ulp of hi.
struct dd {
    double hi;
    double lo;
};

inline dd quick_two_sum(double a, double b) {  // needs |a| >= |b|
    const double s = a + b;
    return {s, b - (s - a)};
}

inline dd two_sum(double a, double b) {
    const double s = a + b;
    const double v = s - a;
    return {s, (a - (s - v)) + (b - v)};
}

// Dekker's exact product, without fused multiply-add.
inline dd two_prod(double a, double b) {
    constexpr double SPLIT = 134217729.0;  // 2^27 + 1
    const double ta = SPLIT * a;
    const double a_hi = ta - (ta - a);
    const double a_lo = a - a_hi;
    const double tb = SPLIT * b;
    const double b_hi = tb - (tb - b);
    const double b_lo = b - b_hi;
    const double p = a * b;
    return {p, ((a_hi * b_hi - p) + a_hi * b_lo + a_lo * b_hi) + a_lo * b_lo};
}

inline dd dd_add(dd a, dd b) {
    const dd s = two_sum(a.hi, b.hi);
    const dd t = two_sum(a.lo, b.lo);
    dd r = quick_two_sum(s.hi, s.lo + t.hi);
    return quick_two_sum(r.hi, r.lo + t.lo);
}

inline dd dd_mul(dd a, dd b) {
    const dd p = two_prod(a.hi, b.hi);
    return quick_two_sum(p.hi, p.lo + (a.hi * b.lo + a.lo * b.hi));
}

inline dd dd_div(dd a, double b) {
    const double q1 = a.hi / b;
    const dd p = two_prod(q1, b);
    const double q2 = (((a.hi - p.hi) - p.lo) + a.lo) / b;
    return quick_two_sum(q1, q2);
}

// sin or cos of a reduced argument |r| <= pi/4 by its Taylor series in
// double-double: 17 terms leave a truncation error far below 2^-106.
inline dd dd_sin_cos_series(dd r, bool cosine) {
    const dd r2 = dd_mul(r, r);
    dd term = cosine ? dd{1.0, 0.0} : r;
    dd sum = term;
    for (int m = 1; m <= 17; ++m) {
        // The next term: times -r^2 / ((2m)(2m + 1)) for sin, / ((2m - 1)(2m)) for cos.
        const double denominator = cosine ? double(2 * m - 1) * double(2 * m)
                                          : double(2 * m) * double(2 * m + 1);
        term = dd_div(dd_mul(term, r2), -denominator);
        sum = dd_add(sum, term);
    }
    return sum;
}

// sin(x) for 0 <= x < 2^19, correctly rounded except when the exact value
// lies within about 2^-100 relative of a rounding boundary. Reduction by
// pi/2 uses pi/2 split in three pieces of 33 bits, so each multiple of a
// piece is exact.
inline double sine(double x) {
    constexpr double PIO2_1 = 1.57079632673412561417e+00;
    constexpr double PIO2_2 = 6.07710050630396597660e-11;
    constexpr double PIO2_3 = 2.02226624871116645580e-21;
    constexpr double PIO2_3T = 8.47842766036889956997e-32;
    constexpr double TWO_OVER_PI = 6.36619772367581382433e-01;
    const double n = std::floor(x * TWO_OVER_PI + 0.5);
    const double a = x - n * PIO2_1;  // exact: n * PIO2_1 is exact and close to x
    dd r = two_sum(a, -(n * PIO2_2));
    r = dd_add(r, dd{-(n * PIO2_3), 0.0});
    r = dd_add(r, two_prod(-n, PIO2_3T));
    const int quadrant = static_cast<int>(static_cast<int64_t>(n) & 3);
    dd s = dd_sin_cos_series(r, quadrant == 1 || quadrant == 3);
    if (quadrant >= 2) s = {-s.hi, -s.lo};
    return s.hi + s.lo;
}

// The modified Bessel function of the first kind, order zero, by its power
// series: the sum over j of ((x/2)^j / j!)^2, every term positive, added
// until a term no longer changes the sum.
inline double bessel_i0(double x) {
    const double half = x / 2.0;
    double sum = 1.0;
    double root = 1.0;  // (x/2)^j / j!
    for (int j = 1; j < 500; ++j) {
        root = root * half / j;
        const double term = root * root;
        const double next = sum + term;
        if (next == sum) break;
        sum = next;
    }
    return sum;
}

// The unnormalised response h[k] = fc * s * w for 0 <= k <= n - 2.
inline double response(const recipe &r, int32_t k) {
    const double d = static_cast<double>(k) / r.oversample;
    double s = 1.0;
    if (k != 0) {
        const double arg = PI * r.cutoff * d;
        s = sine(arg) / arg;
    }
    const double ratio = k / r.half_width;
    const double w = bessel_i0(r.beta * std::sqrt(1.0 - ratio * ratio)) / bessel_i0(r.beta);
    return r.cutoff * s * w;
}

// Fills taps[0 .. n - 1]: the response scaled so that its two-sided sum
// (centre counted once) is oversample, each value rounded once to single
// precision, the last entry 0. h is scratch room for n doubles. Returns the
// gain g.
inline double generate(const recipe &r, double *h, float *taps) {
    const int32_t n = r.tap_count;
    for (int32_t k = 0; k < n - 1; ++k) h[k] = response(r, k);
    h[n - 1] = 0.0;
    double sum = 0.0;
    for (int32_t k = 0; k < n; ++k) sum += h[k];
    const double two_sided = 2.0 * sum - h[0];
    const double gain = r.oversample / two_sided;
    for (int32_t k = 0; k < n; ++k) taps[k] = static_cast<float>(gain * h[k]);
    return gain;
}

}  // namespace filter_rule
