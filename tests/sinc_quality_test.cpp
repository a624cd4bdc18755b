// Quality of the three sinc grades on pure tones, stereo, at 44100 -> 48000
// and 96000 -> 44100: the SNR of the output against the exact sine at the
// output rate, the -3 dB point of the pass band and the rejection of tones
// just above the output Nyquist frequency.
//
// Output frame j of a stream lies at input position j / ratio (the converter
// has no delay), so a tone of frequency f at the input rate is expected at
// the output as a sine of phase 2 pi f j / (ratio * input rate). The
// measurement fits a * sin + b * cos + c at that frequency by least squares
// over the frames whose filter reach lies wholly inside the input; the fit
// is the signal, the rest is noise and distortion.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <iterator>
#include <ostream>
#include <vector>

#include "zarvik.h"

namespace {

constexpr double PI = 3.14159265358979323846;
constexpr double AMPLITUDE = 0.5;
constexpr double OTHER_PHASE = 1.0;  // the right channel's phase, radians

// Wing reach of each grade in input-sample periods (tap count / oversample).
constexpr double REACH[] = {142.8975, 45.6986, 19.25};

struct Fit {
    double gain = 0.0;       // fitted amplitude / input amplitude
    double phase_error = 0;  // fitted phase less the expected phase, radians
    double snr_db = 0.0;     // fitted power against residual power
    double level_db = 0.0;   // output power against input power, in dB
};

// Least-squares fit of one channel of `out` to a sine of `cycles_per_frame`
// at the output, over frames [first, last).
Fit fit_channel(const std::vector<float> &out, int32_t channels, int32_t channel, size_t first, size_t last,
                double cycles_per_frame, double phase) {
    // Normal equations of a * s + b * c + d, in double.
    double m[3][3] = {};
    double v[3] = {};
    for (size_t j = first; j < last; ++j) {
        const double w = 2.0 * PI * cycles_per_frame * static_cast<double>(j);
        const double basis[3] = {std::sin(w), std::cos(w), 1.0};
        const double y = out[j * channels + channel];
        for (int r = 0; r < 3; ++r) {
            v[r] += basis[r] * y;
            for (int c = 0; c < 3; ++c) m[r][c] += basis[r] * basis[c];
        }
    }
    // Gaussian elimination; the system is well conditioned.
    for (int p = 0; p < 3; ++p)
        for (int r = p + 1; r < 3; ++r) {
            const double f = m[r][p] / m[p][p];
            for (int c = p; c < 3; ++c) m[r][c] -= f * m[p][c];
            v[r] -= f * v[p];
        }
    double x[3];
    for (int r = 2; r >= 0; --r) {
        double s = v[r];
        for (int c = r + 1; c < 3; ++c) s -= m[r][c] * x[c];
        x[r] = s / m[r][r];
    }
    double signal = 0.0, noise = 0.0, total = 0.0;
    for (size_t j = first; j < last; ++j) {
        const double w = 2.0 * PI * cycles_per_frame * static_cast<double>(j);
        const double model = x[0] * std::sin(w) + x[1] * std::cos(w) + x[2];
        const double y = out[j * channels + channel];
        signal += model * model;
        noise += (y - model) * (y - model);
        total += y * y;
    }
    Fit fit;
    const double amplitude = std::hypot(x[0], x[1]);
    fit.gain = amplitude / AMPLITUDE;
    // a sin w + b cos w = A sin(w + atan2(b, a)).
    fit.phase_error = std::remainder(std::atan2(x[1], x[0]) - phase, 2.0 * PI);
    fit.snr_db = 10.0 * std::log10(signal / noise);
    const double input_power = AMPLITUDE * AMPLITUDE / 2.0 * static_cast<double>(last - first);
    fit.level_db = 10.0 * std::log10(total / input_power);
    return fit;
}

struct Tone {
    Fit left, right;
};

// Converts a stereo tone of `freq` Hz at `in_rate` to `out_rate` in one call
// and fits both channels.
Tone convert_tone(int32_t converter, double in_rate, double out_rate, double freq, int64_t in_frames) {
    const double ratio = out_rate / in_rate;
    std::vector<float> input(static_cast<size_t>(in_frames * 2));
    for (int64_t n = 0; n < in_frames; ++n) {
        const double w = 2.0 * PI * freq / in_rate * static_cast<double>(n);
        input[2 * n] = static_cast<float>(AMPLITUDE * std::sin(w));
        input[2 * n + 1] = static_cast<float>(AMPLITUDE * std::sin(w + OTHER_PHASE));
    }
    const int64_t room = static_cast<int64_t>(in_frames * ratio) + 16;
    std::vector<float> out(static_cast<size_t>(room * 2));
    VEK_DATA data = {input.data(), out.data(), in_frames, room, 0, 0, 1, ratio};
    EXPECT_EQ(vek_simple(&data, converter, 2), VEK_OK);
    out.resize(static_cast<size_t>(data.frames_out_made * 2));

    // Frames whose filter lies wholly on the input, with a margin.
    const double reach_in = REACH[converter] / std::min(ratio, 1.0) + 4.0;
    const size_t first = static_cast<size_t>(std::ceil(reach_in * ratio));
    const size_t last = static_cast<size_t>(std::floor((static_cast<double>(in_frames) - reach_in) * ratio));
    EXPECT_LT(first + 1000, last);
    const double cycles = freq / out_rate;
    return {fit_channel(out, 2, 0, first, last, cycles, 0.0), fit_channel(out, 2, 1, first, last, cycles, OTHER_PHASE)};
}

struct Direction {
    double in_rate, out_rate;
};

constexpr Direction UP = {44100.0, 48000.0};
constexpr Direction DOWN = {96000.0, 44100.0};

// Tones across the pass band, as fractions of its -0.1 dB edge.
constexpr double TONES[] = {0.01, 0.1, 0.3, 0.5, 0.7, 0.9, 1.0};

// Pass-band edge (-0.1 dB) and -3 dB point of each grade, as fractions of
// the lower of the two Nyquist frequencies.
constexpr double EDGE_01DB[] = {0.9461, 0.8661, 0.7185};
constexpr double EDGE_3DB[] = {0.9608, 0.9056, 0.8024};

// Tones above the output Nyquist frequency, as fractions of it.
constexpr double ABOVE[] = {1.01, 1.02, 1.05, 1.1, 1.3};

struct QualityCase {
    int32_t grade;
    Direction rates;
    // Lowest SNR of either channel for each tone, in dB: measured, less 0.5 dB.
    double min_snr_db[std::size(TONES)];
};

void PrintTo(const QualityCase &c, std::ostream *out) {
    *out << "grade " << c.grade << ", " << c.rates.in_rate << " -> " << c.rates.out_rate;
}

class SincQuality : public ::testing::TestWithParam<QualityCase> {};

TEST_P(SincQuality, PassBandTonesComeOutCleanAndUndelayed) {
    const QualityCase &c = GetParam();
    const double nyquist = std::min(c.rates.in_rate, c.rates.out_rate) / 2.0;
    // The edge is documented to four digits: 0.001 dB of slack.
    const double edge_gain = std::pow(10.0, -0.101 / 20.0);
    for (size_t i = 0; i < std::size(TONES); ++i) {
        const double freq = TONES[i] * EDGE_01DB[c.grade] * nyquist;
        const Tone t = convert_tone(c.grade, c.rates.in_rate, c.rates.out_rate, freq, 16384);
        for (const Fit &fit : {t.left, t.right}) {
            EXPECT_GE(fit.snr_db, c.min_snr_db[i]) << freq << " Hz";
            // Flat to the edge: never below -0.1 dB, never above by more than the
            // table's per-phase gain deviation.
            EXPECT_GE(fit.gain, edge_gain) << freq << " Hz";
            EXPECT_LE(fit.gain, 1.0 + 3e-6) << freq << " Hz";
            // No delay: output frame j lies at input position j / ratio.
            EXPECT_LT(std::fabs(fit.phase_error), 1e-6) << freq << " Hz";
        }
    }
}

TEST_P(SincQuality, MinusThreeDecibelPointIsTheFilterBandwidth) {
    const QualityCase &c = GetParam();
    const double nyquist = std::min(c.rates.in_rate, c.rates.out_rate) / 2.0;
    // Gain in dB on both sides of the documented point; the crossing by
    // linear interpolation between them.
    const double below = EDGE_3DB[c.grade] - 0.0005, above = EDGE_3DB[c.grade] + 0.0005;
    const double db_below = 20.0 * std::log10(convert_tone(c.grade, c.rates.in_rate, c.rates.out_rate, below * nyquist, 8192).left.gain);
    const double db_above = 20.0 * std::log10(convert_tone(c.grade, c.rates.in_rate, c.rates.out_rate, above * nyquist, 8192).left.gain);
    ASSERT_GT(db_below, -3.0);
    ASSERT_LT(db_above, -3.0);
    const double crossing = below + (above - below) * (-3.0 - db_below) / (db_above - db_below);
    EXPECT_NEAR(crossing, EDGE_3DB[c.grade], 1e-4);
    // The description's bandwidth figure: the -3 dB point as a whole percentage, rounded down.
    const int32_t percent[] = {96, 90, 80};
    EXPECT_EQ(static_cast<int32_t>(std::floor(crossing * 100.0)), percent[c.grade]);
}

// Measured (each the lower channel): best up 149.40 149.15 147.14 144.68
// 142.16 139.93 138.96, down 151.30 146.93 146.88 145.10 142.99 141.11
// 140.29, aliases at most -152.64 dB; medium up 144.35 141.27 135.22 129.00
// 123.97 119.78 117.77, down 140.84 139.02 134.38 131.35 130.16 128.30
// 127.43, aliases -121.62 dB; fastest up 119.00 121.64 114.63 108.35 103.24
// 99.07 96.93, down 107.22 101.78 102.36 106.28 110.92 115.20 116.70,
// aliases -102.07 dB.
INSTANTIATE_TEST_SUITE_P(
    GradesAndRates, SincQuality,
    ::testing::Values(
        QualityCase{0, UP, {148.9, 148.6, 146.6, 144.1, 141.6, 139.4, 138.4}},
        QualityCase{0, DOWN, {150.8, 146.4, 146.3, 144.6, 142.4, 140.6, 139.7}},
        QualityCase{1, UP, {143.8, 140.7, 134.7, 128.5, 123.4, 119.2, 117.2}},
        QualityCase{1, DOWN, {140.3, 138.5, 133.8, 130.8, 129.6, 127.8, 126.9}},
        QualityCase{2, UP, {118.5, 121.1, 114.1, 107.8, 102.7, 98.5, 96.4}},
        QualityCase{2, DOWN, {106.7, 101.2, 101.8, 105.7, 110.4, 114.7, 116.2}}));

struct RejectionCase {
    int32_t grade;
    // Highest output level of a tone above the output Nyquist frequency, in
    // dB against its input level: measured, plus 0.5 dB.
    double max_alias_db;
};

class SincRejection : public ::testing::TestWithParam<RejectionCase> {};

TEST_P(SincRejection, TonesAboveTheOutputNyquistAreRejected) {
    const RejectionCase &c = GetParam();
    const double nyquist = DOWN.out_rate / 2.0;
    for (const double f : ABOVE) {
        const Tone t = convert_tone(c.grade, DOWN.in_rate, DOWN.out_rate, f * nyquist, 16384);
        EXPECT_LE(t.left.level_db, c.max_alias_db) << f << " of Nyquist";
        EXPECT_LE(t.right.level_db, c.max_alias_db) << f << " of Nyquist";
    }
}

INSTANTIATE_TEST_SUITE_P(DownTo44100, SincRejection,
                         ::testing::Values(RejectionCase{0, -152.1}, RejectionCase{1, -121.1},
                                           RejectionCase{2, -101.5}));

}  // namespace
