#include "part_plan.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

#include "failure.h"

namespace {

// The input samples a part reads and the output samples it makes, at most,
// where the walk costs little (256 kB of floats each), so that a part of
// any ratio or channel count stays small; a window never narrower than the
// converter's filter.
constexpr int64_t PART_INPUT_SAMPLES = 1 << 16;
constexpr int64_t PART_OUTPUT_SAMPLES = 1 << 16;
// Parts grown for a costly walk read and make at most this many samples
// together (8 MiB of floats).
constexpr int64_t GROWN_PART_SAMPLES = 1 << 21;
// Parts waiting for a thread hold at most about this many samples (or one part).
constexpr int64_t QUEUED_SAMPLES = 1 << 21;
// Parts grow where the walks would take more than a tenth of the work,
// and then until they take about this share of it.
constexpr double GROWN_ABOVE_SHARE = 0.1;
constexpr double WALK_SHARE = 0.03;
// No parts where the walks would take more than this share of the work
// even with the largest parts.
constexpr double MOST_WALK_SHARE = 0.5;
// What a part spends on a sample besides converting it: reading, dither
// and quantising, writing (about 5 to 7 ns on the machine the tool is built on).
constexpr double OTHER_SAMPLE_SECONDS = 5e-9;
// Output frames converted to time the conversion.
constexpr int64_t TIMED_FRAMES = 16384;

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

int32_t converter_of(const PartJob &job) { return static_cast<int32_t>(job.converter); }

void exact_window(const PartJob &job, int64_t first, int64_t count, int64_t *window_first,
                  int64_t *window_frames) {
    const int32_t status = vek_simple_window(converter_of(job), job.channels, job.frames_in, job.ratio,
                                             first, count, window_first, window_frames);
    if (status != VEK_OK) fail(EXIT_FAILED, "conversion failed: %s", vek_strerror(status));
}

// The whole part of output frame frame's position, to within a frame: the
// walk adds 1 / ratio frame by frame with one rounding of a fraction below
// 1 each, which moves it by far less than a frame in 2^40 frames.
int64_t estimated_whole(const PartJob &job, int64_t frame) {
    return static_cast<int64_t>(std::floor(static_cast<double>(frame) * (1.0 / job.ratio)));
}

// The frames an estimated window is widened by on each side: a frame for
// the estimate's floor, a few more for the walk's roundings.
int64_t estimate_slack(const PartJob &job, int64_t frame) {
    return 4 + static_cast<int64_t>(static_cast<double>(frame) * (1.0 / job.ratio) * 0x1p-40);
}

// The filter's reach on each side of a position, from the window of one
// frame whose window the input's ends do not clip. False for an input too
// short for one.
bool find_reach(const PartJob &job, PartPlan *plan) {
    for (int64_t at = 4096; at <= job.frames_in / 2; at *= 2) {
        const int64_t frame = static_cast<int64_t>(std::ceil(static_cast<double>(at) * job.ratio));
        if (frame >= job.frames_out) return false;
        int64_t first = 0, frames = 0;
        exact_window(job, frame, 1, &first, &frames);
        if (first > 0 && first + frames < job.frames_in) {
            const int64_t whole = estimated_whole(job, frame);
            plan->reach_before = whole - first + 1;
            plan->reach_after = first + frames - whole;
            return true;
        }
    }
    return false;
}

// Seconds per output frame of the conversion of the output's first frames,
// the fastest of a few runs.
double time_conversion(const PartJob &job, const Input &input) {
    const int64_t count = std::min(TIMED_FRAMES, job.frames_out);
    int64_t window_first = 0, window_frames = 0;
    exact_window(job, 0, count, &window_first, &window_frames);
    const size_t ch = static_cast<size_t>(job.channels);
    std::vector<float> window(static_cast<size_t>(window_frames) * ch);
    std::vector<float> made(static_cast<size_t>(count) * ch);
    if (sf_readf_float(input.file, window.data(), window_frames) != window_frames)
        fail(EXIT_INPUT, "reading '%s' failed: %s", input.name.c_str(), sf_strerror(input.file));
    if (sf_seek(input.file, 0, SEEK_SET) != 0)
        fail(EXIT_INPUT, "cannot rewind '%s'", input.name.c_str());
    double best = 1e30, spent = 0.0;
    for (int run = 0; run < 3 && spent < 0.01; ++run) {
        VEK_DATA data = {};
        data.data_in = window.data();
        data.frames_in = window_frames;
        data.data_out = made.data();
        data.frames_out = count;
        data.ratio = job.ratio;
        const auto start = std::chrono::steady_clock::now();
        const int32_t status = vek_simple_part(&data, converter_of(job), job.channels, job.frames_in,
                                               window_first, 0);
        const double took = seconds_since(start);
        if (status != VEK_OK) fail(EXIT_FAILED, "conversion failed: %s", vek_strerror(status));
        best = std::min(best, took);
        spent += took;
    }
    return best / static_cast<double>(std::max<int64_t>(1, count));
}

// The seconds of the walk to the output's last frame, from the walk to a
// frame 1/64 of the output before it: the parts that reach the end of the
// input also work out the output's length, which is no part of the walk.
double time_deepest_walk(const PartJob &job) {
    const int64_t frame = job.frames_out - 1 - job.frames_out / 64;
    double best = 1e30, spent = 0.0;
    for (int run = 0; run < 3 && spent < 0.002; ++run) {
        int64_t first = 0, frames = 0;
        const auto start = std::chrono::steady_clock::now();
        exact_window(job, frame, 1, &first, &frames);
        const double took = seconds_since(start);
        best = std::min(best, took);
        spent += took;
    }
    return best * static_cast<double>(job.frames_out) / static_cast<double>(std::max<int64_t>(1, frame));
}

int64_t samples_of(const PartJob &job, int64_t part_frames) {
    const double input_frames = static_cast<double>(part_frames) / job.ratio;
    return static_cast<int64_t>((input_frames + static_cast<double>(part_frames)) * job.channels);
}

}  // namespace

PartPlan plan_parts(const PartJob &job, const Input &input) {
    const int32_t channels = job.channels;
    const int64_t by_input = static_cast<int64_t>(
        std::floor(static_cast<double>(std::max<int64_t>(1, PART_INPUT_SAMPLES / channels)) * job.ratio));
    const int64_t small_frames =
        std::clamp<int64_t>(by_input, 1, std::max<int64_t>(1, PART_OUTPUT_SAMPLES / channels));
    PartPlan plan;
    plan.part_frames = small_frames;
    plan.queued_parts = job.jobs;
    if (job.frames_out <= small_frames) return plan;

    // Part k walks k parts deep, about k / parts of the walk to the end.
    const double walk = time_deepest_walk(job);
    plan.walk_seconds = walk;
    const double output_frames = static_cast<double>(job.frames_out);
    auto walks_of = [&](int64_t part_frames) {
        const double parts = std::ceil(output_frames / static_cast<double>(part_frames));
        return walk * (parts - 1.0) / 2.0;
    };
    // Walks that take no more than a tenth of the work of the cheapest
    // conversion (no converting at all) are not worth timing it for.
    if (walks_of(small_frames) <= GROWN_ABOVE_SHARE * OTHER_SAMPLE_SECONDS * channels * output_frames)
        return plan;

    plan.estimated_windows = find_reach(job, &plan);
    const double frame_seconds = time_conversion(job, input) + OTHER_SAMPLE_SECONDS * channels;
    plan.frame_seconds = frame_seconds;
    const double conversion = frame_seconds * output_frames;
    // Walks of parts of part_frames take about walk x parts / 2 against the
    // work's frame_seconds x frames_out.
    const double wanted = walks_of(small_frames) <= GROWN_ABOVE_SHARE * conversion
                              ? 0.0
                              : walk / (2.0 * WALK_SHARE * frame_seconds);
    const double largest = static_cast<double>(GROWN_PART_SAMPLES) /
                           (static_cast<double>(channels) * (1.0 + 1.0 / job.ratio));
    double part_frames = std::clamp(wanted, static_cast<double>(small_frames),
                                    std::max(largest, static_cast<double>(small_frames)));
    // No larger than one part a thread, so that every thread has work.
    part_frames = std::min(part_frames, std::ceil(output_frames / job.jobs));
    plan.part_frames = std::max(small_frames, static_cast<int64_t>(part_frames));

    const double walks = walks_of(plan.part_frames);
    const double parts = std::ceil(output_frames / static_cast<double>(plan.part_frames));
    const double threads = std::min(static_cast<double>(job.jobs), parts);
    // The parts end no sooner than their share of the work on each thread,
    // nor than the last part (the deepest walk and its conversion).
    const double in_parts = std::max((conversion + walks) / threads,
                                     walk + frame_seconds * static_cast<double>(plan.part_frames));
    plan.in_parts = walks <= MOST_WALK_SHARE * conversion && in_parts <= 0.75 * conversion;
    plan.queued_parts = std::clamp<int64_t>(QUEUED_SAMPLES / std::max<int64_t>(1, samples_of(job, plan.part_frames)),
                                            1, job.jobs);
    return plan;
}

void part_window(const PartJob &job, const PartPlan &plan, int64_t first, int64_t count,
                 int64_t *window_first, int64_t *window_frames) {
    if (!plan.estimated_windows) {
        exact_window(job, first, count, window_first, window_frames);
        return;
    }
    // Any window that covers the part gives the same output; one that
    // missed a frame would be refused, never converted wrongly.
    const int64_t last = first + count - 1;
    const int64_t start = std::max<int64_t>(
        0, estimated_whole(job, first) - plan.reach_before - estimate_slack(job, first));
    const int64_t end = first + count >= job.frames_out
                            ? job.frames_in
                            : std::min(job.frames_in, estimated_whole(job, last) + plan.reach_after +
                                                          estimate_slack(job, last));
    *window_first = std::min(start, end);
    *window_frames = end - *window_first;
}
