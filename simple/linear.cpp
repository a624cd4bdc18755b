// Linear interpolation between the two input frames around each output
// frame's position, per channel.
#include "simple_converter.h"

#include "../core/converters.h"

namespace {

struct linear_kind {
    static constexpr uint32_t KIND_TAG = 126338300;
    // Needs the upper frame too, so a frame whose position is exactly the
    // block's frame count waits for the next block's first frame.
    static bool past_end(double reach, double total) { return reach >= total; }
    // weight x (upper - lower) + lower: three double operations, then one
    // rounding to float. CH channels (CH 0: channels); a fixed width lets
    // the compiler put channels side by side in vector lanes, each lane
    // doing the same three operations.
    template <int CH>
    static void frame_n(float *out, const float *lower, const float *upper, double weight,
                        int32_t channels) {
        const int32_t count = CH > 0 ? CH : channels;
        int32_t c = 0;
        if constexpr (CH != 1) {
            // Channel pairs side by side in two lanes.
            for (; c + 2 <= count; c += 2) {
                const pair_double a = widen_pair(lower + c);
                const pair_double b = widen_pair(upper + c);
                const pair_double diff = b - a;
                const pair_double scaled = weight * diff;
                narrow_pair(out + c, scaled + a);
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
    static void frame(float *out, const float *lower, const float *upper, double weight,
                      int32_t channels) {
        frame_n<0>(out, lower, upper, weight, channels);
    }
};

int32_t linear_process(VEK_STATE *state, VEK_DATA *data) {
    return simple_process<linear_kind>(state, data);
}
void linear_reset(VEK_STATE *state) { simple_reset(state); }
VEK_STATE *linear_duplicate(VEK_STATE *state) { return simple_duplicate(state); }
void linear_destroy(VEK_STATE *state) { simple_destroy(state); }

constexpr converter_ops LINEAR_OPS = {
    linear_process,  // process_varying
    linear_process,  // process_fixed
    linear_reset,
    linear_duplicate,
    linear_destroy,
};

int32_t linear_process_reference(VEK_STATE *state, VEK_DATA *data) {
    return simple_process_reference<linear_kind>(state, data);
}

// The plain walk, kept as the reference of the fast one.
constexpr converter_ops LINEAR_OPS_REFERENCE = {
    linear_process_reference,  // process_varying
    linear_process_reference,  // process_fixed
    linear_reset,
    linear_duplicate,
    linear_destroy,
};

}  // namespace

const converter_ops *linear_reference_ops(int32_t) { return &LINEAR_OPS_REFERENCE; }

VEK_STATE *linear_create(int32_t channels, int32_t *error) {
    return simple_create(channels, linear_kind::KIND_TAG, &LINEAR_OPS, error);
}

const char *linear_name(int32_t converter) {
    return converter == VEK_CONV_LINEAR ? "Linear Interpolator" : nullptr;
}

const char *linear_description(int32_t converter) {
    return converter == VEK_CONV_LINEAR ? "Linear interpolator, very fast, poor quality." : nullptr;
}
