// zarvik-resample run as a program on real files: rates and lengths, sample
// formats, dither, clipping, where a converted tone lands, the error paths
// with their exit codes, constant memory on a long file, and the progress
// bar on a terminal.
#include "cli_fixture.h"

namespace {

using namespace cli_test;
using zarvik::Converter;

// ---------------------------------------------------------------------------

struct LengthCase {
    // The name given to -c. It has to denote the same converter as id, because the program sees
    // just the name while the expected length is worked out from id.
    const char *converter;
    Converter id;
    int in_rate;
    int channels;
    int64_t frames;
    std::vector<std::string> rate_args;  // --rate or --ratio
    // Must agree with rate_args: the program is driven by those, the expected length by this.
    // out_rate is the rate expected in the output header, so 44100 Hz at ratio 1/256, which is
    // 172.27, is listed as 172.
    double ratio;
    int out_rate;
};

// GoogleTest finds this overload by argument-dependent lookup when it prints a parameter, so it
// has to stay in the namespace of LengthCase. Without it a failing row would show up as raw bytes.
void PrintTo(const LengthCase &c, std::ostream *os) {
    *os << c.converter << ' ' << c.channels << "ch " << c.frames << " frames at " << c.in_rate
        << " Hz, ratio " << c.ratio;
}

// Cli already is a fixture, so the parameter comes in through WithParamInterface; deriving from
// TestWithParam as well would bring in a second testing::Test base.
class CliLengths : public Cli, public ::testing::WithParamInterface<LengthCase> {};

// Takes one row end to end: write tones, run the program, read the file back, then compare header
// and length. The exact length comes from output_frames; the plain bounds on N x ratio are a
// second check that does not depend on the library's own count.
TEST_P(CliLengths, OutputHasTheRateChannelsAndLengthOfTheContract) {
    const LengthCase c = GetParam();
    write_tones(path("in.wav"), c.in_rate, c.channels, c.frames, SF_FORMAT_WAV | SF_FORMAT_PCM_16,
                {440.0, 1000.0, 3000.0}, 0.5);
    std::vector<std::string> args = {"-q", "-c", c.converter, path("in.wav"), path("out.wav")};
    // The rate options go after the two file names, so the program has to accept options in that
    // place too.
    args.insert(args.end(), c.rate_args.begin(), c.rate_args.end());
    const ToolRun r = run(args);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "");  // --quiet
    const Audio out = read_audio(path("out.wav"));
    ASSERT_TRUE(out.ok);
    EXPECT_EQ(out.info.samplerate, c.out_rate);
    EXPECT_EQ(out.info.channels, c.channels);
    EXPECT_EQ(out.info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    // The converter's own count (the length contract), cut to the input's
    // duration: never more than ceil(N x ratio) frames.
    const double exact = static_cast<double>(c.frames) * c.ratio;
    // The cut matters for a converter whose count runs past the duration: zoh makes 9 frames from
    // 4 at ratio 2, while ceil(4 x 2) is 8, so min picks 8.
    const int64_t expected = std::min(zarvik::output_frames(c.id, c.channels, c.frames, c.ratio),
                                      static_cast<int64_t>(std::ceil(exact)));
    // At an exact tie (N x ratio whole) the converter's rounding decides the
    // last frame.
    if (exact == std::floor(exact))
        EXPECT_LE(std::abs(out.info.frames - expected), 1);
    else
        EXPECT_EQ(out.info.frames, expected);
    EXPECT_LE(out.info.frames, static_cast<int64_t>(std::ceil(exact)));
    // Together with the line above this also limits the tie rows. For 5 frames at ratio 0.5, N x
    // ratio is 2.5, so the file may hold at most 3 frames and at least 1.
    EXPECT_GE(out.info.frames, static_cast<int64_t>(std::floor(exact)) - 1);
}

// The rows mix up- and downsampling, one to six channels, and both ways of giving the rate. Two
// are extremes: an input of just 5 frames, and ratio 1/256, the lowest allowed, where 12345 frames
// come to 48.2 and so to at most 49.
INSTANTIATE_TEST_SUITE_P(
    Table, CliLengths,
    ::testing::Values(
        LengthCase{"best", Converter::best, 44100, 2, 44100 * 2 + 17, {"--rate", "48000"}, 48000.0 / 44100.0, 48000},
        LengthCase{"medium", Converter::medium, 48000, 1, 30011, {"--rate", "44100"}, 44100.0 / 48000.0, 44100},
        LengthCase{"fastest", Converter::fastest, 96000, 3, 50000, {"--rate", "44100"}, 44100.0 / 96000.0, 44100},
        LengthCase{"fastest", Converter::fastest, 8000, 6, 8001, {"--ratio", "6"}, 6.0, 48000},
        LengthCase{"best", Converter::best, 44100, 1, 5, {"--ratio", "0.5"}, 0.5, 22050},
        LengthCase{"zoh", Converter::zoh, 44100, 2, 44100, {"--rate", "22050"}, 0.5, 22050},
        LengthCase{"linear", Converter::linear, 22050, 4, 22051, {"--rate", "44100"}, 2.0, 44100},
        LengthCase{"linear", Converter::linear, 44100, 1, 12345, {"--ratio", "0.00390625"}, 1.0 / 256.0, 172}));

TEST_F(Cli, FourSecondsInAreFourSecondsOut) {
    // 176400 frames at 44.1 kHz are exactly 192000 at 48 kHz: the tail is
    // drained and nothing is added, whatever the converter.
    write_tones(path("in.wav"), 44100, 2, 176400, SF_FORMAT_WAV | SF_FORMAT_PCM_16, {440.0, 1000.0}, 0.5);
    // The converters write to the same out.wav in turn, so a pass after the first also replaces an
    // existing output. A failed run has to stop the test at its exit code, or the lines after it
    // would measure the file of the previous converter.
    for (const char *converter : {"best", "medium", "fastest", "zoh", "linear"}) {
        SCOPED_TRACE(converter);
        const ToolRun r = run({"-q", "-c", converter, "--rate", "48000", path("in.wav"), path("out.wav")});
        ASSERT_EQ(r.exit_code, 0) << r.err;
        const Audio out = read_audio(path("out.wav"));
        ASSERT_TRUE(out.ok);
        // The count alone would also pass with a silent tail, hence the look at the samples after
        // it. Two of them are added up so that a zero crossing at one cannot fail the check.
        EXPECT_EQ(out.info.frames, 192000);
        // The end is there: the tone goes on to the last frames.
        EXPECT_GT(std::fabs(out.samples[out.samples.size() - 40]) +
                      std::fabs(out.samples[out.samples.size() - 60]), 0.01);
    }
}

TEST_F(Cli, DefaultConverterIsBestAndTheSummarySaysWhatItDid) {
    write_tones(path("in.wav"), 44100, 2, 44100, SF_FORMAT_WAV | SF_FORMAT_PCM_16, {1000.0}, 0.5);
    // Neither -c nor -q is given: leaving out the first brings in the default converter, leaving
    // out the second lets the summary reach standard output. The input is 16-bit and there is no
    // --bits, so the output is 16-bit too and the summary has dither to mention.
    const ToolRun r = run({path("in.wav"), path("out.wav"), "--rate", "48000"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find("Best Sinc Interpolator"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("48000 Hz"), std::string::npos);
    EXPECT_NE(r.out.find("TPDF dither"), std::string::npos);
    EXPECT_EQ(r.err.find('\r'), std::string::npos);  // no progress bar off a terminal
}

// One conversion between containers or sample formats. out_name is more than a place on disk,
// since its extension selects the container; args is empty where the program has to choose the
// sample format itself.
struct FormatCase {
    int in_format;
    std::vector<std::string> args;
    const char *out_name;
    int out_format;
};

void PrintTo(const FormatCase &c, std::ostream *os) { *os << std::hex << c.in_format << " -> " << c.out_name; }

class CliFormats : public Cli, public ::testing::WithParamInterface<FormatCase> {};

TEST_P(CliFormats, OutputFormatIsTheInputsOrTheOneAskedFor) {
    const FormatCase c = GetParam();
    // The name in.any says nothing about the format, so the program has to recognise the input by
    // its content.
    write_tones(path("in.any"), 44100, 2, 20000, c.in_format, {1000.0}, 0.5);
    std::vector<std::string> args = {"-q", "-c", "linear", "--rate", "32000", path("in.any"),
                                     path(c.out_name)};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ToolRun r = run(args);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const Audio out = read_audio(path(c.out_name));
    ASSERT_TRUE(out.ok);
    EXPECT_EQ(out.info.format, c.out_format);
    // The bound is low because linear interpolation, 16-bit dither and Vorbis coding add errors of
    // their own. It catches garbled samples rather than grading quality.
    EXPECT_GT(tone_snr_db(out, 0, 1000.0), 40.0);
}

// Without --bits the sample format follows the input, also into another container: 24-bit WAV to
// o.flac gives 24-bit FLAC. Ogg is the exception, where 16-bit input comes out as Vorbis. An
// extension that is not recognised keeps the input's container, so o.unknown is a WAV file.
INSTANTIATE_TEST_SUITE_P(
    Table, CliFormats,
    ::testing::Values(
        FormatCase{SF_FORMAT_WAV | SF_FORMAT_PCM_24, {}, "o.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24},
        FormatCase{SF_FORMAT_WAV | SF_FORMAT_FLOAT, {}, "o.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT},
        FormatCase{SF_FORMAT_WAV | SF_FORMAT_PCM_32, {}, "o.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_32},
        FormatCase{SF_FORMAT_WAV | SF_FORMAT_PCM_16, {"--bits", "24"}, "o.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24},
        FormatCase{SF_FORMAT_WAV | SF_FORMAT_PCM_16, {"--bits", "32"}, "o.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_32},
        FormatCase{SF_FORMAT_WAV | SF_FORMAT_PCM_24, {"--bits", "float"}, "o.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT},
        FormatCase{SF_FORMAT_WAV | SF_FORMAT_FLOAT, {"-b", "16"}, "o.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16},
        FormatCase{SF_FORMAT_FLAC | SF_FORMAT_PCM_16, {}, "o.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
        FormatCase{SF_FORMAT_AIFF | SF_FORMAT_PCM_24, {}, "o.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_24},
        FormatCase{SF_FORMAT_WAV | SF_FORMAT_PCM_24, {}, "o.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24},
        FormatCase{SF_FORMAT_FLAC | SF_FORMAT_PCM_16, {}, "o.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS},
        FormatCase{SF_FORMAT_WAV | SF_FORMAT_PCM_16, {}, "o.unknown", SF_FORMAT_WAV | SF_FORMAT_PCM_16}));

TEST_F(Cli, ConvertedTonesLandAtTheirFrequencyInEveryChannel) {
    // Six channels, each its own tone: every channel keeps its tone (and
    // its place), at the new rate.
    const std::vector<double> freqs = {250.0, 1000.0, 2500.0, 4000.0, 7000.0, 9000.0};
    // Float input leads to float output here, as no --bits is given. With 16-bit samples the
    // rounding noise would sit roughly 98 dB below a full-scale sine, and the 120 dB asked of best
    // could not be met.
    write_tones(path("in.wav"), 44100, 6, 44100, SF_FORMAT_WAV | SF_FORMAT_FLOAT, freqs, 0.5);
    struct Expect { const char *converter; double min_snr_db; };
    // A bound has to hold for the worst of the six tones. For linear and zoh that is the one at 9
    // kHz, since their error grows with frequency, so their bounds are far below those of the sinc
    // converters.
    const std::vector<Expect> cases = {{"linear", 15.0}, {"zoh", 3.0}, {"best", 120.0},
                                       {"medium", 100.0}, {"fastest", 80.0}};
    for (const Expect &e : cases) {
        SCOPED_TRACE(e.converter);
        const ToolRun r = run({"-q", "-c", e.converter, "--rate", "48000", path("in.wav"), path("out.wav")});
        ASSERT_EQ(r.exit_code, 0) << r.err;
        const Audio out = read_audio(path("out.wav"));
        ASSERT_TRUE(out.ok);
        ASSERT_EQ(out.info.samplerate, 48000);
        for (int c = 0; c < 6; ++c) {
            SCOPED_TRACE(c);
            EXPECT_GT(tone_snr_db(out, c, freqs[static_cast<size_t>(c)]), e.min_snr_db);
            // Where it would sit had the rate not been converted: nowhere.
            EXPECT_LT(tone_snr_db(out, c, freqs[static_cast<size_t>(c)] * 44100.0 / 48000.0), 0.0);
        }
    }
}

TEST_F(Cli, ToneAboveTheNewNyquistFrequencyIsRemoved) {
    // 15 kHz at 48 kHz, converted to 22.05 kHz (Nyquist 11.025 kHz); a 1 kHz
    // tone in the other channel stays.
    write_tones(path("in.wav"), 48000, 2, 48000, SF_FORMAT_WAV | SF_FORMAT_FLOAT, {15000.0, 1000.0}, 0.5);
    // max_db is the most that may be left of the 15 kHz tone, in dB relative to its level in the
    // input.
    struct Expect { const char *converter; double max_db; };
    for (const Expect &e : {Expect{"best", -120.0}, Expect{"medium", -100.0}, Expect{"fastest", -80.0}}) {
        SCOPED_TRACE(e.converter);
        // Float output keeps the residue measurable: 16-bit dither noise alone would lie far above
        // the -120 dB allowed for best.
        const ToolRun r = run({"-q", "-c", e.converter, "--rate", "22050", "--bits", "float",
                           path("in.wav"), path("out.wav")});
        ASSERT_EQ(r.exit_code, 0) << r.err;
        const Audio out = read_audio(path("out.wav"));
        ASSERT_TRUE(out.ok);
        // 0.5 / sqrt(2), about 0.354, is the RMS of a sine with amplitude 0.5. At -120 dB the
        // channel may hold an RMS of no more than about 0.00000035.
        EXPECT_LT(20.0 * std::log10(rms(out, 0) / (0.5 / std::sqrt(2.0))), e.max_db);
        EXPECT_GT(tone_snr_db(out, 1, 1000.0), 100.0);
    }
}

TEST_F(Cli, SixteenBitOutputIsDitheredUnlessSwitchedOff) {
    write_tones(path("in.wav"), 44100, 1, 20000, SF_FORMAT_WAV | SF_FORMAT_FLOAT, {997.0}, 0.3);
    const std::vector<std::string> common = {"-q", "-c", "linear", "--rate", "48000", path("in.wav")};
    // Adds an output name and extra options to the common arguments. Input, converter and rate
    // stay fixed, so the three results can differ only in the last step, from float to the samples
    // of the file.
    auto with = [&](std::vector<std::string> extra, const char *name) {
        std::vector<std::string> a = common;
        a.push_back(path(name));
        a.insert(a.end(), extra.begin(), extra.end());
        return run(a);
    };
    ASSERT_EQ(with({"--bits", "float"}, "f.wav").exit_code, 0);
    ASSERT_EQ(with({"--bits", "16", "--no-dither"}, "plain.wav").exit_code, 0);
    ASSERT_EQ(with({"--bits", "16"}, "dither.wav").exit_code, 0);
    const Audio f = read_audio(path("f.wav"));
    const std::vector<short> plain = read_shorts(path("plain.wav"));
    const std::vector<short> dithered = read_shorts(path("dither.wav"));
    // The loop further down walks both 16-bit files with one index, so unequal lengths have to end
    // the test before it.
    ASSERT_EQ(f.samples.size(), plain.size());
    ASSERT_EQ(f.samples.size(), dithered.size());
    // Without dither: exactly the library's float-to-16-bit conversion.
    std::vector<short> rounded(f.samples.size());
    vek_float_to_short_array(f.samples.data(), rounded.data(), static_cast<int32_t>(rounded.size()));
    EXPECT_EQ(plain, rounded);
    // With TPDF dither of +-1 step: never more than a step away, often one
    // away, zero on average.
    int64_t moved = 0, sum = 0;
    for (size_t i = 0; i < plain.size(); ++i) {
        // Both operands are promoted to int, so the difference cannot wrap, even between the two
        // ends of the 16-bit range.
        const int d = dithered[i] - plain[i];
        ASSERT_LE(std::abs(d), 1);
        moved += d != 0;
        sum += d;
    }
    // 20000 frames become about 21768 samples, so more than about 4350 must have moved and the sum
    // must stay below about 435. With rounding to nearest, triangular dither of one step moves at
    // least a quarter of the samples on average, so asking for a fifth leaves a margin for chance.
    EXPECT_GT(moved, static_cast<int64_t>(plain.size()) / 5);
    EXPECT_LT(std::llabs(sum), static_cast<long long>(plain.size()) / 50);
}

TEST_F(Cli, ClippedSamplesAreReportedOrScaledAway) {
    // A float file can hold the peak of 1.5, so the overload reaches the program intact and
    // clipping arises only at the 16-bit output.
    write_tones(path("hot.wav"), 44100, 2, 20000, SF_FORMAT_WAV | SF_FORMAT_FLOAT, {1000.0}, 1.5);
    // Although -q is on, the clipping report is expected on standard error: quiet silences the
    // summary, not this warning. Clipping is no failure either, so the exit code stays 0.
    const ToolRun clipped = run({"-q", "-c", "linear", "--rate", "48000", "--bits", "16", path("hot.wav"),
                             path("clip.wav")});
    ASSERT_EQ(clipped.exit_code, 0) << clipped.err;
    EXPECT_NE(clipped.err.find("samples clipped"), std::string::npos) << clipped.err;
    EXPECT_NE(clipped.err.find("--scale"), std::string::npos);
    const std::vector<short> c = read_shorts(path("clip.wav"));
    // The overload has to stop at the largest 16-bit value. 1.5 x 32768 is 49152, which would turn
    // into -16384 if it wrapped.
    EXPECT_EQ(*std::max_element(c.begin(), c.end()), 32767);

    // Runs without -q, because the scale factor is looked for in the summary on standard output.
    const ToolRun scaled = run({"-c", "linear", "--rate", "48000", "--bits", "16", "--scale",
                            path("hot.wav"), path("scaled.wav")});
    ASSERT_EQ(scaled.exit_code, 0) << scaled.err;
    EXPECT_EQ(scaled.err.find("clipped"), std::string::npos) << scaled.err;
    EXPECT_NE(scaled.out.find("scaled by"), std::string::npos) << scaled.out;
    const std::vector<short> s = read_shorts(path("scaled.wav"));
    ASSERT_EQ(s.size(), c.size());
    const short high = *std::max_element(s.begin(), s.end());
    // The peak has to land between 32701 and 32766: under the limit, so that nothing is clipped,
    // but close to it, so that hardly any level is given up.
    EXPECT_LT(high, 32767);
    EXPECT_GT(high, 32700);
    // The shape is kept: a scaled tone, not a clipped one.
    const Audio a = read_audio(path("scaled.wav"));
    // A sine of peak 1.5 cut at 1.0 has distortion about 16 dB below its fundamental, so 25 dB
    // separates a scaled tone from a clipped one.
    EXPECT_GT(tone_snr_db(a, 0, 1000.0), 25.0);
}

// One failing command line with its exit code and a fragment of the message. what serves only as
// the row's name in the test output.
struct ErrorCase {
    const char *what;
    std::vector<std::string> args;  // "IN" and "OUT" stand for the files
    int exit_code;
    const char *message;
};

void PrintTo(const ErrorCase &c, std::ostream *os) { *os << c.what; }

class CliErrors : public Cli, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(CliErrors, BadInputGivesASpecificMessageAnExitCodeAndNoOutput) {
    const ErrorCase c = GetParam();
    write_tones(path("in.wav"), 44100, 2, 1000, SF_FORMAT_WAV | SF_FORMAT_PCM_16, {1000.0}, 0.5);
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before the program opens it.
    std::ofstream(path("text.wav")) << "not audio\n";
    mkdir(path("subdir").c_str(), 0755);
    // Some rows that must fail name this file as their output, so its text shows whether a failed
    // run touched it. Another row uses it as a directory within a path.
    std::ofstream(path("existing.wav")) << "keep me";
    const std::string before = slurp(path("in.wav"));
    std::vector<std::string> args;
    for (const std::string &a : c.args) {
        // rfind with position 0 tests for a prefix. "OUT:no/such/dir/o.wav" becomes that relative
        // path inside the test's directory; an argument without a prefix, such as
        // /proc/zarvik-out.wav, goes through unchanged.
        if (a.rfind("IN:", 0) == 0 || a.rfind("OUT:", 0) == 0) args.push_back(path(a.substr(a.find(':') + 1)));
        else args.push_back(a);
    }
    // Counted after the set-up, so that a difference can only come from the run itself.
    const size_t files_before = listing().size();
    const ToolRun r = run(args);
    EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    // The message has to be the first thing on standard error, so no warning or progress output
    // may come before it.
    EXPECT_EQ(r.err.rfind("zarvik-resample: error: ", 0), 0u) << r.err;
    EXPECT_EQ(listing().size(), files_before) << "a file was left behind";
    EXPECT_EQ(slurp(path("in.wav")), before);
    EXPECT_EQ(slurp(path("existing.wav")), "keep me");
}

// The exit code tells the kind of failure: 2 for the command line or an impossible rate, 3 for an
// input that cannot be opened, 4 for formats, 5 for the output path. 100 Hz is too low only in
// relation to the input: 100 / 44100 is 1/441, less than 1/256.
INSTANTIATE_TEST_SUITE_P(
    Table, CliErrors,
    ::testing::Values(
        ErrorCase{"missing input", {"IN:nothing.wav", "OUT:o.wav", "--rate", "48000"}, 3, "No such file or directory"},
        ErrorCase{"directory as input", {"IN:subdir", "OUT:o.wav", "--rate", "48000"}, 3, "is a directory"},
        ErrorCase{"not audio", {"IN:text.wav", "OUT:existing.wav", "--rate", "48000"}, 4, "not an audio file"},
        ErrorCase{"ratio too high", {"IN:in.wav", "OUT:existing.wav", "--ratio", "300"}, 2, "outside the range 1/256 to 256"},
        ErrorCase{"rate too low", {"IN:in.wav", "OUT:o.wav", "--rate", "100"}, 2, "outside the range 1/256 to 256"},
        ErrorCase{"rate not a number", {"IN:in.wav", "OUT:o.wav", "--rate", "fast"}, 2, "is not a sample rate"},
        ErrorCase{"no rate", {"IN:in.wav", "OUT:o.wav"}, 2, "--rate HZ or --ratio R"},
        ErrorCase{"both rate and ratio", {"IN:in.wav", "OUT:o.wav", "--rate", "8000", "--ratio", "2"}, 2, "not both"},
        ErrorCase{"unknown converter", {"IN:in.wav", "OUT:o.wav", "--rate", "8000", "-c", "cubic"}, 2, "unknown converter 'cubic'"},
        ErrorCase{"bad bits", {"IN:in.wav", "OUT:o.wav", "--rate", "8000", "--bits", "12"}, 2, "is not 16, 24, 32 or float"},
        ErrorCase{"unknown option", {"IN:in.wav", "OUT:o.wav", "--rate", "8000", "--fast"}, 2, "unknown option '--fast'"},
        ErrorCase{"one file", {"IN:in.wav", "--rate", "8000"}, 2, "one input and one output"},
        ErrorCase{"float into FLAC", {"IN:in.wav", "OUT:o.flac", "--rate", "8000", "--bits", "float"}, 4, "cannot write 32 bit float samples into a FLAC"},
        ErrorCase{"bits into Ogg", {"IN:in.wav", "OUT:o.ogg", "--rate", "8000", "--bits", "16"}, 4, "Ogg output"},
        ErrorCase{"output is input", {"IN:in.wav", "OUT:in.wav", "--rate", "8000"}, 5, "is the input file"},
        ErrorCase{"output is a directory", {"IN:in.wav", "OUT:subdir", "--rate", "8000"}, 5, "is a directory"},
        ErrorCase{"output directory missing", {"IN:in.wav", "OUT:no/such/dir/o.wav", "--rate", "8000"}, 5, "cannot write output"},
        ErrorCase{"output under a file", {"IN:in.wav", "OUT:existing.wav/o.wav", "--rate", "8000"}, 5, "Not a directory"},
        ErrorCase{"output on a read-only file system", {"IN:in.wav", "/proc/zarvik-out.wav", "--rate", "8000"}, 5, "cannot write output"}));

TEST_F(Cli, ManyChannelsWorkUpToTheSincLimitAndBeyondWithTheSimpleConverters) {
    write_tones(path("wide.wav"), 8000, 130, 800, SF_FORMAT_WAV | SF_FORMAT_PCM_16, {500.0, 700.0}, 0.5);
    // Without -c the default converter applies, which is a sinc one and so limited to 128
    // channels. The same file then passes with zoh.
    const ToolRun refused = run({"-q", "--rate", "16000", path("wide.wav"), path("o.wav")});
    EXPECT_EQ(refused.exit_code, 4);
    EXPECT_NE(refused.err.find("at most 128"), std::string::npos) << refused.err;
    const ToolRun zoh = run({"-q", "-c", "zoh", "--rate", "16000", path("wide.wav"), path("o.wav")});
    ASSERT_EQ(zoh.exit_code, 0) << zoh.err;
    EXPECT_EQ(read_audio(path("o.wav")).info.channels, 130);
    write_tones(path("128.wav"), 8000, 128, 800, SF_FORMAT_WAV | SF_FORMAT_PCM_16, {500.0, 700.0}, 0.5);
    const ToolRun best = run({"-q", "--rate", "16000", path("128.wav"), path("o128.wav")});
    ASSERT_EQ(best.exit_code, 0) << best.err;
    const Audio out = read_audio(path("o128.wav"));
    EXPECT_EQ(out.info.channels, 128);
    EXPECT_EQ(out.info.frames, 1600);
    // This is the last channel. The two frequencies alternate, so an odd index holds 700 Hz, and
    // finding it here shows that the far channels are not shifted.
    EXPECT_GT(tone_snr_db(out, 127, 700.0), 60.0);
}

TEST_F(Cli, OutputPathThroughALinkToTheInputIsRefused) {
    write_tones(path("in.wav"), 44100, 1, 1000, SF_FORMAT_WAV | SF_FORMAT_PCM_16, {1000.0}, 0.5);
    // A hard link is a second name for the same file and a symbolic link leads to it, so comparing
    // path names would miss both. The program has to compare the files themselves.
    ASSERT_EQ(link(path("in.wav").c_str(), path("hard.wav").c_str()), 0);
    ASSERT_EQ(symlink(path("in.wav").c_str(), path("soft.wav").c_str()), 0);
    const std::string before = slurp(path("in.wav"));
    for (const char *name : {"hard.wav", "soft.wav"}) {
        const ToolRun r = run({"-c", "zoh", "--rate", "8000", path("in.wav"), path(name)});
        EXPECT_EQ(r.exit_code, 5) << r.err;
        EXPECT_NE(r.err.find("is the input file"), std::string::npos);
    }
    // Opening either link for writing would truncate the input itself, so its bytes are compared
    // as well as the exit code.
    EXPECT_EQ(slurp(path("in.wav")), before);
}

TEST_F(Cli, AnExistingOutputIsReplacedOnlyOnSuccess) {
    write_tones(path("in.wav"), 44100, 1, 1000, SF_FORMAT_WAV | SF_FORMAT_PCM_16, {1000.0}, 0.5);
    std::ofstream(path("o.wav")) << "old";
    const ToolRun bad = run({"-c", "zoh", "--rate", "8000", "--bits", "float", path("in.wav"), path("o.flac")});
    EXPECT_NE(bad.exit_code, 0);
    EXPECT_EQ(slurp(path("o.wav")), "old");
    const ToolRun good = run({"-q", "-c", "zoh", "--rate", "8000", path("in.wav"), path("o.wav")});
    ASSERT_EQ(good.exit_code, 0) << good.err;
    EXPECT_TRUE(read_audio(path("o.wav")).ok);
    struct stat st = {};
    ASSERT_EQ(stat(path("o.wav").c_str(), &st), 0);
    // 0044 are the read bits of group and others. Mode 0644 leaves 0044 under this mask, while the
    // 0600 usual for temporary files leaves 0.
    EXPECT_EQ(st.st_mode & 0044, 0044u) << "the temporary file's private mode was kept";
}

TEST_F(Cli, MemoryStaysTheSameForAFileFiftyTimesLonger) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer's shadow memory makes resident sizes meaningless";
#endif
    // 10 minutes of stereo 16-bit at 48 kHz is 115 MB on disk and 230 MB as
    // float: far more than the tool may hold.
    write_tones(path("short.wav"), 48000, 2, 48000 * 12, SF_FORMAT_WAV | SF_FORMAT_PCM_16, {440.0, 660.0}, 0.5);
    write_tones(path("long.wav"), 48000, 2, 48000 * 600, SF_FORMAT_WAV | SF_FORMAT_PCM_16, {440.0, 660.0}, 0.5);
    // A fixed number of threads: memory is bounded by their parts, which
    // both files keep busy.
    const ToolRun small = run({"-q", "-j", "4", "-c", "linear", "--rate", "44100", path("short.wav"),
                               path("s.wav")});
    const ToolRun large = run({"-q", "-j", "4", "-c", "linear", "--rate", "44100", path("long.wav"),
                               path("l.wav")});
    ASSERT_EQ(small.exit_code, 0) << small.err;
    ASSERT_EQ(large.exit_code, 0) << large.err;
    // The long run may take less than 4 MB more than the short one. The fixed cap of 64 MB on the
    // next line rules out that both are large.
    EXPECT_LT(large.max_rss_kb, small.max_rss_kb + 4096) << small.max_rss_kb << " kB vs " << large.max_rss_kb;
    EXPECT_LT(large.max_rss_kb, 64 * 1024);
    // libsndfile wants the format field zeroed before a file is opened for reading, which the
    // empty braces do. sf_open fills info from the header, so the length is known without loading
    // the samples and stays available after sf_close.
    SF_INFO info = {};
    SNDFILE *f = sf_open(path("l.wav").c_str(), SFM_READ, &info);
    ASSERT_NE(f, nullptr);
    sf_close(f);
    EXPECT_EQ(info.frames, 44100 * 600);
}

TEST_F(Cli, ProgressBarIsDrawnOnATerminalUnlessQuiet) {
    write_tones(path("in.wav"), 44100, 2, 44100 * 20, SF_FORMAT_WAV | SF_FORMAT_PCM_16, {1000.0}, 0.5);
    const std::string drawn = run_on_terminal({"-c", "linear", "--rate", "48000", path("in.wav"), path("o.wav")});
    EXPECT_NE(drawn.find("100%"), std::string::npos) << drawn;
    EXPECT_NE(drawn.find("[#"), std::string::npos);
    // No percent sign may appear at all, which rules out a partly drawn bar too.
    const std::string quiet = run_on_terminal({"-q", "-c", "linear", "--rate", "48000", path("in.wav"), path("o2.wav")});
    EXPECT_EQ(quiet.find('%'), std::string::npos) << quiet;
}

TEST_F(Cli, HelpAndVersionExitCleanly) {
    // No files and no rate are given, so --help and --version have to be handled before the checks
    // that would end in exit code 2.
    const ToolRun help = run({"--help"});
    EXPECT_EQ(help.exit_code, 0);
    EXPECT_NE(help.out.find("--converter"), std::string::npos);
    const ToolRun version = run({"--version"});
    EXPECT_EQ(version.exit_code, 0);
    // The version is spelled out here and has to change together with the library's.
    EXPECT_NE(version.out.find("libzarvik-0.2.2"), std::string::npos);
}

}  // namespace
