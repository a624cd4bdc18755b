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

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "failure.h"
#include "formats.h"
#include "options.h"
#include "output_file.h"
#include "progress.h"
#include "quantise.h"
#include "stream_pass.h"
#include "zarvik.hpp"

namespace {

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
    const int out_fd = open_temporary_output(options.output);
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

    PassFiles files;
    files.in = in;
    files.input_name = options.input.c_str();
    files.output_name = options.output.c_str();
    Progress progress(!options.quiet && isatty(STDERR_FILENO), in_info.frames);
    const int passes = options.scale ? 2 : 1;
    double gain = 1.0;
    if (options.scale) {
        progress.set_pass(1, passes);
        SampleStats measured;
        stream_pass(files, channels, resampler, ratio, limit, Quantiser(out_subtype, channels, false, 1.0),
                    &measured, progress);
        // The largest peak each format holds without clipping; dither may
        // add up to one step on top of a 16-bit sample.
        double most = 1.0;
        if (out_subtype == SF_FORMAT_PCM_16) most = (options.dither ? 32765.0 : 32767.0) / 32768.0;
        else if (out_subtype == SF_FORMAT_PCM_24) most = 8388607.0 / 8388608.0;
        if (measured.peak > most) gain = most / measured.peak;
        if (sf_seek(in, 0, SEEK_SET) != 0)
            fail(EXIT_INPUT, "cannot rewind '%s' for the second pass", options.input.c_str());
        resampler.reset();
        progress.set_pass(2, passes);
    }
    const bool dither = options.dither && out_subtype == SF_FORMAT_PCM_16;
    const Quantiser quantiser(out_subtype, channels, dither, gain);
    SampleStats stats;
    files.out = out;
    const int64_t frames_out =
        stream_pass(files, channels, resampler, ratio, limit, quantiser, &stats, progress);
    progress.finish();
    if (sf_error(out) != SF_ERR_NO_ERROR)
        fail(EXIT_OUTPUT, "writing '%s' failed: %s", options.output.c_str(), sf_strerror(out));
    sf_close(in);
    if (sf_close(out) != 0)
        fail(EXIT_OUTPUT, "writing '%s' failed while closing it", options.output.c_str());
    commit_temporary_output(options.output);

    const int64_t beyond = stats.beyond_full_scale;
    if (beyond > 0 && !float_out)
        warn("%lld samples clipped (peak %+.2f dBFS); --scale scales the output down instead",
             static_cast<long long>(beyond), to_db(stats.peak));
    else if (beyond > 0)
        note("%lld samples beyond full scale (peak %+.2f dBFS), kept as they are in float",
             static_cast<long long>(beyond), to_db(stats.peak));
    if (!options.quiet) {
        std::printf("%s -> %s\n", options.input.c_str(), options.output.c_str());
        std::printf("  input:     %d Hz, %d channel%s, %lld frames (%.3f s), %s\n",
                    in_info.samplerate, channels, channels == 1 ? "" : "s",
                    static_cast<long long>(in_info.frames), in_info.frames / in_rate,
                    describe(in_info.format).c_str());
        std::printf("  output:    %d Hz, %d channel%s, %lld frames (%.3f s), %s%s\n",
                    out_info.samplerate, channels, channels == 1 ? "" : "s",
                    static_cast<long long>(frames_out), frames_out / out_rate,
                    describe(out_info.format).c_str(), dither ? ", TPDF dither" : "");
        std::printf("  converter: %s, ratio %.9g\n", zarvik::name(options.converter), ratio);
        if (gain != 1.0)
            std::printf("  scaled by %.2f dB to stay below full scale\n", to_db(gain));
        std::printf("  peak:      %.2f dBFS, %lld samples beyond full scale\n",
                    stats.peak > 0.0 ? to_db(stats.peak) : -999.0, static_cast<long long>(beyond));
    }
    return EXIT_DONE;
}
