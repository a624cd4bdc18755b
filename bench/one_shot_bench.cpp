// The one-shot conversion of 60 s of stereo noise from 44.1 to 48 kHz with
// the best converter, through zarvik::convert on 1, 2, 4 and 8 threads
// (wall time; the speed-up is the 1-thread time over the N-thread time of
// the same run), beside one vek_simple call as the baseline.
//
// Then the cost of one part of a second of output (48000 frames) at the
// start of a three-hour input and deep in it, from its window alone: the
// difference is the walk of the position up to the part's first frame, by
// whole periods at 48000 / 44100 (a period of 160 frames) and frame by frame
// at a ratio without a short period (in nested runs of its convergents).
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdint>
#include <random>
#include <vector>

#include "zarvik.h"
#include "zarvik.hpp"

namespace {

constexpr double RATIO = 48000.0 / 44100.0;
constexpr int64_t INPUT_FRAMES = 60 * 44100;
constexpr int32_t CHANNELS = 2;
// A ratio without a short period whose continued fraction has small partial
// quotients, the slowest kind of walk.
constexpr double APERIODIC_RATIO = 0.7236587;

const std::vector<float> &input() {
    static const std::vector<float> noise = [] {
        std::mt19937 rng(1);
        std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
        std::vector<float> v(static_cast<size_t>(INPUT_FRAMES * CHANNELS));
        for (float &x : v) x = dist(rng);
        return v;
    }();
    return noise;
}

void BM_OneCall(benchmark::State &bench) {
    const std::vector<float> &in = input();
    const int64_t total = zarvik::output_frames(zarvik::Converter::best, CHANNELS, INPUT_FRAMES, RATIO);
    std::vector<float> out(static_cast<size_t>(total * CHANNELS));
    for (auto _ : bench) {
        VEK_DATA d = {in.data(), out.data(), INPUT_FRAMES, total, 0, 0, 0, RATIO};
        if (vek_simple(&d, VEK_CONV_BEST_SINC, CHANNELS) != VEK_OK) bench.SkipWithError("vek_simple failed");
        benchmark::DoNotOptimize(out.data());
    }
    bench.SetItemsProcessed(bench.iterations() * total);
}

// CPU time of the whole process (every thread), in seconds.
double process_cpu_seconds() {
    rusage usage = {};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval &t) { return static_cast<double>(t.tv_sec) + 1e-6 * static_cast<double>(t.tv_usec); };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// cpu_ms: the CPU time of all threads per conversion, so that the work the
// parts add shows apart from how many cores the shared machine gave.
void BM_ConvertThreads(benchmark::State &bench) {
    const std::vector<float> &in = input();
    const auto threads = static_cast<int32_t>(bench.range(0));
    const int64_t total = zarvik::output_frames(zarvik::Converter::best, CHANNELS, INPUT_FRAMES, RATIO);
    std::vector<float> out(static_cast<size_t>(total * CHANNELS));
    const double cpu_start = process_cpu_seconds();
    for (auto _ : bench) {
        const zarvik::Processed p = zarvik::convert(zarvik::Converter::best, CHANNELS, in, out, RATIO, threads);
        if (!p || p.frames_made != total) bench.SkipWithError("convert failed");
        benchmark::DoNotOptimize(out.data());
    }
    bench.counters["cpu_ms"] = 1000.0 * (process_cpu_seconds() - cpu_start) / static_cast<double>(bench.iterations());
    bench.SetItemsProcessed(bench.iterations() * total);
}

// One second of output starting at output frame `first` of a three-hour
// input, given only its window.
void BM_Part(benchmark::State &bench) {
    const auto converter = static_cast<int32_t>(bench.range(0));
    const double ratio = bench.range(1) == 0 ? RATIO : APERIODIC_RATIO;
    const int64_t frames_total = int64_t{3} * 3600 * 44100;
    const int64_t first = bench.range(2) == 0 ? 0 : static_cast<int64_t>(0.9 * frames_total * ratio);
    const int64_t count = 48000;
    int64_t window_first = 0, window_frames = 0;
    vek_simple_window(converter, CHANNELS, frames_total, ratio, first, count, &window_first, &window_frames);
    std::vector<float> window(static_cast<size_t>(window_frames * CHANNELS), 0.25f);
    std::vector<float> out(static_cast<size_t>(count * CHANNELS));
    for (auto _ : bench) {
        VEK_DATA d = {window.data(), out.data(), window_frames, count, 0, 0, 0, ratio};
        if (vek_simple_part(&d, converter, CHANNELS, frames_total, window_first, first) != VEK_OK ||
            d.frames_out_made != count)
            bench.SkipWithError("part failed");
        benchmark::DoNotOptimize(out.data());
    }
    bench.SetItemsProcessed(bench.iterations() * count);
}

void part_args(benchmark::internal::Benchmark *b) {
    b->ArgNames({"conv", "aperiodic", "deep"});
    for (const int64_t converter : {VEK_CONV_BEST_SINC, VEK_CONV_LINEAR})
        for (const int64_t aperiodic : {0, 1})
            for (const int64_t deep : {0, 1}) b->Args({converter, aperiodic, deep});
}

}  // namespace

BENCHMARK(BM_OneCall)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ConvertThreads)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Part)->Apply(part_args)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
