// Callback mode: the caller asks for output frames and the library pulls
// input through the caller's function, in passes of vek_process.
#include "../core/ratio.h"
#include "../core/vek_state.h"

extern "C" VEK_API VEK_STATE *vek_callback_new(input_callback func, int32_t converter,
                                               int32_t channels, int32_t *error, void *cb_data) {
    if (func == nullptr) {
        set_error(error, VEK_E_NULL_CALLBACK);
        return nullptr;
    }
    VEK_STATE *state = vek_new(converter, channels, error);
    if (state == nullptr) return nullptr;
    state->ops->reset(state);
    state->prev_ratio = 0.0;
    state->frac_pos = 0.0;
    state->last_error = VEK_OK;
    state->held_frames = 0;
    state->held_data = nullptr;
    state->call_mode = CALL_MODE_CALLBACK;
    state->input_cb = func;
    state->cb_data = cb_data;
    return state;
}

extern "C" VEK_API int64_t vek_callback_read(VEK_STATE *state, double ratio, int64_t frames,
                                             float *data) {
    if (state == nullptr || frames < 1) return 0;
    if (state->call_mode != CALL_MODE_CALLBACK) {
        state->last_error = VEK_E_MODE;
        return 0;
    }
    if (state->input_cb == nullptr) {
        state->last_error = VEK_E_CALLBACK_UNSET;
        return 0;
    }
    if (!ratio_in_range(ratio)) {
        state->last_error = VEK_E_RATIO;
        return 0;
    }

    VEK_DATA request = {};
    request.data_in = state->held_data;
    request.frames_in = state->held_frames;
    request.data_out = data;
    request.frames_out = frames;
    request.ratio = ratio;
    request.end_of_input = 0;
    const int64_t channels = state->channels;
    int64_t total = 0;
    float placeholder = 0.0f;
    float *block = nullptr;

    for (;;) {
        if (request.frames_in == 0) {
            block = &placeholder;
            request.frames_in = state->input_cb(state->cb_data, &block);
            request.data_in = block;
            // The end of input holds for the rest of this read.
            if (request.frames_in == 0) request.end_of_input = 1;
        }

        const bool held_input = request.frames_in > 0;
        state->call_mode = CALL_MODE_PROCESS;
        const int32_t code = vek_process(state, &request);
        state->call_mode = CALL_MODE_CALLBACK;
        if (code != VEK_OK) {
            state->held_data = request.data_in;
            state->held_frames = request.frames_in;
            state->last_error = code;
            return 0;
        }

        request.data_in += request.frames_in_used * channels;
        request.frames_in -= request.frames_in_used;
        request.data_out += request.frames_out_made * channels;
        request.frames_out -= request.frames_out_made;
        total += request.frames_out_made;

        if (request.frames_out_made == 0 && request.end_of_input != 0) break;
        // A pass that went in with input, before the end of input, and took
        // none of it and made nothing would come back the same at every later
        // pass (a sinc state drained after its end, handed more input): the
        // read ends with what it has, the input still held. Any other pass
        // goes on; after a negative count vek_process has left no input
        // held, so the next pass asks the callback again.
        if (held_input && request.end_of_input == 0 && request.frames_in_used == 0 &&
            request.frames_out_made == 0)
            break;
        if (total >= frames) break;
    }

    state->held_data = request.data_in;
    state->held_frames = request.frames_in;
    return total;
}
