// What the drift layer does with input that cannot be right: readings that
// are NaN, infinite or wrapped round, settings out of range, FIFO counts
// beyond what the ring holds, a clock read that failed. None of them may
// silence the stream (a ratio the resampler refuses), corrupt memory or end
// the program, and the loop must carry on once they stop.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "drift_sim.h"
#include "zarvik_drift.hpp"
#include "zarvik_fifo.hpp"

namespace {

constexpr double RATIO_44K1_TO_48K = 48000.0 / 44100.0;

zarvik::DriftConfig config_44k1() {
    zarvik::DriftConfig c;
    c.nominal_ratio = RATIO_44K1_TO_48K;
    c.input_rate = 44100.0;
    c.target_fill = 1000.0;
    c.time_constant = 10.0;
    c.max_correction_ppm = 1000.0;
    return c;
}

// Two clocks on counts, small enough to step by hand: the producer fast by
// 300 ppm, blocks of 256 to 767 input frames.
struct Plant {
    drift_sim::Random random{5};
    double fill = 1400.0;  // off target, so the loop has work to do
    double dn = 0.0;
    // The next good reading for the controller's last ratio.
    void step(double ratio) {
        dn = static_cast<double>(random.between(256, 767));
        fill += dn * (300e-6 - (RATIO_44K1_TO_48K / ratio - 1.0));
    }
};

// ---------------------------------------------------------------------------
// Readings

struct BadReading {
    const char *name;
    double fill, consumed;
};

constexpr double WRAPPED_64 = 18446744073709551615.0;  // (uint64_t)-1
constexpr double WRAPPED_32 = 4294967040.0;           // (uint32_t)-256

constexpr BadReading BAD_READINGS[] = {
    {"fill NaN", NAN, 512.0},
    {"fill +inf", INFINITY, 512.0},
    {"fill -inf", -INFINITY, 512.0},
    {"consumed NaN", 1000.0, NAN},
    {"consumed +inf", 1000.0, INFINITY},
    {"consumed -inf", 1000.0, -INFINITY},
    {"both NaN", NAN, NAN},
    {"fill a wrapped 64-bit count", WRAPPED_64, 512.0},
    {"fill a wrapped 32-bit count", WRAPPED_32, 512.0},
    {"fill minus a wrapped 64-bit count", -WRAPPED_64, 512.0},
    {"fill just beyond 2^31", 2147483649.0, 512.0},
    {"consumed a wrapped 64-bit count", 1000.0, WRAPPED_64},
    {"consumed a wrapped 32-bit count", 1000.0, WRAPPED_32},
};

// A bad reading at the start or in mid-run is ignored whole: the ratio
// comes back unchanged, the count goes up, and from then on the controller
// returns, bit for bit, what a twin that never saw the reading returns,
// through 100 000 good readings.
TEST(DriftControllerBadReadings, AreIgnoredCountedAndLeaveNoTrace) {
    for (const BadReading &bad : BAD_READINGS) {
        for (const int at : {0, 1000}) {
            SCOPED_TRACE(testing::Message() << bad.name << " at update " << at);
            zarvik::DriftController drift(config_44k1()), twin(config_44k1());
            Plant plant;
            int64_t differ = 0, refused = 0;
            for (int i = 0; i < 101000; ++i) {
                if (i == at) {
                    const double before = drift.ratio();
                    EXPECT_EQ(drift.update(bad.fill, bad.consumed), before);
                    EXPECT_EQ(drift.ratio(), before);
                    EXPECT_EQ(drift.ignored_readings(), 1u);
                }
                plant.step(twin.ratio());
                const double ratio = drift.update(plant.fill, plant.dn);
                differ += ratio != twin.update(plant.fill, plant.dn) ? 1 : 0;
                refused += zarvik::is_valid_ratio(ratio) ? 0 : 1;
            }
            EXPECT_EQ(differ, 0);
            EXPECT_EQ(refused, 0);
            EXPECT_EQ(drift.ignored_readings(), 1u);
            EXPECT_EQ(twin.ignored_readings(), 0u);
            // And the loop did its work: the fill is on target.
            EXPECT_LT(std::abs(plant.fill - 1000.0), 5.0);
        }
    }
}

TEST(DriftControllerBadReadings, CountSurvivesReset) {
    zarvik::DriftController drift(config_44k1());
    drift.update(NAN, 512.0);
    drift.update(1000.0, INFINITY);
    drift.reset();
    EXPECT_EQ(drift.ignored_readings(), 2u);
    EXPECT_EQ(drift.update(1000.0, 0.0), RATIO_44K1_TO_48K);
}

// Valid settings at their extremes, fed readings at and past every limit
// (bad ones mixed in): every ratio is one the resampler takes.
TEST(DriftControllerBadReadings, ExtremeSettingsAndReadingsStillGiveValidRatios) {
    struct Extreme {
        double nominal_ratio, input_rate, target_fill, time_constant, max_correction_ppm;
    };
    constexpr Extreme EXTREMES[] = {
        {1.0 / 256.0, 48000.0, 2048.0, 20.0, 1000.0},
        {256.0, 48000.0, 2048.0, 20.0, 1000.0},
        {256.0, 8192.0, 0.0, 1.0 / 8192.0, 999999.0},      // one frame, nearly 100 % correction
        {1.0 / 256.0, 768000.0, 2147483648.0, 1e6, 999999.0},
        {1.0, 1e-3, 10.0, 1000.0, 1e-9},                   // a time constant of one frame at 1 mHz
    };
    constexpr double READINGS[] = {0.0,       -1.0,      1.0,          2147483648.0, -2147483648.0,
                                   1e-300,    5e-324,    2147483647.5, NAN,          INFINITY,
                                   -INFINITY, 4.2e9,     1e300,        -0.0,         512.0};
    for (const Extreme &e : EXTREMES) {
        zarvik::DriftConfig c;
        c.nominal_ratio = e.nominal_ratio;
        c.input_rate = e.input_rate;
        c.target_fill = e.target_fill;
        c.time_constant = e.time_constant;
        c.max_correction_ppm = e.max_correction_ppm;
        zarvik::DriftController drift(c);
        SCOPED_TRACE(testing::Message() << "ratio " << e.nominal_ratio << ", T " << e.time_constant
                                        << ", max " << e.max_correction_ppm << " ppm");
        ASSERT_TRUE(drift.valid()) << drift.problem();
        EXPECT_EQ(drift.problem(), nullptr);
        drift_sim::Random random{17};
        int64_t refused = 0;
        for (int i = 0; i < 20000; ++i) {
            const double fill = READINGS[random.next() % std::size(READINGS)];
            const double consumed = READINGS[random.next() % std::size(READINGS)];
            const double ratio = drift.update(fill, consumed);
            refused += zarvik::is_valid_ratio(ratio) && std::isfinite(drift.correction()) &&
                               std::isfinite(drift.drift_estimate()) && std::isfinite(drift.fill_error())
                           ? 0
                           : 1;
        }
        EXPECT_EQ(refused, 0);
        EXPECT_GT(drift.ignored_readings(), 0u);
    }
}

// ---------------------------------------------------------------------------
// Settings

struct BadSetting {
    const char *field;
    double zarvik::DriftConfig::*member;
    double value;
};

constexpr BadSetting BAD_SETTINGS[] = {
    {"nominal_ratio", &zarvik::DriftConfig::nominal_ratio, 0.0},
    {"nominal_ratio", &zarvik::DriftConfig::nominal_ratio, -1.0},
    {"nominal_ratio", &zarvik::DriftConfig::nominal_ratio, NAN},
    {"nominal_ratio", &zarvik::DriftConfig::nominal_ratio, INFINITY},
    {"nominal_ratio", &zarvik::DriftConfig::nominal_ratio, -INFINITY},
    {"nominal_ratio", &zarvik::DriftConfig::nominal_ratio, 0.001},
    {"nominal_ratio", &zarvik::DriftConfig::nominal_ratio, 300.0},
    {"input_rate", &zarvik::DriftConfig::input_rate, 0.0},
    {"input_rate", &zarvik::DriftConfig::input_rate, -44100.0},
    {"input_rate", &zarvik::DriftConfig::input_rate, NAN},
    {"input_rate", &zarvik::DriftConfig::input_rate, INFINITY},
    {"target_fill", &zarvik::DriftConfig::target_fill, NAN},
    {"target_fill", &zarvik::DriftConfig::target_fill, INFINITY},
    {"target_fill", &zarvik::DriftConfig::target_fill, -INFINITY},
    {"target_fill", &zarvik::DriftConfig::target_fill, -1.0},
    {"target_fill", &zarvik::DriftConfig::target_fill, 4294967296.0},
    {"time_constant", &zarvik::DriftConfig::time_constant, 0.0},
    {"time_constant", &zarvik::DriftConfig::time_constant, -20.0},
    {"time_constant", &zarvik::DriftConfig::time_constant, NAN},
    {"time_constant", &zarvik::DriftConfig::time_constant, INFINITY},
    {"time_constant", &zarvik::DriftConfig::time_constant, 1e-5},   // under one frame
    {"time_constant", &zarvik::DriftConfig::time_constant, 1e305},  // frames overflow
    {"max_correction_ppm", &zarvik::DriftConfig::max_correction_ppm, NAN},
    {"max_correction_ppm", &zarvik::DriftConfig::max_correction_ppm, INFINITY},
    {"max_correction_ppm", &zarvik::DriftConfig::max_correction_ppm, -INFINITY},
    {"max_correction_ppm", &zarvik::DriftConfig::max_correction_ppm, 0.0},
    {"max_correction_ppm", &zarvik::DriftConfig::max_correction_ppm, -1000.0},
    {"max_correction_ppm", &zarvik::DriftConfig::max_correction_ppm, 1e6},
};

// Each bad setting makes the controller invalid with a reason that names
// the field, and its update() returns the safe ratio, whatever the
// readings: the nominal ratio, or 1.0 when that is what is wrong.
TEST(DriftControllerBadSettings, MakeItInvalidWithAReasonAndASafeRatio) {
    for (const BadSetting &bad : BAD_SETTINGS) {
        SCOPED_TRACE(testing::Message() << bad.field << " = " << bad.value);
        zarvik::DriftConfig c = config_44k1();
        c.*bad.member = bad.value;
        zarvik::DriftController drift(c);
        EXPECT_FALSE(drift.valid());
        EXPECT_FALSE(drift);
        ASSERT_NE(drift.problem(), nullptr);
        EXPECT_NE(std::strstr(drift.problem(), bad.field), nullptr) << drift.problem();
        const bool ratio_is_wrong = bad.member == &zarvik::DriftConfig::nominal_ratio;
        const double safe = ratio_is_wrong ? 1.0 : RATIO_44K1_TO_48K;
        EXPECT_EQ(drift.safe_ratio(), safe);
        EXPECT_EQ(drift.ratio(), safe);
        EXPECT_EQ(drift.update(1000.0, 512.0), safe);
        EXPECT_EQ(drift.update(0.0, 512.0), safe);
        EXPECT_EQ(drift.update(NAN, 512.0), safe);
        drift.reset();
        EXPECT_EQ(drift.update(5000.0, 512.0), safe);
    }
}

// The reasons are fixed sentences, one per field.
TEST(DriftControllerBadSettings, ReasonsDifferByField) {
    const char *reasons[5] = {};
    int k = 0;
    double zarvik::DriftConfig::*last = nullptr;
    for (const BadSetting &bad : BAD_SETTINGS) {
        if (bad.member == last) continue;
        last = bad.member;
        zarvik::DriftConfig c = config_44k1();
        c.*bad.member = bad.value;
        reasons[k++] = zarvik::DriftController(c).problem();
        std::printf("[ drift    ] %s\n", reasons[k - 1]);
    }
    ASSERT_EQ(k, 5);
    for (int i = 0; i < 5; ++i)
        for (int j = i + 1; j < 5; ++j) EXPECT_STRNE(reasons[i], reasons[j]);
}

// ---------------------------------------------------------------------------
// SpscFifo

// Capacities whose size in bytes overflows: the empty FIFO, which takes
// and gives nothing, instead of an exception out of a noexcept constructor.
TEST(SpscFifoBadCounts, CapacityWhoseSizeOverflowsGivesTheEmptyFifo) {
    EXPECT_EQ(zarvik::SpscFifo<float>::MAX_CAPACITY, static_cast<size_t>(PTRDIFF_MAX) / sizeof(float));
    constexpr size_t CAPACITIES[] = {SIZE_MAX, SIZE_MAX / 2, size_t{1} << 62,
                                     zarvik::SpscFifo<float>::MAX_CAPACITY + 1,
                                     static_cast<size_t>(-2 * 4096)};  // from a negative int
    for (const size_t capacity : CAPACITIES) {
        SCOPED_TRACE(capacity);
        zarvik::SpscFifo<float> fifo(capacity);
        EXPECT_FALSE(fifo);
        EXPECT_EQ(fifo.capacity(), 0u);
        const float x[] = {1.0f, 2.0f};
        float out[2] = {};
        EXPECT_EQ(fifo.write(x), 0u);
        EXPECT_EQ(fifo.commit(2), 0u);
        EXPECT_EQ(fifo.size(), 0u);
        EXPECT_EQ(fifo.space(), 0u);
        EXPECT_EQ(fifo.read(out), 0u);
        EXPECT_EQ(fifo.consume(2), 0u);
        EXPECT_EQ(fifo.read_regions().size(), 0u);
        EXPECT_EQ(fifo.write_regions().size(), 0u);
    }
}

// consume() and commit() with counts beyond what there is clamp to it and
// say so. Afterwards the ring is whole: what it holds plus its room is its
// capacity, and a counting sequence written into all the room comes back in
// order behind what was held (AddressSanitizer watches the copies).
TEST(SpscFifoBadCounts, ConsumeAndCommitClampToWhatThereIs) {
    struct Case {
        const char *name;
        int written, read;  // before the call; the writes come first
        bool commit;        // else consume
        size_t n, returned, held;
    };
    constexpr Case CASES[] = {
        {"consume 3 from empty", 0, 0, false, 3, 0, 0},
        {"consume 9 of 5", 5, 0, false, 9, 5, 0},
        {"consume everything of 5, wrapped", 13, 8, false, SIZE_MAX, 5, 0},
        {"consume 2 of 5 (in range)", 5, 0, false, 2, 2, 3},
        {"commit 9 into 8 of room", 0, 0, true, 9, 8, 8},
        {"commit everything into 2 of room", 6, 0, true, SIZE_MAX, 2, 8},
        {"commit 3 into 5 of room, wrapped", 11, 8, true, 3, 3, 6},
        {"commit 0 into a full ring", 8, 0, true, 0, 0, 8},
        {"commit 1 into a full ring", 8, 0, true, 1, 0, 8},
    };
    for (const Case &c : CASES) {
        SCOPED_TRACE(c.name);
        zarvik::SpscFifo<int> fifo(8);
        int next = 0, expected = 0;
        std::vector<int> block(8);
        for (int left = c.written; left > 0;) {  // interleaved so that the ring can wrap
            const int n = std::min(left, 8 - static_cast<int>(fifo.size()));
            for (int i = 0; i < n; ++i) block[static_cast<size_t>(i)] = next++;
            ASSERT_EQ(fifo.write(std::span<const int>(block.data(), static_cast<size_t>(n))),
                      static_cast<size_t>(n));
            left -= n;
            const int r = std::min(c.read - expected, static_cast<int>(fifo.size()));
            std::vector<int> out(static_cast<size_t>(r));
            ASSERT_EQ(fifo.read(out), static_cast<size_t>(r));
            expected += r;
        }
        const size_t held_before = fifo.size();
        EXPECT_EQ(c.commit ? fifo.commit(c.n) : fifo.consume(c.n), c.returned);
        EXPECT_EQ(fifo.size(), c.held);
        EXPECT_EQ(fifo.size() + fifo.space(), fifo.capacity());
        // The values now at the front: a consume skipped the first ones, a
        // commit published room that held whatever was there before.
        if (!c.commit) expected += static_cast<int>(c.returned);
        const size_t published = c.commit ? c.returned : 0;
        const size_t room = fifo.space();
        for (size_t i = 0; i < room; ++i) block[i] = 1000 + static_cast<int>(i);
        EXPECT_EQ(fifo.write(std::span<const int>(block.data(), room)), room);
        std::vector<int> out(16, -1);
        EXPECT_EQ(fifo.read(out), 8u);
        const size_t genuine = c.commit ? held_before : held_before - c.returned;
        for (size_t i = 0; i < genuine; ++i) EXPECT_EQ(out[i], expected + static_cast<int>(i)) << i;
        for (size_t i = 0; i < room; ++i) EXPECT_EQ(out[genuine + published + i], 1000 + static_cast<int>(i)) << i;
        EXPECT_EQ(fifo.size(), 0u);
    }
}

// A consumer that releases more than it was handed, on a real producer
// thread's ring: the count it gets back says how many went, and the
// sequence goes on in order past them, never ahead of the writer. Run under
// ThreadSanitizer too.
TEST(SpscFifoThreads, OverlongConsumeOnlySkipsWhatWasWritten) {
    constexpr uint32_t COUNT = 200000;
    zarvik::SpscFifo<uint32_t> fifo(512);
    std::thread producer([&] {
        drift_sim::Random random{23};
        std::vector<uint32_t> block(200);
        uint32_t next = 0;
        while (next < COUNT) {
            const size_t n = std::min<size_t>(static_cast<size_t>(random.between(1, 200)), COUNT - next);
            for (size_t i = 0; i < n; ++i) block[i] = next + static_cast<uint32_t>(i);
            size_t done = 0;
            while (done < n) {
                const size_t w = fifo.write(std::span<const uint32_t>(block.data() + done, n - done));
                done += w;
                if (w == 0) std::this_thread::yield();
            }
            next += static_cast<uint32_t>(n);
        }
    });
    drift_sim::Random random{29};
    uint32_t expected = 0;
    int64_t wrong = 0, overlong = 0;
    while (expected < COUNT) {
        const auto regions = fifo.read_regions();
        for (uint32_t x : regions.first) wrong += x != expected++ ? 1 : 0;
        for (uint32_t x : regions.second) wrong += x != expected++ ? 1 : 0;
        const size_t extra = random.next() % 4 == 0 ? static_cast<size_t>(random.between(1, 1000)) : 0;
        const size_t released = fifo.consume(regions.size() + extra);
        wrong += released < regions.size() || released > regions.size() + extra ? 1 : 0;
        overlong += released > regions.size() ? 1 : 0;
        expected += static_cast<uint32_t>(released - regions.size());
        if (fifo.size() > fifo.capacity()) ++wrong;
    }
    producer.join();
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(expected, COUNT);
    EXPECT_EQ(fifo.size(), 0u);
    std::printf("[ drift    ] %lld overlong consumes released more than they were handed\n",
                static_cast<long long>(overlong));
}

// ---------------------------------------------------------------------------
// FillEstimator

// 768 frames held, the last write of 500 stamped at t = 1 s: a clock or rate that is not finite
// (or a rate not above 0) gives no estimate, a NaN, not an empty FIFO; so
// does a write stamped with a failed clock, until the next good stamp.
TEST(FillEstimatorBadClock, NonFiniteClockOrRateGivesNoEstimate) {
    struct Case {
        double now, rate, fill;  // fill NaN: no estimate
    };
    constexpr Case CASES[] = {
        {1.0, 48000.0, 768.0},       {1.01, 48000.0, 768.0 + 480.0}, {9.0, 48000.0, 768.0 + 500.0},
        {0.5, 48000.0, 768.0},       {NAN, 48000.0, NAN},           {INFINITY, 48000.0, NAN},
        {-INFINITY, 48000.0, NAN},   {1.01, NAN, NAN},              {1.01, INFINITY, NAN},
        {1.01, -INFINITY, NAN},      {1.01, 0.0, NAN},              {1.01, -48000.0, NAN},
    };
    zarvik::FillEstimator estimator;
    estimator.pushed(500, 0.5);
    estimator.pushed(500, 1.0);
    estimator.consumed(232);
    for (const Case &c : CASES) {
        SCOPED_TRACE(testing::Message() << "now " << c.now << ", rate " << c.rate);
        const double fill = estimator.fill(c.now, c.rate);
        if (std::isnan(c.fill)) {
            EXPECT_TRUE(std::isnan(fill)) << fill;
        } else {
            EXPECT_NEAR(fill, c.fill, 1e-6);
        }
    }
    estimator.pushed(100, NAN);
    EXPECT_TRUE(std::isnan(estimator.fill(2.0, 48000.0)));
    estimator.pushed(100, 2.0);
    EXPECT_EQ(estimator.fill(2.0, 48000.0), 968.0);

    // The controller takes the missing estimate for a bad reading.
    zarvik::DriftController drift(config_44k1());
    estimator.pushed(0, NAN);
    EXPECT_EQ(drift.update(estimator.fill(3.0, 44100.0), 512.0), RATIO_44K1_TO_48K);
    EXPECT_EQ(drift.ignored_readings(), 1u);
}

// ---------------------------------------------------------------------------
// The loop through a burst of bad readings

struct BurstCase {
    const char *name;
    double drift_ppm, step_ppm;  // the step comes with the burst
    double bad_fill;
    double seconds;              // of bad readings
};

// The loop over 20 minutes of two clocks, settled when the burst comes at
// 10 minutes: every ratio stays one the resampler takes, every bad reading
// is counted, and the loop is settled again within the bound for a change
// of drift, counted from the burst's end, with no underrun or overflow
// after the first settling. The same run without the burst is the
// reference for the fill's excursion.
class DriftBurst : public ::testing::TestWithParam<BurstCase> {};

TEST_P(DriftBurst, LoopHoldsItsRatioThroughTheBurstAndSettlesAgain) {
    const BurstCase &c = GetParam();
    drift_sim::Setup s;
    s.drift_ppm = c.drift_ppm;
    s.step_ppm = c.step_ppm;
    s.producer_min = s.consumer_min = 64;
    s.producer_max = s.consumer_max = 1024;
    s.seconds = 1200.0;
    s.control.target_fill = 0.0;
    s.bad_from_s = s.seconds / 2.0;
    s.bad_seconds = c.seconds;
    s.bad_fill = c.bad_fill;
    s.seed = 41;
    const drift_sim::Report r = drift_sim::run(s);
    drift_sim::Setup without = s;
    without.bad_seconds = 0.0;
    const drift_sim::Report clean = drift_sim::run(without);
    // As TwoClocks: 10 T after a change of drift, plus the time to work
    // off the fill that the step moved during the burst at the largest
    // correction less the drift.
    const zarvik::DriftConfig config;
    const double bound = 10.0 * config.time_constant;
    const double moved = std::abs(c.step_ppm) * 1e-6 * s.input_rate * c.seconds;
    const double net = (config.max_correction_ppm - std::abs(c.drift_ppm + c.step_ppm)) * 1e-6 * s.input_rate;
    const double after_bound = c.seconds + bound + moved / net;
    std::printf("[ drift    ] %-30s settle %6.1f s, after the burst's start %6.1f s (bound %4.0f)  "
                "bad readings %llu, ignored %llu, refused ratios %lld  peak |fill - target| %5.0f (%5.0f without) of %5.0f  "
                "error %+8.4f ppm  underruns %lld (%lld late), overflows %lld (%lld late)\n",
                c.name, r.settle_s, r.step_settle_s, after_bound,
                static_cast<unsigned long long>(r.bad_readings), static_cast<unsigned long long>(r.ignored),
                static_cast<long long>(r.refused_ratios), r.peak_excursion, clean.peak_excursion, r.target, r.mean_error_ppm,
                static_cast<long long>(r.underruns), static_cast<long long>(r.late_underruns),
                static_cast<long long>(r.overflows), static_cast<long long>(r.late_overflows));
    EXPECT_EQ(r.refused_ratios, 0);
    EXPECT_GT(r.bad_readings, static_cast<uint64_t>(c.seconds * 50.0));
    EXPECT_EQ(r.ignored, r.bad_readings);
    EXPECT_LE(r.settle_s, bound);
    EXPECT_LE(r.step_settle_s, after_bound);
    EXPECT_EQ(r.late_underruns, 0);
    EXPECT_EQ(r.late_overflows, 0);
    EXPECT_LT(std::abs(r.mean_error_ppm), 1.0);
    // No transient beyond what the held ratio lets the step move the fill
    // while the readings are missing (a few frames of the jitter's chance).
    EXPECT_LE(r.peak_excursion, clean.peak_excursion + moved + 32.0);
}

std::string burst_name(const ::testing::TestParamInfo<BurstCase> &info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(
    Drift, DriftBurst,
    ::testing::Values(BurstCase{"nan_5s_plus300ppm", 300, 0, NAN, 5.0},
                      BurstCase{"inf_5s_minus300ppm", -300, 0, INFINITY, 5.0},
                      BurstCase{"wrapped_count_5s_plus300ppm", 300, 0, WRAPPED_64, 5.0},
                      BurstCase{"nan_5s_with_step_plus200_to_minus200", 200, -400, NAN, 5.0},
                      BurstCase{"nan_60s_with_step_minus200_to_plus200", -200, 400, NAN, 60.0}),
    burst_name);

}  // namespace
