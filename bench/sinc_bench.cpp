// Throughput of the sinc converter, output frames per second for each grade,
// mono and stereo, at 44100 -> 48000, against the linear converter as a
// baseline measured in the same run.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "zarvik.h"

namespace {

constexpr double RATIO = 48000.0 / 44100.0;
constexpr int64_t BLOCK_FRAMES = 4096;

// Streams blocks of noise through one state, re-offering what a call did
// not take; counts the output frames.
void convert_stream(benchmark::State &bench, int32_t converter, int32_t channels) {
    std::mt19937 rng(1);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    std::vector<float> input(static_cast<size_t>(BLOCK_FRAMES * channels));
    for (float &x : input) x = dist(rng);
    std::vector<float> output(static_cast<size_t>((BLOCK_FRAMES * 2 + 64) * channels));
    VEK_STATE *state = vek_new(converter, channels, nullptr);
    int64_t frames_out = 0;
    for (auto _ : bench) {
        int64_t taken = 0;
        while (taken < BLOCK_FRAMES) {
            VEK_DATA data = {input.data() + taken * channels, output.data(), BLOCK_FRAMES - taken,
                             BLOCK_FRAMES * 2, 0, 0, 0, RATIO};
            if (vek_process(state, &data) != VEK_OK) {
                bench.SkipWithError("vek_process failed");
                break;
            }
            taken += data.frames_in_used;
            frames_out += data.frames_out_made;
        }
        benchmark::DoNotOptimize(output.data());
    }
    bench.SetItemsProcessed(frames_out);
    vek_delete(state);
}

void BM_Sinc(benchmark::State &bench) {
    convert_stream(bench, static_cast<int32_t>(bench.range(0)), static_cast<int32_t>(bench.range(1)));
}

void name_args(benchmark::internal::Benchmark *b) {
    b->ArgNames({"grade", "channels"});
    for (const int64_t channels : {1, 2})
        for (const int64_t grade : {VEK_CONV_BEST_SINC, VEK_CONV_MEDIUM_SINC, VEK_CONV_FASTEST_SINC, VEK_CONV_LINEAR})
            b->Args({grade, channels});
}

}  // namespace

// grade 4 is the linear converter, the baseline.
BENCHMARK(BM_Sinc)->Apply(name_args)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
