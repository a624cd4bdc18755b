// The fixed strings: error messages, converter names and descriptions, the
// version, and the ratio range test.
#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <cstring>
#include <limits>
#include <string>

#include "zarvik.h"

namespace {

// Compares the library's plain lookup functions with literal expectations: error codes, converter
// ids and ratios go in, and the strings or numbers that come back must match what is written here.
// An entry's position in this array is its error code, so inserting a message in the middle shifts
// the expectation of all codes after it. The converter and ratio checks each run one test body
// over a table of cases, with rejected inputs listed beside accepted ones. No converter state is
// created, so the tests do not depend on each other's order.
constexpr const char *EXPECTED_MESSAGES[] = {
    "No error.",
    "Malloc failed.",
    "VEK_STATE pointer is NULL.",
    "VEK_DATA pointer is NULL.",
    "VEK_DATA->data_out or VEK_DATA->data_in is NULL.",
    "Internal error. No private data.",
    "VEK ratio outside [1/256, 256] range.",
    "Internal error. No process pointer.",
    "Internal error. SHIFT_BITS too large.",
    "Internal error. Filter length too large.",
    "Bad converter number.",
    "Channel count must be >= 1.",
    "Internal error. Bad buffer length. Please report this.",
    "Internal error. Input data / internal buffer size difference. Please report this.",
    "Internal error. Private pointer is NULL. Please report this.",
    "vek_process() called without reset after end_of_input.",
    "Input and output data arrays overlap.",
    "Supplied callback function pointer is NULL.",
    "Calling mode differs from initialisation mode (ie process v callback).",
    "Callback function pointer is NULL in vek_callback_read ().",
    "This converter only allows constant conversion ratios.",
    "Internal error : Bad length in prepare_data ().",
    "Error : Someone is trampling on my internal state.",
    "Placeholder. No error defined for this error number.",
};

TEST(Messages, EveryCodeFromZeroToTwentyThreeHasItsMessage) {
    // Stops the build when a code is added without its message, and keeps the loop's index inside
    // the array: 24 entries serve codes 0 to 23.
    static_assert(std::size(EXPECTED_MESSAGES) == VEK_E_MAX + 1);
    for (int32_t code = 0; code <= VEK_E_MAX; ++code) {
        const char *message = vek_strerror(code);
        // A null ends the test at once, while a wrong text only records a failure, so one run
        // lists the differing messages.
        ASSERT_NE(message, nullptr) << "code " << code;
        EXPECT_STREQ(message, EXPECTED_MESSAGES[code]) << "code " << code;
    }
}

TEST(Messages, CodesNamedInTheHeaderHaveTheirNumbers) {
    // The order is the expectation: the constant at index i must equal i. VEK_E_RATIO stands at
    // index 6, so it must be 6 and match the ratio message at that index above.
    const int32_t codes[] = {VEK_OK, VEK_E_NOMEM, VEK_E_NULL_STATE, VEK_E_NULL_DATA,
                             VEK_E_NULL_ARRAY, VEK_E_NO_PRIVATE, VEK_E_RATIO, VEK_E_NO_PROCESS,
                             VEK_E_SHIFT_BITS, VEK_E_FILTER_LEN, VEK_E_CONVERTER, VEK_E_CHANNELS,
                             VEK_E_BUFFER_LEN, VEK_E_SIZE_DIFF, VEK_E_PRIVATE_PTR,
                             VEK_E_AFTER_END, VEK_E_OVERLAP, VEK_E_NULL_CALLBACK, VEK_E_MODE,
                             VEK_E_CALLBACK_UNSET, VEK_E_CONST_ONLY, VEK_E_PREPARE_LEN,
                             VEK_E_STATE_TRAMPLED, VEK_E_MAX};
    for (int32_t i = 0; i < static_cast<int32_t>(std::size(codes)); ++i) EXPECT_EQ(codes[i], i);
}

TEST(Messages, CodesOutsideTheTableHaveNoMessage) {
    // 24 is one past VEK_E_MAX and -1 one below zero; the two extremes catch a lookup that checks
    // only one bound.
    for (int32_t code : {24, -1, 100, std::numeric_limits<int32_t>::min(),
                         std::numeric_limits<int32_t>::max()})
        EXPECT_EQ(vek_strerror(code), nullptr) << "code " << code;
}

TEST(Messages, TheSameCodeGivesTheSameStaticString) {
    // EXPECT_EQ on char pointers compares addresses, not text, so a message built in a new buffer
    // for each call would fail.
    EXPECT_EQ(vek_strerror(VEK_E_RATIO), vek_strerror(VEK_E_RATIO));
}

// A null name marks an id that has no converter; its description is then not read.
struct NameCase {
    int32_t id;
    const char *name;
    const char *description;
};

class ConverterNames : public ::testing::TestWithParam<NameCase> {};

TEST_P(ConverterNames, NameAndDescriptionOfEachId) {
    const NameCase &c = GetParam();
    // For an unknown id both lookups must give null, and the early return skips the text
    // comparisons.
    if (c.name == nullptr) {
        EXPECT_EQ(vek_get_name(c.id), nullptr);
        EXPECT_EQ(vek_get_description(c.id), nullptr);
        return;
    }
    ASSERT_NE(vek_get_name(c.id), nullptr);
    ASSERT_NE(vek_get_description(c.id), nullptr);
    EXPECT_STREQ(vek_get_name(c.id), c.name);
    EXPECT_STREQ(vek_get_description(c.id), c.description);
}

INSTANTIATE_TEST_SUITE_P(
    AllIds, ConverterNames,
    ::testing::Values(
        NameCase{VEK_CONV_BEST_SINC, "Best Sinc Interpolator",
                 "Band limited sinc interpolation, best quality, 144dB SNR, 96% BW."},
        NameCase{VEK_CONV_MEDIUM_SINC, "Medium Sinc Interpolator",
                 "Band limited sinc interpolation, medium quality, 121dB SNR, 90% BW."},
        NameCase{VEK_CONV_FASTEST_SINC, "Fastest Sinc Interpolator",
                 "Band limited sinc interpolation, fastest, 97dB SNR, 80% BW."},
        NameCase{VEK_CONV_ZOH, "ZOH Interpolator",
                 "Zero order hold interpolator, very fast, poor quality."},
        NameCase{VEK_CONV_LINEAR, "Linear Interpolator",
                 "Linear interpolator, very fast, poor quality."},
        NameCase{5, nullptr, nullptr}, NameCase{-1, nullptr, nullptr},
        NameCase{std::numeric_limits<int32_t>::min(), nullptr, nullptr},
        NameCase{std::numeric_limits<int32_t>::max(), nullptr, nullptr}));

TEST(Version, BeginsWithTheLibraryNameAndVersionThenASpaceAndANotice) {
    const char *version = vek_get_version();
    ASSERT_NE(version, nullptr);
    const std::string text = version;
    const std::string prefix = "libzarvik-0.2.2 ";
    // Strictly longer, so the notice after the prefix cannot be empty.
    ASSERT_GT(text.size(), prefix.size());
    // The trailing space belongs to the prefix, so a version such as 0.2.20 would not pass.
    EXPECT_EQ(text.substr(0, prefix.size()), prefix);
    // Compares addresses again: a second call must return the same storage.
    EXPECT_EQ(vek_get_version(), version);
}

struct RatioCase {
    double ratio;
    // The exact return value, 1 or 0; another nonzero value would fail.
    int32_t valid;
};

class RatioRange : public ::testing::TestWithParam<RatioCase> {};

TEST_P(RatioRange, IsValidRatioAcceptsExactlyTheClosedRange) {
    EXPECT_EQ(vek_is_valid_ratio(GetParam().ratio), GetParam().valid) << GetParam().ratio;
}

// The lower bound 0.00390625 is 1/256, exact in binary, so both ends can be tested without
// rounding. The nextafter cases are the closest doubles outside each end. NaN compares false with
// everything, so a check that only rejects ratios below or above the bounds would let it through.
INSTANTIATE_TEST_SUITE_P(
    Bounds, RatioRange,
    ::testing::Values(RatioCase{0.00390625, 1}, RatioCase{256.0, 1}, RatioCase{1.0, 1},
                      RatioCase{0.0, 0}, RatioCase{256.5, 0}, RatioCase{-1.0, 0},
                      RatioCase{std::nextafter(256.0, 1e9), 0},
                      RatioCase{std::nextafter(0.00390625, 0.0), 0},
                      RatioCase{std::numeric_limits<double>::infinity(), 0},
                      RatioCase{std::numeric_limits<double>::quiet_NaN(), 0}));

}  // namespace
