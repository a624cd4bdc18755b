// zarvik-resample: converts the sample rate of an audio file.
//
// Reads and writes through libsndfile, streams in blocks of fixed size (so
// memory stays the same for files of any length), writes into a temporary
// file beside the output and renames it into place only when everything
// went well. Exit codes: 0 done, 1 conversion failed, 2 bad arguments
// (ratio out of range included), 3 input missing or unreadable,
// 4 unsupported format, 5 output cannot be written.
#include <sndfile.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "zarvik.hpp"

namespace {

enum ExitCode {
    EXIT_DONE = 0,
    EXIT_FAILED = 1,
    EXIT_USAGE = 2,
    EXIT_INPUT = 3,
    EXIT_FORMAT = 4,
    EXIT_OUTPUT = 5,
};

constexpr int64_t BLOCK_FRAMES = 8192;   // input frames read per block
constexpr int64_t ROOM_FRAMES = 8192;    // output frames per conversion call

// The temporary output, removed on any failure or signal before the rename.
char g_temp_path[PATH_MAX];
volatile sig_atomic_t g_temp_live = 0;

void remove_temp() {
    if (g_temp_live) {
        unlink(g_temp_path);
        g_temp_live = 0;
    }
}

extern "C" void on_signal(int sig) {
    if (g_temp_live) unlink(g_temp_path);
    signal(sig, SIG_DFL);
    raise(sig);
}

[[noreturn]] void fail(int code, const char *format, ...) {
    remove_temp();
    std::fprintf(stderr, "zarvik-resample: error: ");
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fputc('\n', stderr);
    std::exit(code);
}

const char *USAGE =
    "usage: zarvik-resample [options] INPUT OUTPUT\n"
    "\n"
    "Converts INPUT to another sample rate and writes OUTPUT. The output's file\n"
    "type follows its extension (.wav .aif .aiff .flac .ogg .opus .au .caf .w64\n"
    ".rf64), or the input's type for any other name.\n"
    "\n"
    "  -r, --rate HZ          output sample rate\n"
    "      --ratio R          output rate / input rate, 1/256 to 256\n"
    "  -c, --converter NAME   best, medium, fastest, zoh or linear (default best)\n"
    "  -b, --bits B           output samples: 16, 24, 32 (integer) or float\n"
    "                         (default: as the input)\n"
    "      --no-dither        no TPDF dither when writing 16-bit samples\n"
    "      --scale            scale the output down instead of clipping it\n"
    "                         (converts twice: the first pass finds the peak)\n"
    "  -q, --quiet            no progress bar and no summary\n"
    "  -h, --help             this text\n"
    "      --version          the library version\n"
    "\n"
    "Exit status: 0 done, 1 conversion failed, 2 bad arguments, 3 input missing\n"
    "or unreadable, 4 unsupported format, 5 output cannot be written.\n";

enum class Bits { same, s16, s24, s32, f32 };

struct Options {
    std::string input;
    std::string output;
    double rate = 0.0;   // 0: not given
    double ratio = 0.0;  // 0: not given
    zarvik::Converter converter = zarvik::Converter::best;
    Bits bits = Bits::same;
    bool dither = true;
    bool scale = false;
    bool quiet = false;
};

bool parse_number(const char *text, double *value) {
    if (text == nullptr || *text == '\0') return false;
    char *end = nullptr;
    errno = 0;
    const double v = std::strtod(text, &end);
    if (errno != 0 || end == text || *end != '\0' || !std::isfinite(v)) return false;
    *value = v;
    return true;
}

Options parse_options(int argc, char **argv) {
    Options options;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&](const char *what) -> const char * {
            if (i + 1 >= argc) fail(EXIT_USAGE, "%s needs %s", arg.c_str(), what);
            return argv[++i];
        };
        if (arg == "-h" || arg == "--help") {
            std::fputs(USAGE, stdout);
            std::exit(EXIT_DONE);
        } else if (arg == "--version") {
            std::printf("zarvik-resample, %s\n", vek_get_version());
            std::exit(EXIT_DONE);
        } else if (arg == "-r" || arg == "--rate") {
            const char *text = value("a sample rate in Hz");
            if (!parse_number(text, &options.rate) || options.rate < 1.0 ||
                options.rate > INT_MAX || options.rate != std::floor(options.rate))
                fail(EXIT_USAGE, "--rate '%s' is not a sample rate (a whole number of Hz, 1 or more)",
                     text);
        } else if (arg == "--ratio") {
            const char *text = value("a ratio");
            if (!parse_number(text, &options.ratio) || options.ratio <= 0.0)
                fail(EXIT_USAGE, "--ratio '%s' is not a positive number", text);
        } else if (arg == "-c" || arg == "--converter") {
            const std::string name = value("a converter name");
            if (name == "best") options.converter = zarvik::Converter::best;
            else if (name == "medium") options.converter = zarvik::Converter::medium;
            else if (name == "fastest") options.converter = zarvik::Converter::fastest;
            else if (name == "zoh") options.converter = zarvik::Converter::zoh;
            else if (name == "linear") options.converter = zarvik::Converter::linear;
            else fail(EXIT_USAGE, "unknown converter '%s' (best, medium, fastest, zoh, linear)",
                      name.c_str());
        } else if (arg == "-b" || arg == "--bits") {
            const std::string bits = value("16, 24, 32 or float");
            if (bits == "16") options.bits = Bits::s16;
            else if (bits == "24") options.bits = Bits::s24;
            else if (bits == "32") options.bits = Bits::s32;
            else if (bits == "float") options.bits = Bits::f32;
            else fail(EXIT_USAGE, "--bits '%s' is not 16, 24, 32 or float", bits.c_str());
        } else if (arg == "--no-dither") {
            options.dither = false;
        } else if (arg == "--scale") {
            options.scale = true;
        } else if (arg == "-q" || arg == "--quiet") {
            options.quiet = true;
        } else if (arg.size() > 1 && arg[0] == '-') {
            fail(EXIT_USAGE, "unknown option '%s' (see --help)", arg.c_str());
        } else {
            files.push_back(arg);
        }
    }
    if (files.size() != 2)
        fail(EXIT_USAGE, "give one input and one output file (see --help)");
    if (options.rate == 0.0 && options.ratio == 0.0)
        fail(EXIT_USAGE, "give the output rate with --rate HZ or --ratio R");
    if (options.rate != 0.0 && options.ratio != 0.0)
        fail(EXIT_USAGE, "give either --rate or --ratio, not both");
    options.input = files[0];
    options.output = files[1];
    return options;
}

std::string format_name(int format) {
    SF_FORMAT_INFO info = {};
    info.format = format;
    if (sf_command(nullptr, SFC_GET_FORMAT_INFO, &info, sizeof(info)) != 0 || info.name == nullptr)
        return "format " + std::to_string(format);
    return info.name;
}

std::string describe(int format) {
    return format_name(format & SF_FORMAT_TYPEMASK) + ", " + format_name(format & SF_FORMAT_SUBMASK);
}

// The file type named by the output's extension, or 0.
int major_for_extension(const std::string &path, int *subtype) {
    const size_t slash = path.find_last_of('/');
    const size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return 0;
    std::string ext = path.substr(dot + 1);
    for (char &c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    *subtype = 0;
    if (ext == "wav") return SF_FORMAT_WAV;
    if (ext == "aif" || ext == "aiff" || ext == "aifc") return SF_FORMAT_AIFF;
    if (ext == "flac") return SF_FORMAT_FLAC;
    if (ext == "au" || ext == "snd") return SF_FORMAT_AU;
    if (ext == "caf") return SF_FORMAT_CAF;
    if (ext == "w64") return SF_FORMAT_W64;
    if (ext == "rf64") return SF_FORMAT_RF64;
    if (ext == "ogg" || ext == "oga") {
        *subtype = SF_FORMAT_VORBIS;
        return SF_FORMAT_OGG;
    }
    if (ext == "opus") {
        *subtype = SF_FORMAT_OPUS;
        return SF_FORMAT_OGG;
    }
    return 0;
}

bool is_lossy(int subtype) {
    return subtype == SF_FORMAT_VORBIS || subtype == SF_FORMAT_OPUS ||
           subtype == SF_FORMAT_MPEG_LAYER_III;
}

// Chooses the output's file type and sample format.
int output_format(const Options &options, int input_format) {
    int ext_subtype = 0;
    int major = major_for_extension(options.output, &ext_subtype);
    if (major == 0) major = input_format & SF_FORMAT_TYPEMASK;
    int subtype = input_format & SF_FORMAT_SUBMASK;
    switch (options.bits) {
    case Bits::s16: subtype = SF_FORMAT_PCM_16; break;
    case Bits::s24: subtype = SF_FORMAT_PCM_24; break;
    case Bits::s32: subtype = SF_FORMAT_PCM_32; break;
    case Bits::f32: subtype = SF_FORMAT_FLOAT; break;
    case Bits::same:
        if (ext_subtype != 0 && major != (input_format & SF_FORMAT_TYPEMASK)) subtype = ext_subtype;
        else if (is_lossy(subtype) && major != SF_FORMAT_OGG) subtype = SF_FORMAT_PCM_16;
        break;
    }
    if (major == SF_FORMAT_OGG && options.bits != Bits::same)
        fail(EXIT_FORMAT, "an Ogg output holds Vorbis or Opus data, not %s samples; drop --bits",
             format_name(subtype).c_str());
    return major | subtype;
}

// Where the temporary output goes: beside the output, so the rename stays
// on one file system.
std::string temp_template(const std::string &output) {
    const size_t slash = output.find_last_of('/');
    const std::string dir = slash == std::string::npos ? "." : output.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? output : output.substr(slash + 1);
    return (slash == std::string::npos ? std::string("./") : dir) + "." + base + ".zarvik-XXXXXX";
}

std::string directory_of(const std::string &path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// A progress bar on stderr, drawn only on a terminal.
class Progress {
public:
    Progress(bool enabled, int64_t total_frames) : enabled_(enabled), total_(total_frames) {}
    void set_pass(int pass, int passes) {
        pass_ = pass;
        passes_ = passes;
        shown_ = -1;
    }
    void update(int64_t frames_done) {
        if (!enabled_ || total_ <= 0) return;
        const int percent = static_cast<int>(std::min<int64_t>(100, frames_done * 100 / total_));
        if (percent == shown_) return;
        shown_ = percent;
        char bar[41];
        const int filled = percent * 40 / 100;
        for (int i = 0; i < 40; ++i) bar[i] = i < filled ? '#' : '-';
        bar[40] = '\0';
        if (passes_ > 1)
            std::fprintf(stderr, "\rpass %d/%d [%s] %3d%%", pass_, passes_, bar, percent);
        else
            std::fprintf(stderr, "\r[%s] %3d%%", bar, percent);
        std::fflush(stderr);
    }
    void finish() {
        if (enabled_ && shown_ >= 0) std::fprintf(stderr, "\r%60s\r", "");
        shown_ = -1;
    }

private:
    bool enabled_;
    int64_t total_;
    int pass_ = 1;
    int passes_ = 1;
    int shown_ = -1;
};

// Triangular dither of +-1 step: the sum of two uniform variables.
class Tpdf {
public:
    double next() {
        return (uniform() + uniform()) - 1.0;
    }

private:
    double uniform() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 7;
        state_ ^= state_ << 17;
        return static_cast<double>(state_ >> 11) * (1.0 / 9007199254740992.0);
    }
    uint64_t state_ = 0x9E3779B97F4A7C15ull;
};

// Quantises and writes converted blocks, counting what goes beyond full scale.
class Writer {
public:
    Writer(SNDFILE *file, int subtype, int32_t channels, bool dither, double gain)
        : file_(file), subtype_(subtype), channels_(channels), dither_(dither), gain_(gain) {}

    // Quantises, writes, and ends the program if the file refuses the data.
    void write(float *samples, int64_t frames, const char *output_name) {
        const int64_t count = frames * channels_;
        for (int64_t i = 0; i < count; ++i) {
            const float x = gain_ == 1.0 ? samples[i] : static_cast<float>(samples[i] * gain_);
            samples[i] = x;
            const double magnitude = std::fabs(static_cast<double>(x));
            if (magnitude > peak_) peak_ = magnitude;
            if (magnitude > 1.0) ++beyond_full_scale_;
        }
        bool written = false;
        switch (subtype_) {
        case SF_FORMAT_PCM_16: written = write_16(samples, frames); break;
        case SF_FORMAT_PCM_24: written = write_24(samples, frames); break;
        case SF_FORMAT_PCM_32: written = write_32(samples, frames); break;
        default: written = sf_writef_float(file_, samples, frames) == frames; break;
        }
        if (!written)
            fail(EXIT_OUTPUT, "writing '%s' failed: %s", output_name, sf_strerror(file_));
    }

    double peak() const { return peak_; }
    int64_t beyond_full_scale() const { return beyond_full_scale_; }

private:
    bool write_16(float *samples, int64_t frames) {
        const int64_t count = frames * channels_;
        if (dither_) {
            for (int64_t i = 0; i < count; ++i)
                samples[i] = static_cast<float>(samples[i] + tpdf_.next() * (1.0 / 32768.0));
        }
        shorts_.resize(static_cast<size_t>(count));
        vek_float_to_short_array(samples, shorts_.data(), static_cast<int32_t>(count));
        return sf_writef_short(file_, shorts_.data(), frames) == frames;
    }

    bool write_24(const float *samples, int64_t frames) {
        const int64_t count = frames * channels_;
        ints_.resize(static_cast<size_t>(count));
        for (int64_t i = 0; i < count; ++i) {
            double v = std::nearbyint(static_cast<double>(samples[i]) * 8388608.0);
            v = std::clamp(v, -8388608.0, 8388607.0);
            // libsndfile takes the top 24 bits of a 32-bit sample.
            ints_[static_cast<size_t>(i)] = static_cast<int32_t>(v) * 256;
        }
        return sf_writef_int(file_, ints_.data(), frames) == frames;
    }

    bool write_32(const float *samples, int64_t frames) {
        const int64_t count = frames * channels_;
        ints_.resize(static_cast<size_t>(count));
        vek_float_to_int_array(samples, ints_.data(), static_cast<int32_t>(count));
        return sf_writef_int(file_, ints_.data(), frames) == frames;
    }

    SNDFILE *file_;
    int subtype_;
    int32_t channels_;
    bool dither_;
    double gain_;
    Tpdf tpdf_;
    std::vector<int16_t> shorts_;
    std::vector<int32_t> ints_;
    double peak_ = 0.0;
    int64_t beyond_full_scale_ = 0;
};

struct PassResult {
    int64_t frames_out = 0;
};

// Streams the whole input through the converter once, keeping at most
// limit output frames (no limit when negative). With writer null the output
// is only measured (the peak, for --scale).
PassResult convert_pass(SNDFILE *in, int32_t channels, zarvik::Resampler &resampler, double ratio,
                        int64_t limit, Writer *writer, double *peak, Progress &progress,
                        const Options &options) {
    const char *input_name = options.input.c_str();
    std::vector<float> block(static_cast<size_t>(BLOCK_FRAMES * channels));
    std::vector<float> room(static_cast<size_t>(ROOM_FRAMES * channels));
    PassResult result;
    int64_t start = 0;        // first unconsumed frame of the block
    int64_t available = 0;    // unconsumed frames in the block
    int64_t frames_read = 0;
    bool input_ended = false;
    int stalls = 0;
    for (;;) {
        if (available == 0 && !input_ended) {
            const sf_count_t got = sf_readf_float(in, block.data(), BLOCK_FRAMES);
            if (sf_error(in) != SF_ERR_NO_ERROR)
                fail(EXIT_INPUT, "reading '%s' failed: %s", input_name, sf_strerror(in));
            if (got < BLOCK_FRAMES) input_ended = true;
            start = 0;
            available = got;
            frames_read += got;
            progress.update(frames_read);
        }
        // The block offered is all that is left once the input has ended,
        // so the end of input goes with it; the sinc converters then let
        // out the output that their filter held back.
        const zarvik::Processed step =
            resampler.process_frames(block.data() + start * channels, available, room.data(),
                                     ROOM_FRAMES, ratio, input_ended);
        if (!step) fail(EXIT_FAILED, "conversion failed: %s", step.status.message());
        start += step.frames_used;
        available -= step.frames_used;
        const int64_t keep =
            limit < 0 ? step.frames_made : std::min(step.frames_made, limit - result.frames_out);
        if (keep > 0) {
            if (writer != nullptr) {
                writer->write(room.data(), keep, options.output.c_str());
            } else {
                for (int64_t i = 0; i < keep * channels; ++i)
                    *peak = std::max(*peak, static_cast<double>(std::fabs(room[static_cast<size_t>(i)])));
            }
            result.frames_out += keep;
        }
        if (input_ended && available == 0 && step.frames_made == 0) break;
        if (step.frames_used == 0 && step.frames_made == 0) {
            if (++stalls > 3) fail(EXIT_FAILED, "the converter stopped making progress");
        } else {
            stalls = 0;
        }
    }
    return result;
}

double to_db(double x) { return 20.0 * std::log10(x); }

}  // namespace

int main(int argc, char **argv) {
    const Options options = parse_options(argc, argv);

    // Input: present, a file, readable, and audio.
    struct stat in_stat = {};
    if (stat(options.input.c_str(), &in_stat) != 0)
        fail(EXIT_INPUT, "cannot open input '%s': %s", options.input.c_str(), std::strerror(errno));
    if (S_ISDIR(in_stat.st_mode))
        fail(EXIT_INPUT, "input '%s' is a directory, not an audio file", options.input.c_str());
    const int in_fd = open(options.input.c_str(), O_RDONLY);
    if (in_fd < 0)
        fail(EXIT_INPUT, "cannot read input '%s': %s", options.input.c_str(), std::strerror(errno));
    SF_INFO in_info = {};
    SNDFILE *in = sf_open_fd(in_fd, SFM_READ, &in_info, SF_TRUE);
    if (in == nullptr)
        fail(EXIT_FORMAT, "input '%s' is not an audio file that libsndfile can read: %s",
             options.input.c_str(), sf_strerror(nullptr));
    const int32_t channels = in_info.channels;
    if (zarvik::is_sinc(options.converter) && channels > zarvik::MAX_SINC_CHANNELS)
        fail(EXIT_FORMAT, "input has %d channels; the sinc converters take at most %d "
             "(zoh and linear take any number)", channels, zarvik::MAX_SINC_CHANNELS);

    // Rate and ratio.
    const double in_rate = in_info.samplerate;
    double ratio = options.ratio;
    double out_rate = options.rate;
    if (options.rate != 0.0) {
        ratio = out_rate / in_rate;
    } else {
        out_rate = std::nearbyint(in_rate * ratio);
    }
    if (!zarvik::is_valid_ratio(ratio))
        fail(EXIT_USAGE, "ratio %.9g (%.0f Hz from %.0f Hz) is outside the range 1/256 to 256",
             ratio, out_rate, in_rate);
    if (out_rate < 1.0 || out_rate > INT_MAX)
        fail(EXIT_USAGE, "ratio %.9g gives an output rate of %.0f Hz, which no file can hold",
             ratio, out_rate);

    // Output format.
    SF_INFO out_info = {};
    out_info.samplerate = static_cast<int>(out_rate);
    out_info.channels = channels;
    out_info.format = output_format(options, in_info.format);
    if (!sf_format_check(&out_info))
        fail(EXIT_FORMAT, "cannot write %s samples into a %s file",
             format_name(out_info.format & SF_FORMAT_SUBMASK).c_str(),
             format_name(out_info.format & SF_FORMAT_TYPEMASK).c_str());

    // Output: never the input, never a directory; written beside its place.
    struct stat out_stat = {};
    if (stat(options.output.c_str(), &out_stat) == 0) {
        if (out_stat.st_dev == in_stat.st_dev && out_stat.st_ino == in_stat.st_ino)
            fail(EXIT_OUTPUT, "output '%s' is the input file; it is never overwritten",
                 options.output.c_str());
        if (S_ISDIR(out_stat.st_mode))
            fail(EXIT_OUTPUT, "output '%s' is a directory", options.output.c_str());
    }
    const std::string temp = temp_template(options.output);
    if (temp.size() >= sizeof(g_temp_path))
        fail(EXIT_OUTPUT, "output path '%s' is too long", options.output.c_str());
    std::memcpy(g_temp_path, temp.c_str(), temp.size() + 1);
    signal(SIGINT, on_signal);
    signal(SIGTERM, on_signal);
    signal(SIGHUP, on_signal);
    const int out_fd = mkstemp(g_temp_path);
    if (out_fd < 0)
        fail(EXIT_OUTPUT, "cannot write output '%s' (in '%s'): %s", options.output.c_str(),
             directory_of(options.output).c_str(), std::strerror(errno));
    g_temp_live = 1;
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(out_fd, 0666 & ~mask);
    SNDFILE *out = sf_open_fd(out_fd, SFM_WRITE, &out_info, SF_TRUE);
    if (out == nullptr)
        fail(EXIT_FORMAT, "cannot write '%s' as %s: %s", options.output.c_str(),
             describe(out_info.format).c_str(), sf_strerror(nullptr));
    const int out_subtype = out_info.format & SF_FORMAT_SUBMASK;
    const bool float_out = out_subtype == SF_FORMAT_FLOAT || out_subtype == SF_FORMAT_DOUBLE;
    // Formats written from float by libsndfile itself clip instead of wrapping.
    sf_command(out, SFC_SET_CLIPPING, nullptr, SF_TRUE);

    // The output lasts as long as the input: at most ceil(N x ratio) frames.
    // When N x ratio is a whole number the converters may make one frame
    // more, sitting exactly on the end of the input; it is dropped.
    int64_t limit = -1;
    if (in_info.frames > 0 && in_info.frames < SF_COUNT_MAX) {
        if (options.rate != 0.0) {
            const unsigned __int128 scaled = static_cast<unsigned __int128>(in_info.frames) *
                                             static_cast<uint64_t>(out_rate);
            const uint64_t divisor = static_cast<uint64_t>(in_rate);
            limit = static_cast<int64_t>((scaled + divisor - 1) / divisor);
        } else {
            limit = static_cast<int64_t>(std::ceil(static_cast<double>(in_info.frames) * ratio));
        }
    }

    zarvik::Resampler resampler(options.converter, channels);
    if (!resampler) fail(EXIT_FAILED, "cannot make the converter: %s", resampler.status().message());

    Progress progress(!options.quiet && isatty(STDERR_FILENO), in_info.frames);
    const int passes = options.scale ? 2 : 1;
    double gain = 1.0;
    if (options.scale) {
        progress.set_pass(1, passes);
        double peak = 0.0;
        convert_pass(in, channels, resampler, ratio, limit, nullptr, &peak, progress, options);
        // The largest peak each format holds without clipping; dither may
        // add up to one step on top of a 16-bit sample.
        double limit = 1.0;
        if (out_subtype == SF_FORMAT_PCM_16) limit = (options.dither ? 32765.0 : 32767.0) / 32768.0;
        else if (out_subtype == SF_FORMAT_PCM_24) limit = 8388607.0 / 8388608.0;
        if (peak > limit) gain = limit / peak;
        if (sf_seek(in, 0, SEEK_SET) != 0)
            fail(EXIT_INPUT, "cannot rewind '%s' for the second pass", options.input.c_str());
        resampler.reset();
        progress.set_pass(2, passes);
    }
    const bool dither = options.dither && out_subtype == SF_FORMAT_PCM_16;
    Writer writer(out, out_subtype, channels, dither, gain);
    const PassResult result =
        convert_pass(in, channels, resampler, ratio, limit, &writer, nullptr, progress, options);
    progress.finish();
    if (sf_error(out) != SF_ERR_NO_ERROR)
        fail(EXIT_OUTPUT, "writing '%s' failed: %s", options.output.c_str(), sf_strerror(out));
    sf_close(in);
    if (sf_close(out) != 0)
        fail(EXIT_OUTPUT, "writing '%s' failed while closing it", options.output.c_str());
    if (rename(g_temp_path, options.output.c_str()) != 0)
        fail(EXIT_OUTPUT, "cannot move the finished output into place as '%s': %s",
             options.output.c_str(), std::strerror(errno));
    g_temp_live = 0;

    const int64_t beyond = writer.beyond_full_scale();
    if (beyond > 0 && !float_out)
        std::fprintf(stderr,
                     "zarvik-resample: warning: %lld samples clipped (peak %+.2f dBFS); "
                     "--scale scales the output down instead\n",
                     static_cast<long long>(beyond), to_db(writer.peak()));
    else if (beyond > 0)
        std::fprintf(stderr,
                     "zarvik-resample: note: %lld samples beyond full scale (peak %+.2f dBFS), "
                     "kept as they are in float\n",
                     static_cast<long long>(beyond), to_db(writer.peak()));
    if (!options.quiet) {
        std::printf("%s -> %s\n", options.input.c_str(), options.output.c_str());
        std::printf("  input:     %d Hz, %d channel%s, %lld frames (%.3f s), %s\n",
                    in_info.samplerate, channels, channels == 1 ? "" : "s",
                    static_cast<long long>(in_info.frames), in_info.frames / in_rate,
                    describe(in_info.format).c_str());
        std::printf("  output:    %d Hz, %d channel%s, %lld frames (%.3f s), %s%s\n",
                    out_info.samplerate, channels, channels == 1 ? "" : "s",
                    static_cast<long long>(result.frames_out), result.frames_out / out_rate,
                    describe(out_info.format).c_str(), dither ? ", TPDF dither" : "");
        std::printf("  converter: %s, ratio %.9g\n", zarvik::name(options.converter), ratio);
        if (gain != 1.0)
            std::printf("  scaled by %.2f dB to stay below full scale\n", to_db(gain));
        std::printf("  peak:      %.2f dBFS, %lld samples beyond full scale\n",
                    writer.peak() > 0.0 ? to_db(writer.peak()) : -999.0,
                    static_cast<long long>(beyond));
    }
    return EXIT_DONE;
}
