// The sinc converter's side of a one-shot conversion: the exact output
// length of one vek_simple call, replayed on the positions alone, and a
// part of its output made on its own by the converter's own process
// operation over a buffer this file fills.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "../core/exact_step.h"
#include "../core/one_shot.h"
#include "../core/position_walk.h"
#include "filter_table.h"
#include "sinc_private.h"


namespace {

// The buffer geometry of a one-shot conversion, as the process operation
// and creation compute it: samples kept on each side of the position, and
// the working length of the sample buffer.
struct one_shot_geometry {
    int64_t half_span;
    int64_t buf_len;
};

double filter_reach(const filter_table &filter, double ratio) {
    double reach = (wing_len(filter) + 2.0) / filter.oversample;
    if (ratio < 1.0) reach = reach / ratio;
    return reach;
}

one_shot_geometry geometry_of(int32_t converter, int32_t channels, double ratio) {
    const filter_table &filter = filter_for(converter);
    return {(round_to_int(filter_reach(filter, ratio)) + 1) * channels,
            sinc_buffer_length(filter.tap_count, filter.oversample, channels)};
}

}  // namespace

int64_t sinc_one_shot_reach(int32_t converter, double ratio) {
    return round_to_int(filter_reach(filter_for(converter), ratio)) + 1;
}

// The converter's frame loop with its buffer fills (prepare_data: first
// fill, compaction, end padding) replayed on the positions alone. Between a
// fill and the next, and before the last frames, no test of the loop can
// fire, and the walk runs through them at once.
int64_t sinc_one_shot_frames(int32_t converter, int32_t channels, int64_t n, double ratio) {
    const int64_t ch = channels;
    const one_shot_geometry g = geometry_of(converter, channels, ratio);
    const int64_t half_span = g.half_span, buf_len = g.buf_len;
    const double end_margin = 1.0 / ratio + 1e-20;
    const double step = 1.0 / ratio;
#if ZARVIK_EXACT_STEP
    // Away from the boundary the exact products decide. The end test reads
    // end_margin + (frac + buf_pos) >= input_end (> for one channel), which
    // is step + frac >= channels x (n - whole) for the position frac + whole,
    // give or take the roundings of the walk (j x step_rounding) and of the
    // test (units of the buffer length). It is the one test that ends the
    // loop while the end padding is whole, which it is unless the buffer is
    // too short for it (ratios near 1/256).
    const exact_step exact(step);
    if (n > 0 && exact.usable && end_margin == step && 4 * half_span + 5 + ch <= buf_len) {
        const double u = step_rounding(step);
        const double test_slack = 0x1p-51 * (static_cast<double>(buf_len) + step + 4.0) + 0x1p-60;
        if (ch == 1) {
            // The end test fires at the first j with (j + 1) x step > n.
            const int64_t first =
                static_cast<int64_t>(u128_div_small(exact.scaled(n), static_cast<uint64_t>(exact.mantissa)));
            const auto clear = [&](int64_t j) {
                const double slack = static_cast<double>(j) * u + test_slack;
                return j < 0 || abs_of(exact.minus(j + 1, n)) > 2.0 * slack;
            };
            if (first >= 0 && clear(first) && clear(first - 1)) return first;
        } else {
            const double reach = (1.0 + step) / static_cast<double>(ch) + 4.0;
            int64_t j = static_cast<int64_t>((static_cast<double>(n) - reach) / step) - 1;
            if (j < 0) j = 0;
            for (;; ++j) {
                double distance = 0.0;
                const int64_t whole = exact.floor_of(j, &distance);
                const double slack = static_cast<double>(j) * u;
                if (distance <= 2.0 * slack + 0x1p-60) break;  // the whole part is not certain
                const double at = exact.frac_of(j) + step - static_cast<double>(ch * (n - whole));
                if (abs_of(at) <= 2.0 * (slack + test_slack)) break;
                if (at >= 0.0) return j;
            }
        }
    }
#endif
    position_walk walk(ratio);
    int64_t buf_pos = 0, buf_fill = 0, input_end = -1, in_taken = 0;
    const int64_t in_total = n * ch;

    // Moves the history before buf_pos and all after it to the buffer start.
    const auto compact = [&]() {
        buf_fill = buf_fill - buf_pos + half_span;
        buf_pos = half_span;
    };
    // prepare_data, with input always at hand.
    const auto prepare = [&]() {
        if (input_end >= 0) return;
        int64_t room;
        if (buf_pos == 0) {
            buf_pos = half_span;
            buf_fill = half_span;
            room = buf_len - 2 * half_span;
        } else if (buf_fill + half_span + ch < buf_len) {
            room = buf_len - buf_pos - half_span;
            if (room < 0) room = 0;
        } else {
            compact();
            room = buf_len - 2 * half_span;
            if (room < 0) room = 0;
        }
        int64_t count = in_total - in_taken < room ? in_total - in_taken : room;
        count = count / ch * ch;
        buf_fill += count;
        in_taken += count;
        if (in_taken != in_total) return;
        if (buf_fill - buf_pos >= 2 * half_span) return;
        int64_t pad = half_span + 5;
        if (buf_len - buf_fill < pad) compact();
        if (buf_fill + pad > buf_len && buf_fill - buf_pos > half_span) return;
        input_end = buf_fill;
        if (buf_fill + pad > buf_len) pad = buf_len - buf_fill;
        buf_fill += pad;
    };
    const auto avail = [&]() { return (buf_fill - buf_pos + buf_len) % buf_len; };
    const int64_t end_reach = round_to_int(end_margin) + 3;  // above ceil(end_margin) + 2

    // Below ratio 1 a frame moves the position by at most one input frame,
    // so the walk reaches every whole part: the first frame with whole part
    // w or more has exactly w, and where a fill finds buf_pos does not
    // depend on the fractions. The walk is then put off (`pending` whole
    // frames) until the end of input is near, and made in one run.
    const bool every_frame = step < 1.0;
    int64_t pending = 0;
    for (;;) {
        // Walk at once through the frames no test can stop: buf_pos below
        // buf_fill - half_span, and below the end of input less the reach of
        // the end test.
        int64_t limit = buf_fill - half_span;
        if (input_end >= 0 && input_end - end_reach < limit) limit = input_end - end_reach;
        if (buf_pos < limit) {
            const int64_t wholes = (limit - buf_pos + ch - 1) / ch;
            if (every_frame) {
                pending += wholes;
                buf_pos += wholes * ch;
            } else {
                const int64_t before = walk.whole();
                walk.run_below(before + wholes);
                buf_pos += (walk.whole() - before) * ch;
            }
        }
        // One frame of the loop as the converter runs it.
        int64_t left = avail();
        if (left <= half_span) {
            int64_t taken_before = 0;
            do {
                taken_before = in_taken;
                prepare();
                left = avail();
            } while (left <= half_span && in_taken > taken_before && in_taken < in_total);
            if (left <= half_span) break;
            // Before the end no test stops this frame: it is the first of
            // the next walk.
            if (every_frame && input_end < 0) continue;
        }
        if (pending > 0) {
            walk.run_below(walk.whole() + pending);
            pending = 0;
        }
        if (input_end >= 0) {
            const double at = end_margin + (walk.frac() + static_cast<double>(buf_pos));
            const double end = static_cast<double>(input_end);
            if (ch == 1 ? at > end : at >= end) break;
        }
        const int64_t before = walk.whole();
        walk.advance();
        buf_pos = (buf_pos + (walk.whole() - before) * ch) % buf_len;
    }
    if (pending > 0) walk.run_below(walk.whole() + pending);
    return walk.frames();
}

// The part runs the state's own process operation over a buffer that holds
// the input around the position as the whole conversion's buffer holds it:
// half_span samples of history before buf_pos (silence before input frame
// 0), the input after it, and silence after the last input frame where the
// whole conversion has its end padding. No input is offered to the
// operation (a null data_in: it fills nothing) and the end of input is
// never buffered, so the operation makes frames while more than half_span
// samples lie ahead of the position and the room lasts. Then the buffer is
// filled again around the new position. The frames' bits depend only on the
// samples around each position, its fraction and the ratio, never on where
// in the buffer they lie.
int32_t sinc_one_shot_part(int32_t converter, int32_t channels, double ratio, const one_shot_part *part) {
    int32_t code = VEK_OK;
    VEK_STATE *state = sinc_create(converter, channels, &code);
    if (state == nullptr) return code;
    auto *priv = static_cast<sinc_private *>(state->priv);
    const int64_t ch = channels;
    const int64_t reach = sinc_one_shot_reach(converter, ratio);  // half_span in frames
    const int64_t capacity = priv->buf_len / ch;                   // frames the buffer holds, at least 3 reach
    const int64_t window_end = part->window_first + part->window_frames;

    int64_t whole = part->whole;
    double frac = part->frac;
    int64_t made = 0;
    while (made < part->count) {
        // Frames [start, stop) into the buffer, no further than the part
        // reads: input where there is input, silence before frame 0 and from
        // frames_total on. Beyond the window nothing is read: the interface
        // has checked that the part's frames reach no further.
        const int64_t start = whole - reach;
        int64_t stop = start + capacity;
        if (stop > part->reach_end) stop = part->reach_end;
        if (window_end < part->frames_total && stop > window_end) stop = window_end;
        const int64_t input_from = start > 0 ? start : 0;
        const int64_t input_to = stop < part->frames_total ? stop : part->frames_total;
        float *buf = priv->sample_buf;
        if (input_to > input_from) {
            memset(buf, 0, static_cast<size_t>((input_from - start) * ch) * sizeof(float));
            memcpy(buf + (input_from - start) * ch, part->window + (input_from - part->window_first) * ch,
                   static_cast<size_t>((input_to - input_from) * ch) * sizeof(float));
            memset(buf + (input_to - start) * ch, 0, static_cast<size_t>((stop - input_to) * ch) * sizeof(float));
        } else {
            memset(buf, 0, static_cast<size_t>((stop - start) * ch) * sizeof(float));
        }
        priv->buf_pos = static_cast<int32_t>(reach * ch);
        priv->buf_fill = static_cast<int32_t>((stop - start) * ch);
        priv->input_end = -1;
        state->frac_pos = frac;
        state->prev_ratio = ratio;

        VEK_DATA request = {};
        request.data_in = nullptr;
        request.data_out = part->out + made * ch;
        request.frames_out = part->count - made;
        request.ratio = ratio;
        code = state->ops->process_fixed(state, &request);
        if (code != VEK_OK) break;
        if (request.frames_out_made < 1) {  // the window ends before the part's frames
            code = VEK_E_SIZE_DIFF;
            break;
        }
        made += request.frames_out_made;
        whole = start + priv->buf_pos / ch;
        frac = state->frac_pos;
    }
    state->ops->destroy(state);
    return code;
}
