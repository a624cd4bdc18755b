// zarvik-resample used as a careless or hostile user would: outputs that
// outgrow their format, outputs that are devices, FIFOs, links or standard
// output, inputs shorter than their headers claim, signals in the middle of
// a conversion, replaced files with their own mode, owner and links, and
// arguments at their limits. Each case checks the exit code, the message
// and what is left on disk.
#include <sys/sysmacros.h>

#include <chrono>
#include <thread>

#include "cli_fixture.h"

namespace {

using namespace cli_test;

bool has(const std::vector<std::string> &names, const std::string &prefix) {
    for (const std::string &n : names)
        if (n.rfind(prefix, 0) == 0) return true;
    return false;
}

bool only(const std::vector<std::string> &names, std::vector<std::string> expected) {
    std::vector<std::string> sorted = names;
    std::sort(sorted.begin(), sorted.end());
    std::sort(expected.begin(), expected.end());
    return sorted == expected;
}

// The frames a conversion from 44.1 to 48 kHz with the best converter
// makes from frames input frames: the converter's count, cut to the
// input's duration.
int64_t frames_at_48k(int64_t frames, int channels) {
    return std::min(zarvik::output_frames(zarvik::Converter::best, channels, frames, 48000.0 / 44100.0),
                    (frames * 48000 + 44099) / 44100);
}

mode_t file_type(const std::string &path) {
    struct stat st = {};
    return lstat(path.c_str(), &st) == 0 ? (st.st_mode & S_IFMT) : 0;
}

// Overwrites 4 bytes of a file, little-endian.
void poke32(const std::string &path, long offset, uint32_t value) {
    FILE *f = std::fopen(path.c_str(), "r+b");
    ASSERT_NE(f, nullptr);
    std::fseek(f, offset, SEEK_SET);
    const unsigned char bytes[4] = {static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8),
                                    static_cast<unsigned char>(value >> 16), static_cast<unsigned char>(value >> 24)};
    std::fwrite(bytes, 1, 4, f);
    std::fclose(f);
}

// ---------------------------------------------------------------------------
// Outputs too large for their format.

TEST_F(Cli, AWavOutputBeyondFourGibibytesIsWrittenAsRf64) {
    // 50 s of stereo at ratio 256 in float: 4.2 GiB. The file size limit
    // stops the run after a megabyte, as a full disk would.
    write_tones(path("in.wav"), 44100, 2, 44100 * 50, SF_FORMAT_WAV | SF_FORMAT_PCM_16, {1000.0}, 0.5);
    const std::vector<std::string> args = {"-q", "-c", "zoh", "--bits", "float", "--ratio", "256",
                                           path("in.wav"), path("big.wav")};
    RunSetup limited;
    limited.file_size_limit = 1 << 20;
    const ToolRun killed = run_with(args, limited);
    EXPECT_EQ(killed.exit_code, 128 + SIGXFSZ) << killed.err;
    EXPECT_NE(killed.err.find("4.21 GiB of samples, more than a WAV file can (4 GiB): '" + path("big.wav") +
                              "' is written as RF64"), std::string::npos) << killed.err;
    EXPECT_TRUE(only(listing(), {"in.wav"})) << "the temporary file was left behind";
    // With SIGXFSZ ignored the write fails instead, and says why.
    limited.ignored_signals = {SIGXFSZ};
    const ToolRun failed = run_with(args, limited);
    EXPECT_EQ(failed.exit_code, 5) << failed.err;
    EXPECT_NE(failed.err.find("writing '" + path("big.wav") + "' failed: System error : File too large"),
              std::string::npos) << failed.err;
    EXPECT_TRUE(only(listing(), {"in.wav"}));
    // AIFF has no 64-bit form: refused before anything is written.
    const ToolRun refused = run({"-q", "-c", "zoh", "--bits", "float", "--ratio", "256", path("in.wav"),
                                 path("big.aiff")});
    EXPECT_EQ(refused.exit_code, 4);
    EXPECT_NE(refused.err.find("the output would hold 4.21 GiB of samples; an AIFF file holds at most 4 GiB"),
              std::string::npos) << refused.err;
    EXPECT_TRUE(only(listing(), {"in.wav"}));
    // Below the limit a WAV stays a WAV.
    ASSERT_EQ(run({"-q", "-c", "zoh", "--ratio", "2", path("in.wav"), path("small.wav")}).exit_code, 0);
    EXPECT_EQ(read_audio(path("small.wav")).info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
}

// ---------------------------------------------------------------------------
// Outputs that are not regular files.

TEST_F(Cli, AFifoIsWrittenInPlaceInAFormatThatStreams) {
    write_tones(path("in.wav"), 44100, 2, 44100, SF_FORMAT_WAV | SF_FORMAT_PCM_16, {1000.0}, 0.5);
    ASSERT_EQ(mkfifo(path("pipe.au").c_str(), 0644), 0);
    std::string received;
    std::thread reader([&] { received = slurp(path("pipe.au")); });
    const ToolRun r = run({"-q", "--rate", "48000", path("in.wav"), path("pipe.au")});
    reader.join();
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(file_type(path("pipe.au")), static_cast<mode_t>(S_IFIFO));
    std::ofstream(path("got.au"), std::ios::binary) << received;
    const Audio got = read_audio(path("got.au"));
    ASSERT_TRUE(got.ok);
    EXPECT_EQ(got.info.samplerate, 48000);
    EXPECT_EQ(got.info.frames, 48000);
    EXPECT_GT(tone_snr_db(got, 0, 1000.0), 60.0);

    // A WAV header is rewritten at the end, which a FIFO cannot take: said
    // before the FIFO is opened (no reader needed), the FIFO stays.
    ASSERT_EQ(mkfifo(path("pipe.wav").c_str(), 0644), 0);
    const ToolRun wav = run({"-q", "--rate", "48000", path("in.wav"), path("pipe.wav")});
    EXPECT_EQ(wav.exit_code, 4);
    EXPECT_NE(wav.err.find("is a pipe, and a WAV (Microsoft) file cannot be written into one"),
              std::string::npos) << wav.err;
    EXPECT_NE(wav.err.find("--type au, flac"), std::string::npos);
    EXPECT_EQ(file_type(path("pipe.wav")), static_cast<mode_t>(S_IFIFO));
}

TEST_F(Cli, DevicesAreWrittenInPlace) {
    write_tones(path("in.wav"), 44100, 2, 44100, SF_FORMAT_WAV | SF_FORMAT_PCM_16, {1000.0}, 0.5);
    // Private copies of /dev/null and /dev/full in the test's directory.
    if (mknod(path("null").c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0 ||
        mknod(path("full").c_str(), S_IFCHR | 0666, makedev(1, 7)) != 0)
        GTEST_SKIP() << "cannot make device nodes here: " << std::strerror(errno);
    const ToolRun to_null = run({"-q", "--rate", "48000", path("in.wav"), path("null")});
    EXPECT_EQ(to_null.exit_code, 0) << to_null.err;
    const ToolRun to_full = run({"-q", "--rate", "48000", path("in.wav"), path("full")});
    EXPECT_EQ(to_full.exit_code, 5);
    EXPECT_NE(to_full.err.find("No space left on device"), std::string::npos) << to_full.err;
    EXPECT_EQ(file_type(path("null")), static_cast<mode_t>(S_IFCHR));
    EXPECT_EQ(file_type(path("full")), static_cast<mode_t>(S_IFCHR));
    EXPECT_TRUE(only(listing(), {"in.wav", "null", "full"}));
}

TEST_F(Cli, ASymbolicLinkStaysAndTheFileItNamesIsReplaced) {
    write_tones(path("in.wav"), 44100, 1, 4410, SF_FORMAT_WAV | SF_FORMAT_PCM_16, {1000.0}, 0.5);
    mkdir(path("store").c_str(), 0755);
    std::ofstream(path("store/real.wav")) << "old";
    ASSERT_EQ(symlink("store/real.wav", path("link.wav").c_str()), 0);
    const ToolRun r = run({"-q", "--rate", "8000", path("in.wav"), path("link.wav")});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(file_type(path("link.wav")), static_cast<mode_t>(S_IFLNK));
    EXPECT_EQ(read_audio(path("store/real.wav")).info.samplerate, 8000);
    EXPECT_TRUE(only(listing(), {"in.wav", "link.wav", "store"}));
    // A link to nothing is refused: where it points may not be meant.
    ASSERT_EQ(symlink("store/none.wav", path("dangling.wav").c_str()), 0);
    const ToolRun dangling = run({"-q", "--rate", "8000", path("in.wav"), path("dangling.wav")});
    EXPECT_EQ(dangling.exit_code, 5);
    EXPECT_NE(dangling.err.find("is a symbolic link to a missing file"), std::string::npos) << dangling.err;
    EXPECT_TRUE(only(listing(), {"in.wav", "link.wav", "store", "dangling.wav"}));
}

TEST_F(Cli, DashIsTheStandardOutput) {
    write_tones(path("in.wav"), 44100, 2, 44100, SF_FORMAT_WAV | SF_FORMAT_PCM_16, {1000.0}, 0.5);
    ASSERT_EQ(run({"-q", "--rate", "48000", path("in.wav"), path("file.wav")}).exit_code, 0);
    // Into a file: any format, the summary on stderr.
    RunSetup to_file;
    to_file.stdout_path = path("stdout.wav");
    const ToolRun r = run_with({"--rate", "48000", path("in.wav"), "-"}, to_file);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(slurp(path("stdout.wav")), slurp(path("file.wav")));
    EXPECT_NE(r.err.find("  output:    48000 Hz"), std::string::npos) << r.err;
    // Into a pipe: a format that streams.
    const std::string command = "'" ZARVIK_RESAMPLE "' -q --rate 48000 --type au '" + path("in.wav") +
                                "' - | cat > '" + path("piped.au") + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const Audio piped = read_audio(path("piped.au"));
    ASSERT_TRUE(piped.ok);
    EXPECT_EQ(piped.info.frames, 48000);
    const std::string wav = "{ '" ZARVIK_RESAMPLE "' -q --rate 48000 '" + path("in.wav") + "' - 2>'" +
                            path("err") + "'; echo $? > '" + path("status") + "'; } | cat > /dev/null";
    ASSERT_EQ(std::system(wav.c_str()), 0);
    EXPECT_EQ(slurp(path("status")), "4\n");
    EXPECT_NE(slurp(path("err")).find("the standard output is a pipe"), std::string::npos);
}

TEST_F(Cli, AStreamOfUnknownLengthIsReadToItsEnd) {
    // AU into a pipe says "length not known" (0xFFFFFFFF); the second run
    // reads to the end, cuts the output to the input's duration as for a
    // file (4 s at 48 kHz are exactly 176400 frames at 44.1 kHz), and writes
    // a WAV (WAVE_FORMAT_EXTENSIBLE, from RF64) since it fits.
    write_tones(path("in.wav"), 44100, 2, 176400, SF_FORMAT_WAV | SF_FORMAT_PCM_16, {1000.0}, 0.5);
    const std::string command = "'" ZARVIK_RESAMPLE "' -q --rate 48000 -t au '" + path("in.wav") + "' - | tee '" +
                                path("mid.au") + "' | '" ZARVIK_RESAMPLE "' -q --rate 44100 - '" +
                                path("piped.wav") + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    ASSERT_EQ(run({"-q", "--rate", "44100", path("mid.au"), path("file.wav")}).exit_code, 0);
    const Audio piped = read_audio(path("piped.wav"));
    ASSERT_TRUE(piped.ok);
    EXPECT_EQ(piped.info.format, SF_FORMAT_WAVEX | SF_FORMAT_PCM_16);
    EXPECT_EQ(piped.info.frames, 176400);
    EXPECT_EQ(read_shorts(path("piped.wav")), read_shorts(path("file.wav")));
}

// ---------------------------------------------------------------------------
// Inputs that hold less than their header claims.

struct TruncatedCase {
    const char *what;
    int format;
    int64_t frames;      // written
    long keep_bytes;     // the file is cut to this size; 0: the header is changed instead
    int64_t claimed;     // what the message says the header claims
    int64_t held;        // and what it says the file holds
};

void PrintTo(const TruncatedCase &c, std::ostream *os) { *os << c.what; }

class CliTruncated : public Cli, public ::testing::WithParamInterface<TruncatedCase> {};

TEST_P(CliTruncated, IsAnErrorUnlessAcceptedAndSaysHowMuchIsThere) {
    const TruncatedCase c = GetParam();
    write_tones(path("in"), 44100, 1, c.frames, c.format, {1000.0}, 0.5);
    if (c.keep_bytes > 0) {
        ASSERT_EQ(truncate(path("in").c_str(), c.keep_bytes), 0);
    } else {
        // An 8-bit WAV whose data chunk claims 2^31 bytes, one a frame.
        poke32(path("in"), 4, 0x80000024u);
        poke32(path("in"), 40, 0x80000000u);
    }
    const std::string claim = "its header claims " + std::to_string(c.claimed) + " frames, it holds " +
                              std::to_string(c.held);
    const ToolRun refused = run({"-q", "--rate", "48000", path("in"), path("o.wav")});
    EXPECT_EQ(refused.exit_code, 3);
    EXPECT_NE(refused.err.find("error: input '" + path("in") + "' is truncated or damaged: " + claim +
                               " (--accept-truncated converts those)"), std::string::npos) << refused.err;
    EXPECT_TRUE(only(listing(), {"in"}));

    const ToolRun accepted = run({"-q", "--accept-truncated", "--rate", "48000", path("in"), path("o.wav")});
    EXPECT_EQ(accepted.exit_code, 0) << accepted.err;
    EXPECT_NE(accepted.err.find("warning: input '" + path("in") + "' is truncated or damaged: " + claim +
                                "; converting those"), std::string::npos) << accepted.err;
    const Audio out = read_audio(path("o.wav"));
    ASSERT_TRUE(out.ok);
    EXPECT_EQ(out.info.frames, frames_at_48k(c.held, 1));
}

INSTANTIATE_TEST_SUITE_P(
    Table, CliTruncated,
    ::testing::Values(
        // 44 bytes of header, then 2 bytes a frame.
        TruncatedCase{"WAV cut to a tenth", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 44 + 4410 * 2, 44100, 4410},
        TruncatedCase{"WAV cut inside a frame", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 44100, 44 + 4410 * 3 + 2, 44100,
                      4410},
        TruncatedCase{"AIFF cut to a tenth", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 44100, 54 + 4410 * 2, 44100, 4410},
        TruncatedCase{"WAV claiming 2^31 frames", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 1000, 0, 2147483648LL, 1000}));

TEST_F(Cli, ATruncatedFlacIsFoundBeforeConverting) {
    // FLAC's header counts the frames, and libsndfile believes it: the
    // file is read to where it breaks off.
    write_tones(path("in.flac"), 44100, 2, 88200, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, {1000.0}, 0.5);
    struct stat st = {};
    ASSERT_EQ(stat(path("in.flac").c_str(), &st), 0);
    ASSERT_EQ(truncate(path("in.flac").c_str(), st.st_size / 2), 0);
    const ToolRun refused = run({"-q", "--rate", "48000", path("in.flac"), path("o.flac")});
    EXPECT_EQ(refused.exit_code, 3);
    EXPECT_NE(refused.err.find("its header claims 88200 frames, it holds "), std::string::npos) << refused.err;
    EXPECT_TRUE(only(listing(), {"in.flac"}));
    const ToolRun accepted = run({"-q", "--accept-truncated", "--rate", "48000", path("in.flac"), path("o.flac")});
    ASSERT_EQ(accepted.exit_code, 0) << accepted.err;
    const size_t at = accepted.err.find("it holds ");
    ASSERT_NE(at, std::string::npos) << accepted.err;
    const int64_t held = std::atoll(accepted.err.c_str() + at + 9);
    EXPECT_GT(held, 20000);
    EXPECT_LT(held, 88200);
    EXPECT_EQ(read_audio(path("o.flac")).info.frames, frames_at_48k(held, 2));
}

TEST_F(Cli, ATruncatedStreamIsFoundAtItsEnd) {
    write_tones(path("in.wav"), 44100, 2, 44100, SF_FORMAT_WAV | SF_FORMAT_PCM_16, {1000.0}, 0.5);
    ASSERT_EQ(truncate(path("in.wav").c_str(), 44 + 4410 * 4), 0);
    const std::string command = "cat '" + path("in.wav") + "' | '" ZARVIK_RESAMPLE "' -q --rate 48000 - '" +
                                path("o.wav") + "' 2>'" + path("err") + "'";
    EXPECT_EQ(std::system(command.c_str()) >> 8, 3);
    EXPECT_NE(slurp(path("err")).find("input 'standard input' is truncated or damaged: its header claims "
                                      "44100 frames, it holds 4410"), std::string::npos) << slurp(path("err"));
    EXPECT_TRUE(only(listing(), {"in.wav", "err"}));
}

// ---------------------------------------------------------------------------
// Signals.

// A conversion from a FIFO that the test feeds: it waits for more input
// for as long as the test wants, with its temporary file made.
class CliSignals : public Cli {
protected:
    void SetUp() override {
        Cli::SetUp();
        write_tones(path("in.wav"), 44100, 2, 44100, SF_FORMAT_WAV | SF_FORMAT_PCM_16, {1000.0}, 0.5);
        audio_ = slurp(path("in.wav"));
        unlink(path("in.wav").c_str());
        ASSERT_EQ(mkfifo(path("feed").c_str(), 0644), 0);
        setup_.stdin_path = path("feed");
    }

    // Starts the conversion, feeds it half the input and waits for its
    // temporary file.
    pid_t start_fed() {
        const pid_t pid = start({"-q", "--rate", "48000", "-", path("o.wav")}, setup_);
        feed_ = open(path("feed").c_str(), O_WRONLY);
        EXPECT_GE(feed_, 0);
        EXPECT_EQ(write(feed_, audio_.data(), audio_.size() / 2), static_cast<ssize_t>(audio_.size() / 2));
        for (int i = 0; i < 5000 && !has(listing(), ".o.wav.zarvik-"); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_TRUE(has(listing(), ".o.wav.zarvik-"));
        return pid;
    }

    // Feeds the rest of the input and ends it.
    void feed_rest() {
        const size_t half = audio_.size() / 2;
        EXPECT_EQ(write(feed_, audio_.data() + half, audio_.size() - half),
                  static_cast<ssize_t>(audio_.size() - half));
        close(feed_);
    }

    std::string audio_;
    RunSetup setup_;
    int feed_ = -1;
};

TEST_F(CliSignals, EveryFatalSignalRemovesTheTemporaryFile) {
    for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGXFSZ, SIGPIPE, SIGUSR1, SIGALRM}) {
        SCOPED_TRACE(strsignal(sig));
        const pid_t pid = start_fed();
        kill(pid, sig);
        const ToolRun r = finish(pid, setup_);
        close(feed_);
        EXPECT_EQ(r.exit_code, 128 + sig) << r.err;
        EXPECT_TRUE(only(listing(), {"feed"})) << "the temporary file was left behind";
    }
}

TEST_F(CliSignals, AnIgnoredSignalStaysIgnored) {
    // As under nohup: SIGHUP ignored from the start does not end the run.
    setup_.ignored_signals = {SIGHUP};
    const pid_t pid = start_fed();
    kill(pid, SIGHUP);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    feed_rest();
    const ToolRun r = finish(pid, setup_);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(read_audio(path("o.wav")).info.frames, 48000);
    EXPECT_TRUE(only(listing(), {"feed", "o.wav"}));
}

// ---------------------------------------------------------------------------
// Replacing an existing output.

TEST_F(Cli, AReplacedOutputKeepsItsModeAndOwner) {
    write_tones(path("in.wav"), 44100, 1, 4410, SF_FORMAT_WAV | SF_FORMAT_PCM_16, {1000.0}, 0.5);
    std::ofstream(path("o.wav")) << "old";
    ASSERT_EQ(chmod(path("o.wav").c_str(), 0640), 0);
    const bool root = geteuid() == 0;
    if (root) {
        ASSERT_EQ(chown(path("o.wav").c_str(), 4321, 4322), 0);
    }
    const ToolRun r = run({"-q", "--rate", "8000", path("in.wav"), path("o.wav")});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    struct stat st = {};
    ASSERT_EQ(stat(path("o.wav").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    if (root) {
        EXPECT_EQ(st.st_uid, 4321u);
        EXPECT_EQ(st.st_gid, 4322u);
    }
    EXPECT_TRUE(read_audio(path("o.wav")).ok);
}

TEST_F(Cli, AReplacedOutputWithHardLinksIsANewFileAndSaysSo) {
    write_tones(path("in.wav"), 44100, 1, 4410, SF_FORMAT_WAV | SF_FORMAT_PCM_16, {1000.0}, 0.5);
    std::ofstream(path("o.wav")) << "old";
    ASSERT_EQ(link(path("o.wav").c_str(), path("other.wav").c_str()), 0);
    const ToolRun r = run({"-q", "--rate", "8000", path("in.wav"), path("o.wav")});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.err.find("note: '" + path("o.wav") + "' has 1 other hard link; it keeps the old contents"),
              std::string::npos) << r.err;
    EXPECT_EQ(slurp(path("other.wav")), "old");
    EXPECT_TRUE(read_audio(path("o.wav")).ok);
}

// ---------------------------------------------------------------------------
// Arguments at their limits, and what the summary says.

struct LimitCase {
    const char *what;
    std::vector<std::string> args;   // "IN" and "OUT" stand for the files
    int exit_code;
    const char *message;             // on stderr
};

void PrintTo(const LimitCase &c, std::ostream *os) { *os << c.what; }

class CliLimits : public Cli, public ::testing::WithParamInterface<LimitCase> {};

TEST_P(CliLimits, SayWhatTheLimitIs) {
    const LimitCase c = GetParam();
    write_tones(path("in.wav"), 44100, 1, 4410, SF_FORMAT_WAV | SF_FORMAT_PCM_16, {1000.0}, 0.5);
    std::vector<std::string> args;
    for (const std::string &a : c.args)
        args.push_back(a == "IN" ? path("in.wav") : a == "OUT" ? path("o.wav") : a);
    const ToolRun r = run(args);
    EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(only(listing(), {"in.wav"}), c.exit_code != 0);
}

INSTANTIATE_TEST_SUITE_P(
    Table, CliLimits,
    ::testing::Values(
        LimitCase{"rate beyond a file's", {"IN", "OUT", "--rate", "4000000000"}, 2,
                  "--rate '4000000000' is not a sample rate (a whole number of Hz from 1 to 2147483647)"},
        LimitCase{"empty output name", {"IN", "", "--rate", "48000"}, 2, "the output's name is empty"},
        LimitCase{"empty input name", {"", "OUT", "--rate", "48000"}, 2, "the input's name is empty"},
        LimitCase{"no threads", {"IN", "OUT", "--rate", "48000", "--jobs", "0"}, 2,
                  "--jobs '0' is not a number of threads (1 to 1024)"},
        LimitCase{"unknown type", {"IN", "OUT", "--rate", "48000", "--type", "mp4"}, 2,
                  "--type 'mp4' is not a file type"},
        LimitCase{"a ratio the header rounds", {"-q", "IN", "OUT", "--ratio", "1.00001"}, 0,
                  "note: a file's rate is a whole number of Hz: the output's header says 44100 Hz, the nearest "
                  "to 44100 Hz x 1.00001 = 44100.441000 Hz, while the conversion keeps the ratio 1.00001"}));

TEST_F(Cli, SilenceIsReportedAsSilent) {
    write_tones(path("in.wav"), 44100, 2, 4410, SF_FORMAT_WAV | SF_FORMAT_PCM_16, {1000.0}, 0.0);
    const ToolRun r = run({"--no-dither", "--rate", "48000", path("in.wav"), path("o.wav")});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find("  peak:      silent (every sample is zero)\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("-999"), std::string::npos);
}

}  // namespace
