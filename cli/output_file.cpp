#include "output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "failure.h"

namespace {

// The temporary output, removed on any failure or signal before the rename.
// A signal handler reads these, so they are plain data set up in advance.
char g_temp_path[PATH_MAX];
volatile sig_atomic_t g_temp_live = 0;

extern "C" void on_signal(int sig) {
    if (g_temp_live) unlink(g_temp_path);
    signal(sig, SIG_DFL);
    raise(sig);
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

}  // namespace

int open_temporary_output(const std::string &output) {
    const std::string temp = temp_template(output);
    if (temp.size() >= sizeof(g_temp_path))
        fail(EXIT_OUTPUT, "output path '%s' is too long", output.c_str());
    std::memcpy(g_temp_path, temp.c_str(), temp.size() + 1);
    signal(SIGINT, on_signal);
    signal(SIGTERM, on_signal);
    signal(SIGHUP, on_signal);
    const int fd = mkstemp(g_temp_path);
    if (fd < 0)
        fail(EXIT_OUTPUT, "cannot write output '%s' (in '%s'): %s", output.c_str(),
             directory_of(output).c_str(), std::strerror(errno));
    g_temp_live = 1;
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    return fd;
}

void commit_temporary_output(const std::string &output) {
    if (rename(g_temp_path, output.c_str()) != 0)
        fail(EXIT_OUTPUT, "cannot move the finished output into place as '%s': %s",
             output.c_str(), std::strerror(errno));
    g_temp_live = 0;
}

void discard_temporary_output() {
    if (g_temp_live) {
        unlink(g_temp_path);
        g_temp_live = 0;
    }
}
