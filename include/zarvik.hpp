// zarvik for C++: a header-only layer over the C interface of zarvik.h.
//
//   zarvik::Resampler r(zarvik::Converter::best, 2);      // stereo
//   if (!r) return r.status().message();
//   zarvik::Processed p = r.process(in, out, 48000.0 / 44100.0);
//   // p.frames_used input frames consumed, p.frames_made output frames written
//
// Nothing here throws or allocates (but zarvik::convert on several threads,
// which starts them): every call returns a Status (or a Processed, which
// carries one), so a real-time audio callback can check the outcome of each
// call without touching the heap. Spans hold
// interleaved samples; their frame counts are size() / channels(), and a
// trailing partial frame is ignored.
#ifndef ZARVIK_HPP
#define ZARVIK_HPP

#include <atomic>
#include <bit>
#include <cmath>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <span>
#include <thread>
#include <type_traits>
#include <utility>

#include "zarvik.h"

namespace zarvik {

// The five converters, by the ids of the C interface.
enum class Converter : int32_t {
    best = VEK_CONV_BEST_SINC,        // band-limited sinc, 96% bandwidth
    medium = VEK_CONV_MEDIUM_SINC,    // band-limited sinc, 90% bandwidth
    fastest = VEK_CONV_FASTEST_SINC,  // band-limited sinc, 80% bandwidth
    zoh = VEK_CONV_ZOH,               // zero-order hold: repeats input frames
    linear = VEK_CONV_LINEAR,         // linear interpolation between input frames
};

inline constexpr Converter ALL_CONVERTERS[] = {Converter::best, Converter::medium,
                                               Converter::fastest, Converter::zoh,
                                               Converter::linear};

inline constexpr bool is_sinc(Converter converter) noexcept {
    return converter == Converter::best || converter == Converter::medium ||
           converter == Converter::fastest;
}

// "Best Sinc Interpolator" and so on; null for a value outside the enum.
inline const char *name(Converter converter) noexcept {
    return vek_get_name(static_cast<int32_t>(converter));
}

inline const char *description(Converter converter) noexcept {
    return vek_get_description(static_cast<int32_t>(converter));
}

inline constexpr double MIN_RATIO = 1.0 / 256.0;
inline constexpr double MAX_RATIO = 256.0;
inline constexpr int32_t MAX_SINC_CHANNELS = 128;
// The most threads zarvik::convert uses.
inline constexpr int32_t MAX_CONVERT_THREADS = 256;

inline bool is_valid_ratio(double ratio) noexcept { return vek_is_valid_ratio(ratio) != 0; }

// The outcome of a call: one of the VEK_* codes of zarvik.h. A plain value,
// cheap to copy and compare.
class Status {
public:
    constexpr Status() noexcept = default;
    constexpr explicit Status(int32_t code) noexcept : code_(code) {}

    constexpr bool ok() const noexcept { return code_ == VEK_OK; }
    constexpr explicit operator bool() const noexcept { return ok(); }
    constexpr int32_t code() const noexcept { return code_; }
    // The library's fixed message for the code; never null.
    const char *message() const noexcept {
        const char *text = vek_strerror(code_);
        return text != nullptr ? text : "Unknown error code.";
    }
    friend constexpr bool operator==(Status, Status) noexcept = default;

private:
    int32_t code_ = VEK_OK;
};

// What one conversion call did. frames_used and frames_made are in frames.
struct Processed {
    int64_t frames_used = 0;
    int64_t frames_made = 0;
    Status status;
    constexpr explicit operator bool() const noexcept { return status.ok(); }
};

// ---------------------------------------------------------------------------
// Length contract. All figures are for a stream converted at one constant
// ratio from a fresh (or reset) state.

// Input frames by which the output lags the input: output frame j sits at
// input time j / ratio - delay_frames(). 0 for the sinc converters (output
// frame 0 is centred on input frame 0), 1 for zero-order hold and linear
// (their first output frames repeat input frame 0).
inline constexpr double delay_frames(Converter converter) noexcept {
    return is_sinc(converter) ? 0.0 : 1.0;
}

// Input frames that a converter holds back while the stream goes on. A
// sinc converter that has taken the input up to frame N (without the end of
// input) has let out exactly the output frames whose position lies before
// input frame N - held_back_frames(): its half_span, the filter's reach
// rounded plus one frame (wider at ratios below 1). Linear waits for the
// frame after the position (1); zero-order hold holds nothing back (0).
// The sinc figure is the library's: output frame 0 of a one-shot
// conversion reads input frames 0 up to and including held_back_frames().
// 0 for a bad ratio.
inline int64_t held_back_frames(Converter converter, double ratio) noexcept {
    if (converter == Converter::zoh) return 0;
    if (converter == Converter::linear) return 1;
    int64_t first = 0, frames = 0;
    const int64_t input = int64_t{1} << 24;  // longer than any reach
    if (vek_simple_window(static_cast<int32_t>(converter), 1, input, ratio, 0, 1, &first, &frames) != VEK_OK)
        return 0;
    return frames - 1;
}

// Output frames that converting input_frames frames in one call at a
// constant ratio makes, with the end of input set and room to spare (as
// vek_simple does): exactly, for every converter, channel count, frame count
// and valid ratio, N x ratio a whole number included. The library's count
// (vek_simple_frames). Roughly:
//   sinc, 1 channel:         floor(N x ratio)
//   sinc, more channels:     ceil(N x ratio) for ratio >= 1, and near it below
//   zero-order hold:         floor(N x ratio) + 1
//   linear:                  ceil(N x ratio)
// give or take one where N x ratio is a whole number or close to it.
//
// A stream fed in blocks, with the end of input on its last block and
// drained, makes the same count with the sinc converters. Zero-order hold
// and linear test the end against the block of the call that reaches it,
// in double, so where the last position falls on the end of input to within
// that rounding (N x ratio whole), a stream whose last block is shorter than
// N can make one frame more or one fewer.
//
// 0 for a bad ratio, a channel count below 1 (above 128 for the sinc
// converters), or a frame count of 0 or less.
inline int64_t output_frames(Converter converter, int32_t channels, int64_t input_frames,
                             double ratio) noexcept {
    if (input_frames <= 0) return 0;
    const int64_t frames =
        vek_simple_frames(static_cast<int32_t>(converter), channels, input_frames, ratio, nullptr);
    return frames > 0 ? frames : 0;
}

// ---------------------------------------------------------------------------
// One-shot conversion of a whole buffer, on one thread or several.

// Output frames [first, first + out.size() / channels) of the one-shot
// conversion of the whole input `in` (in.size() / channels frames), given
// only `window`: input frames [window_first, window_first + window.size() /
// channels), which must cover the window window_frames() gives (the whole
// input, window_first 0, always does). Bit-identical to the same frames of
// vek_simple; frames_made is fewer than asked only where the output ends,
// frames_used counts the window's frames up to the last the part may read.
// Thread-safe; a sinc converter allocates one temporary state.
inline Processed convert_part(Converter converter, int32_t channels, int64_t input_frames,
                              std::span<const float> window, int64_t window_first, int64_t first,
                              std::span<float> out, double ratio) noexcept {
    if (channels < 1) return Processed{0, 0, Status(VEK_E_CHANNELS)};
    const auto ch = static_cast<std::size_t>(channels);
    VEK_DATA data = {};
    data.data_in = window.data();
    data.frames_in = static_cast<int64_t>(window.size() / ch);
    data.data_out = out.data();
    data.frames_out = static_cast<int64_t>(out.size() / ch);
    data.ratio = ratio;
    const int32_t code =
        vek_simple_part(&data, static_cast<int32_t>(converter), channels, input_frames, window_first, first);
    if (code != VEK_OK) return Processed{0, 0, Status(code)};
    return Processed{data.frames_in_used, data.frames_out_made, Status()};
}

// The input frames that output frames [first, first + count) read.
struct Window {
    int64_t first = 0;
    int64_t frames = 0;
    Status status;
};

inline Window window_frames(Converter converter, int32_t channels, int64_t input_frames, double ratio,
                            int64_t first, int64_t count) noexcept {
    Window w;
    w.status = Status(vek_simple_window(static_cast<int32_t>(converter), channels, input_frames, ratio, first,
                                        count, &w.first, &w.frames));
    return w;
}

// Converts the whole of `in` into `out` at a constant ratio, as vek_simple
// does (the same frames, bit for bit, however many threads): frames_made
// is the smaller of output_frames() and the room, frames_used the input
// frames the output read up to. With threads above 1 the output is cut into
// a few parts per thread (CONVERT_PARTS_PER_THREAD, none shorter than
// CONVERT_MIN_PART_FRAMES), which that many std::threads (started here, in
// the caller's program; the library starts none) take in turn from the
// shared input, so that a thread slowed by other work on the machine holds
// up no more than its last part; 0 takes the machine's hardware threads. A
// thread that cannot be started leaves its parts to the others. Allocates a
// temporary state per part for the sinc converters, and the threads' own
// memory.
inline constexpr int64_t CONVERT_PARTS_PER_THREAD = 4;
inline constexpr int64_t CONVERT_MIN_PART_FRAMES = 16384;

inline Processed convert(Converter converter, int32_t channels, std::span<const float> in,
                         std::span<float> out, double ratio, int32_t threads = 1) noexcept {
    if (channels < 1) return Processed{0, 0, Status(VEK_E_CHANNELS)};
    const auto ch = static_cast<std::size_t>(channels);
    const auto input_frames = static_cast<int64_t>(in.size() / ch);
    int32_t error = VEK_OK;
    const int64_t total =
        vek_simple_frames(static_cast<int32_t>(converter), channels, input_frames, ratio, &error);
    if (error != VEK_OK) return Processed{0, 0, Status(error)};
    const int64_t room = static_cast<int64_t>(out.size() / ch);
    const int64_t frames = total < room ? total : room;
    if (threads == 0) threads = static_cast<int32_t>(std::thread::hardware_concurrency());
    if (threads > MAX_CONVERT_THREADS) threads = MAX_CONVERT_THREADS;
    if (threads < 1) threads = 1;
    if (threads > frames) threads = frames > 0 ? static_cast<int32_t>(frames) : 1;
    int64_t part_count = threads == 1 ? 1 : threads * CONVERT_PARTS_PER_THREAD;
    if (threads > 1 && frames / part_count < CONVERT_MIN_PART_FRAMES) {
        part_count = frames / CONVERT_MIN_PART_FRAMES;
        if (part_count < threads) part_count = threads;
    }

    // Each thread's share of the result: the frames it made, the furthest
    // input frame its parts read, the first failure it met.
    Processed shares[MAX_CONVERT_THREADS];
    std::atomic<int64_t> next{0};
    const auto run = [&](int32_t t) {
        Processed &share = shares[t];
        for (int64_t i = next.fetch_add(1, std::memory_order_relaxed); i < part_count;
             i = next.fetch_add(1, std::memory_order_relaxed)) {
            const int64_t from = frames * i / part_count, to = frames * (i + 1) / part_count;
            const Processed part = convert_part(converter, channels, input_frames, in, 0, from,
                                                out.subspan(static_cast<std::size_t>(from) * ch,
                                                            static_cast<std::size_t>(to - from) * ch),
                                                ratio);
            if (!part && share.status.ok()) share.status = part.status;
            share.frames_made += part.frames_made;
            if (part.frames_used > share.frames_used) share.frames_used = part.frames_used;
        }
    };
    std::thread workers[MAX_CONVERT_THREADS];
    for (int32_t i = 1; i < threads; ++i) {
#if defined(__cpp_exceptions)
        try {
            workers[i] = std::thread(run, i);
        } catch (...) {
        }
#else
        workers[i] = std::thread(run, i);
#endif
    }
    run(0);
    Processed result;
    for (int32_t i = 0; i < threads; ++i) {
        if (workers[i].joinable()) workers[i].join();
        if (!shares[i] && result.status.ok()) result.status = shares[i].status;
        result.frames_made += shares[i].frames_made;
        if (shares[i].frames_used > result.frames_used) result.frames_used = shares[i].frames_used;
    }
    if (!result.status.ok()) return Processed{0, 0, result.status};
    return result;
}

// ---------------------------------------------------------------------------

// One conversion stream in process mode: push blocks of input, take the
// output each block yields. Owns its state; move-only. A Resampler whose
// creation failed (or that was moved from) is empty: operator bool is false,
// status() says why, and every call returns VEK_E_NULL_STATE.
class Resampler {
public:
    Resampler() noexcept = default;

    Resampler(Converter converter, int32_t channels) noexcept
        : converter_(converter), channels_(channels) {
        int32_t code = VEK_OK;
        state_ = vek_new(static_cast<int32_t>(converter), channels, &code);
        status_ = Status(code);
    }

    ~Resampler() { vek_delete(state_); }

    Resampler(Resampler &&other) noexcept
        : state_(std::exchange(other.state_, nullptr)), status_(other.status_),
          converter_(other.converter_), channels_(other.channels_) {}

    Resampler &operator=(Resampler &&other) noexcept {
        if (this != &other) {
            vek_delete(state_);
            state_ = std::exchange(other.state_, nullptr);
            status_ = other.status_;
            converter_ = other.converter_;
            channels_ = other.channels_;
        }
        return *this;
    }

    Resampler(const Resampler &) = delete;
    Resampler &operator=(const Resampler &) = delete;

    explicit operator bool() const noexcept { return state_ != nullptr; }
    // Why creation (or clone) failed; VEK_OK for a working resampler.
    Status status() const noexcept { return status_; }
    Converter converter() const noexcept { return converter_; }
    int32_t channels() const noexcept { return channels_; }

    // Converts one block: reads up to in.size() / channels() frames, writes
    // up to out.size() / channels() frames. Re-offer the frames not used
    // with the next block. A ratio different from the one in force glides
    // to it across this block's output room. Set end_of_input on the last
    // block, and keep calling with an empty input until frames_made is 0 to
    // drain the sinc converters' tail.
    Processed process(std::span<const float> in, std::span<float> out, double ratio,
                      bool end_of_input = false) noexcept {
        return process_frames(in.data(), frames_of(in.size()), out.data(), frames_of(out.size()),
                              ratio, end_of_input);
    }

    // The same on raw interleaved arrays with counts in frames.
    Processed process_frames(const float *in, int64_t frames_in, float *out, int64_t frames_out,
                             double ratio, bool end_of_input = false) noexcept {
        // The sinc converter ignores a request without an input array, so an
        // empty final block still needs a pointer to end the stream.
        const float none = 0.0f;
        VEK_DATA data = {};
        data.data_in = in != nullptr ? in : &none;
        data.data_out = out;
        data.frames_in = frames_in;
        data.frames_out = frames_out;
        data.end_of_input = end_of_input ? 1 : 0;
        data.ratio = ratio;
        const int32_t code = vek_process(state_, &data);
        if (code != VEK_OK) return Processed{0, 0, Status(code)};
        return Processed{data.frames_in_used, data.frames_out_made, Status()};
    }

    // Makes ratio the one in force: the next block at it starts at it
    // instead of gliding.
    Status set_ratio(double ratio) noexcept { return Status(vek_set_ratio(state_, ratio)); }

    // Back to the state just after creation.
    Status reset() noexcept { return Status(vek_reset(state_)); }

    // An independent copy with the same history; it produces the same output
    // as this one for the same input. Empty on failure, with status() set.
    Resampler clone() const noexcept {
        Resampler copy;
        int32_t code = VEK_OK;
        copy.state_ = vek_clone(state_, &code);
        copy.status_ = Status(code);
        copy.converter_ = converter_;
        copy.channels_ = channels_;
        return copy;
    }

    // The error recorded in the state (the sinc converter's buffering).
    Status error() const noexcept { return Status(vek_error(state_)); }

    // For calls of the C interface that this class does not wrap.
    VEK_STATE *native_handle() const noexcept { return state_; }

    // The length contract for this converter and channel count.
    int64_t output_frames(int64_t input_frames, double ratio) const noexcept {
        return zarvik::output_frames(converter_, channels_, input_frames, ratio);
    }
    int64_t held_back_frames(double ratio) const noexcept {
        return zarvik::held_back_frames(converter_, ratio);
    }
    double delay_frames() const noexcept { return zarvik::delay_frames(converter_); }

private:
    int64_t frames_of(std::size_t samples) const noexcept {
        return channels_ > 0 ? static_cast<int64_t>(samples / static_cast<std::size_t>(channels_))
                             : 0;
    }

    VEK_STATE *state_ = nullptr;
    Status status_ = Status(VEK_E_NULL_STATE);
    Converter converter_ = Converter::best;
    int32_t channels_ = 0;
};

// A source of input for PullResampler: called with no arguments, returns
// its next block of interleaved samples; an empty span ends the input. The
// block must stay readable and unchanged until it has been consumed, which
// may be in a later read.
template <class F>
concept InputSource = std::invocable<F &> &&
                      std::convertible_to<std::invoke_result_t<F &>, std::span<const float>>;

// Pull mode: ask for output frames, and the resampler pulls input from the
// source as it needs it. The same conversion as callback mode of the C
// interface, driven by any callable (a lambda with captures included); it
// holds the unconsumed rest of the source's last block between reads.
template <InputSource Source>
class PullResampler {
public:
    PullResampler(Converter converter, int32_t channels, Source source) noexcept(
        std::is_nothrow_move_constructible_v<Source>)
        : resampler_(converter, channels), source_(std::move(source)) {}

    explicit operator bool() const noexcept { return static_cast<bool>(resampler_); }
    Status status() const noexcept { return resampler_.status(); }
    int32_t channels() const noexcept { return resampler_.channels(); }
    Converter converter() const noexcept { return resampler_.converter(); }

    // Fills out with up to out.size() / channels() frames at the ratio.
    // frames_made is fewer than asked only once the source has ended and
    // the converter has let out all it had; frames_used counts the input
    // frames consumed. On a failure, status says why and frames_made counts
    // the frames written before it.
    Processed read(std::span<float> out, double ratio) noexcept(
        std::is_nothrow_invocable_v<Source &>) {
        const int64_t channels = resampler_.channels();
        const int64_t wanted =
            channels > 0 ? static_cast<int64_t>(out.size() / static_cast<std::size_t>(channels))
                         : 0;
        Processed total;
        if (!resampler_) {
            total.status = Status(VEK_E_NULL_STATE);
            return total;
        }
        if (wanted < 1) return total;
        if (!is_valid_ratio(ratio)) {
            total.status = Status(VEK_E_RATIO);
            return total;
        }
        bool end_of_input = false;
        while (total.frames_made < wanted) {
            if (held_frames_ == 0) {
                // Once the source has ended, the end holds for the rest of
                // this read; the next read asks the source again.
                const std::span<const float> block = source_();
                held_ = block.data();
                held_frames_ =
                    static_cast<int64_t>(block.size() / static_cast<std::size_t>(channels));
                if (held_frames_ == 0) end_of_input = true;
            }
            const bool held_input = held_frames_ > 0;
            const Processed step = resampler_.process_frames(
                held_, held_frames_, out.data() + total.frames_made * channels,
                wanted - total.frames_made, ratio, end_of_input);
            if (!step) {
                total.status = step.status;
                return total;
            }
            held_ += step.frames_used * channels;
            held_frames_ -= step.frames_used;
            total.frames_used += step.frames_used;
            total.frames_made += step.frames_made;
            if (step.frames_made == 0 && end_of_input) break;
            // A pass with input, before the end of input, that took none of
            // it and made nothing: every later pass would do the same (a sinc
            // converter drained after its end, handed more input), so the
            // read ends with the input still held, as vek_callback_read does.
            if (held_input && !end_of_input && step.frames_used == 0 && step.frames_made == 0)
                break;
        }
        return total;
    }

    Status set_ratio(double ratio) noexcept { return resampler_.set_ratio(ratio); }

    // Back to the state after creation; the held input is dropped, the
    // source is kept.
    Status reset() noexcept {
        held_ = nullptr;
        held_frames_ = 0;
        return resampler_.reset();
    }

    // A copy with the same history, a copy of the source and the same held
    // input (still pointing into the source's last block).
    PullResampler clone() const
        requires std::copy_constructible<Source>
    {
        return PullResampler(resampler_.clone(), source_, held_, held_frames_);
    }

    Source &source() noexcept { return source_; }
    const Resampler &resampler() const noexcept { return resampler_; }

private:
    PullResampler(Resampler resampler, const Source &source, const float *held,
                  int64_t held_frames)
        : resampler_(std::move(resampler)), source_(source), held_(held),
          held_frames_(held_frames) {}

    Resampler resampler_;
    Source source_;
    const float *held_ = nullptr;
    int64_t held_frames_ = 0;
};

template <class Source>
PullResampler(Converter, int32_t, Source) -> PullResampler<Source>;

}  // namespace zarvik

#endif  // ZARVIK_HPP
