// Distinct states on many threads at once: each must give exactly the
// output it gives alone, since states share nothing writable. Every
// converter, several channel counts, process and callback mode, clones,
// resets, vek_simple and the sample-format functions all run side by side.
// The ThreadSanitizer build runs this with the rest of the suite.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "support/test_support.h"
#include "zarvik.h"

namespace {

struct job {
    int32_t converter;
    int32_t channels;
    bool callback;
    uint64_t seed;
};

std::vector<float> signal(int64_t samples, uint64_t seed) {
    std::vector<float> s(static_cast<size_t>(samples));
    const double w = 0.01 + static_cast<double>(seed % 97) * 0.003;
    for (int64_t i = 0; i < samples; ++i)
        s[static_cast<size_t>(i)] = static_cast<float>(0.6 * std::sin(w * static_cast<double>(i)));
    return s;
}

// The input of a callback-mode job: its frames in order, `step` at a time.
struct feed_state {
    const float *samples;
    int64_t frames, handed, step;
    int32_t channels;
};

int64_t feed(void *cb_data, float **data) {
    auto *f = static_cast<feed_state *>(cb_data);
    const int64_t frames = std::min(f->step, f->frames - f->handed);
    *data = const_cast<float *>(f->samples) + f->handed * f->channels;
    f->handed += frames;
    return frames;
}

// One stream, start to end: blocks and ratios from the seed, a clone
// midway that takes over, a reset, and a one-shot call; every output frame
// is appended to the result.
std::vector<float> run_job(const job &j) {
    const int64_t frames = 6000;
    const std::vector<float> in = signal(frames * j.channels, j.seed);
    std::vector<float> result;
    std::vector<float> out(static_cast<size_t>(2048 * j.channels));
    const double ratios[] = {0.71, 1.0, 1.6, 0.25, 2.9};

    if (j.callback) {
        feed_state source = {in.data(), frames, 0, 1 + static_cast<int64_t>(j.seed % 300), j.channels};
        VEK_STATE *state = vek_callback_new(feed, j.converter, j.channels, nullptr, &source);
        for (int pass = 0; pass < 12; ++pass) {
            const int64_t want = 1 + static_cast<int64_t>(test_support::mix64(j.seed + pass) % 2000);
            const int64_t made = vek_callback_read(state, ratios[pass % 5], want, out.data());
            result.insert(result.end(), out.begin(), out.begin() + made * j.channels);
            if (pass == 5) {
                VEK_STATE *copy = vek_clone(state, nullptr);
                vek_delete(state);
                state = copy;
            }
        }
        vek_delete(state);
        return result;
    }

    VEK_STATE *state = vek_new(j.converter, j.channels, nullptr);
    int64_t offset = 0;
    for (int call = 0; offset < frames && call < 400; ++call) {
        const int64_t block = std::min<int64_t>(1 + static_cast<int64_t>(test_support::mix64(j.seed * 31 + call) % 700), frames - offset);
        if (call % 9 == 4) vek_set_ratio(state, ratios[(call + 2) % 5]);
        VEK_DATA data = {in.data() + offset * j.channels, out.data(), block, 2048, 0, 0, offset + block == frames,
                         ratios[(call / 7) % 5]};
        if (vek_process(state, &data) != VEK_OK) break;
        offset += data.frames_in_used;
        result.insert(result.end(), out.begin(), out.begin() + data.frames_out_made * j.channels);
        if (call == 20) {
            VEK_STATE *copy = vek_clone(state, nullptr);
            vek_delete(state);
            state = copy;
        }
        if (call == 60) vek_reset(state);
    }
    vek_delete(state);

    VEK_DATA once = {in.data(), out.data(), std::min<int64_t>(frames, 900), 2048, 0, 0, 0, 1.5};
    vek_simple(&once, j.converter, j.channels);
    result.insert(result.end(), out.begin(), out.begin() + once.frames_out_made * j.channels);

    // The sample formats round trip the result through 16 bits.
    std::vector<int16_t> shorts(result.size());
    vek_float_to_short_array(result.data(), shorts.data(), static_cast<int32_t>(result.size()));
    std::vector<float> back(result.size());
    vek_short_to_float_array(shorts.data(), back.data(), static_cast<int32_t>(back.size()));
    result.insert(result.end(), back.begin(), back.end());
    return result;
}

bool converter_built(int32_t converter) {
    VEK_STATE *probe = vek_new(converter, 1, nullptr);
    vek_delete(probe);
    return probe != nullptr;
}

TEST(Threads, DistinctStatesOnManyThreadsGiveTheirSingleThreadedOutput) {
    std::vector<job> jobs;
    uint64_t seed = 1;
    for (int32_t converter = VEK_CONV_BEST_SINC; converter <= VEK_CONV_LINEAR; ++converter) {
        if (!converter_built(converter)) continue;
        for (int32_t channels : {1, 2, 3, 4, 6})
            for (bool callback : {false, true}) jobs.push_back({converter, channels, callback, seed++});
    }
    ASSERT_FALSE(jobs.empty());

    std::vector<std::vector<float>> alone(jobs.size());
    for (size_t i = 0; i < jobs.size(); ++i) alone[i] = run_job(jobs[i]);

    // Every thread runs every job, each starting at a different one, so
    // that the same converter and channel count run on several threads at
    // the same moment.
    const unsigned thread_count = std::max(8u, std::min(16u, std::thread::hardware_concurrency()));
    std::vector<std::vector<std::vector<float>>> together(thread_count, std::vector<std::vector<float>>(jobs.size()));
    std::atomic<unsigned> ready{0};
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < thread_count; ++t)
        threads.emplace_back([&, t] {
            ready.fetch_add(1);
            while (ready.load() < thread_count) std::this_thread::yield();
            for (size_t k = 0; k < jobs.size(); ++k) {
                const size_t i = (k + t * 7) % jobs.size();
                together[t][i] = run_job(jobs[i]);
            }
        });
    for (std::thread &th : threads) th.join();

    for (unsigned t = 0; t < thread_count; ++t)
        for (size_t i = 0; i < jobs.size(); ++i) {
            ASSERT_EQ(together[t][i].size(), alone[i].size())
                << "thread " << t << ", converter " << jobs[i].converter << ", " << jobs[i].channels << " channels";
            EXPECT_EQ(memcmp(together[t][i].data(), alone[i].data(), alone[i].size() * sizeof(float)), 0)
                << "thread " << t << ", converter " << jobs[i].converter << ", " << jobs[i].channels << " channels"
                << (jobs[i].callback ? ", callback mode" : "");
        }
}

}  // namespace
