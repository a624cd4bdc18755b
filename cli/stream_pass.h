// One pass of the input through a streaming converter, block by block:
// for an input read once, front to back, whose length is not known in
// advance (a pipe). Memory stays the same for inputs of any length.
#pragma once

#include <sndfile.h>

#include <cstdint>
#include <functional>

#include "input_file.h"
#include "options.h"
#include "progress.h"
#include "quantise.h"
#include "zarvik.hpp"

// The most output frames the conversion of a number of input frames keeps.
using OutputLimit = std::function<int64_t(int64_t frames_in)>;

// Streams the whole input through resampler once; quantises the output
// and writes it into out, or without out only counts it into stats (the
// peak, for --scale). The output is cut to limit(the frames read), which
// is known only at the end. Returns the output frames made, and in
// *frames_read the input frames read.
int64_t stream_pass(const Input &input, SNDFILE *out, const char *output_name,
                    zarvik::Resampler &resampler, double ratio, const OutputLimit &limit,
                    const Quantiser &quantiser, SampleStats *stats, Progress &progress,
                    const Options &options, int64_t *frames_read);
