// What the tests of zarvik-resample share: a fixture that runs the real
// program in a directory of its own, and audio files written and read
// through libsndfile.
#pragma once

#include <gtest/gtest.h>
#include <sndfile.h>

#include <dirent.h>
#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "zarvik.hpp"

// Runs the resampling program as a child process, collects its exit code, output and peak memory,
// and writes and measures the audio files it works on. Each test gets a temporary directory,
// created in SetUp and deleted in TearDown, which also holds the captured output. run() covers a
// whole run with fixed redirections, while start() and finish() split it so that a test can act on
// the live process, and both halves need the same RunSetup. Tones of known pitch go in through
// write_tones(), and read_audio() loads results for tone_snr_db() and rms() to judge.
extern char **environ;

namespace cli_test {

using zarvik::Converter;

constexpr double PI = 3.14159265358979323846;

// How the program is started beyond its arguments.
struct RunSetup {
    std::string stdin_path = "/dev/null";
    std::string stdout_path;             // empty: a file the run reads back into ToolRun::out
    std::vector<int> ignored_signals;    // ignored when it starts, as nohup does
    long long file_size_limit = -1;      // RLIMIT_FSIZE in bytes; -1: none
};

struct ToolRun {
    // Stays -1 if run() cannot spawn the program, a value that no finished child can give.
    int exit_code = -1;
    std::string out;
    std::string err;
    long max_rss_kb = 0;
};

// A file that is empty or cannot be opened gives an empty string, so callers cannot tell the two
// apart.
inline std::string slurp(const std::string &path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

class Cli : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp overwrites the six X's in place, so this must be a writable array and not a
        // pointer to a literal.
        char name[] = "/tmp/zarvik-cli-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        dir_ = name;
    }
    void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }

    std::string path(const std::string &name) const { return dir_ + "/" + name; }

    // Runs the tool with stdout and stderr going to files.
    ToolRun run(const std::vector<std::string> &args) const {
        std::vector<std::string> all = {ZARVIK_RESAMPLE};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char *> argv;
        // The pointers refer to the strings inside `all`, which must therefore stay alive and
        // unchanged until the program has been started.
        for (auto &a : all) argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        const std::string out_path = path(".stdout"), err_path = path(".stderr");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        pid_t pid = 0;
        ToolRun result;
        // posix_spawn returns its error number directly, so any nonzero value means that no child
        // is there to wait for.
        if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) return result;
        posix_spawn_file_actions_destroy(&actions);
        int status = 0;
        rusage usage = {};
        // wait4 serves instead of waitpid because it also reports the resource usage of this one
        // child.
        wait4(pid, &status, 0, &usage);
        result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        result.max_rss_kb = usage.ru_maxrss;
        result.out = slurp(out_path);
        result.err = slurp(err_path);
        // Removing the captures keeps them out of listing(), which then shows what the program
        // itself left behind.
        unlink(out_path.c_str());
        unlink(err_path.c_str());
        return result;
    }

    // Starts the program as setup says and returns its process id.
    pid_t start(const std::vector<std::string> &args, const RunSetup &setup) const {
        std::vector<std::string> all = {ZARVIK_RESAMPLE};
        all.insert(all.end(), args.begin(), args.end());
        const std::string out_path = setup.stdout_path.empty() ? path(".stdout") : setup.stdout_path;
        const std::string err_path = path(".stderr");
        const pid_t pid = fork();
        if (pid != 0) return pid;
        std::vector<char *> argv;
        for (auto &a : all) argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        const int in_fd = open(setup.stdin_path.c_str(), O_RDONLY);
        const int out_fd = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err_fd = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // 126 marks a failed redirection and 127 a failed exec. _exit keeps the child from running
        // the test process's exit handlers or flushing its copied stdio buffers.
        if (in_fd < 0 || out_fd < 0 || err_fd < 0) _exit(126);
        dup2(in_fd, 0);
        dup2(out_fd, 1);
        dup2(err_fd, 2);
        // An ignored signal stays ignored across exec, whereas a handler would be reset to the
        // default.
        for (const int sig : setup.ignored_signals) signal(sig, SIG_IGN);
        // 0 is a real limit that lets no file grow. The limit also covers captured stdout and
        // stderr, as they are regular files. A write beyond it raises SIGXFSZ, or fails with EFBIG
        // if that signal is ignored.
        if (setup.file_size_limit >= 0) {
            const rlimit limit = {static_cast<rlim_t>(setup.file_size_limit),
                                  static_cast<rlim_t>(setup.file_size_limit)};
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        execv(argv[0], argv.data());
        _exit(127);
    }

    // Waits for a program started with start(); a death by signal s gives
    // the exit code 128 + s, as a shell reports it.
    ToolRun finish(pid_t pid, const RunSetup &setup) const {
        ToolRun result;
        int status = 0;
        rusage usage = {};
        wait4(pid, &status, 0, &usage);
        result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        result.max_rss_kb = usage.ru_maxrss;
        // With a stdout_path of its own, the output file is left for the test to inspect and `out`
        // stays empty.
        if (setup.stdout_path.empty()) {
            result.out = slurp(path(".stdout"));
            unlink(path(".stdout").c_str());
        }
        result.err = slurp(path(".stderr"));
        unlink(path(".stderr").c_str());
        return result;
    }

    ToolRun run_with(const std::vector<std::string> &args, const RunSetup &setup) const {
        return finish(start(args, setup), setup);
    }

    // Files left in the directory, the hidden temporaries included.
    std::vector<std::string> listing() const {
        std::vector<std::string> names;
        DIR *d = opendir(dir_.c_str());
        while (dirent *e = readdir(d)) {
            const std::string n = e->d_name;
            if (n != "." && n != "..") names.push_back(n);
        }
        closedir(d);
        return names;
    }

    std::string dir_;
};

// Writes channel c as a sine of freqs[c] Hz at the given level.
inline void write_tones(const std::string &path, int rate, int channels, int64_t frames, int format,
                 const std::vector<double> &freqs, double level) {
    SF_INFO info = {};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    SNDFILE *f = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
    // Makes samples beyond full scale saturate in integer formats instead of wrapping round.
    sf_command(f, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    std::vector<float> block(static_cast<size_t>(4096 * channels));
    for (int64_t done = 0; done < frames;) {
        // For 10000 frames the blocks are 4096, 4096 and 1808. The phase is computed from done +
        // i, so the sine runs on unbroken across blocks.
        const int64_t n = std::min<int64_t>(4096, frames - done);
        for (int64_t i = 0; i < n; ++i)
            for (int c = 0; c < channels; ++c)
                block[static_cast<size_t>(i * channels + c)] = static_cast<float>(
                    level * std::sin(2.0 * PI * freqs[static_cast<size_t>(c) % freqs.size()] *
                                     static_cast<double>(done + i) / rate));
        ASSERT_EQ(sf_writef_float(f, block.data(), n), n);
        done += n;
    }
    sf_close(f);
}

struct Audio {
    SF_INFO info = {};
    std::vector<float> samples;
    bool ok = false;
};

// `ok` is true only if the file opened and every frame its header announces was read. Samples are
// interleaved by channel.
inline Audio read_audio(const std::string &path) {
    Audio a;
    SNDFILE *f = sf_open(path.c_str(), SFM_READ, &a.info);
    if (f == nullptr) return a;
    a.samples.resize(static_cast<size_t>(a.info.frames * a.info.channels));
    a.ok = sf_readf_float(f, a.samples.data(), a.info.frames) == a.info.frames;
    sf_close(f);
    return a;
}

// Reads 16-bit values without passing through float, and gives an empty vector if the file cannot
// be opened.
inline std::vector<short> read_shorts(const std::string &path) {
    SF_INFO info = {};
    SNDFILE *f = sf_open(path.c_str(), SFM_READ, &info);
    std::vector<short> s(static_cast<size_t>(info.frames * info.channels));
    if (f != nullptr) {
        sf_readf_short(f, s.data(), info.frames);
        sf_close(f);
    }
    return s;
}

// Signal-to-residual ratio in dB of channel c after a least-squares fit of
// a sine of freq Hz (and a constant), over the middle of the file.
inline double tone_snr_db(const Audio &a, int c, double freq) {
    const int64_t frames = a.info.frames;
    // Skips a fifth at each end, so 1000 frames leave 200 to 799, keeping start and end effects
    // out of the figure.
    const int64_t first = frames / 5, last = frames - frames / 5;
    double ss = 0, cc = 0, sc = 0, ys = 0, yc = 0, y2 = 0;
    for (int64_t i = first; i < last; ++i) {
        const double w = 2.0 * PI * freq * static_cast<double>(i) / a.info.samplerate;
        const double s = std::sin(w), co = std::cos(w);
        const double y = a.samples[static_cast<size_t>(i * a.info.channels + c)];
        ss += s * s; cc += co * co; sc += s * co; ys += y * s; yc += y * co; y2 += y * y;
    }
    // Solves the 2x2 normal equations for the sine and cosine weights, which leaves phase and
    // level free. freq must lie strictly between 0 and half the sample rate, or det comes out at
    // or near zero.
    const double det = ss * cc - sc * sc;
    const double A = (ys * cc - yc * sc) / det, B = (yc * ss - ys * sc) / det;
    const double fitted = A * ys + B * yc;  // energy the fit explains
    // Rounding can push the difference to zero or below, and the floor keeps the logarithm finite.
    // A fitted energy of 100 with a residual of 0.01 gives 40 dB.
    const double residual = std::max(y2 - fitted, 1e-30);
    return 10.0 * std::log10(fitted / residual);
}

// Covers the same middle part as tone_snr_db(). A sine of level 0.5 gives about 0.354.
inline double rms(const Audio &a, int c) {
    double sum = 0;
    const int64_t frames = a.info.frames;
    for (int64_t i = frames / 5; i < frames - frames / 5; ++i) {
        const double y = a.samples[static_cast<size_t>(i * a.info.channels + c)];
        sum += y * y;
    }
    return std::sqrt(sum / static_cast<double>(frames - 2 * (frames / 5)));
}

// Runs the tool with stderr on a pseudo-terminal and returns what it drew.
inline std::string run_on_terminal(const std::vector<std::string> &args) {
    int master = -1;
    const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid == 0) {
        const int null_fd = open("/dev/null", O_WRONLY);
        dup2(null_fd, 1);  // stdout off the terminal: only stderr is drawn on
        std::vector<std::string> all = {ZARVIK_RESAMPLE};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char *> argv;
        for (auto &a : all) argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    std::string seen;
    char buf[4096];
    for (;;) {
        const ssize_t n = read(master, buf, sizeof(buf));
        // On Linux the read fails with EIO once the child's side of the terminal is closed, so an
        // error is the normal end here. Draining comes before waitpid because a child blocked on a
        // full terminal buffer would never exit.
        if (n <= 0) break;
        seen.append(buf, static_cast<size_t>(n));
    }
    int status = 0;
    waitpid(pid, &status, 0);
    close(master);
    return seen;
}

}  // namespace cli_test
