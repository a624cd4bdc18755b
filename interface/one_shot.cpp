// Random access into a one-shot conversion: the exact length of what
// vek_simple makes, the input a range of its output frames reads, and that
// range made on its own, bit-identical to the same frames of vek_simple.
//
// At a constant ratio the position of output frame j is the same sequence
// of double operations in every converter, whatever the block sizes
// (position_walk.h), and each frame depends only on the input around its
// position. A part walks the position to its first frame and hands the
// converter kind the input around it.
#include <cstdint>

#include "../core/exact_step.h"
#include "../core/one_shot.h"
#include "../core/position_walk.h"
#include "../core/ratio.h"
#include "../core/vek_state.h"
#include "../simple/simple.h"
#include "../sinc/sinc.h"

namespace {

bool is_sinc(int32_t converter) { return converter <= VEK_CONV_FASTEST_SINC; }

// The tests vek_new and vek_process make of these arguments, in their order.
int32_t check_conversion(int32_t converter, int32_t channels, double ratio) {
    if (static_cast<uint32_t>(converter) > static_cast<uint32_t>(VEK_CONV_LINEAR)) return VEK_E_CONVERTER;
    if (channels < 1 || (is_sinc(converter) && channels > SINC_MAX_CHANNELS)) return VEK_E_CHANNELS;
    if (!ratio_in_range(ratio)) return VEK_E_RATIO;
    return VEK_OK;
}

// vek_process lowers a frame count whose byte extent would not fit in 64
// bits to the largest that does.
int64_t clamp_frames(int64_t frames, int32_t channels) {
    const int64_t limit = INT64_MAX / (static_cast<int64_t>(channels) * 4);
    return frames > limit ? limit : frames;
}

int64_t frames_of(int32_t converter, int32_t channels, int64_t frames, double ratio) {
    frames = clamp_frames(frames, channels);
    if (converter == VEK_CONV_ZOH) return zoh_one_shot_frames(channels, frames, ratio);
    if (converter == VEK_CONV_LINEAR) return linear_one_shot_frames(channels, frames, ratio);
    return sinc_one_shot_frames(converter, channels, frames, ratio);
}

// Whether the window and the output room share a byte (as vek_process
// tests its blocks, saturating at the top of the address space).
bool arrays_overlap(const VEK_DATA &data, int32_t channels) {
    const auto end_of = [channels](uintptr_t start, int64_t frames) {
        const uint64_t bytes = static_cast<uint64_t>(frames) * static_cast<uint64_t>(channels) * 4u;
        return bytes > UINTPTR_MAX - start ? UINTPTR_MAX : start + static_cast<uintptr_t>(bytes);
    };
    const auto in = reinterpret_cast<uintptr_t>(data.data_in);
    const auto out = reinterpret_cast<uintptr_t>(data.data_out);
    if (in < out) return end_of(in, data.frames_in) > out;
    return end_of(out, data.frames_out) > in;
}

// Where a part starts and which input it reads.
struct part_plan {
    int64_t count;       // frames of the part that the output has
    int64_t whole;       // the first frame's position
    double frac;
    int64_t read_first;  // input frames [read_first, read_end) cover every read
    int64_t read_end;
    int64_t reach_end;   // read_end before it is clipped to the input
};

// The last frame's whole part, from above, for `count` frames from the
// walk's position: each of the count - 1 steps moves the position by step
// and one rounding of at most step_rounding; the margin covers the
// roundings of this sum.
int64_t last_whole(const position_walk &walk, int64_t count) {
    if (count <= 1) return walk.whole();
    const double span = walk.frac() + static_cast<double>(count - 1) * (walk.step() + step_rounding(walk.step()));
    return walk.whole() + static_cast<int64_t>(span + span * 0x1p-50 + 0x1p-40);
}

part_plan plan_part(int32_t converter, int32_t channels, int64_t frames_total, double ratio, int64_t first,
                    int64_t count) {
    part_plan plan = {0, 0, 0.0, 0, 0, 0};
    frames_total = clamp_frames(frames_total, channels);
    if (count == 0) return plan;
    // No conversion makes more than N x ratio + 2 frames: a count beyond
    // that is the rest of the output.
    const double most = static_cast<double>(frames_total) * ratio * (1.0 + 0x1p-40) + 4.0;
    if (most < 0x1p62 && static_cast<double>(count) > most) count = static_cast<int64_t>(most);
    position_walk walk(ratio);
    // No frame lies at a position past the input's end: a first frame
    // beyond it is not walked to.
    const double step = walk.step();
    if (static_cast<double>(first) * (step - step_rounding(step)) * (1.0 - 0x1p-50) > static_cast<double>(frames_total) + 2.0)
        return plan;
    walk.run_to_frame(first);
    // Every frame whose position lies more than a step and two frames
    // before the input's end is made: only a part that reaches that far
    // needs the length.
    if (last_whole(walk, count) + step + 2.0 >= static_cast<double>(frames_total)) {
        const int64_t total = frames_of(converter, channels, frames_total, ratio);
        if (first >= total) return plan;
        if (count > total - first) count = total - first;
    }
    plan.count = count;
    plan.whole = walk.whole();
    plan.frac = walk.frac();
    const int64_t last = last_whole(walk, count);
    // A sinc frame reads the filter's reach on each side of its whole
    // position; zero-order hold and linear the frame before it and the one
    // at it (frame 0 for whole part 0).
    const int64_t before = is_sinc(converter) ? sinc_one_shot_reach(converter, ratio) : 1;
    const int64_t after = is_sinc(converter) ? before : 0;
    plan.read_first = plan.whole - before > 0 ? plan.whole - before : 0;
    plan.reach_end = last + after + 1;
    plan.read_end = plan.reach_end < frames_total ? plan.reach_end : frames_total;
    return plan;
}

}  // namespace

extern "C" VEK_API int64_t vek_simple_frames(int32_t converter, int32_t channels, int64_t frames_in, double ratio,
                                            int32_t *error) {
    int32_t code = check_conversion(converter, channels, ratio);
    if (code == VEK_OK && frames_in < 0) code = VEK_E_BUFFER_LEN;
    set_error(error, code);
    if (code != VEK_OK) return -1;
    return frames_of(converter, channels, frames_in, ratio);
}

extern "C" VEK_API int32_t vek_simple_window(int32_t converter, int32_t channels, int64_t frames_total, double ratio,
                                             int64_t first, int64_t count, int64_t *window_first,
                                             int64_t *window_frames) {
    int32_t code = check_conversion(converter, channels, ratio);
    if (code != VEK_OK) return code;
    if (frames_total < 0 || first < 0 || count < 0) return VEK_E_BUFFER_LEN;
    const part_plan plan = plan_part(converter, channels, frames_total, ratio, first, count);
    if (window_first != nullptr) *window_first = plan.read_first;
    if (window_frames != nullptr) *window_frames = plan.read_end - plan.read_first;
    return VEK_OK;
}

extern "C" VEK_API int32_t vek_simple_part(VEK_DATA *data, int32_t converter, int32_t channels,
                                           int64_t frames_total, int64_t window_first, int64_t first) {
    if (data == nullptr) return VEK_E_NULL_DATA;
    int32_t code = check_conversion(converter, channels, data->ratio);
    if (code != VEK_OK) return code;
    if (frames_total < 0 || window_first < 0 || first < 0 || data->frames_in < 0 || data->frames_out < 0)
        return VEK_E_BUFFER_LEN;
    if ((data->data_in == nullptr && data->frames_in > 0) || (data->data_out == nullptr && data->frames_out > 0))
        return VEK_E_NULL_ARRAY;
    data->frames_in = clamp_frames(data->frames_in, channels);
    data->frames_out = clamp_frames(data->frames_out, channels);
    if (arrays_overlap(*data, channels)) return VEK_E_OVERLAP;
    data->frames_in_used = 0;
    data->frames_out_made = 0;
    const part_plan plan = plan_part(converter, channels, frames_total, data->ratio, first, data->frames_out);
    if (plan.count == 0) return VEK_OK;
    if (window_first > plan.read_first || data->frames_in < plan.read_end - window_first) return VEK_E_SIZE_DIFF;

    const one_shot_part part = {data->data_in, window_first, data->frames_in, clamp_frames(frames_total, channels),
                                plan.whole, plan.frac, plan.count, plan.reach_end, data->data_out};
    if (converter == VEK_CONV_ZOH) code = zoh_one_shot_part(channels, data->ratio, &part);
    else if (converter == VEK_CONV_LINEAR) code = linear_one_shot_part(channels, data->ratio, &part);
    else code = sinc_one_shot_part(converter, channels, data->ratio, &part);
    if (code != VEK_OK) return code;
    data->frames_in_used = plan.read_end - window_first;
    data->frames_out_made = plan.count;
    return VEK_OK;
}
