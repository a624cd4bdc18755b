// The streaming calls: creation, deletion, cloning, reset, vek_process and
// the one-shot vek_simple.
#include <cmath>
#include <cstdint>

#include "../sinc/sinc.h"
#include "../simple/simple.h"
#include "../core/ratio.h"
#include "../core/vek_state.h"

namespace {

// An absolute difference, not a relative one: near 1.0 it forgives a few rounding steps, while
// from 8 upwards neighbouring doubles lie further apart than this, so only equal ratios pass.
constexpr double FIXED_RATIO_TOLERANCE = 1e-15;

// Largest frame count whose byte extent fits in a signed 64-bit value. A
// larger count describes no array that can exist; it is clamped so that
// every later product of frames, channels and sample size stays defined.
int64_t max_frames(int32_t channels) { return INT64_MAX / (static_cast<int64_t>(channels) * 4); }

// One past the last byte of a block, saturating at the top of the address
// space instead of wrapping.
uintptr_t block_end(uintptr_t start, int64_t frames, int32_t channels) {
    uint64_t bytes = static_cast<uint64_t>(frames) * static_cast<uint64_t>(channels) * 4u;
    // Compares with the space left above start, since adding first could wrap to a small address
    // and hide an overlap.
    if (bytes > UINTPTR_MAX - start) return UINTPTR_MAX;
    return start + static_cast<uintptr_t>(bytes);
}

bool blocks_overlap(const VEK_DATA &data, int32_t channels) {
    uintptr_t in = reinterpret_cast<uintptr_t>(data.data_in);
    uintptr_t out = reinterpret_cast<uintptr_t>(data.data_out);
    // Only the end of the lower block matters. Ten stereo frames at address 1000 end at 1080: an
    // output at 1080 merely touches and passes, one at 1076 overlaps.
    if (in < out) return block_end(in, data.frames_in, channels) > out;
    return block_end(out, data.frames_out, channels) > in;
}

}  // namespace

extern "C" VEK_API VEK_STATE *vek_new(int32_t converter, int32_t channels, int32_t *error) {
    int32_t code = VEK_OK;
    VEK_STATE *state = nullptr;
    if (static_cast<uint32_t>(converter) > static_cast<uint32_t>(VEK_CONV_LINEAR)) {
        code = VEK_E_CONVERTER;
    } else if (channels < 1) {
        code = VEK_E_CHANNELS;
    } else if (converter == VEK_CONV_ZOH) {
        state = zoh_create(channels, &code);
    } else if (converter == VEK_CONV_LINEAR) {
        state = linear_create(channels, &code);
    } else {
        state = sinc_create(converter, channels, &code);
    }
    set_error(error, code);
    return state;
}

extern "C" VEK_API VEK_STATE *vek_delete(VEK_STATE *state) {
    if (state != nullptr) state->ops->destroy(state);
    return nullptr;
}

extern "C" VEK_API VEK_STATE *vek_clone(VEK_STATE *state, int32_t *error) {
    if (state == nullptr) {
        set_error(error, VEK_E_NULL_STATE);
        return nullptr;
    }
    set_error(error, VEK_OK);
    // A null duplicate is reported as out of memory, replacing the VEK_OK stored just before.
    VEK_STATE *copy = state->ops->duplicate(state);
    if (copy == nullptr) set_error(error, VEK_E_NOMEM);
    return copy;
}

extern "C" VEK_API int32_t vek_reset(VEK_STATE *state) {
    if (state == nullptr) return VEK_E_NULL_STATE;
    state->ops->reset(state);
    // Zero lies below MIN_RATIO, which makes the next vek_process start at its own ratio. The
    // calling mode and the callback are left alone, so a callback state stays one.
    state->prev_ratio = 0.0;
    state->frac_pos = 0.0;
    state->held_frames = 0;
    state->held_data = nullptr;
    state->last_error = VEK_OK;
    return VEK_OK;
}

extern "C" VEK_API int32_t vek_process(VEK_STATE *state, VEK_DATA *data) {
    if (state == nullptr) return VEK_E_NULL_STATE;
    // vek_callback_read switches the mode around its own calls; a direct call on a callback state
    // is refused here.
    if (state->call_mode != CALL_MODE_PROCESS) return VEK_E_MODE;
    if (data == nullptr) return VEK_E_NULL_DATA;
    if ((data->data_in == nullptr && data->frames_in > 0) ||
        (data->data_out == nullptr && data->frames_out > 0))
        return VEK_E_NULL_ARRAY;
    if (!ratio_in_range(data->ratio)) return VEK_E_RATIO;

    const int64_t limit = max_frames(state->channels);
    // Counts are brought into range in the caller's struct, and before the overlap test, where a
    // negative count cast to unsigned would look like an enormous block.
    if (data->frames_in < 0) data->frames_in = 0;
    if (data->frames_out < 0) data->frames_out = 0;
    if (data->frames_in > limit) data->frames_in = limit;
    if (data->frames_out > limit) data->frames_out = limit;

    if (blocks_overlap(*data, state->channels)) return VEK_E_OVERLAP;

    data->frames_in_used = 0;
    data->frames_out_made = 0;

    // No conversion yet: the first block runs at its own ratio, unramped.
    if (state->prev_ratio < MIN_RATIO) state->prev_ratio = data->ratio;

    if (std::fabs(state->prev_ratio - data->ratio) < FIXED_RATIO_TOLERANCE)
        return state->ops->process_fixed(state, data);
    return state->ops->process_varying(state, data);
}

extern "C" VEK_API int32_t vek_set_ratio(VEK_STATE *state, double new_ratio) {
    if (state == nullptr) return VEK_E_NULL_STATE;
    if (!ratio_in_range(new_ratio)) return VEK_E_RATIO;
    // Storing the ratio as the previous one makes a following vek_process at that ratio take the
    // fixed path, a jump instead of a ramp.
    state->prev_ratio = new_ratio;
    return VEK_OK;
}

extern "C" VEK_API int32_t vek_get_channels(VEK_STATE *state) {
    // Negated so that the error cannot be taken for a channel count, which is at least 1.
    if (state == nullptr) return -VEK_E_NULL_STATE;
    return state->channels;
}

extern "C" VEK_API int32_t vek_simple(VEK_DATA *data, int32_t converter, int32_t channels) {
    int32_t code = VEK_OK;
    VEK_STATE *state = vek_new(converter, channels, &code);
    if (state == nullptr) return code;
    // The whole input comes in one call, so its end is marked up front. Null data goes on to
    // vek_process, which reports it, and the state is still destroyed.
    if (data != nullptr) data->end_of_input = 1;
    code = vek_process(state, data);
    state->ops->destroy(state);
    return code;
}
