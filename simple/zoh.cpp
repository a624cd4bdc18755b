// Zero-order hold: every output frame is an unchanged copy of the input
// frame at or before its position.
#include <cstring>

#include "simple.h"
#include "simple_one_shot.h"
#include "simple_ops.h"

namespace {

struct zoh_kind {
    static constexpr int32_t CONVERTER = VEK_CONV_ZOH;
    static constexpr uint32_t KIND_TAG = 116853395;
    static constexpr const char *NAME = "ZOH Interpolator";
    static constexpr const char *DESCRIPTION = "Zero order hold interpolator, very fast, poor quality.";
    // Needs only the lower frame, so a frame whose position is exactly the
    // block's frame count is still made from the block's last frame.
    static bool past_end(double reach, double total) { return reach > total; }
    // A copy of the lower frame, of known width when FIXED_CHANNELS > 0.
    template <int FIXED_CHANNELS>
    static void frame(float *out, const float *lower, const float *, double, int32_t channels) {
        if constexpr (FIXED_CHANNELS > 0) memcpy(out, lower, FIXED_CHANNELS * sizeof(float));
        else memcpy(out, lower, static_cast<size_t>(channels) * sizeof(float));
    }
};

}  // namespace

VEK_STATE *zoh_create(int32_t channels, int32_t *error) { return simple_converter<zoh_kind>::create(channels, error); }
const char *zoh_name(int32_t converter) { return simple_converter<zoh_kind>::name(converter); }
const char *zoh_description(int32_t converter) { return simple_converter<zoh_kind>::description(converter); }
const converter_ops *zoh_reference_ops(int32_t) { return simple_converter<zoh_kind>::reference_ops(); }
int32_t zoh_one_shot_part(int32_t channels, double ratio, const one_shot_part *part) {
    return simple_one_shot_part<zoh_kind>(channels, ratio, part);
}
