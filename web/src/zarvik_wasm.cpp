// The WebAssembly module's own entry points, beside the library's vek_*
// functions: calls whose arguments a JavaScript caller can pass as plain
// numbers (no VEK_DATA with 64-bit fields to lay out, no out-pointers
// allocated per call), the frame counts of zarvik.hpp, and the heap in use.
// Frame counts cross as doubles: exact up to 2^53, beyond any buffer a
// 32-bit memory holds.
#include <malloc.h>

#include <cstdint>

#include "std_bit_cast.h"
#include "zarvik.h"
#include "zarvik.hpp"

#define ZW_EXPORT extern "C" __attribute__((used, visibility("default")))

namespace {

zarvik::Converter converter_of(int32_t id) { return static_cast<zarvik::Converter>(id); }

// Frames used and made, into result[0] and result[1].
void store_counts(const VEK_DATA &data, double *result) {
    result[0] = static_cast<double>(data.frames_in_used);
    result[1] = static_cast<double>(data.frames_out_made);
}

}  // namespace

// One vek_process call. result: two doubles, frames used and made.
ZW_EXPORT int32_t zw_process(VEK_STATE *state, const float *in, double frames_in, float *out, double frames_out,
                             int32_t last, double ratio, double *result) {
    VEK_DATA data = {};
    data.data_in = in;
    data.data_out = out;
    data.frames_in = static_cast<int64_t>(frames_in);
    data.frames_out = static_cast<int64_t>(frames_out);
    data.end_of_input = last;
    data.ratio = ratio;
    const int32_t error = vek_process(state, &data);
    store_counts(data, result);
    return error;
}

// One vek_simple call, as zw_process.
ZW_EXPORT int32_t zw_simple(const float *in, double frames_in, float *out, double frames_out, double ratio,
                            int32_t converter, int32_t channels, double *result) {
    VEK_DATA data = {};
    data.data_in = in;
    data.data_out = out;
    data.frames_in = static_cast<int64_t>(frames_in);
    data.frames_out = static_cast<int64_t>(frames_out);
    data.ratio = ratio;
    const int32_t error = vek_simple(&data, converter, channels);
    store_counts(data, result);
    return error;
}

ZW_EXPORT double zw_output_frames(int32_t converter, int32_t channels, double input_frames, double ratio) {
    if (converter < 0 || converter > 4) return 0.0;
    return static_cast<double>(
        zarvik::output_frames(converter_of(converter), channels, static_cast<int64_t>(input_frames), ratio));
}

ZW_EXPORT double zw_held_back_frames(int32_t converter, double ratio) {
    if (converter < 0 || converter > 4 || vek_is_valid_ratio(ratio) == 0) return 0.0;
    return static_cast<double>(zarvik::held_back_frames(converter_of(converter), ratio));
}

ZW_EXPORT double zw_delay_frames(int32_t converter) {
    if (converter < 0 || converter > 4) return 0.0;
    return zarvik::delay_frames(converter_of(converter));
}

// Bytes of the heap held by live allocations.
ZW_EXPORT double zw_heap_in_use() { return static_cast<double>(mallinfo().uordblks); }
