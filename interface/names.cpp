// Converter names and descriptions, the version string and the ratio test.
#include "../sinc/sinc.h"
#include "../simple/simple.h"
#include "../core/ratio.h"
#include "../core/vek_state.h"

// The order works because a lookup answers null for a converter that is not its own. The last
// lookup's answer is returned as it is, null included.
extern "C" VEK_API const char *vek_get_name(int32_t converter) {
    if (const char *name = sinc_name(converter)) return name;
    if (const char *name = zoh_name(converter)) return name;
    return linear_name(converter);
}

extern "C" VEK_API const char *vek_get_description(int32_t converter) {
    if (const char *text = sinc_description(converter)) return text;
    if (const char *text = zoh_description(converter)) return text;
    return linear_description(converter);
}

extern "C" VEK_API const char *vek_get_version(void) {
    return "libzarvik-0.2.2 (c) the zarvik developers; band-limited sinc, zero-order-hold and "
           "linear sample-rate conversion.";
}

// The same test guards vek_process and vek_set_ratio, so a ratio accepted here never makes them
// return VEK_E_RATIO.
extern "C" VEK_API int32_t vek_is_valid_ratio(double ratio) { return ratio_in_range(ratio) ? 1 : 0; }
