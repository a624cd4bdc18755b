// zarvik_drift_example: a two-clock pipeline in C++. A "microphone" at
// 44.1 kHz whose clock runs fast by some ppm feeds a "speaker" at 48 kHz
// through an SpscFifo; the output side runs a DriftController and a
// Resampler (best sinc). Both sides are simulated on one thread with
// timed callbacks (blocks of 64 to 1024 frames, 2 ms of jitter), so the
// run is fast and repeatable; the two callback functions are written as
// they would be for a real audio API.
//
//   zarvik_drift_example [ppm] [seconds] [time constant s]   (defaults 200 120 10)
//
// Prints the fill, the ratio and its correction every 10 s, then the SNR of
// a 1 kHz tone through the whole loop against the exact input time of each
// output frame. A second part compares gliding with set_ratio steps on a
// 1000 ppm ratio sweep.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <vector>

#include "drift_measure.h"
#include "zarvik.hpp"
#include "zarvik_drift.hpp"
#include "zarvik_fifo.hpp"

namespace {

constexpr double PI = 3.14159265358979323846;
constexpr double IN_RATE = 44100.0;
constexpr double OUT_RATE = 48000.0;
constexpr double TONE_HZ = 1000.0;

using drift_measure::Random;
using drift_measure::smooth_snr_db;
using drift_measure::TimeModel;
using drift_measure::tone_snr_db;

// What both callbacks share. Everything is made before the stream starts;
// neither callback allocates, locks or waits.
struct Pipeline {
    zarvik::SpscFifo<float> fifo{8192};  // mono: elements are frames
    zarvik::FillEstimator estimator;
    zarvik::ResamplerBacklog backlog;
    zarvik::DriftController drift;
    zarvik::Resampler resampler{zarvik::Converter::best, 1};
    double consumed = 0.0;  // input frames the last output block covered
    double last_fill = 0.0; // as the last output block measured it
    int64_t underruns = 0;
    TimeModel model;        // for the measurement only, not part of a real pipeline

    explicit Pipeline(const zarvik::DriftConfig &config) : drift(config) {}

    // Input callback (the microphone's thread): push and stamp.
    void on_input(std::span<const float> block, double now) {
        const size_t written = fifo.write(block);
        estimator.pushed(static_cast<int64_t>(written), now);
    }

    // Output callback (the speaker's thread): measure, choose the ratio,
    // convert straight out of the FIFO into the device's buffer.
    void on_output(std::span<float> out, double now) {
        const double fill = estimator.fill(now, IN_RATE) + backlog.frames();
        const double ratio = drift.update(fill, consumed);
        last_fill = fill;
        consumed = 0.0;
        size_t done = 0;
        while (done < out.size()) {
            const auto regions = fifo.read_regions();
            const size_t left = out.size() - done;
            // Offer about what this block needs: the converter takes all it
            // is offered once it runs low.
            const size_t want = static_cast<size_t>(std::ceil(static_cast<double>(left) / ratio)) + 64;
            const zarvik::Processed p = resampler.process(
                regions.first.subspan(0, std::min(want, regions.first.size())), out.subspan(done), ratio);
            if (!p) break;
            model.call(ratio, static_cast<int64_t>(left), p.frames_made);
            fifo.consume(static_cast<size_t>(p.frames_used));
            estimator.consumed(p.frames_used);
            backlog.add(p, ratio);
            consumed += static_cast<double>(p.frames_made) / ratio;
            done += static_cast<size_t>(p.frames_made);
            if (p.frames_made == 0 && p.frames_used == 0) break;  // the FIFO ran dry
        }
        if (done < out.size()) {
            ++underruns;
            std::fill(out.begin() + static_cast<std::ptrdiff_t>(done), out.end(), 0.0f);
        }
    }
};

int run_pipeline(double ppm, double seconds, double time_constant) {
    zarvik::DriftConfig config;
    config.nominal_ratio = OUT_RATE / IN_RATE;
    config.input_rate = IN_RATE;
    config.time_constant = time_constant;
    // Blocks up to 1024 frames on both sides, 2 ms of jitter on each, the
    // filter's 145 frames and room for the loop's excursion.
    config.target_fill = 1024.0 + 1024.0 / config.nominal_ratio + 2.0 * 0.002 * IN_RATE + 145.0 +
                         0.5 * std::abs(ppm) * 1e-6 * IN_RATE * time_constant;
    config.max_correction_ppm = 1000.0;
    Pipeline pipe(config);
    if (!pipe.resampler || !pipe.fifo) return 1;
    std::printf("two clocks: %.0f Hz in, fast by %+.1f ppm; %.0f Hz out; loop time constant %.1f s, "
                "target fill %.0f frames\n",
                IN_RATE, ppm, OUT_RATE, time_constant, config.target_fill);

    const double w = 2.0 * PI * TONE_HZ / IN_RATE;
    Random random{1};
    std::vector<float> in_block(1024), out_block(1024), output;
    output.reserve(static_cast<size_t>(seconds * OUT_RATE) + 1024);
    int64_t produced = 0;
    const double jitter = 0.002;
    const double in_clock = IN_RATE * (1.0 + ppm * 1e-6);
    int64_t in_frames = random.between(64, 1024);
    double in_done = static_cast<double>(in_frames) / in_clock;
    double in_call = in_done + random.unit() * jitter;
    double out_due = 0.0, out_call = 0.0;
    // Prime: the speaker starts once the FIFO holds the target.
    double primed_at = 0.0;
    while (static_cast<double>(produced) < config.target_fill) {
        primed_at = in_call;
        for (int64_t i = 0; i < in_frames; ++i)
            in_block[static_cast<size_t>(i)] = static_cast<float>(0.5 * std::sin(w * static_cast<double>(produced + i)));
        pipe.on_input(std::span<const float>(in_block.data(), static_cast<size_t>(in_frames)), in_call);
        produced += in_frames;
        in_frames = random.between(64, 1024);
        in_done += static_cast<double>(in_frames) / in_clock;
        in_call = std::max(in_call, in_done + random.unit() * jitter);
    }
    out_due = out_call = primed_at;
    double next_print = 0.0;
    std::printf("%8s %10s %14s %12s\n", "time s", "fill", "ratio", "correction");
    while (static_cast<double>(output.size()) < seconds * OUT_RATE) {
        if (in_call <= out_call) {
            for (int64_t i = 0; i < in_frames; ++i)
                in_block[static_cast<size_t>(i)] =
                    static_cast<float>(0.5 * std::sin(w * static_cast<double>(produced + i)));
            pipe.on_input(std::span<const float>(in_block.data(), static_cast<size_t>(in_frames)), in_call);
            produced += in_frames;
            in_frames = random.between(64, 1024);
            in_done += static_cast<double>(in_frames) / in_clock;
            in_call = std::max(in_call, in_done + random.unit() * jitter);
            continue;
        }
        const size_t frames = static_cast<size_t>(random.between(64, 1024));
        pipe.on_output(std::span<float>(out_block.data(), frames), out_call);
        output.insert(output.end(), out_block.begin(), out_block.begin() + static_cast<std::ptrdiff_t>(frames));
        const double t = static_cast<double>(output.size()) / OUT_RATE;
        if (t >= next_print) {
            std::printf("%8.1f %10.1f %14.9f %+9.3f ppm\n", t,
                        pipe.last_fill, pipe.drift.ratio(),
                        pipe.drift.correction() * 1e6);
            next_print += 10.0;
        }
        out_due += static_cast<double>(frames) / OUT_RATE;
        out_call = std::max(out_call, out_due - random.unit() * jitter);
    }
    // The model holds the frames the converter made; an underrun's silence
    // is not among them.
    if (pipe.underruns != 0 || pipe.model.times.size() != output.size()) {
        std::printf("underruns: %lld\n", static_cast<long long>(pipe.underruns));
        return 1;
    }
    const size_t first = 400;  // past the filter's reach at the start
    const double snr = tone_snr_db(output.data() + first, pipe.model.times.data() + first, output.size() - first, w);
    std::printf("final ratio %.9f (ideal %.9f), underruns 0\n", pipe.drift.ratio(),
                config.nominal_ratio / (1.0 + ppm * 1e-6));
    std::printf("SNR of the %.0f Hz tone through FIFO, controller and resampler (%s), %.0f s: %.1f dB\n",
                TONE_HZ, zarvik::name(pipe.resampler.converter()), static_cast<double>(output.size()) / OUT_RATE,
                snr);
    return 0;
}

// Gliding against set_ratio steps: a sweep of the ratio by 1000 ppm over
// 6 s of output in blocks of 512 frames, the same ratios handed over as
// each block's target (glide) or made the ratio in force before each block
// with set_ratio (steps; at the block's start, or at its middle).
void compare_glide_and_steps() {
    const double r0 = OUT_RATE / IN_RATE, r1 = r0 * (1.0 + 1000e-6);
    const int64_t total = static_cast<int64_t>(6.0 * OUT_RATE), block = 512;
    const double w = 2.0 * PI * TONE_HZ / IN_RATE;
    const int64_t in_frames = static_cast<int64_t>(static_cast<double>(total) / r0) + 4096;
    std::vector<float> in(static_cast<size_t>(in_frames));
    for (int64_t n = 0; n < in_frames; ++n) in[static_cast<size_t>(n)] = static_cast<float>(0.5 * std::sin(w * static_cast<double>(n)));
    auto ratio_at = [&](int64_t j) { return r0 + (r1 - r0) * static_cast<double>(j) / static_cast<double>(total); };
    const char *names[] = {"glide (ratio of the block's end as its target)", "set_ratio at each block's start",
                           "set_ratio at each block's middle"};
    std::printf("\nratio sweep of 1000 ppm over 6 s, blocks of %lld frames, %s:\n", static_cast<long long>(block),
                zarvik::name(zarvik::Converter::best));
    for (int mode = 0; mode < 3; ++mode) {
        zarvik::Resampler r(zarvik::Converter::best, 1);
        TimeModel model;
        std::vector<float> out(static_cast<size_t>(total));
        int64_t used = 0, made = 0;
        while (made < total) {
            const int64_t n = std::min(block, total - made);
            double ratio = ratio_at(made + n);
            if (mode == 1) ratio = ratio_at(made);
            if (mode == 2) ratio = ratio_at(made + n / 2);
            if (mode != 0 && made > 0) {
                r.set_ratio(ratio);
                model.prev = ratio;
            }
            int64_t got = 0;
            while (got < n) {
                const zarvik::Processed p = r.process_frames(in.data() + used, in_frames - used,
                                                             out.data() + made + got, n - got, ratio);
                model.call(ratio, n - got, p.frames_made);
                used += p.frames_used;
                got += p.frames_made;
            }
            made += n;
        }
        const size_t first = 400;
        const double exact = tone_snr_db(out.data() + first, model.times.data() + first, out.size() - first, w);
        const double smooth = smooth_snr_db(out, model.times, w, first);
        std::printf("  %-48s SNR %.1f dB against its exact input time, %.1f dB against a smooth time base\n",
                    names[mode], exact, smooth);
    }
}

}  // namespace

int main(int argc, char **argv) {
    const double ppm = argc > 1 ? std::atof(argv[1]) : 200.0;
    const double seconds = argc > 2 ? std::atof(argv[2]) : 120.0;
    const double time_constant = argc > 3 ? std::atof(argv[3]) : 10.0;
    if (!(seconds > 0.0) || !(time_constant > 0.0) || !(std::abs(ppm) < 1000.0)) {
        std::fprintf(stderr, "usage: zarvik_drift_example [ppm, |ppm| < 1000] [seconds] [time constant s]\n");
        return 2;
    }
    const int status = run_pipeline(ppm, seconds, time_constant);
    compare_glide_and_steps();
    return status;
}
