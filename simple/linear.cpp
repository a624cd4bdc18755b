// Linear interpolation between the two input frames around each output
// frame's position, per channel.
#include "simple.h"
#include "../core/lanes.h"
#include "simple_one_shot.h"
#include "simple_ops.h"

namespace {

using namespace lanes::ZARVIK_ISA;

struct linear_kind {
    static constexpr int32_t CONVERTER = VEK_CONV_LINEAR;
    static constexpr uint32_t KIND_TAG = 126338300;
    static constexpr const char *NAME = "Linear Interpolator";
    static constexpr const char *DESCRIPTION = "Linear interpolator, very fast, poor quality.";
    // Needs the upper frame too, so a frame whose position is exactly the
    // block's frame count waits for the next block's first frame.
    static bool past_end(double reach, double total) { return reach >= total; }
    // weight x (upper - lower) + lower: three double operations, then one
    // rounding to float. FIXED_CHANNELS channels (0: channels); channel
    // pairs go side by side in two lanes, each lane doing the same three
    // operations, and a fixed width lets the compiler unroll them.
    template <int FIXED_CHANNELS>
    static void frame(float *out, const float *lower, const float *upper, double weight, int32_t channels) {
        const int32_t count = FIXED_CHANNELS > 0 ? FIXED_CHANNELS : channels;
        int32_t c = 0;
        if constexpr (FIXED_CHANNELS != 1) {
            const vec2 weights = vec2_set(weight);
            for (; c + 2 <= count; c += 2) {
                const vec2 a = vec2_widen(lower + c);
                const vec2 b = vec2_widen(upper + c);
                vec2_narrow_store(out + c, vec2_add(vec2_mul(weights, vec2_sub(b, a)), a));
            }
        }
        for (; c < count; ++c) {
            const double a = lower[c];
            const double b = upper[c];
            const double diff = b - a;
            const double scaled = weight * diff;
            out[c] = static_cast<float>(scaled + a);
        }
    }
};

}  // namespace

VEK_STATE *linear_create(int32_t channels, int32_t *error) { return simple_converter<linear_kind>::create(channels, error); }
const char *linear_name(int32_t converter) { return simple_converter<linear_kind>::name(converter); }
const char *linear_description(int32_t converter) { return simple_converter<linear_kind>::description(converter); }
const converter_ops *linear_reference_ops(int32_t) { return simple_converter<linear_kind>::reference_ops(); }
int32_t linear_one_shot_part(int32_t channels, double ratio, const one_shot_part *part) {
    return simple_one_shot_part<linear_kind>(channels, ratio, part);
}
