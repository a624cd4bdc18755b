/*
 * Writes one-line messages to stderr in printf style and, for an error, removes the temporary
 * output and ends the process.
 */
#include "failure.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include <unistd.h>

#include "output_file.h"

namespace {

void say(const char *kind, const char *format, va_list args) {
    std::fprintf(stderr, "zarvik-resample: %s: ", kind);
    std::vfprintf(stderr, format, args);
    std::fputc('\n', stderr);
}

}  // namespace

void fail(int code, const char *format, ...) {
    // Must be called here, as _exit runs no atexit handler that could remove the file later.
    discard_temporary_output();
    va_list args;
    va_start(args, format);
    say("error", format, args);
    va_end(args);
    // Threads may still be converting: end without running destructors.
    std::fflush(nullptr);
    // _exit does not flush stdio, hence the fflush before it.
    _exit(code);
}

void warn(const char *format, ...) {
    va_list args;
    va_start(args, format);
    say("warning", format, args);
    va_end(args);
}

void note(const char *format, ...) {
    va_list args;
    va_start(args, format);
    say("note", format, args);
    va_end(args);
}
