// zarvik-resample --jobs: the output is the same file, byte for byte,
// whatever the number of threads, for every converter, format and option,
// and the same again when the input comes through a pipe (converted block
// by block, on one thread).
#include "cli_fixture.h"

namespace {

using namespace cli_test;

struct JobsCase {
    const char *what;
    int in_format;
    int channels;
    double level;
    const char *out_name;
    std::vector<std::string> args;
    bool through_pipe;   // also converted from a pipe (libsndfile reads no FLAC from one)
};

void PrintTo(const JobsCase &c, std::ostream *os) { *os << c.what; }

class CliJobs : public Cli, public ::testing::WithParamInterface<JobsCase> {};

TEST_P(CliJobs, OutputIsTheSameFileForAnyNumberOfThreads) {
    const JobsCase c = GetParam();
    // 8 s at 44.1 kHz: a dozen parts or more, so that threads overtake
    // each other.
    write_tones(path("in"), 44100, c.channels, 44100 * 8 + 13, c.in_format,
                {441.0, 1003.0, 5000.0, 12000.0}, c.level);
    auto convert = [&](const std::vector<std::string> &jobs, const std::string &name) {
        std::vector<std::string> args = {"-q", path("in"), path(name)};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.insert(args.end(), jobs.begin(), jobs.end());
        const ToolRun r = run(args);
        EXPECT_EQ(r.exit_code, 0) << r.err;
        return slurp(path(name));
    };
    const std::string one = convert({"--jobs", "1"}, std::string("1-") + c.out_name);
    const Audio audio = read_audio(path(std::string("1-") + c.out_name));
    ASSERT_TRUE(audio.ok);
    ASSERT_GT(audio.info.frames, 1000);
    EXPECT_EQ(convert({"--jobs", "3"}, std::string("3-") + c.out_name), one);
    EXPECT_EQ(convert({"-j", "16"}, std::string("16-") + c.out_name), one);
    EXPECT_EQ(convert({}, std::string("n-") + c.out_name), one);  // one thread per processor
    if (c.through_pipe) {
        std::string command = "cat '" + path("in") + "' | '" ZARVIK_RESAMPLE "' -q";
        for (const std::string &a : c.args) command += " " + a;
        command += " - '" + path(std::string("p-") + c.out_name) + "'";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        EXPECT_EQ(slurp(path(std::string("p-") + c.out_name)), one);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, CliJobs,
    ::testing::Values(
        JobsCase{"best, 16-bit WAV, dithered", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 0.5, "o.wav",
                 {"--rate", "48000"}, true},
        JobsCase{"medium into FLAC", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 2, 0.5, "o.flac",
                 {"-c", "medium", "--rate", "96000"}, false},
        JobsCase{"fastest, float out", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, 1.2, "o.wav",
                 {"-c", "fastest", "--ratio", "0.37", "--bits", "float"}, true},
        JobsCase{"zoh, 24-bit", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 1, 0.9, "o.wav",
                 {"-c", "zoh", "--rate", "22050"}, true},
        JobsCase{"linear, 32-bit", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 3, 0.5, "o.aiff",
                 {"-c", "linear", "--ratio", "3.7", "--bits", "32"}, true},
        JobsCase{"best, scaled into 16 bits (two passes)", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, 1.5,
                 "o.wav", {"--rate", "48000", "--bits", "16", "--scale"}, false},
        JobsCase{"best, six channels, no dither", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 6, 0.5, "o.wav",
                 {"--rate", "32000", "--no-dither"}, true},
        JobsCase{"fastest, ratio 1/200", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 0.5, "o.wav",
                 {"-c", "fastest", "--ratio", "0.005"}, true},
        JobsCase{"medium, ratio 8 into FLAC", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 0.5, "o.flac",
                 {"-c", "medium", "--ratio", "8"}, true}));

TEST_F(Cli, TheDitherOfEverySampleIsItsPlaceInOneSequence) {
    // Silence through zero-order hold at ratio 1 is silence, so the 16-bit
    // output is the dither alone: sample k gets u(2k) + u(2k + 1) - 1 steps,
    // u the k-th number of xorshift64 (13, 7, 17) from 0x9E3779B97F4A7C15,
    // wherever the parts, blocks and threads fall.
    write_tones(path("in.wav"), 44100, 3, 70001, SF_FORMAT_WAV | SF_FORMAT_FLOAT, {1000.0}, 0.0);
    uint64_t state = 0x9E3779B97F4A7C15ull;
    auto uniform = [&state] {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return static_cast<double>(state >> 11) / 9007199254740992.0;
    };
    std::vector<float> dither(70001 * 3);
    for (float &d : dither) {
        const double u = uniform();
        d = static_cast<float>(0.0f + (u + uniform() - 1.0) * (1.0 / 32768.0));
    }
    std::vector<short> expected(dither.size());
    vek_float_to_short_array(dither.data(), expected.data(), static_cast<int32_t>(dither.size()));
    for (const char *jobs : {"1", "5"}) {
        SCOPED_TRACE(jobs);
        const ToolRun r = run({"-q", "-j", jobs, "-c", "zoh", "--ratio", "1", "--bits", "16", path("in.wav"),
                               path("o.wav")});
        ASSERT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(read_shorts(path("o.wav")), expected);
    }
    const std::string piped = "cat '" + path("in.wav") + "' | '" ZARVIK_RESAMPLE "' -q -c zoh --ratio 1 --bits 16 - '" +
                              path("p.wav") + "'";
    ASSERT_EQ(std::system(piped.c_str()), 0);
    EXPECT_EQ(read_shorts(path("p.wav")), expected);
}

TEST_F(Cli, ProgressBarReachesTheEndOnce) {
    // Parts finish out of order on many threads; the bar only grows and
    // ends at 100%.
    write_tones(path("in.wav"), 44100, 2, 44100 * 20, SF_FORMAT_WAV | SF_FORMAT_PCM_16, {1000.0}, 0.5);
    const std::string drawn = run_on_terminal({"-j", "8", "-c", "fastest", "--rate", "48000",
                                               path("in.wav"), path("o.wav")});
    int last = -1, hundreds = 0;
    for (size_t at = drawn.find('%'); at != std::string::npos; at = drawn.find('%', at + 1)) {
        const int percent = std::atoi(drawn.substr(at - 3, 3).c_str());
        EXPECT_GT(percent, last) << drawn;
        last = percent;
        hundreds += percent == 100;
    }
    EXPECT_EQ(last, 100) << drawn;
    EXPECT_EQ(hundreds, 1);
}

}  // namespace
