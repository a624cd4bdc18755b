// How zarvik-resample ends: its exit codes, and the messages on stderr
// that go with them.
#pragma once

enum ExitCode {
    EXIT_DONE = 0,
    EXIT_FAILED = 1,
    EXIT_USAGE = 2,
    EXIT_INPUT = 3,
    EXIT_FORMAT = 4,
    EXIT_OUTPUT = 5,
};

// Prints "zarvik-resample: error: ..." and exits with code, removing the
// temporary output first.
[[noreturn]] void fail(int code, const char *format, ...) __attribute__((format(printf, 2, 3)));

// "zarvik-resample: warning: ..." and "zarvik-resample: note: ..." on stderr.
void warn(const char *format, ...) __attribute__((format(printf, 1, 2)));
void note(const char *format, ...) __attribute__((format(printf, 1, 2)));
