// The sinc converter's process operation in its five channel-count variants:
// the loop of sinc_process_reference (sinc_process.cpp), step for step,
// except that it lines up to K output frames whose positions are already
// known and makes them together (sinc_fast_frames.h).
//
// A frame joins the batch only when the reference would make it without
// calling prepare_data first: enough samples are buffered past its
// position, the end of input is not reached there, and there is output room
// for it. Its position, ratio and output index come from the same
// operations the reference performs between frames, so each frame of the
// batch is the frame the reference makes.
#include <cmath>
#include <cstdint>

#include "sinc_fast_frames.h"
#include "sinc_fast_walks.h"
#include "sinc_frame.h"
#include "sinc_kernels_avx2.h"
#include "../core/converters.h"
#include "sinc_private.h"

namespace {

// The frame kernels of instruction set ISA.
template <int CH, int M, int32_t ISA>
void make_frames(const float *taps, const sinc_fast::wing_walk *walks, const double *gain, float *const *out) {
#if ZARVIK_AVX2_KERNELS
    if constexpr (ISA == SINC_ISA_AVX2) {
        sinc_fast::make_frames_avx2<CH, M>(taps, walks, gain, out);
        return;
    }
#endif
    sinc_fast::base::make_frames<CH, M>(taps, walks, gain, out);
}

template <int32_t ISA>
void make_frame_any(const float *taps, const sinc_fast::wing_walk *walks, double gain, int32_t ch,
                    double *acc_left, double *acc_right, float *out) {
#if ZARVIK_AVX2_KERNELS
    if constexpr (ISA == SINC_ISA_AVX2) {
        sinc_fast::make_frame_any_avx2(taps, walks, gain, ch, acc_left, acc_right, out);
        return;
    }
#endif
    sinc_fast::base::make_frame_any(taps, walks, gain, ch, acc_left, acc_right, out);
}

constexpr double RAMP_TOLERANCE = 1e-10;

// Frames made together, by channel count: enough independent sums to keep
// the adder busy, few enough to keep them in registers.
constexpr int batch_for(int ch) { return ch == 1 ? 4 : ch == 2 ? 4 : ch == 4 ? 2 : 1; }

// x % len (truncating) for x >= 0, without a division when x < 2 len, as
// positions almost always are.
inline int32_t wrap(int64_t x, int32_t len) {
    if (x < len) return static_cast<int32_t>(x);
    if (x < 2 * static_cast<int64_t>(len)) return static_cast<int32_t>(x - len);
    return static_cast<int32_t>(x % len);
}

struct frame_at {
    int32_t buf_pos;
    double frac;
    double cur_ratio;
};

template <int CH, int32_t ISA>
int32_t sinc_process_fast(VEK_STATE *state, VEK_DATA *data) {
    constexpr int K = batch_for(CH);
    auto *priv = static_cast<sinc_private *>(state->priv);
    if (priv == nullptr) return VEK_E_NO_PRIVATE;

    const int32_t channels = CH > 0 ? CH : state->channels;
    priv->in_total = data->frames_in * channels;
    priv->in_taken = 0;
    priv->out_room = data->frames_out * channels;
    priv->out_made = 0;

    const double start_ratio = state->prev_ratio;
    if (!ratio_in_range(start_ratio)) return VEK_E_STATE_TRAMPLED;
    const double target_ratio = data->ratio;

    double reach = (priv->wing_len + 2.0) / priv->oversample;
    const double low_ratio = start_ratio < target_ratio ? start_ratio : target_ratio;
    if (low_ratio < 1.0) reach = reach / low_ratio;

    const int32_t buf_len = priv->buf_len;
    double frac = frac_part(state->frac_pos);
    int32_t buf_pos = static_cast<int32_t>(
        (priv->buf_pos + round_to_int(state->frac_pos - frac) * channels) % buf_len);
    priv->buf_pos = buf_pos;

    double cur_ratio = start_ratio;
    const int64_t out_room = priv->out_room;
    int64_t out_made = 0;

    if (out_room >= 1) {
        const int32_t half_span = (static_cast<int32_t>(round_to_int(reach)) + 1) * channels;
        const double end_margin = 1.0 / start_ratio + 1e-20;
        const bool gliding = std::fabs(start_ratio - target_ratio) > RAMP_TOLERANCE;
        const sinc_filter filter = {priv->filter_taps, priv->wing_len, priv->oversample};
        const sinc_fast::fast_filter ff = {priv->filter_taps, priv->phase_taps, priv->phase_diffs, priv->row_len,
                                           priv->oversample};
        float *out = data->data_out;
        sinc_fast::step_split split;
        // At a constant ratio every frame divides 1 by the same ratio.
        const double step = 1.0 / cur_ratio;
        // The ratio of the frame that starts at output sample `made`.
        auto ratio_at = [&](int64_t made) {
            return start_ratio + ((target_ratio - start_ratio) * static_cast<double>(made)) /
                                     static_cast<double>(out_room);
        };
        // The reference's end test at a position.
        auto at_end = [&](int32_t pos, double fr) {
            if (priv->input_end < 0) return false;
            const double at = end_margin + (fr + static_cast<double>(pos));
            const double end = static_cast<double>(priv->input_end);
            return CH == 1 ? at > end : at >= end;
        };

        for (;;) {
            int32_t avail = (priv->buf_fill - buf_pos + buf_len) % buf_len;
            if (avail <= half_span) {
                const int32_t code = sinc_fill(state, priv, data, channels, half_span, &buf_pos, &avail);
                if (code != VEK_OK) return code;
                if (avail <= half_span) break;
            }
            if (at_end(buf_pos, frac)) break;
            if (gliding) cur_ratio = ratio_at(out_made);

            // Line up the frames that follow without a fill in between.
            frame_at batch[K];
            int count = 0;
            for (;;) {
                batch[count++] = {buf_pos, frac, cur_ratio};
                const double pos = frac + (gliding ? 1.0 / cur_ratio : step);
                frac = frac_part(pos);
                buf_pos = wrap(buf_pos + round_to_int(pos - frac) * channels, buf_len);
                out_made += channels;
                if (count == K || out_made >= out_room) break;
                if (wrap(priv->buf_fill - buf_pos + buf_len, buf_len) <= half_span) break;
                if (at_end(buf_pos, frac)) break;
                if (gliding) cur_ratio = ratio_at(out_made);
            }
            float *first_out = out + (out_made - count * channels);
            if constexpr (CH == 1 || (CH > 0 && CH % 2 == 0)) {
                sinc_fast::wing_walk walks[2 * K];
                double gain[K];
                float *outs[K];
                for (int i = 0; i < count; ++i) {
                    gain[i] = sinc_fast::frame_walks(priv->sample_buf, batch[i].buf_pos, batch[i].frac,
                                                     batch[i].cur_ratio, filter, ff, channels, split, &walks[2 * i],
                                                     &walks[2 * i + 1]);
                    outs[i] = first_out + i * channels;
                }
                // A short batch (before a fill or at the end) goes a frame at a time.
                if (count == K) {
                    make_frames<CH, 2 * K, ISA>(filter.taps, walks, gain, outs);
                } else {
                    for (int i = 0; i < count; ++i)
                        make_frames<CH, 2, ISA>(filter.taps, walks + 2 * i, gain + i, outs + i);
                }
            } else {
                for (int i = 0; i < count; ++i) {
                    sinc_fast::wing_walk walks[2];
                    const double gain = sinc_fast::frame_walks(priv->sample_buf, batch[i].buf_pos,
                                                               batch[i].frac, batch[i].cur_ratio, filter, ff,
                                                               channels, split, &walks[0], &walks[1]);
                    make_frame_any<ISA>(filter.taps, walks, gain, channels, priv->acc_left, priv->acc_right,
                                   first_out + i * channels);
                }
            }
            priv->out_made = out_made;
            priv->buf_pos = buf_pos;
            if (out_made >= out_room) break;
        }
    }

    state->prev_ratio = cur_ratio;
    state->frac_pos = frac;
    data->frames_in_used = priv->in_taken / channels;
    data->frames_out_made = out_made / channels;
    return VEK_OK;
}

template <int CH, int32_t ISA>
constexpr converter_ops SINC_OPS = {
    sinc_process_fast<CH, ISA>,  // process_varying
    sinc_process_fast<CH, ISA>,  // process_fixed
    sinc_reset,
    sinc_duplicate,
    sinc_destroy,
};

template <int32_t ISA>
const converter_ops *ops_for(int32_t channels) {
    switch (channels) {
        case 1: return &SINC_OPS<1, ISA>;
        case 2: return &SINC_OPS<2, ISA>;
        case 4: return &SINC_OPS<4, ISA>;
        case 6: return &SINC_OPS<6, ISA>;
        default: return &SINC_OPS<0, ISA>;
    }
}

}  // namespace

const converter_ops *sinc_isa_ops(int32_t channels, int32_t isa) {
    if (isa == SINC_ISA_BASE) return ops_for<SINC_ISA_BASE>(channels);
#if ZARVIK_AVX2_KERNELS
    if (isa == SINC_ISA_AVX2 && sinc_best_isa() == SINC_ISA_AVX2) return ops_for<SINC_ISA_AVX2>(channels);
#endif
    return nullptr;
}
