// What the drift example and the drift tests both measure with: a
// reproducible random source for block sizes and jitter, the input time of
// every output frame as the converter keeps it, and the SNR of a tone
// against those times, exactly or against a smooth time base.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace drift_measure {

// splitmix64: reproducible block sizes and jitter.
struct Random {
    uint64_t state;
    uint64_t next() {
        uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    double unit() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }  // [0, 1)
    int64_t between(int64_t lo, int64_t hi) {  // [lo, hi]
        return lo + static_cast<int64_t>(next() % static_cast<uint64_t>(hi - lo + 1));
    }
};

// The input position of each output frame, kept as the converter keeps it:
// the ratio ramps from the one in force to a request's across the
// request's output room (when they differ by more than 1e-10), and the
// position advances by 1 / ratio per frame.
struct TimeModel {
    double prev = 0.0;
    double frac = 0.0;
    int64_t whole = 0;
    std::vector<double> times;  // input frames; tone phases are taken from these

    void set_ratio(double ratio) { prev = ratio; }
    void call(double ratio, int64_t room, int64_t made) {
        if (prev < 1.0 / 256.0) prev = ratio;
        const bool glide = std::abs(prev - ratio) > 1e-10;
        double cur = prev;
        for (int64_t j = 0; j < made; ++j) {
            if (glide) cur = prev + ((ratio - prev) * static_cast<double>(j)) / static_cast<double>(room);
            times.push_back(static_cast<double>(whole) + frac);
            const double pos = frac + 1.0 / cur;
            const double step = std::floor(pos);
            frac = pos - step;
            whole += static_cast<int64_t>(step);
        }
        if (glide && made > 0) prev = cur;
    }
};

// Solves the 3 x 3 normal equations m x = v of a least-squares fit.
inline void solve3(double (&m)[3][3], double (&v)[3], double (&x)[3]) {
    for (int p = 0; p < 3; ++p)
        for (int r = p + 1; r < 3; ++r) {
            const double f = m[r][p] / m[p][p];
            for (int k = p; k < 3; ++k) m[r][k] -= f * m[p][k];
            v[r] -= f * v[p];
        }
    for (int r = 2; r >= 0; --r) {
        double sum = v[r];
        for (int k = r + 1; k < 3; ++k) sum -= m[r][k] * x[k];
        x[r] = sum / m[r][r];
    }
}

// Least-squares fit of a sin + b cos + c to out[0, n) at the phases w x
// times[j]; the SNR is the fit's power against the residual's.
inline double tone_snr_db(const float *out, const double *times, size_t n, double w) {
    double m[3][3] = {}, v[3] = {}, x[3];
    for (size_t j = 0; j < n; ++j) {
        const double b[3] = {std::sin(w * times[j]), std::cos(w * times[j]), 1.0};
        for (int r = 0; r < 3; ++r) {
            v[r] += b[r] * out[j];
            for (int k = 0; k < 3; ++k) m[r][k] += b[r] * b[k];
        }
    }
    solve3(m, v, x);
    double signal = 0.0, noise = 0.0;
    for (size_t j = 0; j < n; ++j) {
        const double model = x[0] * std::sin(w * times[j]) + x[1] * std::cos(w * times[j]) + x[2];
        signal += model * model;
        noise += (out[j] - model) * (out[j] - model);
    }
    return 10.0 * std::log10(signal / noise);
}

// How far a time base is from a smooth one, as it shows on the tone: in
// windows of 4096 frames from `first` on, the input times are replaced by
// their best quadratic (a steadily changing rate), the tone is fitted at
// those times, and the residual of all windows is summed. A ratio that
// glides changes the rate continuously and stays close to its quadratic;
// one that steps at every block bends the time base at every block boundary.
inline double smooth_snr_db(const std::vector<float> &out, const std::vector<double> &times, double w, size_t first) {
    constexpr size_t WINDOW = 4096;
    double signal = 0.0, noise = 0.0;
    std::vector<double> smooth(WINDOW);
    for (size_t start = first; start + WINDOW <= out.size(); start += WINDOW) {
        // Quadratic least squares of time against u = (j - centre) / WINDOW.
        double m[3][3] = {}, v[3] = {}, x[3];
        const double t0 = times[start];
        for (size_t j = 0; j < WINDOW; ++j) {
            const double u = (static_cast<double>(j) - WINDOW / 2.0) / WINDOW;
            const double b[3] = {1.0, u, u * u};
            for (int r = 0; r < 3; ++r) {
                v[r] += b[r] * (times[start + j] - t0);
                for (int k = 0; k < 3; ++k) m[r][k] += b[r] * b[k];
            }
        }
        solve3(m, v, x);
        for (size_t j = 0; j < WINDOW; ++j) {
            const double u = (static_cast<double>(j) - WINDOW / 2.0) / WINDOW;
            smooth[j] = t0 + x[0] + x[1] * u + x[2] * u * u;
        }
        const double snr = tone_snr_db(out.data() + start, smooth.data(), WINDOW, w);
        // Each window's tone has the same power: sum the noise shares.
        signal += 1.0;
        noise += std::pow(10.0, -snr / 10.0);
    }
    return 10.0 * std::log10(signal / noise);
}

}  // namespace drift_measure
