// File types and sample formats: libsndfile's names for them, and the
// output's format chosen from its extension, the input and --bits.
#pragma once

#include <cstdint>
#include <string>

#include "options.h"

// libsndfile's name of one format code ("WAV (Microsoft)", "Signed 16 bit PCM").
std::string format_name(int format);

// "type, samples" of a whole format code.
std::string describe(int format);

// The output's file type and sample format; exits with EXIT_FORMAT when
// they cannot go together.
int output_format(const Options &options, int input_format);

// The output's format once its length is known (frames_out; -1 when it is
// not): a WAV output that would pass 4 GiB becomes RF64 (with a note; when
// the length is unknown, an RF64 that libsndfile writes as WAV if it fits,
// *auto_downgrade), and an AIFF or AU output that would is refused before
// anything is converted.
int fit_output_size(int format, int32_t channels, int64_t frames_out, const std::string &output,
                    bool *auto_downgrade);

// describe() of the format written: a WAV (of the extensible kind) when an
// RF64 that may become one (auto_downgrade) did.
std::string describe_written(int format, bool auto_downgrade, int32_t channels, int64_t frames_out);
