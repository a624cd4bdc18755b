#include "stream.hpp"

#include <cmath>

namespace zarvik_py {

Stream::Stream(int32_t converter, int32_t channels, double ratio) noexcept
    : converter_(converter), channels_(channels), ratio_(ratio) {
    if (converter < VEK_CONV_BEST_SINC || converter > VEK_CONV_LINEAR) {
        status_ = VEK_E_CONVERTER;
        return;
    }
    resampler_ = zarvik::Resampler(static_cast<zarvik::Converter>(converter), channels);
    status_ = resampler_.status().code();
    if (status_ == VEK_OK && !zarvik::is_valid_ratio(ratio)) status_ = VEK_E_RATIO;
    if (status_ == VEK_OK) status_ = resampler_.set_ratio(ratio).code();
}

Stream::Stream(Stream &&other) noexcept
    : resampler_(std::move(other.resampler_)),
      status_(other.status_),
      converter_(other.converter_),
      channels_(other.channels_),
      ratio_(other.ratio_),
      ended_(other.ended_) {}

int32_t Stream::process(const float *in, int64_t frames, bool last, std::vector<float> &out) {
    if (ended_) return VEK_E_AFTER_END;
    const int64_t channels = channels_;
    const int64_t held = held_back_frames();
    int64_t used_total = 0;
    int64_t made_total = static_cast<int64_t>(out.size()) / channels;
    for (;;) {
        // Room for what the rest of the input and the held-back frames can
        // yield; a loop turn more where that falls short.
        const double reach = static_cast<double>(frames - used_total + held + 2) * ratio_;
        const int64_t room = static_cast<int64_t>(std::ceil(reach)) + 16;
        out.resize(static_cast<size_t>((made_total + room) * channels));
        const zarvik::Processed step =
            resampler_.process_frames(in + used_total * channels, frames - used_total,
                                      out.data() + made_total * channels, room, ratio_, last);
        if (!step) {
            out.resize(static_cast<size_t>(made_total * channels));
            return step.status.code();
        }
        used_total += step.frames_used;
        made_total += step.frames_made;
        out.resize(static_cast<size_t>(made_total * channels));
        // A call that did not fill its room made all the input yields now
        // (with last, the whole tail) once it took the rest of the input.
        // Linear leaves the final frame untaken and is done all the same at
        // the end: a further call with that frame alone would make one
        // frame more than vek_simple makes from the whole input.
        if (step.frames_made < room && (used_total == frames || last)) break;
        if (step.frames_used == 0 && step.frames_made == 0) break;
    }
    if (last) ended_ = true;
    return VEK_OK;
}

int32_t Stream::set_ratio(double ratio) noexcept {
    const int32_t code = resampler_.set_ratio(ratio).code();
    if (code == VEK_OK) ratio_ = ratio;
    return code;
}

int32_t Stream::reset() noexcept {
    int32_t code = resampler_.reset().code();
    // The ratio in force stays what the caller set last.
    if (code == VEK_OK) code = resampler_.set_ratio(ratio_).code();
    if (code == VEK_OK) ended_ = false;
    return code;
}

Stream Stream::copy() const noexcept {
    Stream twin;
    twin.resampler_ = resampler_.clone();
    twin.status_ = twin.resampler_.status().code();
    twin.converter_ = converter_;
    twin.channels_ = channels_;
    twin.ratio_ = ratio_;
    twin.ended_ = ended_;
    return twin;
}

int64_t Stream::held_back_frames() const noexcept {
    return zarvik::held_back_frames(static_cast<zarvik::Converter>(converter_), ratio_);
}

int64_t Stream::output_frames(int64_t input_frames) const noexcept {
    return vek_simple_frames(converter_, channels_, input_frames, ratio_, nullptr);
}

}  // namespace zarvik_py
