// libFuzzer target for the whole exported interface.
//
// The input is decoded, byte by byte, into a sequence of calls over up to
// four slots. A slot holds a converter state and, optionally, a twin: a
// clone of it or a fresh state made when it was reset. Every call a slot
// gets is made on the twin too, with the same arguments, and both must
// answer alike to the byte. After each call the harness checks what the
// interface promises:
//   - every code returned or recorded is one of the codes 0 to 23, and it
//     is the one the argument tests give; a request that passes them, on a
//     healthy state, succeeds;
//   - the sinc kernels of every instruction set the CPU has answer alike:
//     each input picks one for its states, and a twin made fresh runs
//     another;
//   - frames_in_used <= frames_in and frames_out_made <= frames_out;
//   - nothing is written outside the output frames reported (guard bytes
//     around and behind every output array), and a refused request leaves
//     its record and arrays as they were;
//   - input arrays are exactly the size offered, so AddressSanitizer sees
//     any read past them; empty arrays point at poisoned memory;
//   - output made from bounded input (|x| <= 1) is finite and bounded;
//   - the zero-order hold's output frames are bit-for-bit copies of the
//     held frame and the block's frames, in order, whatever their values;
//   - vek_simple equals a state of its own fed the same request with
//     end_of_input set; the sample-format functions equal a reference.
// The work of each input is bounded: output room per call is capped by the
// cost of the converter at the lowest ratio the state may be at.
#include <sanitizer/asan_interface.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "tests/support/internals.h"
#include "tests/support/test_support.h"
#include "zarvik.h"

namespace {

using test_support::float_from_bits;
using test_support::HOSTILE_FLOAT_BITS;
using test_support::xorshift_rng;

[[noreturn]] void fail(const char *what, int line) {
    fprintf(stderr, "zarvik_fuzz: property failed at line %d: %s\n", line, what);
    abort();
}

#define CHECK(cond)                          \
    do {                                     \
        if (!(cond)) fail(#cond, __LINE__); \
    } while (0)

constexpr double NAN_D = std::numeric_limits<double>::quiet_NaN();
constexpr double INF_D = std::numeric_limits<double>::infinity();
constexpr int MAX_SLOTS = 4;
constexpr int MAX_OPS = 96;
constexpr int64_t MAX_ROOM_FRAMES = 4096;  // output room per call
constexpr int64_t MAX_IN_SAMPLES = 1 << 17;
constexpr int64_t MAX_BLOCK_SAMPLES = 1 << 16;  // one callback block
// Work per input: filter taps (a tap costs some tens of nanoseconds with
// the sanitizers and coverage on) and floats of state buffers made.
// The run budget lets one input stream a whole buffer's worth through a
// fastest or medium sinc state, so that its compaction is reached.
constexpr double CALL_BUDGET = 5e5;   // taps per call
constexpr double RUN_BUDGET = 4.5e6;  // taps per input
constexpr double CREATE_BUDGET = 5e6;  // floats of state per input
constexpr size_t GUARD_BYTES = 256;
constexpr unsigned char GUARD = 0xA5;

class byte_reader {
  public:
    byte_reader(const uint8_t *data, size_t size) : data_(data), left_(size) {}
    bool empty() const { return left_ == 0; }
    uint8_t u8() {
        if (left_ == 0) return 0;
        --left_;
        return *data_++;
    }
    uint16_t u16() {
        const uint16_t lo = u8();
        const uint16_t hi = u8();
        return static_cast<uint16_t>(lo | (hi << 8));
    }
    uint32_t u32() {
        const uint32_t lo = u16();
        const uint32_t hi = u16();
        return lo | (hi << 16);
    }
    uint64_t u64() {
        const uint64_t lo = u32();
        const uint64_t hi = u32();
        return lo | (hi << 32);
    }
    double f64() {
        const uint64_t bits = u64();
        double value;
        memcpy(&value, &bits, sizeof value);
        return value;
    }

  private:
    const uint8_t *data_;
    size_t left_;
};

// Sample data. The first four kinds stay within [-1, 1].
enum sample_kind { ZEROS, NOISE, TONE, IMPULSES, HOSTILE, RAW_BITS, KIND_COUNT };

bool kind_bounded(int kind) { return kind <= IMPULSES; }

void fill_samples(float *dst, int64_t n, int kind, uint64_t seed) {
    xorshift_rng r(seed);
    const double step = 0.001 + r.unit() * 3.0;
    for (int64_t i = 0; i < n; ++i) {
        switch (kind) {
            case ZEROS: dst[i] = 0.0f; break;
            case NOISE: dst[i] = static_cast<float>(r.unit() * 2.0 - 1.0); break;
            case TONE: dst[i] = static_cast<float>(0.9 * std::sin(step * static_cast<double>(i))); break;
            case IMPULSES: dst[i] = (r.next() & 31) == 0 ? ((r.next() & 1) ? 1.0f : -1.0f) : 0.0f; break;
            case HOSTILE:
                dst[i] = (r.next() & 3) == 0 ? static_cast<float>(r.unit() - 0.5)
                                             : float_from_bits(HOSTILE_FLOAT_BITS[r.next() % std::size(HOSTILE_FLOAT_BITS)]);
                break;
            default: dst[i] = float_from_bits(static_cast<uint32_t>(r.next() >> 32)); break;
        }
    }
}

// What each converter costs per output frame and channel, in
// taps, at ratio 1 and above; below 1 the filter widens by
// 1 / ratio. The sinc figures bound both wings of each filter.
double frame_cost(int32_t converter, int32_t channels, double low_ratio) {
    static constexpr double SINC_TAPS[] = {300.0, 100.0, 42.0};
    double per_channel = 1.0;
    if (converter >= 0 && converter <= 2) {
        per_channel = SINC_TAPS[converter];
        if (low_ratio < 1.0) per_channel /= low_ratio;
    }
    return per_channel * static_cast<double>(channels) + 4.0;
}

// Work of making a sinc state: clearing (or copying) its sample buffer.
// The best filter's buffer for 128 channels is beyond one input's share.
double create_cost(int32_t converter, int32_t channels) {
    static constexpr double SINC_BUF_FRAMES[] = {109749.0, 35100.0, 14787.0};
    if (converter < 0 || converter > 2 || channels < 1 || channels > 128) return 16.0;
    return SINC_BUF_FRAMES[converter] * channels;
}

int32_t expected_new_code(int32_t converter, int32_t channels) {
    if (static_cast<uint32_t>(converter) > 4u) return VEK_E_CONVERTER;
    if (channels < 1) return VEK_E_CHANNELS;
    if (converter <= 2 && channels > 128) return VEK_E_CHANNELS;
    return VEK_OK;
}

// A caller array with guard bytes before and after it.
class guarded_array {
  public:
    guarded_array() = default;
    guarded_array(const guarded_array &) = delete;
    guarded_array &operator=(const guarded_array &) = delete;
    ~guarded_array() { free(raw_); }

    float *init(int64_t floats) {
        free(raw_);
        floats_ = floats;
        const size_t bytes = static_cast<size_t>(floats) * sizeof(float) + 2 * GUARD_BYTES;
        raw_ = static_cast<unsigned char *>(malloc(bytes));
        memset(raw_, GUARD, bytes);
        return data();
    }
    float *data() const { return reinterpret_cast<float *>(raw_ + GUARD_BYTES); }
    // Nothing outside the first `written` floats changed.
    void check_untouched_after(int64_t written) const {
        check_bytes_untouched_after(static_cast<size_t>(written) * sizeof(float));
    }
    void check_bytes_untouched_after(size_t written) const {
        const size_t bytes = static_cast<size_t>(floats_) * sizeof(float) + 2 * GUARD_BYTES;
        for (size_t i = 0; i < GUARD_BYTES; ++i) CHECK(raw_[i] == GUARD);
        for (size_t i = GUARD_BYTES + written; i < bytes; ++i) CHECK(raw_[i] == GUARD);
    }

  private:
    unsigned char *raw_ = nullptr;
    int64_t floats_ = 0;
};

struct run_context;

// The input function of a callback slot: hands out blocks whose sizes come
// from a short script, cycled; 0 and negative sizes included.
struct feeder {
    run_context *run = nullptr;
    int32_t channels = 1;
    int64_t sizes[6] = {};
    int size_count = 1;
    int kind = NOISE;
    uint64_t seed = 0;
    int leave = 0;  // what the pointer holds after a count <= 0
    uint32_t calls = 0;
    uint32_t max_calls = 0;
};

struct run_context {
    double budget = RUN_BUDGET;
    double create_budget = CREATE_BUDGET;
    std::vector<float *> blocks;  // every block handed out; freed at the end
    int64_t block_samples = 0;    // handed out by callbacks, and their number
    int64_t block_count = 0;
    float *poison = nullptr;      // 64 poisoned floats: the target of empty arrays
    feeder feeders[16];           // never reused: clones keep pointing at theirs
    int feeders_used = 0;
    // The sinc kernels' instruction sets this CPU has, and the one this
    // input's states run (a twin made fresh runs the next: the sets must
    // answer alike to the byte).
    int32_t sets[SINC_ISA_COUNT] = {};
    int32_t set_count = 0;
    int32_t pick = 0;
};

// Picks the instruction set of this input from its bytes (none consumed, so
// that a corpus keeps its meaning), among those the CPU has.
void pick_kernels(run_context &run, const uint8_t *bytes, size_t size) {
    for (int32_t isa = 0; isa < SINC_ISA_COUNT; ++isa)
        if (sinc_isa_ops(1, isa) != nullptr) run.sets[run.set_count++] = isa;
    uint32_t hash = 2166136261u;
    for (size_t i = 0; i < size; ++i) hash = (hash ^ bytes[i]) * 16777619u;
    run.pick = static_cast<int32_t>(hash % static_cast<uint32_t>(run.set_count));
}

// Makes a new sinc state run set `pick + offset` of the CPU's.
void use_kernels(const run_context &run, VEK_STATE *state, int32_t converter, int32_t offset) {
    if (state == nullptr || converter < VEK_CONV_BEST_SINC || converter > VEK_CONV_FASTEST_SINC) return;
    CHECK(use_sinc_isa(state, run.sets[(run.pick + offset) % run.set_count]));
}

float *new_input(run_context &run, int64_t samples, int kind, uint64_t seed) {
    float *block = static_cast<float *>(malloc(static_cast<size_t>(samples) * sizeof(float)));
    fill_samples(block, samples, kind, seed);
    run.blocks.push_back(block);
    return block;
}

int64_t feed(void *cb_data, float **data) {
    feeder &f = *static_cast<feeder *>(cb_data);
    const uint32_t call = f.calls++;
    int64_t frames = call < f.max_calls ? f.sizes[call % static_cast<uint32_t>(f.size_count)] : 0;
    if (frames > 0 && (f.run->block_samples > (int64_t{1} << 22) || f.run->block_count > 4096)) frames = 0;
    if (frames <= 0) {
        // Never read through: null, the reader's own placeholder, or poison.
        if (f.leave == 1) *data = nullptr;
        if (f.leave == 2) *data = f.run->poison;
        return frames;
    }
    const int64_t samples = frames * f.channels;
    *data = new_input(*f.run, samples, f.kind, f.seed + call);
    f.run->block_samples += samples;
    f.run->block_count += 1;
    return frames;
}

struct slot {
    VEK_STATE *main = nullptr;
    VEK_STATE *twin = nullptr;
    int32_t converter = 0;
    int32_t channels = 1;
    bool callback = false;
    feeder *feed_of = nullptr;  // callback slots: shared with their clones
    double low_ratio = INF_D;   // lowest ratio the state can be at since reset
    bool bounded = true;        // only input within [-1, 1] since reset
    bool primed = false;        // zero-order hold: the held frame below is known
    std::vector<float> held;
};

double read_ratio(byte_reader &in) {
    static const double SPECIAL[] = {
        NAN_D, -NAN_D, INF_D, -INF_D, 0.0, -0.0, 1.0 / 256.0, 256.0,
        std::nextafter(1.0 / 256.0, 0.0), std::nextafter(256.0, INF_D),
        1.0, 2.0, 0.5, 48000.0 / 44100.0, 44100.0 / 48000.0, 1e-310, -1.0,
        std::numeric_limits<double>::max(), 3.0, 1.0 / 3.0,
    };
    const uint8_t pick = in.u8();
    if (pick < std::size(SPECIAL)) return SPECIAL[pick];
    if (pick == 255) return in.f64();
    // Log-uniform over the range, a little beyond it at both ends.
    const double unit = in.u16() / 65535.0;
    return std::exp2(unit * 16.2 - 8.1);
}

int32_t read_converter(byte_reader &in) {
    const uint8_t pick = in.u8();
    if (pick < 250) return pick % 5;
    static const int32_t ODD[] = {5, -1, INT32_MIN, INT32_MAX, 1000, 6};
    return ODD[pick - 250];
}

int32_t read_channels(byte_reader &in, int32_t converter) {
    const uint8_t pick = in.u8();
    int32_t channels = 1;
    if (pick < 200) {
        channels = 1 + pick % 8;
    } else {
        static const int32_t ODD[] = {0, -1, INT32_MIN, 128, 129, 9, 16, 127, INT32_MAX, 64, 3, 12};
        channels = ODD[(pick - 200) % std::size(ODD)];
    }
    // The simple converters take any count; keep their allocation small.
    if ((converter == 3 || converter == 4) && channels > 129) channels = 129;
    return channels;
}

void check_codes(const slot &s) {
    for (VEK_STATE *state : {s.main, s.twin}) {
        if (state == nullptr) continue;
        const int32_t error = vek_error(state);
        CHECK(error >= 0 && error <= 23);
        CHECK(vek_get_channels(state) == s.channels);
    }
}

void clear_slot(slot &s) {
    vek_delete(s.twin);
    vek_delete(s.main);
    s = slot{};
}

// Makes a slot's state: process mode or callback mode.
void op_new(run_context &run, slot *slots, byte_reader &in, bool callback) {
    slot &s = slots[in.u8() % MAX_SLOTS];
    const int32_t converter = read_converter(in);
    const int32_t channels = read_channels(in, converter);
    if (callback && run.feeders_used == static_cast<int>(std::size(run.feeders))) return;
    feeder &f = run.feeders[callback ? run.feeders_used++ : 0];
    if (callback) {
        f = feeder{};
        f.run = &run;
        f.channels = channels;
        f.size_count = 1 + in.u8() % 6;
        for (int i = 0; i < f.size_count; ++i) {
            const uint8_t pick = in.u8();
            if (pick < 8) f.sizes[i] = 0;
            else if (pick < 16) f.sizes[i] = -static_cast<int64_t>(in.u8()) - 1;
            else if (pick == 16) f.sizes[i] = INT64_MIN;
            else f.sizes[i] = 1 + in.u16() % 2048;
            if (channels > 0 && f.sizes[i] > 0 && f.sizes[i] * channels > MAX_BLOCK_SAMPLES)
                f.sizes[i] = MAX_BLOCK_SAMPLES / channels;
        }
        f.kind = in.u8() % KIND_COUNT;
        f.seed = in.u32();
        f.leave = in.u8() % 3;
        f.max_calls = in.u8();
    }
    const bool null_callback = callback && in.u8() == 0;
    const double cost = create_cost(converter, channels);
    if (cost > run.create_budget) return;
    run.create_budget -= cost;

    clear_slot(s);
    int32_t error = -1;
    const bool with_error = (in.u8() & 7) != 0;
    VEK_STATE *state = nullptr;
    if (callback)
        state = vek_callback_new(null_callback ? nullptr : feed, converter, channels,
                                 with_error ? &error : nullptr, &f);
    else
        state = vek_new(converter, channels, with_error ? &error : nullptr);
    use_kernels(run, state, converter, 0);
    const int32_t expect = null_callback ? VEK_E_NULL_CALLBACK : expected_new_code(converter, channels);
    CHECK((state != nullptr) == (expect == VEK_OK));
    if (with_error) CHECK(error == expect);
    if (state == nullptr) return;
    CHECK(vek_error(state) == VEK_OK);
    s.main = state;
    s.converter = converter;
    s.channels = channels;
    s.callback = callback;
    s.feed_of = callback ? &f : nullptr;
    s.bounded = !callback || kind_bounded(f.kind);
}

// The interface's own answer to a request, or -1 when the request reaches
// the converter. Applies the clearing of negative counts the way the
// interface does, to a copy.
int32_t expected_process_code(const slot &s, VEK_DATA *data) {
    if (s.callback) return VEK_E_MODE;
    if (data == nullptr) return VEK_E_NULL_DATA;
    if ((data->data_in == nullptr && data->frames_in > 0) || (data->data_out == nullptr && data->frames_out > 0))
        return VEK_E_NULL_ARRAY;
    if (!(data->ratio >= 1.0 / 256.0 && data->ratio <= 256.0)) return VEK_E_RATIO;
    if (data->frames_in < 0) data->frames_in = 0;
    if (data->frames_out < 0) data->frames_out = 0;
    const uintptr_t in_start = reinterpret_cast<uintptr_t>(data->data_in);
    const uintptr_t out_start = reinterpret_cast<uintptr_t>(data->data_out);
    const uintptr_t in_end = in_start + static_cast<uintptr_t>(data->frames_in * s.channels * 4);
    const uintptr_t out_end = out_start + static_cast<uintptr_t>(data->frames_out * s.channels * 4);
    const bool overlap = in_start < out_start ? in_end > out_start : out_end > in_start;
    return overlap ? VEK_E_OVERLAP : -1;
}

// Field by field: the record has padding, and a NaN ratio must compare equal to itself.
bool same_record(const VEK_DATA &a, const VEK_DATA &b) {
    return a.data_in == b.data_in && a.data_out == b.data_out && a.frames_in == b.frames_in &&
           a.frames_out == b.frames_out && a.frames_in_used == b.frames_in_used &&
           a.frames_out_made == b.frames_out_made && a.end_of_input == b.end_of_input &&
           memcmp(&a.ratio, &b.ratio, sizeof a.ratio) == 0;
}

void check_bounded_output(const slot &s, const float *out, int64_t samples) {
    if (!s.bounded) return;
    // The sinc filters gain at most the sum of their absolute weights.
    const float limit = s.converter <= 2 ? 8.0f : 1.0f;
    for (int64_t i = 0; i < samples; ++i) CHECK(std::fabs(out[i]) <= limit);
}

// Either count of a request: 0, negative, a positive count with no array,
// or an honest count for an array. Returns true for the last.
int64_t read_count(byte_reader &in, bool *honest, int64_t cap) {
    const uint8_t pick = in.u8();
    *honest = false;
    switch (pick % 10) {
        case 0: return 0;
        case 1: return -static_cast<int64_t>(in.u8()) - 1;
        case 2: return INT64_MIN + in.u8();
        case 3: return static_cast<int64_t>(in.u64() | 1);  // with a null array only
        default: {
            *honest = true;
            uint64_t wide = in.u16();
            if (pick >= 200) wide |= static_cast<uint64_t>(in.u16()) << 16;
            return cap < 1 ? 0 : 1 + static_cast<int64_t>(wide % static_cast<uint64_t>(cap));
        }
    }
}

struct call_setup {
    int64_t frames_in = 0, frames_out = 0;
    bool in_array = false, out_array = false, null_request = false, overlap = false;
    int kind = NOISE;
    uint64_t seed = 0;
    double ratio = 1.0;
    int32_t end_of_input = 0;
    int64_t in_offset = 0, out_offset = 0;  // samples into a shared buffer (overlap)
};

// Output room allowed for one call at the given lowest ratio.
int64_t room_cap(run_context &run, int32_t converter, int32_t channels, double low_ratio) {
    if (channels < 1) return MAX_ROOM_FRAMES;
    double frames = CALL_BUDGET / frame_cost(converter, channels, low_ratio);
    if (frames * frame_cost(converter, channels, low_ratio) > run.budget)
        frames = run.budget / frame_cost(converter, channels, low_ratio);
    return frames < 0 ? 0 : frames > MAX_ROOM_FRAMES ? MAX_ROOM_FRAMES : static_cast<int64_t>(frames);
}

call_setup read_call(byte_reader &in, run_context &run, int32_t converter, int32_t channels, double low_ratio,
                     bool overlap) {
    call_setup c;
    c.ratio = read_ratio(in);
    const double low = c.ratio < low_ratio ? c.ratio : low_ratio;
    const int64_t ch = channels < 1 ? 1 : channels;
    c.frames_in = read_count(in, &c.in_array, MAX_IN_SAMPLES / ch);
    c.frames_out = read_count(in, &c.out_array, room_cap(run, converter, channels, low > 1e-300 ? low : 1.0));
    c.kind = in.u8() % KIND_COUNT;
    c.seed = in.u32();
    const uint8_t flags = in.u8();
    c.end_of_input = (flags & 3) == 0 ? 0 : (flags & 3) == 1 ? 1 : (flags & 3) == 2 ? -7 : 0;
    c.null_request = flags == 0xFF;
    // An array with a count of 0 or less may still be given (poison).
    if (!c.in_array && (flags & 4)) c.in_array = c.frames_in <= 0;
    if (!c.out_array && (flags & 8)) c.out_array = c.frames_out <= 0;
    if (c.in_array && c.frames_in > 0 && c.frames_in * ch > MAX_IN_SAMPLES) c.frames_in = MAX_IN_SAMPLES / ch;
    c.overlap = overlap;
    if (overlap) {
        c.in_offset = in.u16() % 512;
        c.out_offset = in.u16() % 512;
    }
    return c;
}

// One request against one state, with its arrays; the result record and
// the output for comparing with the twin.
struct call_result {
    int32_t code = 0;
    VEK_DATA data{};
    std::vector<float> out;
    int32_t error = 0;
};

call_result run_process(const slot &s, VEK_STATE *state, const call_setup &c, const float *input,
                        float *poison) {
    call_result r;
    const int64_t ch = s.channels;
    // Arrays are given for honest counts (exactly that size), for counts of
    // 0 or less (pointing at memory that must not be read), or not at all.
    const int64_t in_samples = c.in_array && c.frames_in > 0 ? c.frames_in * ch : 0;
    const int64_t out_samples = c.out_array && c.frames_out > 0 ? c.frames_out * ch : 0;
    guarded_array out_array;
    guarded_array shared;
    const int64_t shared_size = 1024 + in_samples + out_samples;
    VEK_DATA data{};
    if (c.overlap) {
        // Both arrays inside one buffer; its bytes outside the output frames
        // made must come back unchanged.
        float *base = shared.init(shared_size);
        memcpy(base + c.in_offset, input, static_cast<size_t>(in_samples) * sizeof(float));
        data.data_in = c.in_array ? base + c.in_offset : nullptr;
        data.data_out = c.out_array ? base + c.out_offset : nullptr;
    } else {
        data.data_in = c.in_array ? (in_samples > 0 ? input : poison) : nullptr;
        data.data_out = c.out_array ? (out_samples > 0 ? out_array.init(out_samples) : poison) : nullptr;
    }
    data.frames_in = c.frames_in;
    data.frames_out = c.frames_out;
    data.frames_in_used = 0x5A5A5A5A;
    data.frames_out_made = 0x3C3C3C3C;
    data.end_of_input = c.end_of_input;
    data.ratio = c.ratio;

    std::vector<unsigned char> before;
    if (c.overlap) {
        before.resize(static_cast<size_t>(shared_size) * sizeof(float));
        memcpy(before.data(), shared.data(), before.size());
    }
    VEK_DATA expected_data = data;
    const int32_t expect = expected_process_code(s, c.null_request ? nullptr : &expected_data);
    const VEK_DATA given = data;
    r.code = vek_process(state, c.null_request ? nullptr : &data);
    CHECK(r.code >= 0 && r.code <= 23);
    r.error = vek_error(state);
    if (expect >= 0) {
        CHECK(r.code == expect);
        if (!c.null_request) CHECK(same_record(data, expect == VEK_E_OVERLAP ? expected_data : given));
        if (c.overlap) CHECK(memcmp(before.data(), shared.data(), before.size()) == 0);
        else if (data.data_out != nullptr && out_samples > 0) out_array.check_untouched_after(0);
    } else {
        // A request that passes every test, on a healthy state, succeeds.
        CHECK(r.code == VEK_OK);
        CHECK(data.frames_in_used >= 0 && data.frames_in_used <= data.frames_in);
        CHECK(data.frames_out_made >= 0 && data.frames_out_made <= data.frames_out);
        CHECK(data.frames_in == expected_data.frames_in && data.frames_out == expected_data.frames_out);
        CHECK(data.data_in == given.data_in && data.data_out == given.data_out && data.ratio == given.ratio);
        const int64_t made = data.frames_out_made * ch;
        if (c.overlap) {
            const size_t lo = static_cast<size_t>(c.out_offset) * sizeof(float);
            const size_t hi = lo + static_cast<size_t>(made) * sizeof(float);
            CHECK(memcmp(before.data(), shared.data(), lo) == 0);
            CHECK(memcmp(before.data() + hi, reinterpret_cast<unsigned char *>(shared.data()) + hi,
                         before.size() - hi) == 0);
        } else if (out_samples > 0) {
            out_array.check_untouched_after(made);
        }
        if (made > 0) {
            r.out.assign(data.data_out, data.data_out + made);
            check_bounded_output(s, data.data_out, made);
        }
    }
    r.data = data;
    r.data.data_in = nullptr;  // addresses differ between the two runs
    r.data.data_out = nullptr;
    return r;
}

// Samples equal bit for bit, but for NaNs: a NaN input sample makes NaN
// output, and which NaN (its sign and payload) depends on the order in
// which an instruction set pairs the operands of a product or a sum, so
// any NaN matches any NaN.
bool same_samples(const std::vector<float> &a, const std::vector<float> &b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (memcmp(&a[i], &b[i], sizeof(float)) != 0 && !(std::isnan(a[i]) && std::isnan(b[i]))) return false;
    return true;
}

void same_results(const call_result &a, const call_result &b) {
    if (a.code != b.code || a.error != b.error || !same_record(a.data, b.data))
        fprintf(stderr, "state: code %d error %d in %lld/%lld out %lld/%lld; twin: code %d error %d in %lld/%lld out %lld/%lld\n",
                a.code, a.error, static_cast<long long>(a.data.frames_in_used), static_cast<long long>(a.data.frames_in),
                static_cast<long long>(a.data.frames_out_made), static_cast<long long>(a.data.frames_out), b.code, b.error,
                static_cast<long long>(b.data.frames_in_used), static_cast<long long>(b.data.frames_in),
                static_cast<long long>(b.data.frames_out_made), static_cast<long long>(b.data.frames_out));
    CHECK(a.code == b.code);
    CHECK(a.error == b.error);
    CHECK(same_record(a.data, b.data));
    CHECK(a.out.size() == b.out.size());
    CHECK(same_samples(a.out, b.out));
}

void note_ratio(slot &s, double ratio) {
    if (ratio >= 1.0 / 256.0 && ratio <= 256.0 && ratio < s.low_ratio) s.low_ratio = ratio;
}

// The zero-order hold copies frames whole and bit for bit, in stream order:
// each output frame is the held frame or a frame of this block, at or after
// the one the frame before it copied.
void check_zoh_copies(slot &s, const float *input, const call_result &a) {
    const int64_t ch = s.channels;
    const size_t frame_bytes = static_cast<size_t>(ch) * sizeof(float);
    if (!s.primed) {
        s.held.assign(input, input + ch);
        s.primed = true;
    }
    int64_t source = -1;  // the held frame
    for (int64_t k = 0; k < a.data.frames_out_made; ++k) {
        const float *frame = a.out.data() + k * ch;
        for (;;) {
            const float *candidate = source < 0 ? s.held.data() : input + source * ch;
            if (memcmp(frame, candidate, frame_bytes) == 0) break;
            ++source;
            CHECK(source < a.data.frames_in);
        }
    }
    const int64_t used = a.data.frames_in_used;
    if (used > 0) s.held.assign(input + (used - 1) * ch, input + used * ch);
}

void op_process(run_context &run, slot &s, byte_reader &in, bool overlap) {
    const call_setup c = read_call(in, run, s.converter, s.channels, s.low_ratio, overlap);
    const int64_t ch = s.channels;
    const int64_t in_samples = c.frames_in > 0 && c.in_array ? c.frames_in * ch : 0;
    const float *input = run.poison;
    if (in_samples > 0) input = new_input(run, in_samples, c.kind, c.seed);
    double low = s.low_ratio;
    if (c.ratio >= 1.0 / 256.0 && c.ratio <= 256.0 && c.ratio < low) low = c.ratio;
    const int64_t room = c.frames_out > 0 && c.out_array ? c.frames_out : 0;
    run.budget -= static_cast<double>(room) * frame_cost(s.converter, s.channels, low > 256.0 ? 1.0 : low) *
                  (s.twin != nullptr ? 2.0 : 1.0);
    run.budget -= static_cast<double>(in_samples) * 0.05;
    if (in_samples > 0 && !kind_bounded(c.kind)) s.bounded = false;
    call_result a = run_process(s, s.main, c, input, run.poison);
    if (s.twin != nullptr) same_results(a, run_process(s, s.twin, c, input, run.poison));
    if (a.code == VEK_OK || a.code == VEK_E_OVERLAP) note_ratio(s, c.ratio);
    if (a.code == VEK_OK && s.converter == VEK_CONV_ZOH && a.data.frames_in > 0) check_zoh_copies(s, input, a);
}

// A long stream at one constant ratio, block after block, so that the sinc
// weight cache fills and hits, or (at ratios with thousands of phases)
// empties itself and switches off; a later operation may change the ratio
// under a warm cache (set_ratio, or a process call at another ratio).
void op_stream(run_context &run, slot &s, byte_reader &in) {
    static const double RATIOS[] = {48000.0 / 44100.0, 44100.0 / 48000.0, 0.5, 2.0,   1.5,
                                    1.0001,            0.9999,            96000.0 / 88200.0,
                                    88200.0 / 96000.0, 6.0,               1.0 / 6.0, 1.0};
    const uint8_t pick = in.u8();
    double ratio = pick < std::size(RATIOS) ? RATIOS[pick] : read_ratio(in);
    if (!(ratio >= 1.0 / 256.0 && ratio <= 256.0)) ratio = 1.0;
    const int blocks = 2 + in.u8() % 48;
    const int64_t block = 16 + in.u16() % 1024;
    const int kind = in.u8() % 3 == 0 ? TONE : NOISE;
    const uint64_t seed = in.u32();
    const int64_t ch = s.channels;
    for (int b = 0; b < blocks && run.budget > 0; ++b) {
        double low = s.low_ratio < ratio ? s.low_ratio : ratio;
        call_setup c;
        c.ratio = ratio;
        c.frames_in = block;
        c.in_array = true;
        c.frames_out = static_cast<int64_t>(static_cast<double>(block) * ratio) + 8;
        const int64_t cap = room_cap(run, s.converter, s.channels, low);
        if (c.frames_out > cap) c.frames_out = cap;
        c.out_array = c.frames_out > 0;
        c.kind = kind;
        c.seed = seed + static_cast<uint64_t>(b);
        if (c.frames_in * ch > MAX_IN_SAMPLES) c.frames_in = MAX_IN_SAMPLES / ch;
        const float *input = new_input(run, c.frames_in * ch, c.kind, c.seed);
        run.budget -= static_cast<double>(c.frames_out) * frame_cost(s.converter, s.channels, low) *
                      (s.twin != nullptr ? 2.0 : 1.0);
        run.budget -= static_cast<double>(c.frames_in * ch) * 0.05;
        call_result a = run_process(s, s.main, c, input, run.poison);
        if (s.twin != nullptr) same_results(a, run_process(s, s.twin, c, input, run.poison));
        if (a.code == VEK_OK) note_ratio(s, c.ratio);
        if (a.code == VEK_OK && s.converter == VEK_CONV_ZOH && a.data.frames_in > 0) check_zoh_copies(s, input, a);
        if (a.code != VEK_OK) break;
    }
}

call_result run_read(const slot &s, VEK_STATE *state, double ratio, int64_t frames, bool null_out) {
    call_result r;
    guarded_array out_array;
    const int64_t samples = frames > 0 ? frames * s.channels : 0;
    float *out = null_out ? nullptr : samples > 0 ? out_array.init(samples) : nullptr;
    const int32_t error_before = vek_error(state);
    const uint32_t calls_before = s.feed_of != nullptr ? s.feed_of->calls : 0;
    const int64_t made = vek_callback_read(state, ratio, frames, out);
    r.error = vek_error(state);
    CHECK(r.error >= 0 && r.error <= 23);
    CHECK(made >= 0 && made <= (frames > 0 ? frames : 0));
    if (frames < 1) {
        CHECK(made == 0 && r.error == error_before);
    } else if (!s.callback) {
        CHECK(made == 0 && r.error == VEK_E_MODE);
    } else if (!(ratio >= 1.0 / 256.0 && ratio <= 256.0)) {
        CHECK(made == 0 && r.error == VEK_E_RATIO);
        CHECK(s.feed_of->calls == calls_before);
    } else if (null_out) {
        CHECK(made == 0 && r.error == VEK_E_NULL_ARRAY);
    }
    if (out != nullptr) {
        out_array.check_untouched_after(made * s.channels);
        if (made > 0) {
            r.out.assign(out, out + made * s.channels);
            check_bounded_output(s, out, made * s.channels);
        }
    }
    r.data.frames_out_made = made;
    r.data.frames_in_used = s.feed_of != nullptr ? s.feed_of->calls : 0;
    return r;
}

void op_read(run_context &run, slot &s, byte_reader &in) {
    const double ratio = read_ratio(in);
    double low = s.low_ratio;
    if (ratio >= 1.0 / 256.0 && ratio <= 256.0 && ratio < low) low = ratio;
    const int64_t cap = room_cap(run, s.converter, s.channels, low > 256.0 ? 1.0 : low);
    const uint8_t pick = in.u8();
    int64_t frames = 0;
    if (pick < 8) frames = -static_cast<int64_t>(pick);
    else if (pick == 8) frames = INT64_MIN;
    else frames = cap < 1 ? 0 : 1 + in.u16() % cap;
    const bool null_out = pick == 9;
    run.budget -= static_cast<double>(frames > 0 ? frames : 0) *
                  frame_cost(s.converter, s.channels, low > 256.0 ? 1.0 : low) * (s.twin != nullptr ? 2.0 : 1.0);
    feeder *f = s.feed_of;
    const uint32_t calls = f != nullptr ? f->calls : 0;
    const int64_t block_samples = run.block_samples, block_count = run.block_count;
    call_result a = run_read(s, s.main, ratio, frames, null_out);
    if (s.twin != nullptr) {
        const uint32_t calls_after = f != nullptr ? f->calls : 0;
        // The twin is handed the same blocks.
        if (f != nullptr) f->calls = calls;
        run.block_samples = block_samples;
        run.block_count = block_count;
        same_results(a, run_read(s, s.twin, ratio, frames, null_out));
        CHECK((f != nullptr ? f->calls : 0) == calls_after);
    }
    note_ratio(s, ratio);
    if (f != nullptr && !kind_bounded(f->kind)) s.bounded = false;
}

void op_set_ratio(slot &s, byte_reader &in) {
    const double ratio = read_ratio(in);
    const int32_t expect = ratio >= 1.0 / 256.0 && ratio <= 256.0 ? VEK_OK : VEK_E_RATIO;
    CHECK(vek_set_ratio(s.main, ratio) == expect);
    if (s.twin != nullptr) CHECK(vek_set_ratio(s.twin, ratio) == expect);
    note_ratio(s, ratio);
}

// Reset: the twin becomes a fresh state of the same kind, which the reset
// state must match from now on.
void op_reset(run_context &run, slot &s, byte_reader &in) {
    CHECK(vek_reset(s.main) == VEK_OK);
    CHECK(vek_error(s.main) == VEK_OK);
    vek_delete(s.twin);
    s.twin = nullptr;
    s.low_ratio = INF_D;
    s.bounded = !s.callback || kind_bounded(s.feed_of->kind);
    s.primed = false;
    if ((in.u8() & 1) == 0 || create_cost(s.converter, s.channels) > run.create_budget) return;
    run.create_budget -= create_cost(s.converter, s.channels);
    int32_t error = -1;
    s.twin = s.callback ? vek_callback_new(feed, s.converter, s.channels, &error, s.feed_of)
                        : vek_new(s.converter, s.channels, &error);
    CHECK(s.twin != nullptr && error == VEK_OK);
    use_kernels(run, s.twin, s.converter, 1);
}

void op_clone(run_context &run, slot *slots, slot &s, byte_reader &in) {
    const uint8_t how = in.u8();
    if (create_cost(s.converter, s.channels) > run.create_budget) return;
    run.create_budget -= create_cost(s.converter, s.channels);
    int32_t error = -1;
    VEK_STATE *copy = vek_clone((how & 2) && s.twin != nullptr ? s.twin : s.main, (how & 4) ? nullptr : &error);
    CHECK(copy != nullptr);
    if (!(how & 4)) CHECK(error == VEK_OK);
    CHECK(vek_get_channels(copy) == s.channels);
    if (how & 1) {
        // Into another slot, which then goes its own way.
        slot &other = slots[(how >> 3) % MAX_SLOTS];
        if (&other == &s) {
            vek_delete(copy);
            return;
        }
        clear_slot(other);
        other = s;
        other.main = copy;
        other.twin = nullptr;
    } else {
        vek_delete(s.twin);
        s.twin = copy;
    }
}

// Deletes the state or its twin; a twin left alone goes on as the state.
void op_delete(slot &s, byte_reader &in) {
    if ((in.u8() & 1) && s.twin != nullptr) {
        CHECK(vek_delete(s.twin) == nullptr);
        s.twin = nullptr;
        return;
    }
    CHECK(vek_delete(s.main) == nullptr);
    s.main = s.twin;
    s.twin = nullptr;
    if (s.main == nullptr) s = slot{};
}

void op_simple(run_context &run, byte_reader &in) {
    const int32_t converter = read_converter(in);
    const int32_t channels = read_channels(in, converter);
    if (2 * create_cost(converter, channels) > run.create_budget) return;
    run.create_budget -= 2 * create_cost(converter, channels);
    const int64_t ch = channels < 1 ? 1 : channels;
    const call_setup c = read_call(in, run, converter, channels, INF_D, false);
    const int64_t in_samples = c.frames_in > 0 && c.in_array ? c.frames_in * ch : 0;
    const int64_t out_samples = c.frames_out > 0 && c.out_array ? c.frames_out * ch : 0;
    const float *input = in_samples > 0 ? new_input(run, in_samples, c.kind, c.seed) : run.poison;
    run.budget -= 2.0 * static_cast<double>(c.frames_out > 0 && c.out_array ? c.frames_out : 0) *
                  frame_cost(converter, channels, c.ratio >= 1.0 / 256.0 && c.ratio <= 1.0 ? c.ratio : 1.0);

    guarded_array out_a, out_b;
    VEK_DATA data{};
    data.data_in = c.in_array ? input : nullptr;
    data.data_out = c.out_array ? (out_samples > 0 ? out_a.init(out_samples) : run.poison) : nullptr;
    data.frames_in = c.frames_in;
    data.frames_out = c.frames_out;
    data.frames_in_used = 77;
    data.frames_out_made = 78;
    data.end_of_input = c.end_of_input;
    data.ratio = c.ratio;
    const VEK_DATA given = data;
    const int32_t create = expected_new_code(converter, channels);
    const int32_t code = vek_simple(c.null_request ? nullptr : &data, converter, channels);
    CHECK(code >= 0 && code <= 23);
    if (create != VEK_OK) {
        CHECK(code == create);
        CHECK(same_record(data, given));
        if (out_samples > 0) out_a.check_untouched_after(0);
        return;
    }
    if (c.null_request) {
        CHECK(code == VEK_E_NULL_DATA);
        return;
    }
    CHECK(data.end_of_input == 1);

    // The same request through a state of our own.
    VEK_STATE *state = vek_new(converter, channels, nullptr);
    CHECK(state != nullptr);
    VEK_DATA by_hand = given;
    by_hand.end_of_input = 1;
    if (out_samples > 0) by_hand.data_out = out_b.init(out_samples);
    const int32_t code_by_hand = vek_process(state, &by_hand);
    vek_delete(state);
    CHECK(code == code_by_hand);
    CHECK(data.frames_in == by_hand.frames_in && data.frames_out == by_hand.frames_out);
    CHECK(data.frames_in_used == by_hand.frames_in_used && data.frames_out_made == by_hand.frames_out_made);
    if (code != VEK_OK) return;
    CHECK(data.frames_in_used >= 0 && data.frames_in_used <= data.frames_in);
    CHECK(data.frames_out_made >= 0 && data.frames_out_made <= data.frames_out);
    if (out_samples > 0) {
        const int64_t made = data.frames_out_made * ch;
        out_a.check_untouched_after(made);
        CHECK(memcmp(data.data_out, by_hand.data_out, static_cast<size_t>(made) * sizeof(float)) == 0);
    }
}

// The reference conversions, written from their definitions.
int16_t ref_to_short(float sample) {
    const float x = sample * 32768.0f;
    if (x >= 32767.0f) return 32767;
    if (x <= -32768.0f) return -32768;
    if (x != x) return 0;
    return static_cast<int16_t>(static_cast<int64_t>(std::nearbyint(x)));
}

int32_t ref_to_int(float sample) {
    const double x = static_cast<double>(sample) * 2147483648.0;
    if (x >= 2147483647.0) return INT32_MAX;
    if (x <= -2147483648.0) return INT32_MIN;
    if (x != x) return 0;
    return static_cast<int32_t>(static_cast<int64_t>(std::nearbyint(x)));
}

void op_sample_format(byte_reader &in) {
    const int32_t len = static_cast<int32_t>(in.u8() % 72) - 8;
    const int32_t n = len > 0 ? len : 0;
    const uint8_t source = in.u8();
    std::vector<float> floats(static_cast<size_t>(n) + 1);
    std::vector<int32_t> ints(static_cast<size_t>(n) + 1);
    std::vector<int16_t> shorts(static_cast<size_t>(n) + 1);
    for (int32_t i = 0; i < n; ++i) {
        const uint32_t bits = (source & 1) ? in.u32() : HOSTILE_FLOAT_BITS[in.u8() % std::size(HOSTILE_FLOAT_BITS)];
        floats[i] = float_from_bits(bits);
        memcpy(&ints[i], &bits, sizeof bits);
        shorts[i] = static_cast<int16_t>(bits);
    }
    guarded_array g;

    int16_t *to_short = reinterpret_cast<int16_t *>(g.init(n));
    vek_float_to_short_array(floats.data(), to_short, len);
    g.check_bytes_untouched_after(static_cast<size_t>(n) * sizeof(int16_t));
    for (int32_t i = 0; i < n; ++i) CHECK(to_short[i] == ref_to_short(floats[i]));

    int32_t *to_int = reinterpret_cast<int32_t *>(g.init(n));
    vek_float_to_int_array(floats.data(), to_int, len);
    g.check_untouched_after(n);
    for (int32_t i = 0; i < n; ++i) CHECK(to_int[i] == ref_to_int(floats[i]));

    float *from_short = g.init(n);
    vek_short_to_float_array(shorts.data(), from_short, len);
    g.check_untouched_after(n);
    for (int32_t i = 0; i < n; ++i) {
        CHECK(from_short[i] == static_cast<float>(shorts[i] * (1.0 / 32768.0)));
        CHECK(ref_to_short(from_short[i]) == shorts[i]);  // every 16-bit value comes back
    }

    float *from_int = g.init(n);
    vek_int_to_float_array(ints.data(), from_int, len);
    g.check_untouched_after(n);
    for (int32_t i = 0; i < n; ++i) CHECK(from_int[i] == static_cast<float>(ints[i] * (1.0 / 2147483648.0)));

    // In place: the same memory as input and output.
    std::vector<float> buffer(floats);
    vek_float_to_short_array(buffer.data(), reinterpret_cast<int16_t *>(buffer.data()), len);
    for (int32_t i = 0; i < n; ++i) {
        int16_t value;
        memcpy(&value, reinterpret_cast<const char *>(buffer.data()) + 2 * i, sizeof value);
        CHECK(value == ref_to_short(floats[i]));
    }
    buffer = floats;
    vek_float_to_int_array(buffer.data(), reinterpret_cast<int32_t *>(buffer.data()), len);
    for (int32_t i = 0; i < n; ++i) {
        int32_t value;
        memcpy(&value, &buffer[i], sizeof value);
        CHECK(value == ref_to_int(floats[i]));
    }
    std::vector<int32_t> ints_in_place(ints);
    vek_int_to_float_array(ints_in_place.data(), reinterpret_cast<float *>(ints_in_place.data()), len);
    for (int32_t i = 0; i < n; ++i) {
        float value;
        memcpy(&value, &ints_in_place[i], sizeof value);
        CHECK(value == from_int[i]);
    }
}

// Calls that take no state, or a null one.
void op_misc(byte_reader &in) {
    const int32_t code = static_cast<int32_t>(in.u32());
    const int32_t small = static_cast<int32_t>(in.u8()) - 4;
    for (int32_t value : {code, small}) {
        CHECK((vek_strerror(value) != nullptr) == (value >= 0 && value <= 23));
        CHECK((vek_get_name(value) != nullptr) == (value >= 0 && value <= 4));
        CHECK((vek_get_description(value) != nullptr) == (value >= 0 && value <= 4));
    }
    const double ratio = read_ratio(in);
    CHECK(vek_is_valid_ratio(ratio) == (ratio >= 1.0 / 256.0 && ratio <= 256.0 ? 1 : 0));
    CHECK(strncmp(vek_get_version(), "libzarvik-0.2.2 ", 16) == 0);
    VEK_DATA data{};
    CHECK(vek_process(nullptr, &data) == VEK_E_NULL_STATE);
    CHECK(vek_process(nullptr, nullptr) == VEK_E_NULL_STATE);
    CHECK(vek_reset(nullptr) == VEK_E_NULL_STATE);
    CHECK(vek_set_ratio(nullptr, ratio) == VEK_E_NULL_STATE);
    CHECK(vek_get_channels(nullptr) == -2);
    CHECK(vek_error(nullptr) == VEK_OK);
    CHECK(vek_delete(nullptr) == nullptr);
    int32_t error = -1;
    CHECK(vek_clone(nullptr, &error) == nullptr && error == VEK_E_NULL_STATE);
    CHECK(vek_clone(nullptr, nullptr) == nullptr);
    float out[4];
    CHECK(vek_callback_read(nullptr, ratio, 1, out) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size) {
    byte_reader in(bytes, size);
    run_context run;
    pick_kernels(run, bytes, size);
    run.poison = static_cast<float *>(malloc(64 * sizeof(float)));
    ASAN_POISON_MEMORY_REGION(run.poison, 64 * sizeof(float));
    slot slots[MAX_SLOTS];
    static const bool trace = getenv("ZARVIK_FUZZ_TRACE") != nullptr;

    for (int op_count = 0; op_count < MAX_OPS && !in.empty() && run.budget > 0; ++op_count) {
        const uint8_t op = in.u8();
        slot &s = slots[(op >> 4) % MAX_SLOTS];
        const bool live = s.main != nullptr;
        if (trace) fprintf(stderr, "op %d on slot %d%s\n", op % 14, (op >> 4) % MAX_SLOTS, live ? "" : " (empty)");
        switch (op % 14) {
            case 0: op_new(run, slots, in, false); break;
            case 1: op_new(run, slots, in, true); break;
            case 2: if (live) op_process(run, s, in, false); break;
            case 3: if (live) op_process(run, s, in, true); break;
            case 4: if (live) op_read(run, s, in); break;
            case 5: if (live) op_set_ratio(s, in); break;
            case 6: if (live) op_reset(run, s, in); break;
            case 7: if (live) op_clone(run, slots, s, in); break;
            case 8: if (live) op_delete(s, in); break;
            case 9: op_simple(run, in); break;
            case 10: op_sample_format(in); break;
            case 11: op_misc(in); break;
            case 12: if (live) op_stream(run, s, in); break;
            default: if (live) op_read(run, s, in); break;
        }
        for (const slot &each : slots)
            if (each.main != nullptr) check_codes(each);
    }

    for (slot &each : slots) clear_slot(each);
    for (float *block : run.blocks) free(block);
    ASAN_UNPOISON_MEMORY_REGION(run.poison, 64 * sizeof(float));
    free(run.poison);
    return 0;
}
