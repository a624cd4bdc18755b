// Conversion of sample arrays between 32-bit float and signed 16-bit or
// 32-bit integers. Full scale is 1.0; the scales are powers of two.
//
// Each element is read, converted and written before the next is read, and
// every access goes through memcpy, so the in-place uses (same address for
// input and output) are well defined whatever the element types.
#include <cmath>
#include <cstring>

#include "../core/vek_state.h"

namespace {

template <class T>
T load(const void *base, int32_t i) {
    T value;
    memcpy(&value, static_cast<const char *>(base) + static_cast<size_t>(i) * sizeof(T), sizeof(T));
    return value;
}

template <class T>
void store(void *base, int32_t i, T value) {
    memcpy(static_cast<char *>(base) + static_cast<size_t>(i) * sizeof(T), &value, sizeof(T));
}

}  // namespace

extern "C" VEK_API void vek_short_to_float_array(const int16_t *in, float *out, int32_t len) {
    for (int32_t i = 0; i < len; ++i) {
        const double scaled = static_cast<double>(load<int16_t>(in, i)) * (1.0 / 32768.0);
        store<float>(out, i, static_cast<float>(scaled));
    }
}

extern "C" VEK_API void vek_int_to_float_array(const int32_t *in, float *out, int32_t len) {
    for (int32_t i = 0; i < len; ++i) {
        const double scaled = static_cast<double>(load<int32_t>(in, i)) * (1.0 / 2147483648.0);
        store<float>(out, i, static_cast<float>(scaled));
    }
}

extern "C" VEK_API void vek_float_to_short_array(const float *in, int16_t *out, int32_t len) {
    for (int32_t i = 0; i < len; ++i) {
        const float x = load<float>(in, i) * 32768.0f;  // single precision
        int16_t value = 0;
        if (x >= 32767.0f)
            value = 32767;
        else if (x <= -32768.0f)
            value = -32768;
        else if (x == x)  // a NaN passes neither clip and is written as 0
            value = static_cast<int16_t>(std::llrint(x));
        store<int16_t>(out, i, value);
    }
}

extern "C" VEK_API void vek_float_to_int_array(const float *in, int32_t *out, int32_t len) {
    for (int32_t i = 0; i < len; ++i) {
        const double x = static_cast<double>(load<float>(in, i)) * 2147483648.0;  // exact
        int32_t value = 0;
        if (x >= 2147483647.0)
            value = 2147483647;
        else if (x <= -2147483648.0)
            value = INT32_MIN;
        else if (x == x)
            value = static_cast<int32_t>(std::llrint(x));
        store<int32_t>(out, i, value);
    }
}
