// Where the output goes. A regular file (new, or replaced) is written into
// a hidden temporary file beside it and renamed into place only when
// everything went well, keeping the mode and, where permitted, the owner of
// the file it replaces; any failure or fatal signal before that removes
// the temporary file. A symbolic link is followed: the file it names is
// replaced, the link stays. A device, FIFO or socket, and the standard
// output ("-"), are written in place.
#pragma once

#include <sys/stat.h>

#include <string>

struct Output {
    int fd = -1;
    bool in_place = false;   // written directly: no temporary file, no rename
    bool is_stdout = false;
    std::string name;        // for messages: the path, or "standard output"
    std::string target;      // the file the rename replaces (links followed)
};

// Opens the output named output (exits with EXIT_OUTPUT when it cannot):
// never the input (input_stat), never a directory.
Output open_output(const std::string &output, const struct stat &input_stat);

// Whether output names a pipe, FIFO or socket (or "-", the standard output,
// is one): what is written there cannot be sought back into.
bool output_is_pipe(const std::string &output);

// Puts the finished output into place (the rename of a temporary file).
void commit_output(const Output &output);

// Removes the temporary file, if one is live. Safe to call at any time.
void discard_temporary_output();
