// The sinc converter's prototype filters: their documented values, their
// shape, their gain and the kernel's read contract.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "sinc/filter_table.h"
#include "support/test_support.h"
#include "tools/filter_rule.h"

namespace {

using test_support::bits_of;

struct TableCase {
    int32_t converter;
    int32_t oversample;
    int32_t tap_count;
    // Entries 0, 1, O, 2 O and n - 2, as documented (each decimal names one float).
    float centre, next, one_period, two_periods, before_last;
    int32_t sign_changes;
    int32_t first_sign_change;  // the entry whose sign differs from the one before it
    double phase_gain_bound;    // largest deviation from 1 of the gain at any phase
};

constexpr TableCase TABLE_CASES[] = {
    {0, 2381, 340239, 0.965728402f, 0.965728164f, 0.034192387f, -0.0339556038f, -4.57490035e-12f,
     137, 2466, 6.4e-8},
    {1, 491, 22438, 0.91906321f, 0.919057906f, 0.0798428506f, -0.0766264424f, -3.53636231e-9f, 41,
     535, 1.4e-7},
    {2, 128, 2464, 0.831472397f, 0.831413984f, 0.158699229f, -0.131743684f, -1.22889674e-7f, 15,
     154, 2e-6},
};

void PrintTo(const TableCase &c, std::ostream *out) { *out << "converter " << c.converter; }

class FilterTable : public ::testing::TestWithParam<TableCase> {};

TEST_P(FilterTable, HasTheDocumentedSize) {
    const TableCase &c = GetParam();
    const filter_table &table = filter_for(c.converter);
    EXPECT_EQ(table.oversample, c.oversample);
    EXPECT_EQ(table.tap_count, c.tap_count);
    EXPECT_EQ(wing_len(table), c.tap_count - 2);
    // The kernel's highest position must fit a signed 32-bit fixed-point number.
    EXPECT_LE(static_cast<int64_t>(wing_len(table)) * FIX_ONE, INT32_MAX);
}

TEST_P(FilterTable, ReproducesEveryTellingRowExactly) {
    const TableCase &c = GetParam();
    const float *taps = filter_for(c.converter).taps;
    EXPECT_EQ(bits_of(taps[0]), bits_of(c.centre));
    EXPECT_EQ(bits_of(taps[1]), bits_of(c.next));
    EXPECT_EQ(bits_of(taps[c.oversample]), bits_of(c.one_period));
    EXPECT_EQ(bits_of(taps[2 * c.oversample]), bits_of(c.two_periods));
    EXPECT_EQ(bits_of(taps[c.tap_count - 2]), bits_of(c.before_last));
    EXPECT_EQ(bits_of(taps[c.tap_count - 1]), bits_of(0.0f));
}

TEST_P(FilterTable, LastEntryIsTheOnlyZero) {
    const TableCase &c = GetParam();
    const float *taps = filter_for(c.converter).taps;
    int32_t zeros = 0;
    for (int32_t k = 0; k < c.tap_count; ++k) zeros += taps[k] == 0.0f;
    EXPECT_EQ(zeros, 1);
    EXPECT_EQ(bits_of(taps[c.tap_count - 1]), 0u);  // +0.0
}

TEST_P(FilterTable, CentreIsTheLargestEntry) {
    const TableCase &c = GetParam();
    const float *taps = filter_for(c.converter).taps;
    for (int32_t k = 1; k < c.tap_count; ++k) {
        ASSERT_LT(taps[k], taps[0]) << "entry " << k;
        ASSERT_GT(taps[k], -taps[0]) << "entry " << k;
    }
}

TEST_P(FilterTable, ChangesSignAtTheSincZeros) {
    const TableCase &c = GetParam();
    const float *taps = filter_for(c.converter).taps;
    int32_t changes = 0;
    int32_t first = -1;
    for (int32_t k = 1; k <= c.tap_count - 2; ++k) {
        if ((taps[k] < 0.0f) != (taps[k - 1] < 0.0f)) {
            ++changes;
            if (first < 0) first = k;
        }
    }
    EXPECT_EQ(changes, c.sign_changes);
    EXPECT_EQ(first, c.first_sign_change);
    EXPECT_LT(taps[c.tap_count - 2], 0.0f);  // the tail is negative
}

// Sums of up to 340239 values in a fixed order, compensated (Neumaier) so
// that the sum's own rounding stays far below the bounds tested.
struct exact_sum {
    double sum = 0.0;
    double carry = 0.0;
    void add(double value) {
        const double next = sum + value;
        if (std::fabs(sum) >= std::fabs(value)) {
            carry += (sum - next) + value;
        } else {
            carry += (value - next) + sum;
        }
        sum = next;
    }
    double total() const { return sum + carry; }
};

TEST_P(FilterTable, TwoSidedSumIsTheOversampleFactor) {
    const TableCase &c = GetParam();
    const float *taps = filter_for(c.converter).taps;
    exact_sum wing;
    for (int32_t k = c.tap_count - 1; k >= 1; --k) wing.add(taps[k]);
    const double two_sided = 2.0 * wing.total() + taps[0];
    const double dc_gain = two_sided / c.oversample;
    EXPECT_NEAR(dc_gain, 1.0, 1.2e-9);
    RecordProperty("dc_gain_minus_one", testing::PrintToString(dc_gain - 1.0));
}

// For a constant input the kernel sums, at phase p, the entries at
// distances p, p +- O, p +- 2 O, ... over both wings.
TEST_P(FilterTable, EveryPhaseHasUnitGain) {
    const TableCase &c = GetParam();
    const float *taps = filter_for(c.converter).taps;
    const int32_t o = c.oversample;
    double worst = 0.0;
    int32_t worst_phase = -1;
    for (int32_t phase = 0; phase < o; ++phase) {
        exact_sum gain;
        for (int32_t k = phase; k < c.tap_count; k += o) gain.add(taps[k]);      // right wing, centre
        for (int32_t k = o - phase; k < c.tap_count; k += o) gain.add(taps[k]);  // left wing
        const double deviation = std::fabs(gain.total() - 1.0);
        if (deviation > worst) {
            worst = deviation;
            worst_phase = phase;
        }
    }
    EXPECT_LT(worst, c.phase_gain_bound) << "at phase " << worst_phase;
    RecordProperty("worst_phase_deviation", testing::PrintToString(worst));
}

TEST_P(FilterTable, ReadAtTheHighestPositionIsTheEntryBeforeTheLast) {
    const TableCase &c = GetParam();
    const filter_table &table = filter_for(c.converter);
    const int32_t highest = wing_len(table) * FIX_ONE;
    EXPECT_EQ(filter_read(table.taps, highest), static_cast<double>(c.before_last));
    EXPECT_EQ(highest >> SHIFT_BITS, wing_len(table));
    EXPECT_EQ(highest & FIX_MASK, 0);
}

TEST_P(FilterTable, ReadOneInputPeriodOutIsEntryOversample) {
    const TableCase &c = GetParam();
    const filter_table &table = filter_for(c.converter);
    EXPECT_EQ(filter_read(table.taps, table.oversample * FIX_ONE), static_cast<double>(c.one_period));
}

TEST_P(FilterTable, ReadBetweenEntriesInterpolatesLinearly) {
    const TableCase &c = GetParam();
    const float *taps = filter_for(c.converter).taps;
    const int32_t index = c.oversample + 7;
    const double low = taps[index];
    const double high = taps[index + 1];
    EXPECT_EQ(filter_read(taps, index * FIX_ONE + FIX_ONE / 2),
              low + 0.5 * static_cast<double>(taps[index + 1] - taps[index]));
    const double quarter = filter_read(taps, index * FIX_ONE + FIX_ONE / 4);
    EXPECT_NEAR(quarter, low + 0.25 * (high - low), 1e-9);
    EXPECT_EQ(filter_read(taps, FIX_MASK), taps[0] + (4095.0 / 4096.0) * static_cast<double>(taps[1] - taps[0]));
}

TEST_P(FilterTable, RegeneratingByTheRuleGivesTheCommittedTables) {
    const TableCase &c = GetParam();
    const filter_rule::recipe &r = filter_rule::RECIPES[c.converter];
    ASSERT_EQ(r.tap_count, c.tap_count);
    ASSERT_EQ(r.oversample, c.oversample);
    std::vector<double> h(r.tap_count);
    std::vector<float> taps(r.tap_count);
    filter_rule::generate(r, h.data(), taps.data());
    const float *committed = filter_for(c.converter).taps;
    int32_t differing = 0;
    for (int32_t k = 0; k < r.tap_count; ++k) differing += bits_of(taps[k]) != bits_of(committed[k]);
    EXPECT_EQ(differing, 0);
}

std::string table_name(const ::testing::TestParamInfo<TableCase> &info) {
    constexpr const char *NAMES[] = {"Best", "Medium", "Fastest"};
    return NAMES[info.param.converter];
}

// Whether the bytes [first, first + bytes) lie in one mapping without write
// access.
void expect_read_only(const void *first_byte, size_t bytes) {
    FILE *maps = std::fopen("/proc/self/maps", "r");
    if (maps == nullptr) GTEST_SKIP() << "no /proc/self/maps";
    const uintptr_t first = reinterpret_cast<uintptr_t>(first_byte);
    const uintptr_t last = first + bytes - 1;
    bool found = false;
    char line[512];
    while (std::fgets(line, sizeof line, maps) != nullptr) {
        unsigned long long start = 0;
        unsigned long long end = 0;
        char perms[5] = {};
        if (std::sscanf(line, "%llx-%llx %4s", &start, &end, perms) != 3) continue;
        if (first >= start && first < end) {
            found = true;
            EXPECT_EQ(perms[1], '-') << line;
            EXPECT_LT(last, end) << "the data spans mappings: " << line;
        }
    }
    std::fclose(maps);
    EXPECT_TRUE(found);
}

// The tables and their phase rows are constant data: their pages are mapped
// without write access.
TEST_P(FilterTable, LiesInReadOnlyMemory) {
    const TableCase &c = GetParam();
    const filter_table &table = filter_for(c.converter);
    const size_t row_bytes =
        static_cast<size_t>(table.oversample + 1) * static_cast<size_t>(table.row_len) * sizeof(float);
    {
        SCOPED_TRACE("taps");
        expect_read_only(table.taps, static_cast<size_t>(table.tap_count) * sizeof(float));
    }
    {
        SCOPED_TRACE("phase taps");
        expect_read_only(table.phase_taps, row_bytes);
    }
}

// The phase rows hold, row r (0 to O) farthest column first, the entries
// r + c O of the table, zeros past its last; the same column of the next
// row less an entry is the single-precision difference to its successor,
// for every entry a read takes as the lower of a pair.
TEST_P(FilterTable, PhaseRowsRegroupTheTable) {
    const TableCase &c = GetParam();
    const filter_table &table = filter_for(c.converter);
    const int32_t over = table.oversample;
    const int32_t len = table.row_len;
    const int32_t wing = wing_len(table);
    ASSERT_EQ(len, wing / over + 1);
    int64_t mismatches = 0;
    for (int32_t r = 0; r <= over; ++r) {
        for (int32_t col = 0; col < len; ++col) {
            const int32_t entry = r + col * over;
            const size_t at = static_cast<size_t>(r) * static_cast<size_t>(len) + static_cast<size_t>(len - 1 - col);
            const float tap = entry < table.tap_count ? table.taps[entry] : 0.0f;
            if (std::memcmp(&table.phase_taps[at], &tap, sizeof tap) != 0) ++mismatches;
            if (r == over || entry > wing) continue;
            const float diff = table.taps[entry + 1] - table.taps[entry];
            const float from_rows = table.phase_taps[at + static_cast<size_t>(len)] - table.phase_taps[at];
            if (std::memcmp(&from_rows, &diff, sizeof diff) != 0) ++mismatches;
        }
    }
    EXPECT_EQ(mismatches, 0);
}

INSTANTIATE_TEST_SUITE_P(AllThree, FilterTable, ::testing::ValuesIn(TABLE_CASES), table_name);

}  // namespace
