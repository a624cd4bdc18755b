// The frequency response of each prototype filter, measured from its table:
// the two-sided kernel's spectrum evaluated directly, with F the frequency as
// a fraction of the input Nyquist frequency,
//   H(F) = (taps[0] + 2 sum_k taps[k] cos(k pi F / O)) / O.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "sinc/filter_table.h"
#include "zarvik.h"

namespace {

constexpr double PI = 3.14159265358979323846;

// H(F) of one table. The cosine sum runs in blocks of BLOCK taps:
// cos((b + j) t) = cos(b t) cos(j t) - sin(b t) sin(j t), so each block is
// two plain dot products against cosines and sines computed once per
// frequency. Every cosine is then accurate to a few ulps, far below the
// stop-band levels measured here.
class spectrum {
public:
    explicit spectrum(const filter_table &table)
        : taps_(table.taps), tap_count_(table.tap_count), oversample_(table.oversample),
          cosines_(BLOCK), sines_(BLOCK) {}

    double gain(double f) {
        const double step = PI * f / oversample_;
        for (int32_t j = 0; j < BLOCK; ++j) {
            cosines_[j] = std::cos(j * step);
            sines_[j] = std::sin(j * step);
        }
        double sum = 0.0;
        for (int32_t base = 0; base < tap_count_; base += BLOCK) {
            const int32_t count = tap_count_ - base < BLOCK ? tap_count_ - base : BLOCK;
            const float *block = taps_ + base;
            // Four partial sums each, for speed; the order is fixed.
            double c0 = 0.0, c1 = 0.0, c2 = 0.0, c3 = 0.0;
            double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
            int32_t j = 0;
            for (; j + 4 <= count; j += 4) {
                c0 += block[j] * cosines_[j];
                c1 += block[j + 1] * cosines_[j + 1];
                c2 += block[j + 2] * cosines_[j + 2];
                c3 += block[j + 3] * cosines_[j + 3];
                s0 += block[j] * sines_[j];
                s1 += block[j + 1] * sines_[j + 1];
                s2 += block[j + 2] * sines_[j + 2];
                s3 += block[j + 3] * sines_[j + 3];
            }
            for (; j < count; ++j) {
                c0 += block[j] * cosines_[j];
                s0 += block[j] * sines_[j];
            }
            const double angle = base * step;
            sum += std::cos(angle) * ((c0 + c1) + (c2 + c3)) - std::sin(angle) * ((s0 + s1) + (s2 + s3));
        }
        // sum holds the centre once; the two-sided kernel holds every other entry twice.
        return (2.0 * sum - taps_[0]) / oversample_;
    }

    double decibels(double f) { return 20.0 * std::log10(std::fabs(gain(f))); }

private:
    static constexpr int32_t BLOCK = 512;
    const float *taps_;
    int32_t tap_count_;
    int32_t oversample_;
    std::vector<double> cosines_;
    std::vector<double> sines_;
};

// Levels on a uniform grid F = i * step for 0 <= F <= F_END, computed when
// first needed, with the crossings and lobes found from them refined
// between grid points.
class response {
public:
    static constexpr double F_END = 2.0;

    response(const filter_table &table, double step)
        : spectrum_(table), step_(step),
          levels_(static_cast<size_t>(F_END / step) + 1, std::nan("")) {}

    double level(size_t i) {
        if (std::isnan(levels_[i])) levels_[i] = spectrum_.decibels(i * step_);
        return levels_[i];
    }
    size_t points() const { return levels_.size(); }
    double frequency(size_t i) const { return i * step_; }

    // The first grid point below the level, or points() if none is.
    size_t first_below(double db, size_t from = 0) {
        for (size_t i = from; i < points(); ++i) {
            if (level(i) < db) return i;
        }
        return points();
    }

    // The frequency where the response first falls through the level.
    double crossing(double db) {
        const size_t i = first_below(db);
        if (i == 0 || i == points()) return std::nan("");
        double low = frequency(i - 1);
        double high = frequency(i);
        for (int k = 0; k < 40; ++k) {
            const double mid = 0.5 * (low + high);
            (spectrum_.decibels(mid) < db ? high : low) = mid;
        }
        return 0.5 * (low + high);
    }

    // The next grid point after `from` that is a local minimum.
    size_t next_null(size_t from) {
        for (size_t i = from + 1; i + 1 < points(); ++i) {
            if (level(i) < level(i - 1) && level(i) <= level(i + 1)) return i;
        }
        return points();
    }

    // The peak near grid point i, by golden-section search on the level.
    void refine_peak(size_t i, double *f_peak, double *db_peak) {
        const double ratio = 0.5 * (std::sqrt(5.0) - 1.0);
        double a = frequency(i - 1);
        double b = frequency(i + 1);
        double x1 = b - ratio * (b - a);
        double x2 = a + ratio * (b - a);
        double y1 = spectrum_.decibels(x1);
        double y2 = spectrum_.decibels(x2);
        for (int k = 0; k < 40; ++k) {
            if (y1 > y2) {
                b = x2;
                x2 = x1;
                y2 = y1;
                x1 = b - ratio * (b - a);
                y1 = spectrum_.decibels(x1);
            } else {
                a = x1;
                x1 = x2;
                y1 = y2;
                x2 = a + ratio * (b - a);
                y2 = spectrum_.decibels(x2);
            }
        }
        *f_peak = 0.5 * (a + b);
        *db_peak = spectrum_.decibels(*f_peak);
    }

private:
    spectrum spectrum_;
    double step_;
    std::vector<double> levels_;
};

struct ResponseCase {
    int32_t converter;
    double grid_step;  // a small fraction of the stop-band lobe spacing
    double f_01db, f_3db, f_6db, f_60db;
    double lobe_db, lobe_f;
};

void PrintTo(const ResponseCase &c, std::ostream *out) { *out << "converter " << c.converter; }

constexpr ResponseCase RESPONSE_CASES[] = {
    {0, 0.0005, 0.9461, 0.9608, 0.9657, 0.9914, -153.4, 1.002},
    {1, 0.001, 0.8661, 0.9056, 0.9191, 0.9873, -119.2, 1.007},
    {2, 0.002, 0.7185, 0.8024, 0.8315, 0.9748, -100.7, 1.007},
};

std::string response_name(const ::testing::TestParamInfo<ResponseCase> &info) {
    constexpr const char *NAMES[] = {"Best", "Medium", "Fastest"};
    return NAMES[info.param.converter];
}

class FilterResponse : public ::testing::TestWithParam<ResponseCase> {};

// Frequencies to the four decimals documented; the lobe's level to the
// tenth of a decibel and its place to within 0.001.
TEST_P(FilterResponse, MatchesTheDocumentedFigures) {
    const ResponseCase &c = GetParam();
#ifdef ZARVIK_TESTS_EMULATED
    // The response is a function of the table's bytes alone, which the
    // regeneration test checks on this CPU too; the best table's 680k-tap
    // sweep takes minutes under an emulator and adds nothing here.
    if (c.converter == VEK_CONV_BEST_SINC) GTEST_SKIP() << "measured on the native build";
#endif
    const filter_table &table = filter_for(c.converter);
    response r(table, c.grid_step);
    const double half_amplitude = 20.0 * std::log10(0.5);  // -6.02 dB, where the gain is fc

    const double f_01db = r.crossing(-0.1);
    const double f_3db = r.crossing(-3.0);
    const double f_6db = r.crossing(half_amplitude);
    const double f_60db = r.crossing(-60.0);
    EXPECT_NEAR(f_01db, c.f_01db, 0.5e-4);
    EXPECT_NEAR(f_3db, c.f_3db, 0.5e-4);
    EXPECT_NEAR(f_6db, c.f_6db, 0.5e-4);
    EXPECT_NEAR(f_60db, c.f_60db, 0.5e-4);
    // At F = fc the gain is one half, as the sinc factor puts it.
    EXPECT_NEAR(f_6db, table.taps[0], 1e-4);

    // The stop band starts at the first null past -60 dB. Its highest lobe
    // is the first one: no later grid point comes near it.
    const size_t null = r.next_null(r.first_below(-60.0));
    ASSERT_LT(null, r.points());
    const size_t second_null = r.next_null(null);
    ASSERT_LT(second_null, r.points());
    size_t highest = null;
    for (size_t i = null; i < r.points(); ++i) {
        if (r.level(i) > r.level(highest)) highest = i;
    }
    EXPECT_LT(highest, second_null) << "the highest lobe is not the first";
    double lobe_f = 0.0;
    double lobe_db = 0.0;
    r.refine_peak(highest, &lobe_f, &lobe_db);
    EXPECT_NEAR(lobe_db, c.lobe_db, 0.05);
    EXPECT_NEAR(lobe_f, c.lobe_f, 0.001);

    RecordProperty("f_01db", testing::PrintToString(f_01db));
    RecordProperty("f_3db", testing::PrintToString(f_3db));
    RecordProperty("f_6db", testing::PrintToString(f_6db));
    RecordProperty("f_60db", testing::PrintToString(f_60db));
    RecordProperty("lobe_db", testing::PrintToString(lobe_db));
    RecordProperty("lobe_f", testing::PrintToString(lobe_f));
}

// The "NN% BW" of each converter's description is its -3 dB point as a
// whole percentage, rounded down.
TEST_P(FilterResponse, DescriptionBandwidthIsTheThreeDecibelPoint) {
    const ResponseCase &c = GetParam();
    const char *description = vek_get_description(c.converter);
    ASSERT_NE(description, nullptr);
    const char *mark = std::strstr(description, "% BW");
    ASSERT_NE(mark, nullptr) << description;
    const char *digits = mark;
    while (digits > description && digits[-1] >= '0' && digits[-1] <= '9') --digits;
    ASSERT_LT(digits, mark) << description;
    const long percent = std::strtol(digits, nullptr, 10);

    response r(filter_for(c.converter), c.grid_step);
    const double f_3db = r.crossing(-3.0);
    EXPECT_EQ(static_cast<long>(std::floor(100.0 * f_3db)), percent) << "-3 dB at F = " << f_3db;
}

INSTANTIATE_TEST_SUITE_P(AllThree, FilterResponse, ::testing::ValuesIn(RESPONSE_CASES), response_name);

}  // namespace
