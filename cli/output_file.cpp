#include "output_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "failure.h"
#include "options.h"

namespace {

// The temporary output, removed on any failure or signal before the rename.
// A signal handler reads these, so they are plain data set up in advance.
char g_temp_path[PATH_MAX];
volatile sig_atomic_t g_temp_live = 0;

extern "C" void on_fatal_signal(int sig) {
    if (g_temp_live) unlink(g_temp_path);
    signal(sig, SIG_DFL);
    raise(sig);
}

// Every signal whose default action ends the process and that a handler
// can catch. One already ignored (nohup's SIGHUP, a shell's SIGINT for a
// background job) stays ignored.
void catch_fatal_signals() {
    const int signals[] = {SIGHUP,  SIGINT,  SIGQUIT, SIGILL,  SIGTRAP,   SIGABRT, SIGBUS,
                           SIGFPE,  SIGUSR1, SIGSEGV, SIGUSR2, SIGPIPE,   SIGALRM, SIGTERM,
                           SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGSYS, SIGPOLL, SIGPWR,
                           SIGSTKFLT};
    for (const int sig : signals) {
        struct sigaction old = {};
        if (sigaction(sig, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) continue;
        struct sigaction action = {};
        action.sa_handler = on_fatal_signal;
        sigemptyset(&action.sa_mask);
        sigaction(sig, &action, nullptr);
    }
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

// The file a path names once its symbolic links are followed (the path
// itself when it names no file yet).
std::string follow_links(const std::string &path, const struct stat &link_stat) {
    if (!S_ISLNK(link_stat.st_mode)) return path;
    char *real = realpath(path.c_str(), nullptr);
    if (real == nullptr)
        fail(EXIT_OUTPUT, "output '%s' is a symbolic link to a missing file", path.c_str());
    std::string target = real;
    std::free(real);
    return target;
}

}  // namespace

Output open_output(const std::string &path, const struct stat &input_stat) {
    Output output;
    if (is_standard_stream(path)) {
        output.name = "standard output";
        output.fd = STDOUT_FILENO;
        output.in_place = true;
        output.is_stdout = true;
        if (isatty(STDOUT_FILENO))
            fail(EXIT_OUTPUT, "the standard output is a terminal; redirect it or name an output file");
        return output;
    }
    output.name = path;
    output.target = path;
    struct stat link_stat = {};
    struct stat out_stat = {};
    const bool exists = lstat(path.c_str(), &link_stat) == 0;
    if (exists && stat(path.c_str(), &out_stat) == 0) {
        if (out_stat.st_dev == input_stat.st_dev && out_stat.st_ino == input_stat.st_ino)
            fail(EXIT_OUTPUT, "output '%s' is the input file; it is never overwritten", path.c_str());
        if (S_ISDIR(out_stat.st_mode))
            fail(EXIT_OUTPUT, "output '%s' is a directory", path.c_str());
        if (!S_ISREG(out_stat.st_mode)) {
            // A device, FIFO or socket: what is written goes to it.
            output.fd = open(path.c_str(), O_WRONLY | O_NOCTTY);
            if (output.fd < 0)
                fail(EXIT_OUTPUT, "cannot write output '%s': %s", path.c_str(), std::strerror(errno));
            if (isatty(output.fd))
                fail(EXIT_OUTPUT, "output '%s' is a terminal; name an output file", path.c_str());
            output.in_place = true;
            return output;
        }
    }
    if (exists) output.target = follow_links(path, link_stat);

    const std::string temp = temp_template(output.target);
    if (temp.size() >= sizeof(g_temp_path))
        fail(EXIT_OUTPUT, "output path '%s' is too long", path.c_str());
    std::memcpy(g_temp_path, temp.c_str(), temp.size() + 1);
    catch_fatal_signals();
    // No signal between the file's making and its being marked for removal.
    sigset_t all, before;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, &before);
    output.fd = mkstemp(g_temp_path);
    const int made_errno = errno;
    if (output.fd >= 0) g_temp_live = 1;
    sigprocmask(SIG_SETMASK, &before, nullptr);
    if (output.fd < 0)
        fail(EXIT_OUTPUT, "cannot write output '%s' (in '%s'): %s", path.c_str(),
             directory_of(output.target).c_str(), std::strerror(made_errno));
    if (exists && S_ISREG(out_stat.st_mode)) {
        // The replaced file's owner where permitted (the group alone, else
        // nothing), then its mode: a change of owner may clear set-id bits.
        if (fchown(output.fd, out_stat.st_uid, out_stat.st_gid) != 0)
            (void)fchown(output.fd, static_cast<uid_t>(-1), out_stat.st_gid);
        fchmod(output.fd, out_stat.st_mode & 07777);
        if (out_stat.st_nlink > 1)
            note("'%s' has %ju other hard link%s; %s the old contents (the output is a new file)",
                 path.c_str(), static_cast<uintmax_t>(out_stat.st_nlink - 1),
                 out_stat.st_nlink > 2 ? "s" : "", out_stat.st_nlink > 2 ? "they keep" : "it keeps");
    } else {
        const mode_t mask = umask(0);
        umask(mask);
        fchmod(output.fd, 0666 & ~mask);
    }
    return output;
}

bool output_is_pipe(const std::string &path) {
    if (is_standard_stream(path)) return lseek(STDOUT_FILENO, 0, SEEK_CUR) < 0;
    struct stat out_stat = {};
    return stat(path.c_str(), &out_stat) == 0 && (S_ISFIFO(out_stat.st_mode) || S_ISSOCK(out_stat.st_mode));
}

void commit_output(const Output &output) {
    if (output.in_place) return;
    if (rename(g_temp_path, output.target.c_str()) != 0)
        fail(EXIT_OUTPUT, "cannot move the finished output into place as '%s': %s",
             output.target.c_str(), std::strerror(errno));
    g_temp_live = 0;
}

void discard_temporary_output() {
    if (g_temp_live) {
        unlink(g_temp_path);
        g_temp_live = 0;
    }
}
