// The input: a file or the standard input, opened through libsndfile, with
// its length checked against what its header claims.
#pragma once

#include <sndfile.h>
#include <sys/stat.h>

#include <cstdint>
#include <string>

#include "options.h"

struct Input {
    SNDFILE *file = nullptr;
    SF_INFO info = {};
    struct stat file_stat = {};
    std::string name;        // for messages: the path, or "standard input"
    bool seekable = false;   // false: read once, front to back
    int64_t frames = -1;     // the frames to convert; -1: not known before the end
    int64_t claimed = -1;    // the frames the header claims, when they differ from frames
};

// Opens the input named in options (exits with EXIT_INPUT or EXIT_FORMAT
// when it cannot). A seekable input whose header claims more frames than
// the file holds is an error (EXIT_INPUT) unless options.accept_truncated
// is set; then frames is what the file holds, with a warning.
Input open_input(const Options &options);

// The end of reading: frames_read frames came before the end of the data.
// When that is short of a length known in advance (a truncated input read
// front to back), the same error or warning as open_input.
void check_input_end(const Input &input, int64_t frames_read, const Options &options);
