// Creation, reset, duplication and destruction of zero-order-hold and linear
// states: one record, one held frame.
#include <cstdlib>
#include <cstring>

#include "simple_private.h"

// Each state owns a record through priv, and that record owns a separately allocated held frame.
// Creation and duplication either return all three blocks or free what they took and return null;
// destruction releases them from the inside out.
void simple_reset(VEK_STATE *state) {
    auto *priv = static_cast<simple_private *>(state->priv);
    if (priv == nullptr) return;
    priv->primed = 0;
    memset(priv->last_frame, 0, static_cast<size_t>(state->channels) * sizeof(float));
}

void simple_destroy(VEK_STATE *state) {
    if (state == nullptr) return;
    auto *priv = static_cast<simple_private *>(state->priv);
    if (priv != nullptr) {
        // The only pointer to the frame is in the record, so the frame goes first.
        free(priv->last_frame);
        free(priv);
    }
    free(state);
}

VEK_STATE *simple_create(int32_t channels, uint32_t kind_tag, const converter_ops *ops, int32_t *error) {
    auto *state = static_cast<VEK_STATE *>(calloc(1, sizeof(VEK_STATE)));
    if (state == nullptr) {
        *error = VEK_E_NOMEM;
        return nullptr;
    }
    state->channels = channels;
    auto *priv = static_cast<simple_private *>(calloc(1, sizeof(simple_private)));
    if (priv != nullptr) {
        priv->kind_tag = kind_tag;
        priv->last_frame = static_cast<float *>(calloc(static_cast<size_t>(channels), sizeof(float)));
    }
    // The test of priv comes first, so last_frame is read only from a record that exists.
    if (priv == nullptr || priv->last_frame == nullptr) {  // every partial failure ends here
        free(priv);
        free(state);
        *error = VEK_E_NOMEM;
        return nullptr;
    }
    state->priv = priv;
    state->ops = ops;
    // Reset finds the frame through priv and its size through channels, so both are set by now.
    simple_reset(state);
    *error = VEK_OK;
    return state;
}

VEK_STATE *simple_duplicate(VEK_STATE *state) {
    const auto *priv = static_cast<const simple_private *>(state->priv);
    if (priv == nullptr) return nullptr;
    auto *copy = static_cast<VEK_STATE *>(malloc(sizeof(VEK_STATE)));
    if (copy == nullptr) return nullptr;
    *copy = *state;
    auto *copy_priv = static_cast<simple_private *>(calloc(1, sizeof(simple_private)));
    const size_t frame_bytes = static_cast<size_t>(state->channels) * sizeof(float);
    float *copy_frame = copy_priv == nullptr ? nullptr : static_cast<float *>(malloc(frame_bytes));
    // The copy's priv still points at the source's record here, so only the new blocks are freed.
    if (copy_frame == nullptr) {  // every partial failure ends here
        free(copy_priv);
        free(copy);
        return nullptr;
    }
    *copy_priv = *priv;
    memcpy(copy_frame, priv->last_frame, frame_bytes);
    // The record assignment brought over the source's frame pointer; left in place, destroying
    // both states would free one frame twice.
    copy_priv->last_frame = copy_frame;
    copy->priv = copy_priv;
    return copy;
}
