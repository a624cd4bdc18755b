// zarvik for C++: a rate controller for pipelines that join two clocks.
//
// A producer (a microphone, a network stream) delivers frames at its own
// clock's idea of the input rate; a consumer (a speaker) takes them at its
// own clock's idea of the output rate. The two never quite agree, so a FIFO
// between them slowly fills or empties. DriftController watches the fill
// once per output block and returns the ratio for the next conversion
// request, so that on average the resampler consumes input exactly as fast
// as it arrives and the fill stays at its target:
//
//   zarvik::DriftController drift({.nominal_ratio = 48000.0 / 44100.0,
//                                  .input_rate = 44100.0,
//                                  .target_fill = 2048});
//   // in the output callback, before converting the block:
//   double ratio = drift.update(fifo_frames + backlog.frames(), frames_consumed);
//   zarvik::Processed p = resampler.process(in, out, ratio);
//
// Passing the new ratio with the request makes the converter glide to it
// across the block, so the correction never steps.
//
// The loop. Time runs in input frames consumed (n). With the producer fast
// by e (its rate is the nominal input rate x (1 + e)) and a correction c
// (the consumer takes input at the nominal rate x (1 + c), that is, at the
// ratio nominal / (1 + c)), the fill error x = fill - target moves as
// dx/dn = e - c. The controller is proportional and integral on x:
//   c = kp x + ki sum(x dn),   kp = 2 / T, ki = 1 / T^2,
// with T the time constant in input frames, which puts both closed-loop
// poles at -1/T: critically damped, no overshoot of the ratio's estimate.
// The integral converges to e, so the fill settles at the target with no
// offset, and the ratio at nominal / (1 + e). The measured fill carries
// the callbacks' timing jitter; two first-order smoothers of time constant
// T / 8 each on x keep it out of the ratio, at the price of some extra lag
// in the step response. The correction is bounded by
// max_correction_ppm, and the integral stops growing while the bound holds
// it, so a long excursion (a FIFO that starts full, say) does not wind it up.
//
// Nothing here allocates, locks, throws or calls the system: update() is a
// handful of multiplications and safe in a real-time callback.
#ifndef ZARVIK_DRIFT_HPP
#define ZARVIK_DRIFT_HPP

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>

#include "zarvik.hpp"

namespace zarvik {

struct DriftConfig {
    // Output rate / input rate, as the two clocks are labelled.
    double nominal_ratio = 1.0;
    // The input's nominal rate in Hz: turns time_constant into frames.
    double input_rate = 48000.0;
    // Fill to hold, in input frames: room for the largest producer block
    // and the largest consumer block (in input frames) plus the jitter of
    // both callbacks, counted with the input the resampler holds.
    double target_fill = 2048.0;
    // Time constant of the loop in seconds: the loop's poles sit near
    // -1 / T. Settling after a change of drift takes about 8 T; the ratio's
    // jitter falls as T grows (docs/clock-drift.md gives measured figures).
    double time_constant = 20.0;
    // Bound on the correction, in parts per million of the nominal ratio.
    double max_correction_ppm = 1000.0;
};

class DriftController {
public:
    // Readings beyond this many frames, either way, are taken for garbage
    // (a count that wrapped, a subtraction the wrong way round): 2^31, so a
    // 32-bit count that went below 0 is refused, and still above 12 hours
    // of input at 48 kHz.
    static constexpr double MAX_READING_FRAMES = 2147483648.0;

    explicit DriftController(const DriftConfig &config) noexcept
        : config_(config), problem_(check(config)) {
        if (problem_ == nullptr) {
            const double frames = config.time_constant * config.input_rate;
            kp_ = 2.0 / frames;
            ki_ = 1.0 / (frames * frames);
            smooth_frames_ = frames / 8.0;
            max_ = config.max_correction_ppm * 1e-6;
        }
        reset();
    }

    // Whether the configuration makes a working loop. When it does not,
    // problem() says which field is wrong and update() returns safe_ratio().
    bool valid() const noexcept { return problem_ == nullptr; }
    explicit operator bool() const noexcept { return valid(); }
    // What is wrong with the configuration, a fixed sentence naming the
    // field, for the app to print; nullptr when it is valid.
    const char *problem() const noexcept { return problem_; }

    // The ratio an invalid controller returns: the nominal ratio when that
    // is a valid ratio, else 1.0. Always one the resampler accepts.
    double safe_ratio() const noexcept {
        return is_valid_ratio(config_.nominal_ratio) ? config_.nominal_ratio : 1.0;
    }

    // Once per block: fill is the input waiting to be converted, in frames
    // (the FIFO's fill plus what the resampler holds ahead of its position);
    // frames_consumed is the input consumed since the previous update, the
    // loop's clock (a negative count counts as 0). Returns the ratio for the
    // next request: always a valid ratio, never a NaN. The first update
    // after construction or reset starts the smoother at this fill and the
    // integral at 0, so the loop starts without a transient of its own.
    //
    // A reading that cannot be true (either value NaN or infinite, or
    // beyond MAX_READING_FRAMES either way) is ignored: the loop's state
    // stays exactly as it was, as if this update had not been called, the
    // last ratio is returned again and ignored_readings() counts it. Once
    // the readings are good again the loop goes on from where it was.
    double update(double fill, double frames_consumed) noexcept {
        if (!valid()) return ratio_;
        if (!is_reading(fill) || !is_reading(frames_consumed)) {
            ++ignored_;
            return ratio_;
        }
        const double error = fill - config_.target_fill;
        const double dn = std::max(0.0, frames_consumed);
        if (!started_) {
            smoothed_ = error;
            stage_ = error;
            started_ = true;
        } else {
            // Two first-order low-pass steps, stable for any dn.
            const double a = dn / (smooth_frames_ + dn);
            stage_ += (error - stage_) * a;
            smoothed_ += (stage_ - smoothed_) * a;
        }
        const double integral = integral_ + ki_ * smoothed_ * dn;
        const double wanted = kp_ * smoothed_ + integral;
        correction_ = std::clamp(wanted, -max_, max_);
        // Integrate only while the bound does not hold the correction, or
        // when integrating pulls it back inside.
        if (wanted == correction_ || std::abs(integral) < std::abs(integral_))
            integral_ = std::clamp(integral, -max_, max_);
        ratio_ = std::clamp(config_.nominal_ratio / (1.0 + correction_), MIN_RATIO, MAX_RATIO);
        return ratio_;
    }

    // The ratio last returned (before the first update, the nominal ratio;
    // for an invalid controller, safe_ratio()).
    double ratio() const noexcept { return ratio_; }
    // The correction in force: the relative excess of the producer's rate
    // over the consumer's, as the loop estimates it (1e-6 is 1 ppm).
    double correction() const noexcept { return correction_; }
    // Its slow part, the integral: the drift estimate without the response
    // to the present fill error.
    double drift_estimate() const noexcept { return integral_; }
    // The smoothed fill error, in frames.
    double fill_error() const noexcept { return smoothed_; }
    // Readings update() has ignored since construction (reset() keeps the
    // count). Read it on the thread that calls update().
    uint64_t ignored_readings() const noexcept { return ignored_; }

    // Back to the state after construction, but for the count of ignored
    // readings. Call it when the stream restarts, or after an underrun or
    // overflow has thrown the fill away.
    void reset() noexcept {
        started_ = false;
        smoothed_ = 0.0;
        stage_ = 0.0;
        integral_ = 0.0;
        correction_ = 0.0;
        ratio_ = safe_ratio();
    }

    const DriftConfig &config() const noexcept { return config_; }

private:
    static bool is_reading(double frames) noexcept {
        return std::abs(frames) <= MAX_READING_FRAMES;  // false for a NaN too
    }

    // The first field that keeps the configuration from making a working
    // loop, as a sentence, or nullptr. Every comparison is written so that
    // a NaN fails it.
    static const char *check(const DriftConfig &c) noexcept {
        if (!is_valid_ratio(c.nominal_ratio))
            return "nominal_ratio is not a valid ratio: it must lie from 1/256 to 256";
        if (!(std::isfinite(c.input_rate) && c.input_rate > 0.0))
            return "input_rate must be a rate in Hz above 0 and finite";
        if (!(c.target_fill >= 0.0 && c.target_fill <= MAX_READING_FRAMES))
            return "target_fill must be a count of frames from 0 to 2^31";
        const double frames = c.time_constant * c.input_rate;
        if (!(c.time_constant > 0.0 && std::isfinite(frames) && frames >= 1.0))
            return "time_constant must be finite and at least one input frame long";
        if (!(c.max_correction_ppm > 0.0 && c.max_correction_ppm < 1e6))
            return "max_correction_ppm must lie above 0 and below 1000000";
        return nullptr;
    }

    DriftConfig config_;
    const char *problem_ = nullptr;
    double kp_ = 0.0;
    double ki_ = 0.0;
    double smooth_frames_ = 1.0;
    double max_ = 0.0;
    bool started_ = false;
    double smoothed_ = 0.0;
    double stage_ = 0.0;
    double integral_ = 0.0;
    double correction_ = 0.0;
    double ratio_ = 1.0;
    uint64_t ignored_ = 0;
};

// The FIFO's fill as a smooth function of time, for DriftController.
// Read at the output callback, the plain fill jumps by a whole producer
// block whenever the input callback runs, and where in that staircase the
// output callback lands drifts slowly with the two clocks: the loop would
// take that slow sawtooth for drift and follow it (tens of ppm of error
// with blocks of a few hundred frames). The producer therefore stamps each
// write with the time it made it, and the consumer adds the frames that
// have come in on the producer's side since then, at the nominal rate:
//
//   input callback:   n = fifo.write(block) / channels;  estimator.pushed(n, now);
//                     (stamp right after the write)
//   output callback:  double fill = estimator.fill(now, input_rate);  ... ;
//                     estimator.consumed(frames_taken_from_the_fifo);
//
// now is any monotonic clock in seconds common to both callbacks (the
// device's timestamp of the block is better still when the platform gives
// one). The frames added are bounded by the largest producer block seen,
// so a stalled producer does not make the estimate run away. pushed() is the
// producer's, fill() and consumed() the consumer's; the stamp crosses
// between them under a sequence count, lock-free (the reader retries in
// the rare case that it overlaps a write).
class FillEstimator {
public:
    // Producer side: frames just written to the FIFO, at time now.
    void pushed(int64_t frames, double now) noexcept {
        // Every access below is sequentially consistent: a reader whose two
        // loads of the sequence count see the same even value read the
        // fields of one write, whole.
        const uint32_t seq = sequence_.load();
        sequence_.store(seq + 1);
        written_.store(written_.load() + frames);
        if (frames > largest_block_.load()) largest_block_.store(frames);
        stamp_.store(now);
        sequence_.store(seq + 2);
    }

    // Consumer side: frames just taken out of the FIFO.
    void consumed(int64_t frames) noexcept { read_ += frames; }

    // Consumer side: the FIFO's fill at time now, in frames, with the input
    // that has arrived since the producer's last write. No estimate, a NaN,
    // when now, the last write's time stamp or input_rate is not finite, or
    // input_rate is not above 0: DriftController ignores that reading and
    // holds its ratio, where a made-up fill would steer it.
    double fill(double now, double input_rate) const noexcept {
        int64_t written = 0, largest_block = 0;
        double stamp = 0.0;
        uint32_t before = 0, after = 0;
        do {
            before = sequence_.load();
            written = written_.load();
            largest_block = largest_block_.load();
            stamp = stamp_.load();
            after = sequence_.load();
        } while (before != after || (before & 1u) != 0);
        if (!(std::isfinite(now) && std::isfinite(stamp) && std::isfinite(input_rate) && input_rate > 0.0))
            return NAN;
        const double since =
            std::clamp((now - stamp) * input_rate, 0.0, static_cast<double>(largest_block));
        // Not below 0: a consumer that has taken frames the producer has
        // written but not yet stamped sees them in the next stamp.
        return std::max(0.0, static_cast<double>(written - read_) + since);
    }

    // Only while neither side runs.
    void reset() noexcept {
        written_.store(0, std::memory_order_relaxed);
        largest_block_.store(0, std::memory_order_relaxed);
        stamp_.store(0.0, std::memory_order_relaxed);
        read_ = 0;
    }

private:
    std::atomic<uint32_t> sequence_{0};
    std::atomic<int64_t> written_{0};
    std::atomic<int64_t> largest_block_{0};
    std::atomic<double> stamp_{0.0};
    int64_t read_ = 0;
};

// Input that a Resampler has taken in but not yet passed, in frames, from
// the counts of its calls: each call adds the frames it used and takes off
// the input time its output covered (frames made / ratio). Add it to the
// FIFO's fill for DriftController: the sinc converters take input in
// chunks, so the FIFO alone jumps by thousands of frames at a time. A glide
// makes the estimate lag by half a block's change of ratio, which stays
// below a frame for corrections of 1000 ppm and blocks of 1024 frames.
class ResamplerBacklog {
public:
    void add(const Processed &step, double ratio) noexcept {
        frames_ += static_cast<double>(step.frames_used) -
                   static_cast<double>(step.frames_made) / ratio;
    }
    double frames() const noexcept { return frames_; }
    void reset() noexcept { frames_ = 0.0; }

private:
    double frames_ = 0.0;
};

}  // namespace zarvik

#endif  // ZARVIK_DRIFT_HPP
