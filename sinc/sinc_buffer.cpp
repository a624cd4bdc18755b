// Input staging of the sinc converter: copies the caller's frames into the
// sample buffer, keeps the filter's history on the left of the position and
// appends silence once the end of input is known.
#include <cstdint>
#include <cstring>

#include "sinc_buffer.h"

namespace {

// Moves the half_span samples of history before buf_pos and everything
// buffered after it to the start of the buffer, so that buf_pos becomes
// half_span.
//
// A call at a lower ratio than the one that last compacted or first filled
// the buffer keeps a longer history than is buffered: then buf_pos is below
// half_span, and the missing samples before the buffer start are taken as
// silence (the kernel skips frames before the start in the same way),
// instead of being read from outside the buffer.
void compact(sinc_private *priv, int32_t half_span) {
    float *buf = priv->sample_buf;
    const int32_t keep_from = priv->buf_pos - half_span;
    if (keep_from >= 0) {
        memmove(buf, buf + keep_from, static_cast<size_t>(priv->buf_fill - keep_from) * sizeof(float));
    } else {
        const int32_t missing = -keep_from;
        memmove(buf + missing, buf, static_cast<size_t>(priv->buf_fill) * sizeof(float));
        memset(buf, 0, static_cast<size_t>(missing) * sizeof(float));
    }
    priv->buf_fill = priv->buf_fill - priv->buf_pos + half_span;
    priv->buf_pos = half_span;
}

}  // namespace

int32_t prepare_data(sinc_private *priv, int32_t channels, const VEK_DATA *data, int32_t half_span) {
    if (priv->input_end >= 0) return VEK_OK;  // the end is buffered: nothing more comes in
    if (data->data_in == nullptr) return VEK_OK;

    // Where new input goes, and how many samples the buffer takes.
    int32_t room;
    if (priv->buf_pos == 0) {
        // First fill after reset: half_span zeros stand before the first sample.
        priv->buf_pos = half_span;
        priv->buf_fill = half_span;
        room = priv->buf_len - 2 * half_span;
    } else if (priv->buf_fill + half_span + channels < priv->buf_len) {
        room = priv->buf_len - priv->buf_pos - half_span;
        if (room < 0) room = 0;
    } else {
        compact(priv, half_span);
        room = priv->buf_len - 2 * half_span;
        if (room < 0) room = 0;
    }

    // Whole frames only. The offered count is compared in 64 bits, so that a
    // block of 2^31 samples or more simply fills the room; a negative one
    // (more taken than offered) fails below.
    const int64_t offered = priv->in_total - priv->in_taken;
    int32_t count = room;
    if (offered < room) count = offered < INT32_MIN ? INT32_MIN : static_cast<int32_t>(offered);
    count = count / channels * channels;
    if (count < 0 || priv->buf_fill + count > priv->buf_len) return VEK_E_PREPARE_LEN;

    if (count > 0)
        memcpy(priv->sample_buf + priv->buf_fill, data->data_in + priv->in_taken,
               static_cast<size_t>(count) * sizeof(float));
    priv->buf_fill += count;
    priv->in_taken += count;

    if (priv->in_taken != priv->in_total) return VEK_OK;
    if (priv->buf_fill - priv->buf_pos >= 2 * half_span) return VEK_OK;  // the end comes on a later fill
    if (data->end_of_input == 0) return VEK_OK;

    // End of input: mark it, then pad half_span + 5 samples of silence, or up
    // to the end of the working buffer when that comes sooner.
    int32_t pad = half_span + 5;
    if (priv->buf_len - priv->buf_fill < pad) compact(priv, half_span);
    // At the lowest ratios even a compacted buffer may lack room for the
    // padding while more than half_span samples are still ahead. A short pad
    // would end the output where the padding ends, before the end of the
    // input. Then the end waits until the kernel has drained the buffer to
    // half_span samples ahead; from there the room left always reaches past
    // the last frame the end of input lets out.
    if (priv->buf_fill + pad > priv->buf_len && priv->buf_fill - priv->buf_pos > half_span) return VEK_OK;
    priv->input_end = priv->buf_fill;
    if (pad < 0 || priv->buf_fill + pad > priv->buf_len) pad = priv->buf_len - priv->buf_fill;
    memset(priv->sample_buf + priv->buf_fill, 0, static_cast<size_t>(pad) * sizeof(float));
    priv->buf_fill += pad;
    return VEK_OK;
}

int32_t sinc_fill(VEK_STATE *state, sinc_private *priv, const VEK_DATA *data, int32_t channels, int32_t half_span,
                  int32_t *buf_pos, int32_t *avail) {
    const int32_t buf_len = priv->buf_len;
    int64_t taken_before = 0;
    do {
        taken_before = priv->in_taken;
        const int32_t code = prepare_data(priv, channels, data, half_span);
        state->last_error = code;
        if (code != VEK_OK) return code;
        *buf_pos = priv->buf_pos;
        *avail = (priv->buf_fill - *buf_pos + buf_len) % buf_len;
    } while (*avail <= half_span && priv->in_taken > taken_before && priv->in_taken < priv->in_total);
    return VEK_OK;
}
