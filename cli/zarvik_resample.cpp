// zarvik-resample: converts the sample rate of an audio file.
//
// Reads and writes through libsndfile. A file is converted in parts on
// every processor (the output is the same for any number of threads), a
// stream read once (a pipe) block by block; memory stays the same for
// inputs of any length. A regular output is written into a temporary file
// beside it and renamed into place only when everything went well. Exit
// codes: 0 done, 1 conversion failed, 2 bad arguments (ratio out of range
// included), 3 input missing, unreadable or truncated, 4 unsupported
// format, 5 output cannot be written.
#include <sched.h>
#include <sndfile.h>
#include <unistd.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <string>

#include "failure.h"
#include "formats.h"
#include "input_file.h"
#include "options.h"
#include "output_file.h"
#include "part_pass.h"
#include "progress.h"
#include "quantise.h"
#include "stream_pass.h"
#include "zarvik.hpp"

namespace {

double to_db(double x) { return 20.0 * std::log10(x); }

// One thread per processor this process may run on.
int processors() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof(set), &set) == 0 && CPU_COUNT(&set) > 0) return CPU_COUNT(&set);
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? static_cast<int>(online) : 1;
}

// The formats libsndfile writes into a pipe, FIFO or terminal: those whose
// header need not be rewritten at the end.
bool streams_into_pipes(int format) {
    const int major = format & SF_FORMAT_TYPEMASK;
    return major == SF_FORMAT_AU || major == SF_FORMAT_FLAC || major == SF_FORMAT_RAW ||
           major == SF_FORMAT_IRCAM;
}

}  // namespace

int main(int argc, char **argv) {
    const Options options = parse_options(argc, argv);
    const Input input = open_input(options);
    const int32_t channels = input.info.channels;
    if (zarvik::is_sinc(options.converter) && channels > zarvik::MAX_SINC_CHANNELS)
        fail(EXIT_FORMAT, "input has %d channels; the sinc converters take at most %d "
             "(zoh and linear take any number)", channels, zarvik::MAX_SINC_CHANNELS);
    if (options.scale && !input.seekable)
        fail(EXIT_USAGE, "--scale reads the input twice, and %s can be read only once; "
             "give a file", input.name.c_str());

    // Rate and ratio.
    const double in_rate = input.info.samplerate;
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
    // (A ratio such as 1.1 is not exact in binary: its rounding of a
    // millionth of a hertz and less is not worth a word.)
    if (options.rate == 0.0 && std::fabs(out_rate - in_rate * ratio) > 1e-6)
        note("a file's rate is a whole number of Hz: the output's header says %.0f Hz, the "
             "nearest to %.0f Hz x %.9g = %.6f Hz, while the conversion keeps the ratio %.9g",
             out_rate, in_rate, ratio, in_rate * ratio, ratio);

    // The output lasts as long as the input: at most ceil(N x ratio) frames.
    // When N x ratio is a whole number the converters may make one frame
    // more, sitting exactly on the end of the input; it is dropped.
    const OutputLimit output_limit = [&](int64_t frames_in) -> int64_t {
        if (options.rate != 0.0) {
            const unsigned __int128 scaled = static_cast<unsigned __int128>(frames_in) *
                                             static_cast<uint64_t>(out_rate);
            const uint64_t divisor = static_cast<uint64_t>(in_rate);
            return static_cast<int64_t>((scaled + divisor - 1) / divisor);
        }
        return static_cast<int64_t>(std::ceil(static_cast<double>(frames_in) * ratio));
    };
    const int64_t limit = input.frames >= 0 ? output_limit(input.frames) : -1;
    // A file is converted in parts on several threads, where they win time
    // (part_plan.h); a stream read once, or a file on one thread, block by
    // block. Both give the same output.
    const bool known_length = input.seekable && input.frames >= 0;
    int64_t frames_planned = limit;
    if (known_length) {
        int32_t error = VEK_OK;
        const int64_t made = vek_simple_frames(static_cast<int32_t>(options.converter), channels,
                                               input.frames, ratio, &error);
        if (made < 0) fail(EXIT_FAILED, "conversion failed: %s", vek_strerror(error));
        frames_planned = std::min(made, limit);
    }

    PartJob job;
    job.converter = options.converter;
    job.channels = channels;
    job.ratio = ratio;
    job.frames_in = input.frames;
    job.frames_out = frames_planned;
    job.jobs = options.jobs > 0 ? options.jobs : processors();
    PartPlan plan;
    plan.in_parts = known_length && job.jobs > 1;
    if (plan.in_parts) plan = plan_parts(job, input);
    const bool in_parts = plan.in_parts;

    // Output format.
    SF_INFO out_info = {};
    out_info.samplerate = static_cast<int>(out_rate);
    out_info.channels = channels;
    out_info.format = output_format(options, input.info.format);
    if (!sf_format_check(&out_info))
        fail(EXIT_FORMAT, "cannot write %s samples into a %s file",
             format_name(out_info.format & SF_FORMAT_SUBMASK).c_str(),
             format_name(out_info.format & SF_FORMAT_TYPEMASK).c_str());
    bool auto_downgrade = false;
    out_info.format = fit_output_size(out_info.format, channels, frames_planned,
                                      options.output, &auto_downgrade);

    // Checked before a FIFO is opened: that waits for its reader.
    if (output_is_pipe(options.output) && !streams_into_pipes(out_info.format))
        fail(EXIT_FORMAT, "%s is a pipe, and a %s file cannot be written into one (its header "
             "is rewritten at the end); write AU or FLAC (--type au, flac)",
             is_standard_stream(options.output) ? "the standard output"
                                                : ("'" + options.output + "'").c_str(),
             format_name(out_info.format & SF_FORMAT_TYPEMASK).c_str());
    const Output output = open_output(options.output, input.file_stat);
    SNDFILE *out = sf_open_fd(output.fd, SFM_WRITE, &out_info, SF_TRUE);
    if (out == nullptr)
        fail(sf_error(nullptr) == SF_ERR_SYSTEM ? EXIT_OUTPUT : EXIT_FORMAT,
             "cannot write '%s' as %s: %s", output.name.c_str(), describe(out_info.format).c_str(),
             sf_strerror(nullptr));
    if (auto_downgrade) sf_command(out, SFC_RF64_AUTO_DOWNGRADE, nullptr, SF_TRUE);
    const int out_subtype = out_info.format & SF_FORMAT_SUBMASK;
    const bool float_out = out_subtype == SF_FORMAT_FLOAT || out_subtype == SF_FORMAT_DOUBLE;
    // Formats written from float by libsndfile itself clip instead of wrapping.
    sf_command(out, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    // No PEAK chunk in float WAV and AIFF: it holds the time of writing,
    // and the same conversion must give the same file.
    sf_command(out, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);

    zarvik::Resampler resampler(options.converter, channels);
    if (!resampler) fail(EXIT_FAILED, "cannot make the converter: %s", resampler.status().message());
    int64_t frames_read = input.frames;
    // One pass: the whole conversion, written (out given) or only measured.
    auto pass = [&](SNDFILE *into, const Quantiser &quantiser, SampleStats *stats, Progress &progress) {
        if (in_parts)
            return part_pass(job, plan, input, into, output.name.c_str(), quantiser, stats, progress);
        return stream_pass(input, into, output.name.c_str(), resampler, ratio, output_limit, quantiser,
                           stats, progress, options, &frames_read);
    };

    Progress progress(!options.quiet && isatty(STDERR_FILENO), in_parts ? frames_planned : input.frames);
    const int passes = options.scale ? 2 : 1;
    double gain = 1.0;
    if (options.scale) {
        progress.set_pass(1, passes);
        SampleStats measured;
        pass(nullptr, Quantiser(out_subtype, channels, false, 1.0), &measured, progress);
        // The largest peak each format holds without clipping; dither may
        // add up to one step on top of a 16-bit sample.
        double most = 1.0;
        if (out_subtype == SF_FORMAT_PCM_16) most = (options.dither ? 32765.0 : 32767.0) / 32768.0;
        else if (out_subtype == SF_FORMAT_PCM_24) most = 8388607.0 / 8388608.0;
        if (measured.peak > most) gain = most / measured.peak;
        if (sf_seek(input.file, 0, SEEK_SET) != 0)
            fail(EXIT_INPUT, "cannot rewind '%s' for the second pass", input.name.c_str());
        resampler.reset();
        progress.set_pass(2, passes);
    }
    const bool dither = options.dither && out_subtype == SF_FORMAT_PCM_16;
    const Quantiser quantiser(out_subtype, channels, dither, gain);
    SampleStats stats;
    const int64_t frames_out = pass(out, quantiser, &stats, progress);
    progress.finish();
    if (sf_error(out) != SF_ERR_NO_ERROR)
        fail(EXIT_OUTPUT, "writing '%s' failed: %s", output.name.c_str(), sf_strerror(out));
    sf_close(input.file);
    if (sf_close(out) != 0)
        fail(EXIT_OUTPUT, "writing '%s' failed while closing it", output.name.c_str());
    commit_output(output);

    const int64_t beyond = stats.beyond_full_scale;
    if (beyond > 0 && !float_out)
        warn("%lld samples clipped (peak %+.2f dBFS); --scale scales the output down instead",
             static_cast<long long>(beyond), to_db(stats.peak));
    else if (beyond > 0)
        note("%lld samples beyond full scale (peak %+.2f dBFS), kept as they are in float",
             static_cast<long long>(beyond), to_db(stats.peak));
    if (!options.quiet) {
        // The summary goes to stderr when the audio goes to stdout.
        FILE *summary = output.is_stdout ? stderr : stdout;
        const int64_t frames_in = frames_read;
        std::fprintf(summary, "%s -> %s\n", options.input.c_str(), options.output.c_str());
        std::fprintf(summary, "  input:     %d Hz, %d channel%s, %lld frames (%.3f s), %s\n",
                     input.info.samplerate, channels, channels == 1 ? "" : "s",
                     static_cast<long long>(frames_in), frames_in / in_rate,
                     describe(input.info.format).c_str());
        std::fprintf(summary, "  output:    %d Hz, %d channel%s, %lld frames (%.3f s), %s%s\n",
                     out_info.samplerate, channels, channels == 1 ? "" : "s",
                     static_cast<long long>(frames_out), frames_out / out_rate,
                     describe_written(out_info.format, auto_downgrade, channels, frames_out).c_str(),
                     dither ? ", TPDF dither" : "");
        std::fprintf(summary, "  converter: %s, ratio %.9g\n", zarvik::name(options.converter), ratio);
        if (gain != 1.0)
            std::fprintf(summary, "  scaled by %.2f dB to stay below full scale\n", to_db(gain));
        if (stats.peak > 0.0)
            std::fprintf(summary, "  peak:      %.2f dBFS, %lld samples beyond full scale\n",
                         to_db(stats.peak), static_cast<long long>(beyond));
        else
            std::fprintf(summary, "  peak:      silent (every sample is zero)\n");
    }
    return EXIT_DONE;
}
