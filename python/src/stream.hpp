// One conversion stream: chunks in, the frames each chunk yields out.
#ifndef ZARVIK_PY_STREAM_HPP
#define ZARVIK_PY_STREAM_HPP

#include <cstdint>
#include <mutex>
#include <vector>

#include "zarvik.hpp"

namespace zarvik_py {

class Stream {
public:
    // status() is VEK_OK, or why the state could not be made.
    Stream(int32_t converter, int32_t channels, double ratio) noexcept;

    int32_t status() const noexcept { return status_; }
    int32_t converter() const noexcept { return converter_; }
    int32_t channels() const noexcept { return channels_; }
    double ratio() const noexcept { return ratio_; }
    bool ended() const noexcept { return ended_; }

    // Converts frames frames of interleaved input, appending the output to
    // out: every frame the input yields now, and with last the whole tail
    // (the stream has then ended until reset). The ratio is always the one
    // in force, so no glide happens and the output is the same for any
    // chunking. @return VEK_OK or the library's code (VEK_E_AFTER_END for a
    // stream that has ended). Throws std::bad_alloc when out cannot grow.
    int32_t process(const float *in, int64_t frames, bool last, std::vector<float> &out);

    // vek_set_ratio: the next frame is made at ratio, without a glide.
    int32_t set_ratio(double ratio) noexcept;
    int32_t reset() noexcept;
    // An independent copy with the same history; its status() says whether
    // the copy worked.
    Stream copy() const noexcept;

    // Input frames held back while the stream goes on.
    int64_t held_back_frames() const noexcept;
    // Output frames of a one-shot conversion of input_frames frames.
    int64_t output_frames(int64_t input_frames) const noexcept;

    // Taken by every call that touches the state, so that two threads that
    // share a stream take turns instead of racing.
    std::mutex &busy() noexcept { return busy_; }

    Stream(Stream &&other) noexcept;

private:
    Stream() noexcept = default;

    zarvik::Resampler resampler_;
    int32_t status_ = VEK_OK;
    int32_t converter_ = 0;
    int32_t channels_ = 0;
    double ratio_ = 1.0;
    bool ended_ = false;
    std::mutex busy_;
};

}  // namespace zarvik_py

#endif
