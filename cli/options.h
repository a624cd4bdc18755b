// The command line of zarvik-resample: what the user asked for.
#pragma once

#include <string>

#include "zarvik.hpp"

enum class Bits { same, s16, s24, s32, f32 };

struct Options {
    std::string input;
    std::string output;
    double rate = 0.0;   // 0: not given
    double ratio = 0.0;  // 0: not given
    zarvik::Converter converter = zarvik::Converter::best;
    Bits bits = Bits::same;
    bool dither = true;
    bool scale = false;
    bool quiet = false;
    bool accept_truncated = false;
    std::string type;    // the output's file type as an extension names it; empty: from the name
    int jobs = 0;        // 0: one per processor this process may run on
};

// The standard input or output as a file name.
inline bool is_standard_stream(const std::string &path) { return path == "-"; }

// Reads the command line; prints help or the version and exits, or exits
// with EXIT_USAGE and a message on a bad argument.
Options parse_options(int argc, char **argv);
