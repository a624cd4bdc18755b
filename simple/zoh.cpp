// Zero-order hold: every output frame is an unchanged copy of the input
// frame at or before its position.
#include "simple_converter.h"

#include "../core/converters.h"

namespace {

struct zoh_kind {
    static constexpr uint32_t KIND_TAG = 116853395;
    // Needs only the lower frame, so a frame whose position is exactly the
    // block's frame count is still made from the block's last frame.
    static bool past_end(double reach, double total) { return reach > total; }
    static void frame(float *out, const float *lower, const float *, double, int32_t channels) {
        memcpy(out, lower, static_cast<size_t>(channels) * sizeof(float));
    }
    // The same for CH channels (CH 0: channels), as a copy of known width.
    template <int CH>
    static void frame_n(float *out, const float *lower, const float *, double, int32_t channels) {
        if constexpr (CH > 0) memcpy(out, lower, CH * sizeof(float));
        else memcpy(out, lower, static_cast<size_t>(channels) * sizeof(float));
    }
};

int32_t zoh_process(VEK_STATE *state, VEK_DATA *data) { return simple_process<zoh_kind>(state, data); }
void zoh_reset(VEK_STATE *state) { simple_reset(state); }
VEK_STATE *zoh_duplicate(VEK_STATE *state) { return simple_duplicate(state); }
void zoh_destroy(VEK_STATE *state) { simple_destroy(state); }

constexpr converter_ops ZOH_OPS = {
    zoh_process,  // process_varying
    zoh_process,  // process_fixed
    zoh_reset,
    zoh_duplicate,
    zoh_destroy,
};

int32_t zoh_process_reference(VEK_STATE *state, VEK_DATA *data) {
    return simple_process_reference<zoh_kind>(state, data);
}

// The plain walk, kept as the reference of the fast one.
constexpr converter_ops ZOH_OPS_REFERENCE = {
    zoh_process_reference,  // process_varying
    zoh_process_reference,  // process_fixed
    zoh_reset,
    zoh_duplicate,
    zoh_destroy,
};

}  // namespace

const converter_ops *zoh_reference_ops(int32_t) { return &ZOH_OPS_REFERENCE; }

VEK_STATE *zoh_create(int32_t channels, int32_t *error) {
    return simple_create(channels, zoh_kind::KIND_TAG, &ZOH_OPS, error);
}

const char *zoh_name(int32_t converter) { return converter == VEK_CONV_ZOH ? "ZOH Interpolator" : nullptr; }

const char *zoh_description(int32_t converter) {
    return converter == VEK_CONV_ZOH ? "Zero order hold interpolator, very fast, poor quality." : nullptr;
}
