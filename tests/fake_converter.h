// A scripted converter for interface tests. It records every request that
// reaches one of its process slots, as the converter saw it on entry, and
// answers with what the test's `behave` function does. The state is built
// by hand, as a creation operation would build it, so that vek_delete,
// vek_reset and vek_clone reach this table.
#pragma once

#include <cstdlib>
#include <functional>
#include <vector>

#include "support/internals.h"

struct fake_call {
    bool fixed;             // which slot was called: process_fixed or process_varying
    double prev_ratio;      // prev_ratio on entry
    int32_t call_mode;      // call_mode on entry
    VEK_DATA request;       // the request on entry
};

struct fake_converter {
    std::vector<fake_call> calls;
    int resets = 0;
    // A caller that never stops calling still ends: past this many calls
    // every call fails with a code no real converter returns.
    size_t call_limit = 10000;
    // Runs after the call is recorded; by default consumes nothing and
    // produces nothing.
    std::function<int32_t(VEK_STATE *, VEK_DATA *)> behave;
};

inline int32_t fake_record(VEK_STATE *state, VEK_DATA *data, bool fixed) {
    auto *fake = static_cast<fake_converter *>(state->priv);
    if (fake->calls.size() >= fake->call_limit) return VEK_E_NO_PROCESS;
    fake->calls.push_back({fixed, state->prev_ratio, state->call_mode, *data});
    return fake->behave ? fake->behave(state, data) : VEK_OK;
}

inline int32_t fake_process_varying(VEK_STATE *state, VEK_DATA *data) {
    return fake_record(state, data, false);
}
inline int32_t fake_process_fixed(VEK_STATE *state, VEK_DATA *data) {
    return fake_record(state, data, true);
}
inline void fake_reset(VEK_STATE *state) { ++static_cast<fake_converter *>(state->priv)->resets; }
inline VEK_STATE *fake_duplicate(VEK_STATE *state) {
    auto *copy = static_cast<VEK_STATE *>(malloc(sizeof(VEK_STATE)));
    if (copy != nullptr) *copy = *state;  // shares the script: tests clone to compare fields
    return copy;
}
inline void fake_destroy(VEK_STATE *state) { free(state); }  // the script belongs to the test

constexpr converter_ops FAKE_OPS = {
    fake_process_varying,
    fake_process_fixed,
    fake_reset,
    fake_duplicate,
    fake_destroy,
};

inline VEK_STATE *make_fake_state(fake_converter *fake, int32_t channels) {
    auto *state = static_cast<VEK_STATE *>(calloc(1, sizeof(VEK_STATE)));
    state->ops = &FAKE_OPS;
    state->channels = channels;
    state->priv = fake;
    return state;
}

// The same state switched into callback mode, as vek_callback_new leaves it.
inline VEK_STATE *make_fake_callback_state(fake_converter *fake, int32_t channels,
                                           input_callback func, void *cb_data) {
    VEK_STATE *state = make_fake_state(fake, channels);
    state->call_mode = CALL_MODE_CALLBACK;
    state->input_cb = func;
    state->cb_data = cb_data;
    return state;
}
