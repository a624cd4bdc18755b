// The sinc converter's sample buffer: staging the caller's input, keeping
// the filter's history on the left of the position, and padding with
// silence once the end of input is known.
#pragma once

#include <cstdint>

#include "../core/vek_state.h"
#include "sinc_private.h"

// Copies input from the request into the sample buffer, compacting it when its
// tail is used up and appending zeros once the end of input is taken in.
// Keeps `half_span` samples of history before buf_pos. Returns VEK_OK or
// VEK_E_PREPARE_LEN.
int32_t prepare_data(sinc_private *priv, int32_t channels, const VEK_DATA *data, int32_t half_span);

// The process operation's fill step, when half_span or fewer samples are
// buffered ahead of *buf_pos: prepare_data, its result stored in
// last_error, then the position (a compaction moves it) and the samples now
// ahead (*avail).
//
// A fill that leaves half_span or less ahead while input is still offered
// (the first fill at the lowest ratios, where its room rounds down to
// half_span, or a fill after a drop of the ratio) is followed by another,
// which compacts the buffer and takes more: the call goes on as a caller
// re-offering the rest would. Returns prepare_data's failure, else VEK_OK.
int32_t sinc_fill(VEK_STATE *state, sinc_private *priv, const VEK_DATA *data, int32_t channels, int32_t half_span,
                  int32_t *buf_pos, int32_t *avail);
