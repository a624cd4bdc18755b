// A zero-order-hold or linear kind made whole: its process operation for
// each channel width the fast walk has code for, and the plain reference,
// each with its operation table; the table picked once, at creation; and
// the kind's creation, name and description. Besides what simple_walk.h
// asks of a kind, Kind gives:
//
//   static constexpr int32_t CONVERTER;        // its VEK_CONV_* id
//   static constexpr uint32_t KIND_TAG;        // the private record's mark
//   static constexpr const char *NAME, *DESCRIPTION;
#pragma once

#include <cstdint>

#include "../core/vek_state.h"
#include "simple_private.h"
#include "simple_process.h"

template <class Kind>
struct simple_converter {
    // The fast walk for frames of FIXED_CHANNELS channels (0: any count).
    template <int FIXED_CHANNELS>
    static int32_t process(VEK_STATE *state, VEK_DATA *data) {
        return simple_process_block<Kind, fast_walk<FIXED_CHANNELS>>(state, data);
    }
    // The plain walk, kept as the reference of the fast ones.
    static int32_t process_reference(VEK_STATE *state, VEK_DATA *data) {
        return simple_process_block<Kind, reference_walk>(state, data);
    }

    // One routine serves constant and changing ratios alike.
    template <int32_t (*PROCESS)(VEK_STATE *, VEK_DATA *)>
    static constexpr converter_ops OPS = {
        PROCESS,  // process_varying
        PROCESS,  // process_fixed
        simple_reset,
        simple_duplicate,
        simple_destroy,
    };

    // The table for `channels`, picked once, when the state is made.
    static const converter_ops *ops_for(int32_t channels) {
        switch (channels) {
        case 1: return &OPS<process<1>>;
        case 2: return &OPS<process<2>>;
        case 4: return &OPS<process<4>>;
        case 6: return &OPS<process<6>>;
        case 8: return &OPS<process<8>>;
        default: return &OPS<process<0>>;
        }
    }

    static const converter_ops *reference_ops() { return &OPS<process_reference>; }

    static VEK_STATE *create(int32_t channels, int32_t *error) {
        return simple_create(channels, Kind::KIND_TAG, ops_for(channels), error);
    }

    static const char *name(int32_t converter) { return converter == Kind::CONVERTER ? Kind::NAME : nullptr; }

    static const char *description(int32_t converter) {
        return converter == Kind::CONVERTER ? Kind::DESCRIPTION : nullptr;
    }
};
