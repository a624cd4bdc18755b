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
};

// Reads the command line; prints help or the version and exits, or exits
// with EXIT_USAGE and a message on a bad argument.
Options parse_options(int argc, char **argv);
