// Output frames per second of every zarvik converter, of its plain scalar
// reference kernel, of a memcpy of the same bytes and of the peer
// resamplers found at build time, on the same input in the same run. Every
// figure is also printed as a ratio to the scalar reference and to each
// peer, because the machines are shared and only ratios measured side by
// side mean anything.
//
//   zarvik_peer_bench [--short] [--seconds S] [--rounds N] [--only TEXT] [--case TEXT]
//                     [--before LIBRARY]
//
// --short runs a quick pass (CI); --only keeps the implementations whose
// name contains TEXT (plus the baselines); --case keeps the cases whose
// name contains TEXT; --before loads an earlier build of the library (its
// .so file) beside this one and measures its sinc converters in the same
// rounds, as a baseline.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <iterator>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "tests/support/internals.h"
#include "zarvik.h"

#ifdef ZARVIK_HAVE_SOXR
#include <soxr.h>
#endif
#ifdef ZARVIK_HAVE_SPEEXDSP
#include <speex/speex_resampler.h>
#endif
#ifdef ZARVIK_HAVE_ZITA
#include <zita-resampler/resampler.h>
#include <zita-resampler/vresampler.h>
#endif
#ifdef ZARVIK_HAVE_SWRESAMPLE
extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}
#endif

namespace {

// One conversion to measure. The quotient out_rate / in_rate is the nominal ratio; in_rate also
// sets how many frames make_input creates for a given number of seconds. The name serves both as a
// column heading and as the text that --case searches.
struct bench_case {
    const char *name;
    int channels;
    int in_rate;
    int out_rate;
    bool glide;  // the ratio moves by +1 % and -1 % on alternate blocks
};

// The two glide rows repeat the channel count and rates of the first two rows, because the last
// table of main pairs them by those fields. As --case matches substrings, "2ch 44.1>48" keeps that
// row and its glide, so the pair stays complete.
constexpr bench_case CASES[] = {
    {"2ch 44.1>48", 2, 44100, 48000, false},
    {"2ch 48>44.1", 2, 48000, 44100, false},
    {"2ch 96>48", 2, 96000, 48000, false},
    {"2ch 44.1>88.2", 2, 44100, 88200, false},
    {"1ch 44.1>48", 1, 44100, 48000, false},
    {"8ch 48>44.1", 8, 48000, 44100, false},
    {"2ch x1.0001", 2, 100000, 100010, false},
    {"2ch 44.1>48 glide", 2, 44100, 48000, true},
    {"2ch 48>44.1 glide", 2, 48000, 44100, true},
};
// Kept as int because the case loops and the table indices that use it are signed.
constexpr int CASE_COUNT = static_cast<int>(std::size(CASES));

constexpr int BLOCK_FRAMES = 1024;  // input frames offered per call
constexpr double GLIDE = 0.01;

// Even blocks run above the nominal ratio and odd ones below it, starting above at block 0. For
// 44.1>48 the nominal 1.0884 becomes 1.0993 and then 1.0776. Cases without glide get the same
// ratio for every block number.
double block_ratio(const bench_case &c, int64_t block) {
    const double ratio = static_cast<double>(c.out_rate) / c.in_rate;
    if (!c.glide) return ratio;
    return ratio * ((block & 1) ? 1.0 - GLIDE : 1.0 + GLIDE);
}

// Pushes the whole input through `state` in blocks of BLOCK_FRAMES, as a
// streaming caller would; returns the output frames made, or -1.
int64_t stream_blocks(const bench_case &c, int32_t (*process)(VEK_STATE *, VEK_DATA *), VEK_STATE *state,
                      const float *in, int64_t frames, float *out, int64_t out_room) {
    const int ch = c.channels;
    int64_t made = 0;
    int64_t block = 0;
    // The last block may be short: 88200 frames make 86 full blocks and one of 136 frames. The
    // block number advances with the input, not with the calls, so all calls for one block share
    // one ratio.
    for (int64_t start = 0; start < frames; start += BLOCK_FRAMES, ++block) {
        int64_t left = std::min<int64_t>(BLOCK_FRAMES, frames - start);
        const float *src = in + start * ch;
        // Zeroed first, because just the pointers, the frame counts and the ratio are filled in
        // below; every other field stays zero at the first call for the block.
        VEK_DATA data = {};
        data.ratio = block_ratio(c, block);
        // One call need not take the whole block, so the rest is offered again from where the last
        // call stopped. The loop also ends when the output buffer is full.
        while (left > 0 && made < out_room) {
            data.data_in = src;
            data.frames_in = left;
            data.data_out = out + made * ch;
            // Room for about what the block yields, as a caller would
            // give: a glide then spans the block's output.
            data.frames_out = std::min<int64_t>(out_room - made, static_cast<int64_t>(left * data.ratio) + 16);
            if (process(state, &data) != VEK_OK) return -1;
            made += data.frames_out_made;
            left -= data.frames_in_used;
            src += data.frames_in_used * ch;
            // A call that neither takes input nor makes output would repeat forever with the same
            // arguments, so the block is given up and the next one starts.
            if (data.frames_in_used == 0 && data.frames_out_made == 0) break;
        }
    }
    return made;
}

// One resampler under test. open() makes a fresh instance for a case (false:
// not available for it), convert() pushes the whole input through in blocks
// of BLOCK_FRAMES and returns the output frames made.
class impl {
public:
    virtual ~impl() = default;
    // Keeps a pointer to the case, not a copy, so the case must outlive the instance's use. The
    // entries of CASES do. A false result makes main mark this pair of implementation and case as
    // failed and not try it again.
    virtual bool open(const bench_case &c) = 0;
    // Main calls this twice on one open instance, so the second pass continues the stream state
    // left by the first while the input and the block numbers start over. A result of zero or less
    // counts as a failure.
    virtual int64_t convert(const float *in, int64_t frames, float *out, int64_t out_room) = 0;
    virtual void close() = 0;
    std::string name;
    // Decides in which tables an implementation appears and whether --only may drop it. The peers
    // do not set it and rely on the default.
    enum kind_t { ZARVIK, REFERENCE, BEFORE, BASELINE, PEER } kind = PEER;
    // Links a fast converter with its scalar reference and with the same converter of an earlier
    // build; the ratio tables look the partner up by this id. It stays -1 for the memcpy and the
    // peers.
    int converter = -1;  // zarvik id, also for its reference
protected:
    // Set by open() and read by convert(), which therefore must not run before it.
    const bench_case *current = nullptr;
};

class zarvik_impl : public impl {
public:
    // The two variants differ in kind and label; the converter id is the same, which lets
    // find_reference pair them.
    zarvik_impl(int id, bool reference) {
        converter = id;
        kind = reference ? REFERENCE : ZARVIK;
        // Indexed directly by converter id, so the order must follow the ids and the id must lie
        // in 0 to 4.
        static const char *SHORT[] = {"best", "medium", "fastest", "zoh", "linear"};
        name = std::string("zarvik ") + SHORT[id] + (reference ? " (scalar ref)" : "");
    }
    bool open(const bench_case &c) override {
        current = &c;
        int32_t error = 0;
        state = vek_new(converter, c.channels, &error);
        if (state == nullptr) return false;
        if (kind == REFERENCE) {
            // Swaps the plain scalar kernels into this one state. If there are none for the
            // converter, the open fails instead of timing the fast kernels under the reference
            // label.
            if (!use_reference_kernels(state, converter)) {
                // Main does not call close() after a failed open, so the state is released here.
                vek_delete(state);
                state = nullptr;
                return false;
            }
        }
        return true;
    }
    int64_t convert(const float *in, int64_t frames, float *out, int64_t out_room) override {
        return stream_blocks(*current, vek_process, state, in, frames, out, out_room);
    }
    void close() override {
        if (state != nullptr) {
            state->ops->destroy(state);  // the reference table may be swapped in: destroy directly
            state = nullptr;
        }
    }
private:
    VEK_STATE *state = nullptr;
};

// The same streaming loop through an earlier build of the library, loaded
// with dlopen so that its symbols do not meet this build's.
class before_impl : public impl {
public:
    using new_fn = VEK_STATE *(*)(int32_t, int32_t, int32_t *);
    using process_fn = int32_t (*)(VEK_STATE *, VEK_DATA *);
    using delete_fn = VEK_STATE *(*)(VEK_STATE *);
    // Looks up the three entry points by name in the loaded library. Both builds are driven by the
    // same stream_blocks, which fills this build's VEK_DATA, so the earlier build must agree on
    // that layout and on the converter ids.
    before_impl(void *library, int id) {
        converter = id;
        kind = BEFORE;
        static const char *SHORT[] = {"best", "medium", "fastest", "zoh", "linear"};
        name = std::string("before ") + SHORT[id];
        make = reinterpret_cast<new_fn>(dlsym(library, "vek_new"));
        process = reinterpret_cast<process_fn>(dlsym(library, "vek_process"));
        release = reinterpret_cast<delete_fn>(dlsym(library, "vek_delete"));
    }
    bool open(const bench_case &c) override {
        current = &c;
        // dlsym gives null for a symbol the library does not export; such a build then shows as
        // n/a instead of being called through a null pointer.
        if (make == nullptr || process == nullptr || release == nullptr) return false;
        int32_t error = 0;
        state = make(converter, c.channels, &error);
        return state != nullptr;
    }
    int64_t convert(const float *in, int64_t frames, float *out, int64_t out_room) override {
        return stream_blocks(*current, process, state, in, frames, out, out_room);
    }
    void close() override {
        // The state goes back to the library that made it, not to this build's vek_delete.
        if (state != nullptr) release(state);
        state = nullptr;
    }
private:
    new_fn make = nullptr;
    process_fn process = nullptr;
    delete_fn release = nullptr;
    VEK_STATE *state = nullptr;
};

// memcpy of the bytes the converter would write: per block, as many frames
// as that block yields at the case's ratio.
class memcpy_impl : public impl {
public:
    memcpy_impl() { name = "memcpy (same bytes)"; kind = BASELINE; }
    bool open(const bench_case &c) override { current = &c; return true; }
    int64_t convert(const float *in, int64_t frames, float *out, int64_t out_room) override {
        const int ch = current->channels;
        // The nominal ratio is used for glide cases too, as the up and down steps roughly cancel
        // out over pairs of blocks.
        const double ratio = static_cast<double>(current->out_rate) / current->in_rate;
        int64_t made = 0;
        for (int64_t start = 0; start < frames; start += BLOCK_FRAMES) {
            const int64_t end = std::min<int64_t>(start + BLOCK_FRAMES, frames);
            // Takes the difference of running totals, so that rounding does not build up over the
            // blocks. For 44.1>48 the first block ends at 1114 frames and the second at 2229,
            // giving 1114 and then 1115.
            int64_t n = static_cast<int64_t>(end * ratio) - made;
            n = std::min(n, out_room - made);
            // Source wraps inside the input block so that reads stay in bounds.
            const int64_t src_frames = std::min<int64_t>(n, frames - start);
            memcpy(out + made * ch, in + start * ch, static_cast<size_t>(src_frames * ch) * 4);
            // When upsampling, the block yields more frames than it holds, and the rest is copied
            // from the block's start again. With 1114 frames wanted from 1024, this second copy
            // moves 90.
            if (n > src_frames)
                memcpy(out + (made + src_frames) * ch, in + start * ch,
                       static_cast<size_t>((n - src_frames) * ch) * 4);
            made += n;
        }
        return made;
    }
    void close() override {}
};

#ifdef ZARVIK_HAVE_SOXR
class soxr_impl : public impl {
public:
    // The recipe is one of soxr's quality constants; the label is passed in separately, since the
    // number would say nothing in a table.
    soxr_impl(unsigned long recipe, const char *label) : recipe(recipe) { name = label; }
    bool open(const bench_case &c) override {
        current = &c;
        soxr_error_t error = nullptr;
        soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
        // A ratio that changes during the stream needs the variable-rate flag at creation;
        // constant cases go without it and so run soxr's fixed-rate path.
        soxr_quality_spec_t quality = soxr_quality_spec(recipe, c.glide ? SOXR_VR : 0);
        // One thread, so that the figures compare single-threaded work.
        soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
        if (c.glide) {
            // Variable rate: created for the largest input/output ratio.
            const double io_max = static_cast<double>(c.in_rate) / c.out_rate / (1.0 - GLIDE);
            handle = soxr_create(io_max, 1.0, c.channels, &error, &io, &quality, &runtime);
            // soxr's ratio is input over output, the inverse of block_ratio. A slew length of 0
            // applies it at once, so the stream starts at the first block's ratio and not at the
            // maximum given at creation.
            if (handle != nullptr) soxr_set_io_ratio(handle, 1.0 / block_ratio(c, 0), 0);
        } else {
            handle = soxr_create(c.in_rate, c.out_rate, c.channels, &error, &io, &quality, &runtime);
        }
        return handle != nullptr && error == nullptr;
    }
    int64_t convert(const float *in, int64_t frames, float *out, int64_t out_room) override {
        const int ch = current->channels;
        int64_t made = 0;
        int64_t block = 0;
        for (int64_t start = 0; start < frames; start += BLOCK_FRAMES, ++block) {
            const int64_t n = std::min<int64_t>(BLOCK_FRAMES, frames - start);
            if (current->glide) {
                const double r = block_ratio(*current, block);
                // The third argument is the length of the slew in output frames. With n * r, about
                // what the block yields, the ratio moves gradually across the whole block: some
                // 1125 frames for a full block at 1.0993.
                soxr_set_io_ratio(handle, 1.0 / r, static_cast<size_t>(n * r));
            }
            size_t used = 0;
            size_t done = 0;
            soxr_process(handle, in + start * ch, static_cast<size_t>(n), &used, out + made * ch,
                         static_cast<size_t>(out_room - made), &done);
            made += static_cast<int64_t>(done);
        }
        return made;
    }
    void close() override {
        soxr_delete(handle);
        handle = nullptr;
    }
private:
    unsigned long recipe;
    soxr_t handle = nullptr;
};
#endif

#ifdef ZARVIK_HAVE_SPEEXDSP
class speex_impl : public impl {
public:
    // The quality goes into the label, so the rows for different qualities can be told apart and
    // picked with --only.
    explicit speex_impl(int quality) : quality(quality) { name = "speexdsp q" + std::to_string(quality); }
    bool open(const bench_case &c) override {
        current = &c;
        int error = 0;
        handle = speex_resampler_init(static_cast<spx_uint32_t>(c.channels), c.in_rate, c.out_rate,
                                      quality, &error);
        // Skips the zeros that the filter's delay would otherwise put at the start of the output.
        if (handle != nullptr) speex_resampler_skip_zeros(handle);
        return handle != nullptr && error == 0;
    }
    int64_t convert(const float *in, int64_t frames, float *out, int64_t out_room) override {
        const int ch = current->channels;
        int64_t made = 0;
        int64_t block = 0;
        for (int64_t start = 0; start < frames; start += BLOCK_FRAMES, ++block) {
            if (current->glide) {
                // Rates in units of 1/1000 Hz so that the 1 % steps are exact.
                const double r = block_ratio(*current, block);
                // Speex takes the ratio as input to output, so den, the input side, is passed
                // first. For 44.1>48 on an even block the pair is 44100000 to 48480000, and both
                // fit in 32 bits.
                const auto den = static_cast<spx_uint32_t>(current->in_rate) * 1000u;
                const auto num = static_cast<spx_uint32_t>(std::lround(den * r));
                speex_resampler_set_rate_frac(handle, den, num, current->in_rate,
                                              static_cast<spx_uint32_t>(std::lround(current->in_rate * r)));
            }
            // Both lengths count frames per channel and work in two directions: the call reads
            // them as what is offered and overwrites them with what was used and made. They must
            // therefore be set afresh for every block.
            auto in_len = static_cast<spx_uint32_t>(std::min<int64_t>(BLOCK_FRAMES, frames - start));
            auto out_len = static_cast<spx_uint32_t>(out_room - made);
            speex_resampler_process_interleaved_float(handle, in + start * ch, &in_len, out + made * ch,
                                                      &out_len);
            made += out_len;
        }
        return made;
    }
    void close() override {
        speex_resampler_destroy(handle);
        handle = nullptr;
    }
private:
    int quality;
    SpeexResamplerState *handle = nullptr;
};
#endif

#ifdef ZARVIK_HAVE_ZITA
class zita_impl : public impl {
public:
    // hlen is zita's half filter length; a larger value means a longer filter and more work per
    // output frame.
    explicit zita_impl(unsigned hlen) : hlen(hlen) { name = "zita hlen " + std::to_string(hlen); }
    bool open(const bench_case &c) override {
        current = &c;
        // Zita has separate classes for fixed and variable ratios. Just the one that fits the case
        // is set up, and convert() makes the same choice from the same flag.
        if (c.glide)
            return vres.setup(static_cast<double>(c.out_rate) / c.in_rate, c.channels, hlen) == 0;
        return res.setup(c.in_rate, c.out_rate, c.channels, hlen) == 0;
    }
    // One loop serves both classes, which share the same counters and pointers. The ratio step is
    // compiled in for VResampler alone, because Resampler has no set_rratio.
    template <class R>
    int64_t run(R &r, const float *in, int64_t frames, float *out, int64_t out_room) {
        const int ch = current->channels;
        int64_t made = 0;
        int64_t block = 0;
        for (int64_t start = 0; start < frames; start += BLOCK_FRAMES, ++block) {
            if constexpr (std::is_same_v<R, VResampler>)
                r.set_rratio(block_ratio(*current, block) * current->in_rate / current->out_rate);
            const auto n = static_cast<unsigned>(std::min<int64_t>(BLOCK_FRAMES, frames - start));
            // Zita takes its buffers through public members and counts them down as it works. The
            // output made is thus the room offered minus what is left in out_count.
            r.inp_count = n;
            r.inp_data = const_cast<float *>(in + start * ch);
            const auto room = static_cast<unsigned>(out_room - made);
            r.out_count = room;
            r.out_data = out + made * ch;
            r.process();
            made += room - r.out_count;
        }
        return made;
    }
    int64_t convert(const float *in, int64_t frames, float *out, int64_t out_room) override {
        if (current->glide) return run(vres, in, frames, out, out_room);
        return run(res, in, frames, out, out_room);
    }
    void close() override {
        res.clear();
        vres.clear();
    }
private:
    unsigned hlen;
    Resampler res;
    VResampler vres;
};
#endif

#ifdef ZARVIK_HAVE_SWRESAMPLE
class swr_impl : public impl {
public:
    explicit swr_impl(int filter_size) : filter_size(filter_size) {
        name = "swresample f" + std::to_string(filter_size);
    }
    bool open(const bench_case &c) override {
        current = &c;
        if (c.glide) return false;  // no ratio glide in its API
        AVChannelLayout layout;
        av_channel_layout_default(&layout, c.channels);
        // The output side comes first in the argument list, then the input side. Both use the same
        // layout and packed float, so channels are not remixed and samples are not converted to
        // another format.
        if (swr_alloc_set_opts2(&ctx, &layout, AV_SAMPLE_FMT_FLT, c.out_rate, &layout, AV_SAMPLE_FMT_FLT,
                                c.in_rate, 0, nullptr) < 0)
            return false;
        // Options have to be set between the allocation and swr_init, which builds the resampler
        // from them; set later, the filter size would not take effect.
        av_opt_set_int(ctx, "filter_size", filter_size, 0);
        return swr_init(ctx) >= 0;
    }
    int64_t convert(const float *in, int64_t frames, float *out, int64_t out_room) override {
        const int ch = current->channels;
        int64_t made = 0;
        for (int64_t start = 0; start < frames; start += BLOCK_FRAMES) {
            const int n = static_cast<int>(std::min<int64_t>(BLOCK_FRAMES, frames - start));
            const auto *src = reinterpret_cast<const uint8_t *>(in + start * ch);
            auto *dst = reinterpret_cast<uint8_t *>(out + made * ch);
            // Packed samples lie in one plane, so the address of a single pointer is enough for
            // each side. Counts and result are in frames per channel, and a negative result is an
            // error code.
            const int done = swr_convert(ctx, &dst, static_cast<int>(out_room - made), &src, n);
            if (done < 0) return -1;
            made += done;
        }
        return made;
    }
    // swr_free also sets the pointer to null, so the next open() allocates a new context.
    void close() override { swr_free(&ctx); }
private:
    int filter_size;
    SwrContext *ctx = nullptr;
};
#endif

struct options {
    bool short_run = false;
    double seconds = 2.0;  // seconds of input audio per measurement
    int rounds = 5;
    std::string only;
    std::string cases;  // only the cases whose name contains this
    std::string before; // an earlier build of the library, measured beside this one
};

// Reads the steady clock, which does not jump when the system time is adjusted. Its starting point
// has no meaning, so use differences alone.
double now_seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// A band-limited mixture of tones with a little noise, full scale -6 dB.
std::vector<float> make_input(const bench_case &c, double seconds) {
    // The samples are interleaved, and the fixed seed gives the same signal on every run. Each
    // channel has its own low tone, 440 Hz plus 110 Hz per channel index, so channels are not
    // copies of each other.
    const auto frames = static_cast<int64_t>(seconds * c.in_rate);
    std::vector<float> in(static_cast<size_t>(frames * c.channels));
    uint32_t seed = 12345;
    for (int64_t i = 0; i < frames; ++i) {
        for (int ch = 0; ch < c.channels; ++ch) {
            seed = seed * 1664525u + 1013904223u;
            // The upper 24 bits of the generator, divided by 2^24, give a value from 0 up to but
            // not including 1, which becomes noise within 0.01 of zero. With the tones the peak is
            // at most 0.25 + 0.2 + 0.01 = 0.46.
            const double noise = (static_cast<double>(seed >> 8) / 16777216.0 - 0.5) * 0.02;
            const double t = static_cast<double>(i) / c.in_rate;
            in[static_cast<size_t>(i * c.channels + ch)] =
                static_cast<float>(0.25 * std::sin(2 * M_PI * (440.0 + 110.0 * ch) * t) +
                                   0.2 * std::sin(2 * M_PI * 5000.0 * t) + noise);
        }
    }
    return in;
}

// The width must agree with the 27 dashes in print_header: one space and 26 characters.
void print_row_label(const std::string &label) { printf("| %-26s", label.c_str()); }

// Prints a column for each entry of CASES, also those that --case leaves out, so every row has to
// fill CASE_COUNT cells. A cell is 19 characters wide between the bars.
void print_header(const char *first) {
    print_row_label(first);
    for (const auto &c : CASES) printf("| %17s ", c.name);
    printf("|\n|%s", std::string(27, '-').c_str());
    for (int i = 0; i < CASE_COUNT; ++i) printf("|%s", std::string(19, '-').c_str());
    printf("|\n");
}

}  // namespace

// Bytes a state of this converter and channel count holds: the state, its
// private record and every buffer the record owns, the sinc weight cache
// and quads included (the sinc filter and its phase rows are shared
// constant data, not counted).
size_t state_bytes(int id, int channels) {
    int32_t error = 0;
    VEK_STATE *state = vek_new(id, channels, &error);
    if (state == nullptr) return 0;
    size_t total = 0;
    // The type behind priv depends on the converter, so the id has to be tested before the cast.
    // Sinc ids come first, up to VEK_CONV_FASTEST_SINC.
    if (id <= VEK_CONV_FASTEST_SINC) {
        const auto *priv = static_cast<const sinc_private *>(state->priv);
        const size_t buf = (static_cast<size_t>(priv->buf_len) + static_cast<size_t>(channels)) * sizeof(float);
        // The capacities are read from a state that has not converted anything yet, so this is the
        // size right after creation.
        const size_t cache = (static_cast<size_t>(priv->cache.capacity) + static_cast<size_t>(priv->quads.capacity)) *
                             sizeof(double);
        total = sizeof(VEK_STATE) + sizeof(sinc_private) + buf + cache;
    } else {
        total = sizeof(VEK_STATE) + sizeof(simple_private) + static_cast<size_t>(channels) * sizeof(float);
    }
    vek_delete(state);
    return total;
}

void print_memory() {
    static const char *SHORT[] = {"best", "medium", "fastest", "zoh", "linear"};
    printf("\nState memory, bytes\n\n");
    printf("| converter | 1 channel | 2 channels | 8 channels |\n|---|---|---|---|\n");
    for (int id = 0; id <= VEK_CONV_LINEAR; ++id) {
        printf("| %s ", SHORT[id]);
        for (int ch : {1, 2, 8}) printf("| %zu ", state_bytes(id, ch));
        printf("|\n");
    }
}

// The weight cache's hit rate for each sinc grade and case: one stream of
// the case's input through a fresh state.
void print_cache_hits(const options &opt) {
    static const char *SHORT[] = {"best", "medium", "fastest"};
    printf("\nWeight cache hits, %% of lookups (frames made without the cache count as misses)\n\n");
    print_header("converter");
    for (int id = 0; id <= VEK_CONV_FASTEST_SINC; ++id) {
        print_row_label(SHORT[id]);
        // Covers every case and sinc grade whatever --case and --only say, with opt.seconds of
        // input for each.
        for (const auto &c : CASES) {
            const std::vector<float> in = make_input(c, opt.seconds);
            const int64_t frames = static_cast<int64_t>(in.size()) / c.channels;
            // The factor 2.1 on top of the nominal ratio leaves ample room, so the stream is not
            // cut short by a full buffer.
            const int64_t room = static_cast<int64_t>(frames * 2.1 * c.out_rate / c.in_rate) + 4096;
            std::vector<float> out(static_cast<size_t>(room * c.channels));
            int32_t error = 0;
            VEK_STATE *state = vek_new(id, c.channels, &error);
            const int64_t made = stream_blocks(c, vek_process, state, in.data(), frames, out.data(), room);
            const weight_cache &cache = sinc_private_of(state)->cache;
            // The cache keeps hits in two counters, and the sum is the total for the stream. It
            // must be read before vek_delete, as the cache belongs to the state.
            const double hits = static_cast<double>(cache.total_hits + cache.hits);
            printf("| %16.1f%% ", made > 0 ? 100.0 * hits / static_cast<double>(made) : 0.0);
            vek_delete(state);
        }
        printf("|\n");
    }
}

int main(int argc, char **argv) {
    options opt;
    // Options take effect in the order given. --short sets both seconds and rounds, so "--short
    // --rounds 3" runs three rounds, while "--rounds 3 --short" runs one. An option whose value is
    // missing falls through to the usage text and exit code 2.
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--short") == 0) {
            opt.short_run = true;
            opt.seconds = 0.25;
            opt.rounds = 1;
        } else if (strcmp(argv[i], "--seconds") == 0 && i + 1 < argc) {
            opt.seconds = atof(argv[++i]);
        } else if (strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) {
            opt.rounds = atoi(argv[++i]);
        } else if (strcmp(argv[i], "--only") == 0 && i + 1 < argc) {
            opt.only = argv[++i];
        } else if (strcmp(argv[i], "--case") == 0 && i + 1 < argc) {
            opt.cases = argv[++i];
        } else if (strcmp(argv[i], "--before") == 0 && i + 1 < argc) {
            opt.before = argv[++i];
        } else {
            fprintf(stderr, "usage: %s [--short] [--seconds S] [--rounds N] [--only TEXT] [--case TEXT] [--before LIB]\n",
                    argv[0]);
            return 2;
        }
    }

    // The order of insertion is the order of the rows and of the tables below.
    std::vector<std::unique_ptr<impl>> impls;
    for (int id = 0; id <= VEK_CONV_LINEAR; ++id) {
        impls.push_back(std::make_unique<zarvik_impl>(id, false));
        impls.push_back(std::make_unique<zarvik_impl>(id, true));
    }
    if (!opt.before.empty()) {
        // RTLD_LOCAL keeps the library's symbols out of the global scope, and RTLD_DEEPBIND makes
        // it prefer its own definitions. Without them its internal calls could land in this
        // build's functions of the same name, and the comparison would measure the wrong code.
        void *library = dlopen(opt.before.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_DEEPBIND);
        if (library == nullptr) {
            fprintf(stderr, "--before: %s\n", dlerror());
            return 2;
        }
        for (int id = 0; id <= VEK_CONV_FASTEST_SINC; ++id) impls.push_back(std::make_unique<before_impl>(library, id));
    }
    impls.push_back(std::make_unique<memcpy_impl>());
#ifdef ZARVIK_HAVE_SOXR
    impls.push_back(std::make_unique<soxr_impl>(SOXR_VHQ, "soxr VHQ"));
    impls.push_back(std::make_unique<soxr_impl>(SOXR_HQ, "soxr HQ"));
    impls.push_back(std::make_unique<soxr_impl>(SOXR_MQ, "soxr MQ"));
#else
    printf("soxr: not found at build time, skipped\n");
#endif
#ifdef ZARVIK_HAVE_SPEEXDSP
    impls.push_back(std::make_unique<speex_impl>(10));
    impls.push_back(std::make_unique<speex_impl>(5));
#else
    printf("speexdsp: not found at build time, skipped\n");
#endif
#ifdef ZARVIK_HAVE_ZITA
    impls.push_back(std::make_unique<zita_impl>(96));
    impls.push_back(std::make_unique<zita_impl>(48));
    impls.push_back(std::make_unique<zita_impl>(32));
#else
    printf("zita-resampler: not found at build time, skipped\n");
#endif
#ifdef ZARVIK_HAVE_SWRESAMPLE
    impls.push_back(std::make_unique<swr_impl>(32));
    impls.push_back(std::make_unique<swr_impl>(64));
#else
    printf("swresample: not found at build time, skipped\n");
#endif
    // Baselines survive the filter because the ratio tables divide by them. This has to happen
    // before n and the result tables are set up, since those are indexed by position in impls.
    if (!opt.only.empty()) {
        std::vector<std::unique_ptr<impl>> kept;
        for (auto &p : impls)
            if (p->kind == impl::REFERENCE || p->kind == impl::BASELINE || p->kind == impl::BEFORE ||
                p->name.find(opt.only) != std::string::npos)
                kept.push_back(std::move(p));
        impls = std::move(kept);
    }

    // best[i][c]: the highest output frames per second of implementation i
    // on case c over all rounds; 0 when not available.
    const size_t n = impls.size();
    std::vector<std::vector<double>> best(n, std::vector<double>(CASE_COUNT, 0.0));
    // Once set, the pair is skipped in all later rounds.
    std::vector<std::vector<bool>> failed(n, std::vector<bool>(CASE_COUNT, false));
    // Each case's input, made once.
    std::vector<std::vector<float>> input(CASE_COUNT);
    std::vector<int64_t> room(CASE_COUNT, 0);
    size_t out_size = 0;
    for (int ci = 0; ci < CASE_COUNT; ++ci) {
        const bench_case &c = CASES[ci];
        if (!opt.cases.empty() && std::string(c.name).find(opt.cases) == std::string::npos) continue;
        input[ci] = make_input(c, opt.seconds);
        const int64_t frames = static_cast<int64_t>(input[ci].size()) / c.channels;
        // Allows 2 % above the nominal yield, more than the 1 % glide, plus a fixed reserve. Two
        // seconds of 44.1>48 are 88200 frames, which need about 96000 and get about 102000.
        room[ci] = static_cast<int64_t>(frames * (static_cast<double>(c.out_rate) / c.in_rate) * (1.0 + 2 * GLIDE)) +
                   4096;
        // All implementations write into one buffer, sized for the largest case. The room passed
        // along is still the case's own.
        out_size = std::max(out_size, static_cast<size_t>(room[ci] * c.channels));
    }
    std::vector<float> out(out_size);
    // Rounds interleave the implementations and the cases, so that a slow
    // phase of the machine hits all of them alike (a glide is compared with
    // the constant ratio of another case); the best round counts.
    for (int round = 0; round < opt.rounds; ++round) {
        for (int ci = 0; ci < CASE_COUNT; ++ci) {
            // An empty input marks a case that --case left out; its results stay 0 and print as
            // n/a.
            if (input[ci].empty()) continue;
            const bench_case &c = CASES[ci];
            const float *in = input[ci].data();
            const int64_t frames = static_cast<int64_t>(input[ci].size()) / c.channels;
            for (size_t i = 0; i < n; ++i) {
                if (failed[i][ci]) continue;
                if (!impls[i]->open(c)) {
                    failed[i][ci] = true;
                    continue;
                }
                // A first pass warms caches and lazy set-up; the second counts.
                impls[i]->convert(in, frames, out.data(), room[ci]);
                // Opening, the warm-up pass and closing lie outside the timed span.
                const double t0 = now_seconds();
                const int64_t made = impls[i]->convert(in, frames, out.data(), room[ci]);
                const double t1 = now_seconds();
                impls[i]->close();
                if (made <= 0) {
                    failed[i][ci] = true;
                    continue;
                }
                // The maximum is kept because other load on the machine can make a round slower
                // but not faster than the code allows.
                best[i][ci] = std::max(best[i][ci], static_cast<double>(made) / (t1 - t0));
            }
        }
        fprintf(stderr, "round %d of %d done\n", round + 1, opt.rounds);
    }

    printf("\nOutput frames per second, millions (best of %d rounds, %.2f s of input, blocks of %d frames)\n\n",
           opt.rounds, opt.seconds, BLOCK_FRAMES);
    print_header("implementation");
    for (size_t i = 0; i < n; ++i) {
        print_row_label(impls[i]->name);
        for (int ci = 0; ci < CASE_COUNT; ++ci) {
            if (best[i][ci] > 0) printf("| %17.2f ", best[i][ci] / 1e6);
            else printf("| %17s ", "n/a");
        }
        printf("|\n");
    }

    // Searches by kind and id, not by a fixed position, because --only may have removed entries.
    // It returns -1 when there is no match, which ratio_cell prints as n/a.
    auto find_reference = [&](int id) -> int {
        for (size_t i = 0; i < n; ++i)
            if (impls[i]->kind == impl::REFERENCE && impls[i]->converter == id) return static_cast<int>(i);
        return -1;
    };
    // Divides the throughput of a by that of b for one case, so above 1 means a is faster. A
    // result of 0 on either side means there was no measurement and gives n/a, which also avoids
    // dividing by zero.
    auto ratio_cell = [&](size_t a, int b, int ci) {
        if (b < 0 || best[a][ci] <= 0 || best[static_cast<size_t>(b)][ci] <= 0) printf("| %17s ", "n/a");
        else printf("| %16.2fx ", best[a][ci] / best[static_cast<size_t>(b)][ci]);
    };

    printf("\nFast kernel / its scalar reference (same run)\n\n");
    print_header("converter");
    for (size_t i = 0; i < n; ++i) {
        if (impls[i]->kind != impl::ZARVIK) continue;
        print_row_label(impls[i]->name);
        for (int ci = 0; ci < CASE_COUNT; ++ci) ratio_cell(i, find_reference(impls[i]->converter), ci);
        printf("|\n");
    }

    auto find_before = [&](int id) -> int {
        for (size_t i = 0; i < n; ++i)
            if (impls[i]->kind == impl::BEFORE && impls[i]->converter == id) return static_cast<int>(i);
        return -1;
    };
    if (!opt.before.empty()) {
        printf("\nFast kernel / the same converter of the earlier build (same run)\n\n");
        print_header("converter");
        for (size_t i = 0; i < n; ++i) {
            // Rows stop at the sinc converters because the earlier build is measured for those
            // alone.
            if (impls[i]->kind != impl::ZARVIK || impls[i]->converter > VEK_CONV_FASTEST_SINC) continue;
            print_row_label(impls[i]->name);
            for (int ci = 0; ci < CASE_COUNT; ++ci) ratio_cell(i, find_before(impls[i]->converter), ci);
            printf("|\n");
        }
    }

    // Each zarvik converter against each baseline and peer, per case.
    for (size_t j = 0; j < n; ++j) {
        // References and the earlier build are left out, having had their own tables above.
        if (impls[j]->kind != impl::PEER && impls[j]->kind != impl::BASELINE) continue;
        printf("\nzarvik / %s (same run; above 1: zarvik is faster)\n\n", impls[j]->name.c_str());
        print_header("converter");
        for (size_t i = 0; i < n; ++i) {
            if (impls[i]->kind != impl::ZARVIK) continue;
            print_row_label(impls[i]->name);
            for (int ci = 0; ci < CASE_COUNT; ++ci) ratio_cell(i, static_cast<int>(j), ci);
            printf("|\n");
        }
    }

    print_memory();
    print_cache_hits(opt);

    // Each glide against the constant ratio of the same rates.
    for (int g = 0; g < CASE_COUNT; ++g) {
        if (!CASES[g].glide) continue;
        int k = 0;
        // Looks for a case with the same channels and rates but without glide: "2ch 44.1>48 glide"
        // finds "2ch 44.1>48". If k reaches CASE_COUNT there is no partner and the glide is passed
        // over.
        while (k < CASE_COUNT && (CASES[k].glide || CASES[k].channels != CASES[g].channels ||
                                  CASES[k].in_rate != CASES[g].in_rate || CASES[k].out_rate != CASES[g].out_rate))
            ++k;
        if (k == CASE_COUNT) continue;
        printf("\nGliding / constant ratio, %s (same run)\n\n", CASES[k].name);
        for (size_t i = 0; i < n; ++i) {
            // Needs a measurement on both sides, so an implementation that cannot glide is left
            // out of the list. A value of 0.90 means that gliding reaches 90 % of the
            // constant-ratio speed.
            if (best[i][k] > 0 && best[i][g] > 0)
                printf("  %-26s %.2f\n", impls[i]->name.c_str(), best[i][g] / best[i][k]);
        }
    }
    return 0;
}
