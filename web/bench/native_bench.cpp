// Frames per second of the native library on the workload of bench.mjs:
// stereo, 44.1 to 48 kHz, ten seconds of the digest's test signal fed in
// blocks of 4096 frames; the best of RUNS runs per converter.
//
//   native_bench [RUNS [CONVERTER]]   prints "converter frames_per_second" lines
//                                      (9 runs, every converter by default)
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "zarvik.h"

int main(int argc, char **argv) {
    const int runs = argc > 1 ? std::atoi(argv[1]) : 9;
    const int32_t only = argc > 2 ? std::atoi(argv[2]) : -1;
    constexpr int32_t CHANNELS = 2;
    constexpr int64_t FRAMES = 441000;
    constexpr int64_t BLOCK = 4096;
    constexpr double RATIO = 48000.0 / 44100.0;
    std::vector<float> input(static_cast<size_t>(FRAMES * CHANNELS));
    uint32_t lcg = 12345;
    for (float &x : input) {
        lcg = lcg * 1664525u + 1013904223u;
        x = static_cast<float>(static_cast<int32_t>(lcg >> 8) - (1 << 23)) / 16777216.0f;
    }
    std::vector<float> output(static_cast<size_t>(2 * BLOCK * CHANNELS));
    const char *names[] = {"best", "medium", "fastest", "zoh", "linear"};
    for (int32_t converter = 0; converter < 5; ++converter) {
        if (only >= 0 && converter != only) continue;
        double best = 0.0;
        for (int run = 0; run < runs; ++run) {
            VEK_STATE *state = vek_new(converter, CHANNELS, nullptr);
            const auto start = std::chrono::steady_clock::now();
            for (int64_t at = 0; at < FRAMES;) {
                VEK_DATA data = {};
                data.data_in = input.data() + at * CHANNELS;
                data.frames_in = FRAMES - at < BLOCK ? FRAMES - at : BLOCK;
                data.data_out = output.data();
                data.frames_out = 2 * BLOCK;
                data.ratio = RATIO;
                vek_process(state, &data);
                at += data.frames_in_used;
            }
            const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            vek_delete(state);
            const double fps = static_cast<double>(FRAMES) / seconds;
            if (fps > best) best = fps;
        }
        std::printf("%s %.0f\n", names[converter], best);
    }
    return 0;
}
