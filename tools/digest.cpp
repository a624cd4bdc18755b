// zarvik_digest: converts fixed signals through every converter and prints
// one FNV-1a 64 digest of all output bytes per case. The output must be the
// same, line for line, on every CPU and compiler: CI runs it natively and
// under AArch64 emulation and compares the two.
//
// The signals are made with integer arithmetic alone (an integer-phase
// parabolic tone plus LCG noise, each sample an exact float), so that no
// maths library can change an input sample. Cases: every converter id that
// vek_new accepts (a refused id is reported and skipped), 1, 2, 3, 4, 6 and
// 8 channels, seven constant ratios from 1/256 to 256, a glide inside one
// call, glides and steps across calls, callback mode and a one-shot call,
// with input blocks and output rooms from 1 frame up.
//
//   zarvik_digest            all cases
//   zarvik_digest --quick    the same cases with shorter signals
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <vector>

#include "zarvik.h"

namespace {

// FNV-1a, 64-bit, over the bytes of each float's bit pattern, least
// significant byte first whatever the host's byte order.
struct Fnv1a64 {
    uint64_t value = 14695981039346656037ull;
    void add_byte(uint8_t byte) { value = (value ^ byte) * 1099511628211ull; }
    void add_u32(uint32_t word) {
        for (int i = 0; i < 4; ++i) add_byte(static_cast<uint8_t>(word >> (8 * i)));
    }
    void add_floats(const float *samples, int64_t count) {
        for (int64_t i = 0; i < count; ++i) {
            uint32_t bits;
            std::memcpy(&bits, &samples[i], sizeof bits);
            add_u32(bits);
        }
    }
};

// Interleaved test signal. Channel c: a tone at a channel-dependent
// frequency, 2^-1 of full scale, plus LCG noise at 2^-3. Every sample is
// an integer below 2^24 times 2^-24, so the float is exact.
std::vector<float> make_signal(int64_t frames, int32_t channels) {
    std::vector<float> out(static_cast<size_t>(frames * channels));
    for (int32_t c = 0; c < channels; ++c) {
        // Phase step per frame, in 2^-32 cycles: 0.0031 to 0.41 cycles.
        const uint32_t step = 13315000u + static_cast<uint32_t>(c) * 220000000u;
        uint32_t phase = static_cast<uint32_t>(c) * 0x9E3779B9u;
        uint64_t lcg = 0x853C49E6748FEA9Bull + static_cast<uint64_t>(c);
        for (int64_t i = 0; i < frames; ++i) {
            // 4 t (1 - t) on each half cycle, t = |phase| / 2^31: 0 to 2^24.
            const int32_t signed_phase = static_cast<int32_t>(phase);
            const int64_t mag = signed_phase < 0 ? -static_cast<int64_t>(signed_phase) : signed_phase;
            const int64_t hump = (mag * ((int64_t{1} << 31) - mag)) >> 36;
            const int64_t tone = signed_phase < 0 ? -hump : hump;
            lcg = lcg * 6364136223846793005ull + 1442695040888963407ull;
            const int64_t noise = static_cast<int64_t>(lcg >> 40) - (int64_t{1} << 23);
            const int64_t sample = tone / 2 + noise / 4;  // |sample| < 2^23 + 2^21
            out[static_cast<size_t>(i * channels + c)] =
                static_cast<float>(sample) * (1.0f / 16777216.0f);
            phase += step;
        }
    }
    return out;
}

// Input blocks and output rooms, in frames, taken in turn from a starting
// index that differs per case.
constexpr int64_t IN_BLOCKS[] = {1, 2, 3, 7, 16, 61, 256, 1000, 4096, 5};
constexpr int64_t OUT_ROOMS[] = {1, 5, 2, 64, 3, 700, 33, 4096, 9, 250};

struct Ratio {
    const char *label;
    double value;
};
constexpr Ratio CONSTANT_RATIOS[] = {
    {"1/256", 1.0 / 256.0}, {"1/2", 0.5},   {"44100/48000", 44100.0 / 48000.0},
    {"1", 1.0},             {"48000/44100", 48000.0 / 44100.0},
    {"2", 2.0},             {"256", 256.0},
};
constexpr int32_t CHANNEL_COUNTS[] = {1, 2, 3, 4, 6, 8};

// Ratios of the across-calls case, one per call in turn; every fourth call
// steps to its ratio with vek_set_ratio instead of gliding.
constexpr double ACROSS_RATIOS[] = {1.0, 0.5, 2.0, 44100.0 / 48000.0, 1.0 / 3.0, 1.7, 4.0, 0.8};

// Filter taps touched per output frame and channel at ratios of 1 and above
// (both wings): the cost model that sizes the signals.
int64_t taps_per_frame(int32_t converter) {
    switch (converter) {
    case VEK_CONV_BEST_SINC: return 572;
    case VEK_CONV_MEDIUM_SINC: return 184;
    case VEK_CONV_FASTEST_SINC: return 78;
    default: return 2;
    }
}

// Input frames for a case: about `work` multiply-adds (per output frame the
// taps times channels plus one), at least 8 output frames and 4 input
// frames, at most 16384 input frames.
int64_t input_frames(int64_t work, int32_t converter, int32_t channels, double max_ratio,
                     double min_ratio) {
    const double grow = max_ratio > 1.0 ? max_ratio : 1.0;
    int64_t frames = static_cast<int64_t>(static_cast<double>(work) /
        (static_cast<double>(taps_per_frame(converter) * (channels + 1)) * grow));
    const int64_t least_for_output = static_cast<int64_t>(8.0 / min_ratio);
    if (frames < least_for_output) frames = least_for_output;
    if (frames < 4) frames = 4;
    if (frames > 16384) frames = 16384;
    return frames;
}

struct Outcome {
    Fnv1a64 digest;
    int64_t frames_in = 0;
    int64_t frames_out = 0;
    int64_t calls = 0;
    int32_t error = VEK_OK;
    bool stalled = false;
};

void print_outcome(const char *name, int32_t converter, int32_t channels, const Outcome &o) {
    std::printf("conv=%" PRId32 " ch=%" PRId32 " %-22s in=%-6" PRId64 " out=%-7" PRId64
                " calls=%-5" PRId64 " fnv1a64=%016" PRIx64,
                converter, channels, name, o.frames_in, o.frames_out, o.calls, o.digest.value);
    if (o.error != VEK_OK) std::printf(" error=%" PRId32, o.error);
    if (o.stalled) std::printf(" stalled");
    std::printf("\n");
}

// Ratio of each call of a streaming case, and whether to set it as a step.
struct RatioPlan {
    enum Kind { CONSTANT, GLIDE_IN_CALL, ACROSS_CALLS } kind;
    double ratio;  // CONSTANT
    double ratio_of(int64_t call) const {
        switch (kind) {
        case CONSTANT: return ratio;
        case GLIDE_IN_CALL: return call == 0 ? 0.7 : 3.0;
        case ACROSS_CALLS: return ACROSS_RATIOS[call % std::size(ACROSS_RATIOS)];
        }
        return ratio;
    }
    bool step_at(int64_t call) const { return kind == ACROSS_CALLS && call % 4 == 3; }
    // GLIDE_IN_CALL: a short first call at 0.7, then one call with a large
    // room gliding to 3.0 across all of it, then constant at 3.0.
    int64_t room_of(int64_t call, size_t start) const {
        if (kind == GLIDE_IN_CALL && call < 2) return call == 0 ? 16 : 3000;
        return OUT_ROOMS[(start + static_cast<size_t>(call)) % std::size(OUT_ROOMS)];
    }
};

// Streams the signal through vek_process in blocks, re-offering what a
// call did not take, with the end of input flagged on the blocks that
// reach the last frame, until a call at the end produces nothing.
Outcome run_stream(int32_t converter, int32_t channels, int64_t frames, const RatioPlan &plan,
                   size_t start) {
    Outcome o;
    o.frames_in = frames;
    const std::vector<float> input = make_signal(frames, channels);
    std::vector<float> output(static_cast<size_t>(4096 * channels));
    VEK_STATE *state = vek_new(converter, channels, &o.error);
    if (state == nullptr) return o;
    int64_t taken = 0;
    for (int64_t call = 0;; ++call) {
        int64_t block = IN_BLOCKS[(start + static_cast<size_t>(call)) % std::size(IN_BLOCKS)];
        if (block > frames - taken) block = frames - taken;
        const double ratio = plan.ratio_of(call);
        if (plan.step_at(call)) vek_set_ratio(state, ratio);
        VEK_DATA data = {};
        data.data_in = input.data() + taken * channels;
        data.data_out = output.data();
        data.frames_in = block;
        data.frames_out = plan.room_of(call, start);
        data.end_of_input = taken + block == frames ? 1 : 0;
        data.ratio = ratio;
        o.error = vek_process(state, &data);
        ++o.calls;
        if (o.error != VEK_OK) break;
        o.digest.add_floats(output.data(), data.frames_out_made * channels);
        taken += data.frames_in_used;
        o.frames_out += data.frames_out_made;
        if (data.frames_out_made == 0 && data.frames_in_used == 0) {
            o.stalled = !data.end_of_input;  // no progress before the end: a fault
            break;
        }
        if (call > 1000000) {
            o.stalled = true;
            break;
        }
    }
    vek_delete(state);
    return o;
}

// Callback mode: the input function hands out the signal in blocks of the
// cycling sizes; each read asks for a cycling number of frames at a ratio
// that changes every read.
struct Feed {
    const std::vector<float> *signal;
    int32_t channels;
    int64_t frames;
    int64_t next = 0;
    size_t turn = 0;
};

int64_t feed_input(void *cb_data, float **data) {
    Feed &feed = *static_cast<Feed *>(cb_data);
    int64_t block = IN_BLOCKS[feed.turn++ % std::size(IN_BLOCKS)];
    if (block > feed.frames - feed.next) block = feed.frames - feed.next;
    *data = const_cast<float *>(feed.signal->data()) + feed.next * feed.channels;
    feed.next += block;
    return block;
}

Outcome run_callback(int32_t converter, int32_t channels, int64_t frames) {
    Outcome o;
    o.frames_in = frames;
    const std::vector<float> input = make_signal(frames, channels);
    std::vector<float> output(static_cast<size_t>(4096 * channels));
    Feed feed = {&input, channels, frames};
    VEK_STATE *state = vek_callback_new(feed_input, converter, channels, &o.error, &feed);
    if (state == nullptr) return o;
    for (int64_t read = 0; read < 1000000; ++read) {
        const double ratio = ACROSS_RATIOS[static_cast<size_t>(read) % std::size(ACROSS_RATIOS)];
        const int64_t want = OUT_ROOMS[static_cast<size_t>(read) % std::size(OUT_ROOMS)];
        const int64_t made = vek_callback_read(state, ratio, want, output.data());
        ++o.calls;
        o.digest.add_floats(output.data(), made * channels);
        o.frames_out += made;
        if (made == 0) {
            o.error = vek_error(state);
            break;
        }
    }
    vek_delete(state);
    return o;
}

// One vek_simple call over the whole signal with room to spare.
Outcome run_simple(int32_t converter, int32_t channels, int64_t frames, double ratio) {
    Outcome o;
    o.frames_in = frames;
    const std::vector<float> input = make_signal(frames, channels);
    const int64_t room = static_cast<int64_t>(static_cast<double>(frames) * ratio) + 64;
    std::vector<float> output(static_cast<size_t>(room * channels));
    VEK_DATA data = {};
    data.data_in = input.data();
    data.data_out = output.data();
    data.frames_in = frames;
    data.frames_out = room;
    data.ratio = ratio;
    o.error = vek_simple(&data, converter, channels);
    o.calls = 1;
    o.digest.add_floats(output.data(), data.frames_out_made * channels);
    o.frames_out = data.frames_out_made;
    return o;
}

// The sample-format functions on a signal pushed past full scale (so that
// both clipping ends are reached), with ties and tiny values: the digests
// of the integers, and of the floats they convert back to.
void print_sample_formats() {
    std::vector<float> samples = make_signal(4096, 1);
    for (size_t i = 0; i < samples.size(); ++i) samples[i] *= (i % 3 == 0) ? 2.5f : 1.0f;
    samples[0] = 0.5f / 32768.0f;  // a tie at 16 bits: to even, 0
    samples[1] = 1.5f / 32768.0f;  // a tie: to even, 2
    samples[2] = -1.0f;
    samples[3] = 1.0f;             // clips to 32767 and 2147483647
    const int32_t len = static_cast<int32_t>(samples.size());
    std::vector<int16_t> shorts(samples.size());
    std::vector<int32_t> ints(samples.size());
    std::vector<float> back(samples.size());
    vek_float_to_short_array(samples.data(), shorts.data(), len);
    vek_float_to_int_array(samples.data(), ints.data(), len);
    Fnv1a64 short_digest, int_digest, back_digest;
    for (int16_t s : shorts) {
        short_digest.add_byte(static_cast<uint8_t>(s));
        short_digest.add_byte(static_cast<uint8_t>(static_cast<uint16_t>(s) >> 8));
    }
    for (int32_t s : ints) int_digest.add_u32(static_cast<uint32_t>(s));
    vek_short_to_float_array(shorts.data(), back.data(), len);
    back_digest.add_floats(back.data(), len);
    vek_int_to_float_array(ints.data(), back.data(), len);
    back_digest.add_floats(back.data(), len);
    std::printf("sample formats: float_to_short fnv1a64=%016" PRIx64 " float_to_int fnv1a64=%016" PRIx64
                " back_to_float fnv1a64=%016" PRIx64 "\n",
                short_digest.value, int_digest.value, back_digest.value);
}

}  // namespace

int main(int argc, char **argv) {
    const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
    const int64_t work = quick ? 300000 : 3000000;
    std::printf("%s\n", vek_get_version());
    print_sample_formats();
    size_t start = 0;
    for (int32_t converter = 0; converter <= 4; ++converter) {
        int32_t error = VEK_OK;
        VEK_STATE *probe = vek_new(converter, 1, &error);
        if (probe == nullptr) {
            std::printf("conv=%" PRId32 " refused by vek_new: error %" PRId32 " (%s), skipped\n",
                        converter, error, vek_strerror(error));
            continue;
        }
        vek_delete(probe);
        for (int32_t channels : CHANNEL_COUNTS) {
            for (const Ratio &ratio : CONSTANT_RATIOS) {
                const int64_t frames = input_frames(work, converter, channels, ratio.value, ratio.value);
                char name[40];
                std::snprintf(name, sizeof name, "ratio=%s", ratio.label);
                const RatioPlan plan = {RatioPlan::CONSTANT, ratio.value};
                print_outcome(name, converter, channels, run_stream(converter, channels, frames, plan, start++));
            }
            const int64_t glide_frames = input_frames(work, converter, channels, 4.0, 1.0 / 3.0);
            const RatioPlan in_call = {RatioPlan::GLIDE_IN_CALL, 0.0};
            print_outcome("glide-in-call", converter, channels,
                          run_stream(converter, channels, glide_frames, in_call, start++));
            const RatioPlan across = {RatioPlan::ACROSS_CALLS, 0.0};
            print_outcome("glide-across-calls", converter, channels,
                          run_stream(converter, channels, glide_frames, across, start++));
            print_outcome("callback", converter, channels, run_callback(converter, channels, glide_frames));
            print_outcome("simple-44100/48000", converter, channels,
                          run_simple(converter, channels, input_frames(work, converter, channels, 1.0, 0.9),
                                     44100.0 / 48000.0));
        }
    }
    return 0;
}
