// The sinc converter's state: creation, reset, duplication, destruction and
// the names of its three grades.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "sinc.h"
#include "filter_table.h"
#include "sinc_private.h"

namespace {

constexpr const char *SINC_NAMES[] = {
    "Best Sinc Interpolator",
    "Medium Sinc Interpolator",
    "Fastest Sinc Interpolator",
};

constexpr const char *SINC_DESCRIPTIONS[] = {
    "Band limited sinc interpolation, best quality, 144dB SNR, 96% BW.",
    "Band limited sinc interpolation, medium quality, 121dB SNR, 90% BW.",
    "Band limited sinc interpolation, fastest, 97dB SNR, 80% BW.",
};

constexpr uint8_t GUARD_BYTE = 0xAA;

// Doubles of the weight cache: 256 slots of frames at ratio 0.9 (both wings),
// at most 60 000 (469 KiB, the best filter's share).
int32_t cache_capacity(int32_t wing_len, int32_t oversample) {
    const int32_t per_slot = 2 * static_cast<int32_t>(wing_len / (0.9 * oversample)) + 8;
    const int32_t capacity = 256 * per_slot;
    return capacity < 60000 ? capacity : 60000;
}

// The sample buffer's allocation: buf_len working entries and `channels`
// guard entries, then the weight cache from the first CACHE_ALIGN boundary
// after them (the allocation keeps room for the worst case).
size_t cache_offset(const sinc_private *priv, int32_t channels) {
    const size_t samples = (static_cast<size_t>(priv->buf_len) + static_cast<size_t>(channels)) * sizeof(float);
    return (samples + 15) / 16 * 16;
}

size_t buffer_bytes(const sinc_private *priv, int32_t channels) {
    return cache_offset(priv, channels) + CACHE_ALIGN +
           (static_cast<size_t>(priv->cache.capacity) + static_cast<size_t>(priv->quads.capacity)) * sizeof(double);
}

double *cache_weights(float *sample_buf, const sinc_private *priv, int32_t channels) {
    const uintptr_t at = reinterpret_cast<uintptr_t>(sample_buf) + cache_offset(priv, channels);
    const uintptr_t misalign = at % CACHE_ALIGN;
    return reinterpret_cast<double *>(reinterpret_cast<unsigned char *>(sample_buf) + cache_offset(priv, channels) +
                                      (misalign == 0 ? 0 : CACHE_ALIGN - misalign));
}

// The quads follow the weight cache's slots, which are whole 64-byte lines.
double *quad_weights(const sinc_private *priv) {
    return priv->quads.capacity == 0 ? nullptr : priv->cache.weights + priv->cache.capacity;
}

}  // namespace

int32_t sinc_buffer_length(int32_t tap_count, int32_t oversample, int32_t channels) {
    const double frames = static_cast<double>(tap_count) / static_cast<double>(oversample) * 256.0 + 1.0;
    int32_t len = static_cast<int32_t>(round_to_int(frames));
    len = 3 * len;
    if (len <= 4096) len = 4096;
    return len * channels + 1;
}

VEK_STATE *sinc_create(int32_t converter, int32_t channels, int32_t *error) {
    if (channels > SINC_MAX_CHANNELS) {
        *error = VEK_E_CHANNELS;
        return nullptr;
    }
    auto *state = static_cast<VEK_STATE *>(calloc(1, sizeof(VEK_STATE)));
    if (state == nullptr) {
        *error = VEK_E_NOMEM;
        return nullptr;
    }
    state->channels = channels;
    const int32_t isa = sinc_best_isa();
    state->ops = sinc_isa_ops(channels, isa);

    auto *priv = static_cast<sinc_private *>(calloc(1, sizeof(sinc_private)));
    if (priv != nullptr) {
        const filter_table &filter = filter_for(converter);
        priv->kind_tag = SINC_KIND_TAG;
        priv->filter_taps = filter.taps;
        priv->wing_len = wing_len(filter);
        priv->oversample = filter.oversample;
        priv->phase_taps = filter.phase_taps;
        priv->row_len = filter.row_len;
        priv->buf_len = sinc_buffer_length(filter.tap_count, filter.oversample, channels);
        priv->cache.capacity = cache_capacity(priv->wing_len, priv->oversample);
        // As much again for quads, where the kernels sum them (filters long
        // enough to gain from them).
        const bool quads = sinc_isa_sums_quads(channels, isa) && priv->wing_len / priv->oversample >= QUAD_MIN_TERMS;
        priv->quads.capacity = quads ? priv->cache.capacity : 0;
        priv->sample_buf = static_cast<float *>(calloc(buffer_bytes(priv, channels), 1));
        if (priv->sample_buf != nullptr) {
            priv->cache.weights = cache_weights(priv->sample_buf, priv, channels);
            priv->quads.weights = quad_weights(priv);
        }
    }
    if (priv == nullptr || priv->sample_buf == nullptr) {  // every partial failure ends here
        if (priv != nullptr) free(priv->sample_buf);
        free(priv);
        free(state);
        *error = VEK_E_NOMEM;
        return nullptr;
    }
    state->priv = priv;
    sinc_reset(state);
    *error = VEK_OK;
    return state;
}

void sinc_reset(VEK_STATE *state) {
    auto *priv = static_cast<sinc_private *>(state->priv);
    if (priv == nullptr) return;
    priv->buf_pos = 0;
    priv->buf_fill = 0;
    priv->input_end = -1;
    memset(priv->sample_buf, 0, static_cast<size_t>(priv->buf_len) * sizeof(float));
    memset(priv->sample_buf + priv->buf_len, GUARD_BYTE, static_cast<size_t>(state->channels) * sizeof(float));
    cache_empty(&priv->cache);
    quad_empty(&priv->quads);
    priv->frames_made = 0;
    priv->grid_ratio = 0.0;
    priv->grid = {0, 0};
}

VEK_STATE *sinc_duplicate(VEK_STATE *state) {
    const auto *priv = static_cast<const sinc_private *>(state->priv);
    if (priv == nullptr) return nullptr;
    auto *copy = static_cast<VEK_STATE *>(calloc(1, sizeof(VEK_STATE)));
    if (copy == nullptr) return nullptr;
    *copy = *state;
    auto *copy_priv = static_cast<sinc_private *>(calloc(1, sizeof(sinc_private)));
    const size_t bytes = buffer_bytes(priv, state->channels);
    float *copy_buf = copy_priv == nullptr ? nullptr : static_cast<float *>(malloc(bytes));
    if (copy_buf == nullptr) {  // every partial failure ends here
        free(copy_priv);
        free(copy);
        return nullptr;
    }
    *copy_priv = *priv;
    // The samples and guard region, then the cached weights, which may lie
    // at another offset in the copy (alignment).
    memcpy(copy_buf, priv->sample_buf, cache_offset(priv, state->channels));
    copy_priv->sample_buf = copy_buf;
    copy_priv->cache.weights = cache_weights(copy_buf, priv, state->channels);
    memcpy(copy_priv->cache.weights, priv->cache.weights, static_cast<size_t>(priv->cache.capacity) * sizeof(double));
    // The copy starts without quads: they refer to the source's slots.
    copy_priv->quads.weights = quad_weights(copy_priv);
    quad_empty(&copy_priv->quads);
    copy->priv = copy_priv;
    return copy;
}

void sinc_destroy(VEK_STATE *state) {
    if (state == nullptr) return;
    auto *priv = static_cast<sinc_private *>(state->priv);
    if (priv != nullptr) {
        free(priv->sample_buf);
        free(priv);
    }
    free(state);
}

const char *sinc_name(int32_t converter) {
    if (static_cast<uint32_t>(converter) > 2u) return nullptr;
    return SINC_NAMES[converter];
}

const char *sinc_description(int32_t converter) {
    if (static_cast<uint32_t>(converter) > 2u) return nullptr;
    return SINC_DESCRIPTIONS[converter];
}
