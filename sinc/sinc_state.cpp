// Placeholder until the sinc converter lands: its ids are refused as
// unknown, while its names and descriptions are already known.
#include <cstdint>

#include "../interface/converters.h"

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

}  // namespace

VEK_STATE *sinc_create(int32_t, int32_t, int32_t *error) {
    *error = VEK_E_CONVERTER;
    return nullptr;
}

const char *sinc_name(int32_t converter) {
    if (static_cast<uint32_t>(converter) > 2u) return nullptr;
    return SINC_NAMES[converter];
}

const char *sinc_description(int32_t converter) {
    if (static_cast<uint32_t>(converter) > 2u) return nullptr;
    return SINC_DESCRIPTIONS[converter];
}
