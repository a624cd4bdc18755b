// The output is written into a hidden temporary file beside it and renamed
// into place only when everything went well; any failure or fatal signal
// before that removes the temporary file.
#pragma once

#include <string>

// Makes the temporary file for output (exits with EXIT_OUTPUT when it
// cannot) and returns its descriptor, with the mode a new file would get.
int open_temporary_output(const std::string &output);

// Renames the finished temporary file into place as output.
void commit_temporary_output(const std::string &output);

// Removes the temporary file, if one is live. Safe to call at any time.
void discard_temporary_output();
