// zarvik-resample --jobs at a ratio that is no ratio of sample rates: each
// part walks the position from the start of the output, at up to a few
// nanoseconds a frame, so many small parts of a long file would spend far
// longer walking than converting. The tool grows its parts, or converts on
// one thread, so that its threads never cost much more than the streaming
// conversion of a pipe (which walks nothing), and the output stays the
// same file, byte for byte.
#include <sys/resource.h>

#include "cli_fixture.h"

namespace {

using namespace cli_test;

// The CPU seconds of the children waited for so far.
double children_cpu_seconds() {
    rusage usage = {};
    getrusage(RUSAGE_CHILDREN, &usage);
    auto seconds = [](const timeval &t) { return static_cast<double>(t.tv_sec) + t.tv_usec * 1e-6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

struct CostCase {
    const char *converter;
    int seconds;   // of stereo at 44.1 kHz
};

void PrintTo(const CostCase &c, std::ostream *os) { *os << c.converter << ", " << c.seconds << " s"; }

class CliJobsCost : public Cli, public ::testing::WithParamInterface<CostCase> {};

TEST_P(CliJobsCost, ThreadsCostLittleMoreThanOneStreamAndGiveItsFile) {
    const CostCase c = GetParam();
    write_tones(path("in.wav"), 44100, 2, int64_t{44100} * c.seconds + 7, SF_FORMAT_WAV | SF_FORMAT_PCM_16,
                {441.0, 5003.0}, 0.5);
    const std::vector<std::string> args = {"-q", "-c", c.converter, "--ratio", "0.7236587"};
    // The streaming conversion, from a pipe.
    std::string command = "cat '" + path("in.wav") + "' | '" ZARVIK_RESAMPLE "'";
    for (const std::string &a : args) command += " " + a;
    command += " - '" + path("pipe.wav") + "' 2>/dev/null";
    double before = children_cpu_seconds();
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const double streamed = children_cpu_seconds() - before;
    const std::string expected = slurp(path("pipe.wav"));
    for (const char *jobs : {"1", "4", "15"}) {
        SCOPED_TRACE(std::string("--jobs ") + jobs);
        std::vector<std::string> all = args;
        all.insert(all.end(), {"-j", jobs, path("in.wav"), path("o.wav")});
        before = children_cpu_seconds();
        const ToolRun r = run(all);
        const double used = children_cpu_seconds() - before;
        ASSERT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(slurp(path("o.wav")), expected);
        // Generous for a shared machine: threads contend for caches and
        // memory. Many small parts took 10 to 20 times the stream here.
        EXPECT_LT(used, 2.0 * streamed + 0.25) << "streamed in " << streamed << " s of CPU";
    }
}

// linear: the walk dominates, the conversion is cheap; fastest: parts grown
// to fit the walk; best: parts of the usual size, their windows estimated.
INSTANTIATE_TEST_SUITE_P(Table, CliJobsCost,
                         ::testing::Values(CostCase{"linear", 180}, CostCase{"fastest", 180},
                                           CostCase{"best", 20}));

TEST_F(Cli, PartsOfEstimatedWindowsGiveTheSameFileAtFarRatios) {
    // Where the walk is worth saving, a part's window comes from its
    // estimated position and the filter's reach measured once; far up and
    // far down the ratio range the reach is 48 and 10630 input frames.
    struct Far {
        const char *converter;
        const char *ratio;
        int seconds;
    };
    for (const Far f : {Far{"medium", "37.77", 1}, Far{"medium", "0.0043", 20}, Far{"zoh", "201.7", 1},
                        Far{"best", "3.14159", 5}}) {
        SCOPED_TRACE(std::string(f.converter) + " at " + f.ratio);
        write_tones(path("in.wav"), 44100, 2, int64_t{44100} * f.seconds + 3, SF_FORMAT_WAV | SF_FORMAT_PCM_16,
                    {441.0, 5003.0}, 0.5);
        std::string files[2];
        for (const int jobs : {1, 8}) {
            const ToolRun r = run({"-q", "-c", f.converter, "--ratio", f.ratio, "-j", std::to_string(jobs),
                                   path("in.wav"), path("o.wav")});
            ASSERT_EQ(r.exit_code, 0) << r.err;
            files[jobs == 8] = slurp(path("o.wav"));
        }
        EXPECT_GT(files[0].size(), 1000u);
        EXPECT_EQ(files[1], files[0]);
    }
}

}  // namespace
