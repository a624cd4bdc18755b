/*
 * Counts the output frames of a one-shot conversion and carries the conversion out, in one
 * vek_simple call or split over threads. Callers first get the exact count from oneshot_frames,
 * then pass it to oneshot_convert as the output size. Split parts share the input read-only and
 * write separate ranges of the output, so the only state they contend for is the failure code.
 */
#include "oneshot.hpp"

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>
#include <vector>

#include "zarvik.h"

namespace zarvik_py {
namespace {

struct Job {
    const float *in;
    int64_t frames_in;
    float *out;
    int64_t frames_out;
    int32_t converter;
    int32_t channels;
    double ratio;
};

// Output frames [first, first + count) of the job, reading only the input
// window they need.
int32_t convert_part(const Job &job, int64_t first, int64_t count) noexcept {
    int64_t window_first = 0;
    int64_t window_frames = 0;
    int32_t code = vek_simple_window(job.converter, job.channels, job.frames_in, job.ratio, first,
                                     count, &window_first, &window_frames);
    if (code != VEK_OK) return code;
    VEK_DATA data = {};
    data.data_in = job.in + window_first * job.channels;
    data.frames_in = window_frames;
    data.data_out = job.out + first * job.channels;
    data.frames_out = count;
    data.ratio = job.ratio;
    code = vek_simple_part(&data, job.converter, job.channels, job.frames_in, window_first, first);
    if (code != VEK_OK) return code;
    return data.frames_out_made == count ? VEK_OK : VEK_E_SIZE_DIFF;
}

}  // namespace

int32_t oneshot_frames(int32_t converter, int32_t channels, int64_t frames_in, double ratio,
                       int64_t *frames_out) noexcept {
    int32_t code = VEK_OK;
    const int64_t count = vek_simple_frames(converter, channels, frames_in, ratio, &code);
    *frames_out = count > 0 ? count : 0;
    return code;
}

int32_t oneshot_convert(const float *in, int64_t frames_in, float *out, int64_t frames_out,
                        int32_t converter, int32_t channels, double ratio, int threads) noexcept {
    if (frames_in == 0 || frames_out == 0) return VEK_OK;
    // For 50000 frames and 8 threads, 50000 / 16384 gives 3 parts, with bounds 0, 16666, 33333 and
    // 50000. Each bound ends one part and starts the next, so no frame is skipped or made twice.
    const int64_t parts = std::min<int64_t>(threads, frames_out / MIN_PART_FRAMES);
    if (parts <= 1) {
        VEK_DATA data = {};
        data.data_in = in;
        data.frames_in = frames_in;
        data.data_out = out;
        data.frames_out = frames_out;
        data.ratio = ratio;
        const int32_t code = vek_simple(&data, converter, channels);
        if (code != VEK_OK) return code;
        return data.frames_out_made == frames_out ? VEK_OK : VEK_E_SIZE_DIFF;
    }

    const Job job = {in, frames_in, out, frames_out, converter, channels, ratio};
    auto bound = [&](int64_t k) { return frames_out * k / parts; };
    std::atomic<int32_t> failure{VEK_OK};
    auto run = [&](int64_t k) {
        const int32_t code = convert_part(job, bound(k), bound(k + 1) - bound(k));
        // The exchange overwrites its expected value when it fails, so each run has its own. Only
        // the first failure recorded is kept.
        int32_t none = VEK_OK;
        if (code != VEK_OK) failure.compare_exchange_strong(none, code);
    };
    std::vector<std::thread> workers;
    int64_t started = 1;
    try {
        workers.reserve(static_cast<size_t>(parts - 1));
        for (; started < parts; ++started) workers.emplace_back(run, started);
    } catch (...) {
        // No more threads to be had: the parts not started run here.
    }
    run(0);
    // If starting a thread threw, started still names the part that got none, so this loop picks
    // up there.
    for (int64_t k = started; k < parts; ++k) run(k);
    // The workers refer to local variables here, so all must finish before the return.
    for (std::thread &worker : workers) worker.join();
    return failure.load();
}

}  // namespace zarvik_py
