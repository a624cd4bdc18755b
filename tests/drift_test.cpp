// Two clocks joined by a FIFO: the DriftController's loop over an hour of
// simulated audio (counts only, tests/drift_sim.h), the whole audio path
// (SpscFifo, FillEstimator, DriftController, Resampler) on a tone against
// the exact input time of every output frame, and the FIFO itself, on one
// thread and on two.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <span>
#include <thread>
#include <vector>

#include "examples/drift_measure.h"
#include "drift_sim.h"
#include "zarvik_drift.hpp"
#include "zarvik_fifo.hpp"

namespace {

// Emulated and sanitized builds run shorter spans; the loop is the same.
#if ZARVIK_TESTS_EMULATED || defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr double CONTROL_SECONDS = 900.0;
constexpr double AUDIO_SECONDS = 3.0;
#else
constexpr double CONTROL_SECONDS = 3600.0;
constexpr double AUDIO_SECONDS = 12.0;
#endif

// ---------------------------------------------------------------------------
// SpscFifo

TEST(SpscFifo, WrapsRoundWithRegionsInOrder) {
    zarvik::SpscFifo<int> fifo(8);
    ASSERT_TRUE(fifo);
    const int first[] = {1, 2, 3, 4, 5, 6};
    EXPECT_EQ(fifo.write(first), 6u);
    int out[4];
    EXPECT_EQ(fifo.read(out), 4u);
    EXPECT_EQ(out[3], 4);
    const int second[] = {7, 8, 9, 10, 11, 12, 13};
    EXPECT_EQ(fifo.write(second), 6u);  // room for 6: 5, 6 are still held
    EXPECT_EQ(fifo.size(), 8u);
    EXPECT_EQ(fifo.space(), 0u);
    const auto regions = fifo.read_regions();
    ASSERT_EQ(regions.first.size(), 4u);  // 5, 6, 7, 8 up to the end of the ring
    ASSERT_EQ(regions.second.size(), 4u);
    EXPECT_EQ(regions.first[0], 5);
    EXPECT_EQ(regions.second[0], 9);
    EXPECT_EQ(regions.second[3], 12);
    fifo.consume(5);
    EXPECT_EQ(fifo.size(), 3u);
    int rest[8] = {};
    EXPECT_EQ(fifo.read(rest), 3u);
    EXPECT_EQ(rest[0], 10);
    EXPECT_EQ(rest[2], 12);
    EXPECT_EQ(fifo.read(rest), 0u);
}

TEST(SpscFifo, FailedAllocationLeavesAnEmptyFifo) {
    zarvik::SpscFifo<float> fifo(0);
    EXPECT_FALSE(fifo);
    const float x[] = {1.0f};
    EXPECT_EQ(fifo.write(x), 0u);
    EXPECT_EQ(fifo.read_regions().size(), 0u);
}

// A real producer thread and a real consumer thread: a counting sequence
// in blocks of changing sizes, through a small ring so that it wraps often.
// Every element arrives once, in order; the fill read from either side
// stays within the capacity. Run under ThreadSanitizer too.
TEST(SpscFifoThreads, ProducerAndConsumerThreadsPassEveryElementInOrder) {
    constexpr uint32_t COUNT = 400000;
    zarvik::SpscFifo<uint32_t> fifo(1000);
    zarvik::FillEstimator estimator;
    std::atomic<bool> bad_fill{false};
    std::thread producer([&] {
        drift_sim::Random random{7};
        std::vector<uint32_t> block(300);
        uint32_t next = 0;
        while (next < COUNT) {
            const size_t n = std::min<size_t>(static_cast<size_t>(random.between(1, 300)), COUNT - next);
            for (size_t i = 0; i < n; ++i) block[i] = next + static_cast<uint32_t>(i);
            size_t done = 0;
            while (done < n) {
                const size_t w = fifo.write(std::span<const uint32_t>(block.data() + done, n - done));
                if (w > 0) estimator.pushed(static_cast<int64_t>(w), 0.0);
                done += w;
                if (fifo.size() > fifo.capacity()) bad_fill = true;
                if (w == 0) std::this_thread::yield();
            }
            next += static_cast<uint32_t>(n);
        }
    });
    uint32_t expected = 0;
    uint32_t wrong = 0;
    drift_sim::Random random{11};
    std::vector<uint32_t> out(400);
    while (expected < COUNT) {
        if (random.next() % 2 == 0) {
            // In place, through the regions.
            const auto regions = fifo.read_regions();
            for (uint32_t x : regions.first) wrong += x != expected++ ? 1 : 0;
            for (uint32_t x : regions.second) wrong += x != expected++ ? 1 : 0;
            fifo.consume(regions.size());
            estimator.consumed(static_cast<int64_t>(regions.size()));
        } else {
            const size_t n = fifo.read(std::span<uint32_t>(out.data(), static_cast<size_t>(random.between(1, 400))));
            for (size_t i = 0; i < n; ++i) wrong += out[i] != expected++ ? 1 : 0;
            estimator.consumed(static_cast<int64_t>(n));
        }
        const double fill = estimator.fill(0.0, 48000.0);
        if (fill < 0.0 || fill > 1000.0) bad_fill = true;
    }
    producer.join();
    EXPECT_EQ(wrong, 0u);
    EXPECT_EQ(expected, COUNT);
    EXPECT_EQ(fifo.size(), 0u);
    EXPECT_FALSE(bad_fill.load());
}

// ---------------------------------------------------------------------------
// DriftController alone

zarvik::DriftConfig config_48k() {
    zarvik::DriftConfig c;
    c.nominal_ratio = 1.0;
    c.input_rate = 48000.0;
    c.target_fill = 1000.0;
    c.time_constant = 10.0;
    c.max_correction_ppm = 1000.0;
    return c;
}

TEST(DriftController, StartsAtTheNominalRatioWhenTheFillIsOnTarget) {
    zarvik::DriftConfig c = config_48k();
    c.nominal_ratio = 48000.0 / 44100.0;
    zarvik::DriftController drift(c);
    EXPECT_EQ(drift.ratio(), c.nominal_ratio);
    EXPECT_EQ(drift.update(1000.0, 0.0), c.nominal_ratio);
    EXPECT_EQ(drift.update(1000.0, 441.0), c.nominal_ratio);
}

// A fill far off target drives the correction to its bound and no
// further, in both directions, and the integral does not wind up: back on
// target, the ratio returns without overshooting past the nominal one.
// A fill far off target drives the correction to its bound and no
// further. Recovering from an empty FIFO (5000 frames short, no drift),
// the integral stays at 0 while the bound holds the correction, so once
// the fill is back the loop has nothing wound up to work off: it
// overshoots the target by a few frames only and returns to the nominal
// ratio.
TEST(DriftController, CorrectionStaysWithinItsBoundAndDoesNotWindUp) {
    zarvik::DriftController drift(config_48k());
    for (int i = 0; i < 20000; ++i) drift.update(1e5, 512.0);
    EXPECT_NEAR(drift.correction(), 1000e-6, 1e-15);
    EXPECT_NEAR(drift.ratio(), 1.0 / (1.0 + 1000e-6), 1e-15);

    drift.reset();
    double fill = 1000.0 - 5000.0;  // the target less 5000 frames
    double overshoot = 0.0;
    bool integral_moved_while_bound = false;
    const double dn = 480.0;  // 10 ms blocks
    for (int i = 0; i < 40000; ++i) {  // 400 s
        drift.update(fill, dn);
        if (std::abs(drift.correction()) == 1000e-6 && drift.drift_estimate() != 0.0)
            integral_moved_while_bound = true;
        fill -= drift.correction() * dn;  // no drift: the fill moves by the correction alone
        overshoot = std::max(overshoot, fill - 1000.0);
    }
    EXPECT_FALSE(integral_moved_while_bound);
    EXPECT_LT(overshoot, 100.0);
    EXPECT_LT(std::abs(fill - 1000.0), 1.0);
    EXPECT_LT(std::abs(drift.correction()), 0.1e-6);
    std::printf("[ drift    ] recovery from 5000 frames short: overshoot %.1f frames\n", overshoot);
}

TEST(DriftController, AnInvalidConfigurationGivesTheNominalRatio) {
    zarvik::DriftConfig c = config_48k();
    c.time_constant = 0.0;
    zarvik::DriftController drift(c);
    EXPECT_FALSE(drift);
    EXPECT_EQ(drift.update(0.0, 512.0), 1.0);
}

// ---------------------------------------------------------------------------
// The loop against two clocks, on counts.

struct LoopCase {
    const char *name;
    double drift_ppm, step_ppm;
    int64_t block_min, block_max;  // both sides
    double start;                  // < 0: on target; else a fraction of the capacity
    double input_rate = 48000.0, output_rate = 48000.0;
};

// The documented bound: 10 time constants after a change of drift, plus,
// from a start off target, the time to drain (or fill) the difference at
// the largest correction less the drift.
double settle_bound(const zarvik::DriftConfig &c, double drift_ppm, double offset_frames) {
    const double net = (c.max_correction_ppm - std::abs(drift_ppm)) * 1e-6 * c.input_rate;
    return 10.0 * c.time_constant + std::abs(offset_frames) / net;
}

class TwoClocks : public ::testing::TestWithParam<LoopCase> {};

TEST_P(TwoClocks, SettlesAndHoldsTheFifoWithoutUnderrunOrOverflow) {
    const LoopCase &c = GetParam();
    drift_sim::Setup s;
    s.drift_ppm = c.drift_ppm;
    s.step_ppm = c.step_ppm;
    s.producer_min = s.consumer_min = c.block_min;
    s.producer_max = s.consumer_max = c.block_max;
    s.input_rate = c.input_rate;
    s.output_rate = c.output_rate;
    s.seconds = CONTROL_SECONDS;
    s.control.target_fill = 0.0;  // from the blocks, jitter and drift
    s.seed = static_cast<uint64_t>(c.drift_ppm * 7.0 + c.step_ppm * 3.0 + static_cast<double>(c.block_max));
    // The start's fill: first find the target this setup gets.
    const drift_sim::Report probe = [&] {
        drift_sim::Setup p = s;
        p.seconds = 1.0;
        return drift_sim::run(p);
    }();
    if (c.start >= 0.0) s.start_fill = c.start * probe.capacity;
    const drift_sim::Report r = drift_sim::run(s);

    zarvik::DriftConfig config;
    const double offset = c.start >= 0.0 ? s.start_fill - r.target : 0.0;
    const double bound = settle_bound(config, c.drift_ppm, offset);
    const double step_bound = settle_bound(config, c.drift_ppm + c.step_ppm, 0.0);
    std::printf("[ drift    ] %-22s target %5.0f  settle %6.1f s (bound %5.0f)  step settle %6.1f s  "
                "error %+8.4f ppm  jitter rms %6.3f peak %6.2f ppm  fill %5.0f..%5.0f  "
                "underruns %lld (after settling %lld), overflows %lld (%lld)\n",
                c.name, r.target, r.settle_s, bound, r.step_settle_s, r.mean_error_ppm, r.jitter_rms_ppm,
                r.jitter_peak_ppm, r.fill_min, r.fill_max, static_cast<long long>(r.underruns),
                static_cast<long long>(r.late_underruns), static_cast<long long>(r.overflows),
                static_cast<long long>(r.late_overflows));
    RecordProperty("settle_s", std::to_string(r.settle_s));
    RecordProperty("error_ppm", std::to_string(r.mean_error_ppm));
    RecordProperty("jitter_rms_ppm", std::to_string(r.jitter_rms_ppm));

    EXPECT_LE(r.settle_s, bound);
    if (c.step_ppm != 0.0) {
        EXPECT_LE(r.step_settle_s, step_bound);
    }
    EXPECT_EQ(r.late_underruns, 0);
    EXPECT_EQ(r.late_overflows, 0);
    EXPECT_LT(std::abs(r.mean_error_ppm), 1.0);
    // Jitter: 2 ms of callback jitter with a 20 s time constant.
    EXPECT_LT(r.jitter_rms_ppm, 10.0);
    EXPECT_GT(r.fill_min, 0.0);
    EXPECT_LT(r.fill_max, r.capacity);
}

std::string loop_name(const ::testing::TestParamInfo<LoopCase> &info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(
    Drift, TwoClocks,
    ::testing::Values(
        LoopCase{"minus500ppm_256", -500, 0, 256, 256, -1}, LoopCase{"minus100ppm_256", -100, 0, 256, 256, -1},
        LoopCase{"zero_256", 0, 0, 256, 256, -1}, LoopCase{"plus100ppm_256", 100, 0, 256, 256, -1},
        LoopCase{"plus500ppm_256", 500, 0, 256, 256, -1},
        LoopCase{"minus500ppm_64to1024", -500, 0, 64, 1024, -1},
        LoopCase{"minus100ppm_64to1024", -100, 0, 64, 1024, -1},
        LoopCase{"zero_64to1024", 0, 0, 64, 1024, -1},
        LoopCase{"plus100ppm_64to1024", 100, 0, 64, 1024, -1},
        LoopCase{"plus500ppm_64to1024", 500, 0, 64, 1024, -1},
        LoopCase{"minus500ppm_64", -500, 0, 64, 64, -1}, LoopCase{"plus500ppm_1024", 500, 0, 1024, 1024, -1},
        LoopCase{"step_minus500_to_plus500", -500, 1000, 64, 1024, -1},
        LoopCase{"step_plus100_to_minus400", 100, -500, 64, 1024, -1},
        LoopCase{"start_empty_plus500ppm", 500, 0, 64, 1024, 0.0},
        LoopCase{"start_empty_minus500ppm", -500, 0, 64, 1024, 0.0},
        LoopCase{"start_full_plus500ppm", 500, 0, 64, 1024, 1.0},
        LoopCase{"start_full_minus500ppm", -500, 0, 64, 1024, 1.0},
        LoopCase{"plus100ppm_44k1_to_48k", 100, 0, 64, 1024, -1, 44100.0, 48000.0}),
    loop_name);

// ---------------------------------------------------------------------------
// The audio path: a tone through SpscFifo, FillEstimator, DriftController
// and a Resampler, block by block on two simulated clocks.

constexpr double PI = 3.14159265358979323846;

using drift_measure::smooth_snr_db;
using drift_measure::TimeModel;

struct AudioRun {
    double snr_db = 0.0;            // against the exact model of what the converter did
    double snr_smooth_db = 0.0;     // against a smooth time base (quadratic over 4096 frames)
    int64_t underruns = 0;
    double ratio_min = 0.0, ratio_max = 0.0;
    int64_t frames = 0;
    uint64_t ignored = 0;           // readings the controller ignored
    int64_t bad_clock_calls = 0;    // output callbacks whose clock read failed
};

// 44.1 kHz in with its clock fast by 500 ppm, 48 kHz out, blocks of 64 to
// 1024 frames with 2 ms of jitter, a 1 kHz tone at -6 dBFS. The loop runs
// with a 1 s time constant and corrections up to 3000 ppm from a start 200
// frames above its target, so that the ratio moves by thousands of ppm
// within the span and nearly every block glides. With steps set, each block's ratio is made the one in force with
// set_ratio instead. From bad_from to bad_to (seconds) every clock read
// on both sides fails: NaN.
AudioRun run_audio(zarvik::Converter converter, double seconds, bool steps, double bad_from = -1.0,
                   double bad_to = -1.0) {
    const double in_rate = 44100.0, out_rate = 48000.0, ppm = 500.0, freq = 1000.0;
    const double w = 2.0 * PI * freq / in_rate;
    zarvik::DriftConfig config;
    config.nominal_ratio = out_rate / in_rate;
    config.input_rate = in_rate;
    config.time_constant = 1.0;
    config.target_fill = 3400.0;
    config.max_correction_ppm = 3000.0;
    zarvik::DriftController drift(config);
    zarvik::SpscFifo<float> fifo(8192);
    zarvik::FillEstimator estimator;
    zarvik::ResamplerBacklog backlog;
    zarvik::Resampler resampler(converter, 1);
    TimeModel model;
    drift_sim::Random random{3};
    std::vector<float> block(1024);
    std::vector<float> out;
    out.reserve(static_cast<size_t>(seconds * out_rate) + 2048);
    AudioRun run;
    run.ratio_min = INFINITY;
    run.ratio_max = -INFINITY;
    int64_t produced = 0;
    auto produce = [&](int64_t n) {
        for (int64_t i = 0; i < n; ++i)
            block[static_cast<size_t>(i)] = static_cast<float>(0.5 * std::sin(w * static_cast<double>(produced + i)));
        const size_t written = fifo.write(std::span<const float>(block.data(), static_cast<size_t>(n)));
        produced += static_cast<int64_t>(written);
        return static_cast<int64_t>(written);
    };
    // Start above target: 3600 frames are there at time 0.
    for (int k = 0; k < 4; ++k) estimator.pushed(produce(900), 0.0);

    const double jitter = 0.002;
    double producer_done = 0.0, producer_call = 0.0;
    int64_t producer_block = random.between(64, 1024);
    producer_done = static_cast<double>(producer_block) / (in_rate * (1.0 + ppm * 1e-6));
    producer_call = producer_done + random.unit() * jitter;
    double consumer_due = 0.0, consumer_call = 0.0, consumed = 0.0;
    auto clock = [&](double t) { return t >= bad_from && t < bad_to ? NAN : t; };
    while (consumer_call < seconds) {
        if (producer_call <= consumer_call) {
            estimator.pushed(produce(producer_block), clock(producer_call));
            producer_block = random.between(64, 1024);
            producer_done += static_cast<double>(producer_block) / (in_rate * (1.0 + ppm * 1e-6));
            producer_call = std::max(producer_call, producer_done + random.unit() * jitter);
            continue;
        }
        // The output callback.
        const int64_t frames = random.between(64, 1024);
        if (std::isnan(clock(consumer_call))) ++run.bad_clock_calls;
        const double ratio = drift.update(estimator.fill(clock(consumer_call), in_rate) + backlog.frames(), consumed);
        run.ratio_min = std::min(run.ratio_min, ratio);
        run.ratio_max = std::max(run.ratio_max, ratio);
        if (steps) {
            resampler.set_ratio(ratio);
            model.set_ratio(ratio);
        }
        int64_t left = frames;
        const size_t start = out.size();
        out.resize(start + static_cast<size_t>(frames));
        consumed = 0.0;
        while (left > 0) {
            const auto regions = fifo.read_regions();
            // Offer what the block needs and a little more: the converter
            // takes all it is offered once it runs low, and input left in
            // the FIFO is what the fill measures.
            const size_t want = static_cast<size_t>(std::ceil(static_cast<double>(left) / ratio)) + 64;
            const std::span<const float> in = regions.first.subspan(0, std::min(want, regions.first.size()));
            const zarvik::Processed p =
                resampler.process(in, std::span<float>(out.data() + (out.size() - static_cast<size_t>(left)),
                                                       static_cast<size_t>(left)), ratio);
            EXPECT_TRUE(p.status.ok());
            model.call(ratio, left, p.frames_made);
            fifo.consume(static_cast<size_t>(p.frames_used));
            estimator.consumed(p.frames_used);
            backlog.add(p, ratio);
            consumed += static_cast<double>(p.frames_made) / ratio;
            left -= p.frames_made;
            if (p.frames_made == 0 && p.frames_used == 0) break;  // the FIFO has run dry
        }
        if (left > 0) {
            ++run.underruns;
            out.resize(out.size() - static_cast<size_t>(left));
        }
        consumer_due += static_cast<double>(frames) / out_rate;
        consumer_call = std::max(consumer_call, consumer_due - random.unit() * jitter);
    }
    EXPECT_EQ(model.times.size(), out.size());
    // Past the filter's reach at the start.
    const size_t first = 2 * static_cast<size_t>(zarvik::held_back_frames(converter, 1.0)) + 16;
    run.frames = static_cast<int64_t>(out.size() - first);
    run.snr_db = drift_measure::tone_snr_db(out.data() + first, model.times.data() + first, out.size() - first, w);
    run.snr_smooth_db = smooth_snr_db(out, model.times, w, first);
    run.ignored = drift.ignored_readings();
    return run;
}

struct AudioCase {
    zarvik::Converter converter;
    double min_snr_db;  // measured less about 1 dB
};

class DriftAudio : public ::testing::TestWithParam<AudioCase> {};

TEST_P(DriftAudio, ToneThroughTheLoopMatchesTheExactInputTime) {
    const AudioCase &c = GetParam();
    const AudioRun glide = run_audio(c.converter, AUDIO_SECONDS, false);
    const AudioRun step = run_audio(c.converter, AUDIO_SECONDS, true);
    std::printf("[ drift    ] %s, %.0f s: SNR against the exact input time %.1f dB gliding, %.1f dB with "
                "set_ratio steps; against a smooth time base %.1f dB gliding, %.1f dB stepping; "
                "ratio %.6f..%.6f, underruns %lld\n",
                zarvik::name(c.converter), AUDIO_SECONDS, glide.snr_db, step.snr_db, glide.snr_smooth_db,
                step.snr_smooth_db, glide.ratio_min, glide.ratio_max, static_cast<long long>(glide.underruns));
    RecordProperty("snr_db", std::to_string(glide.snr_db));
    EXPECT_EQ(glide.underruns, 0);
    EXPECT_GE(glide.snr_db, c.min_snr_db);
    // Steps made with set_ratio convert exactly at their ratios as well.
    EXPECT_EQ(step.underruns, 0);
    EXPECT_GE(step.snr_db, c.min_snr_db);
    // The run moves the ratio: hundreds of ppm between its extremes.
    EXPECT_GT(glide.ratio_max / glide.ratio_min - 1.0, 200e-6);
}

// Every clock read on both sides fails (NaN) for half a second in the
// middle of the run: the estimator gives no estimate, the controller holds
// its ratio and counts the readings, the resampler takes every request, and
// the tone comes through as clean as without the failure.
TEST(DriftAudioBadClock, ToneStaysCleanThroughABurstOfFailedClockReads) {
    const double from = AUDIO_SECONDS / 3.0;
    const AudioRun clean = run_audio(zarvik::Converter::best, AUDIO_SECONDS, false);
    const AudioRun burst = run_audio(zarvik::Converter::best, AUDIO_SECONDS, false, from, from + 0.5);
    std::printf("[ drift    ] best, %.0f s, clock reads failing for 0.5 s: %lld output callbacks without a "
                "clock, %llu readings ignored; SNR %.1f dB (%.1f dB without the failure), ratio "
                "%.6f..%.6f, underruns %lld\n",
                AUDIO_SECONDS, static_cast<long long>(burst.bad_clock_calls),
                static_cast<unsigned long long>(burst.ignored), burst.snr_db, clean.snr_db, burst.ratio_min,
                burst.ratio_max, static_cast<long long>(burst.underruns));
    EXPECT_GT(burst.bad_clock_calls, 25);
    // The first callbacks after it may still find a write stamped while the
    // clock failed: no estimate until the producer's next write.
    EXPECT_GE(burst.ignored, static_cast<uint64_t>(burst.bad_clock_calls));
    EXPECT_LE(burst.ignored, static_cast<uint64_t>(burst.bad_clock_calls) + 20);
    EXPECT_EQ(clean.ignored, 0u);
    EXPECT_EQ(burst.underruns, 0);
    EXPECT_GE(burst.snr_db, 140.0);
    EXPECT_GT(burst.snr_db, clean.snr_db - 1.0);
}

std::string audio_name(const ::testing::TestParamInfo<AudioCase> &info) {
    constexpr const char *NAMES[] = {"Best", "Medium", "Fastest"};
    return NAMES[static_cast<int>(info.param.converter)];
}

INSTANTIATE_TEST_SUITE_P(Drift, DriftAudio,
                         ::testing::Values(AudioCase{zarvik::Converter::best, 140.0},
                                           AudioCase{zarvik::Converter::medium, 120.0},
                                           AudioCase{zarvik::Converter::fastest, 95.0}),
                         audio_name);

}  // namespace
