// The one door through which tests and benchmarks reach inside the
// converters: to swap a state's kernels for the plain reference or another
// instruction set, and to read a state's private record (the sinc one, or
// the size of the zero-order-hold and linear one).
#pragma once

#include <cstdint>

#include "core/vek_state.h"
#include "simple/simple.h"
#include "simple/simple_private.h"
#include "sinc/sinc.h"
#include "sinc/sinc_buffer.h"
#include "sinc/sinc_frame.h"
#include "sinc/sinc_private.h"
#include "zarvik.h"

// The table of the plain reference for a state made by vek_new(converter,
// channels), or null for an unknown converter.
inline const converter_ops *reference_ops_for(int32_t converter, int32_t channels) {
    switch (converter) {
    case VEK_CONV_ZOH: return zoh_reference_ops(channels);
    case VEK_CONV_LINEAR: return linear_reference_ops(channels);
    case VEK_CONV_BEST_SINC:
    case VEK_CONV_MEDIUM_SINC:
    case VEK_CONV_FASTEST_SINC: return sinc_reference_ops(channels);
    default: return nullptr;
    }
}

// Makes `state` run the plain reference from now on.
inline bool use_reference_kernels(VEK_STATE *state, int32_t converter) {
    const converter_ops *ops = reference_ops_for(converter, state->channels);
    if (ops == nullptr) return false;
    state->ops = ops;
    return true;
}

// Makes a sinc state run the fast kernels of instruction set `isa`
// (SINC_ISA_*); false when they are not available here.
inline bool use_sinc_isa(VEK_STATE *state, int32_t isa) {
    const converter_ops *ops = sinc_isa_ops(state->channels, isa);
    if (ops == nullptr) return false;
    state->ops = ops;
    return true;
}

inline sinc_private *sinc_private_of(VEK_STATE *state) { return static_cast<sinc_private *>(state->priv); }
