#include "oneshot.hpp"

#include "zarvik.h"
#include "zarvik.hpp"

namespace zarvik_py {

int32_t oneshot_frames(int32_t converter, int32_t channels, int64_t frames_in, double ratio,
                       int64_t *frames_out) noexcept {
    *frames_out = 0;
    if (converter < VEK_CONV_BEST_SINC || converter > VEK_CONV_LINEAR) return VEK_E_CONVERTER;
    const auto kind = static_cast<zarvik::Converter>(converter);
    if (channels < 1 || (zarvik::is_sinc(kind) && channels > zarvik::MAX_SINC_CHANNELS))
        return VEK_E_CHANNELS;
    if (!zarvik::is_valid_ratio(ratio)) return VEK_E_RATIO;
    *frames_out = zarvik::output_frames(kind, channels, frames_in, ratio);
    return VEK_OK;
}

int32_t oneshot_convert(const float *in, int64_t frames_in, float *out, int64_t frames_out,
                        int32_t converter, int32_t channels, double ratio, int threads) noexcept {
    (void)threads;
    if (frames_in == 0) return VEK_OK;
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

}  // namespace zarvik_py
