// File types and sample formats: libsndfile's names for them, and the
// output's format chosen from its extension, the input and --bits.
#pragma once

#include <string>

#include "options.h"

// libsndfile's name of one format code ("WAV (Microsoft)", "Signed 16 bit PCM").
std::string format_name(int format);

// "type, samples" of a whole format code.
std::string describe(int format);

// The output's file type and sample format; exits with EXIT_FORMAT when
// they cannot go together.
int output_format(const Options &options, int input_format);
