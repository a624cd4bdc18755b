// One pass of the input through a streaming converter, block by block:
// for an input read once, front to back, whose length is not known in
// advance (a pipe). Memory stays the same for inputs of any length.
#pragma once

#include <sndfile.h>

#include <cstdint>

#include "input_file.h"
#include "options.h"
#include "progress.h"
#include "quantise.h"
#include "zarvik.hpp"

// Streams the whole input through resampler once, keeping at most limit
// output frames (no limit when negative); quantises them and writes them
// into out, or without out only counts them into stats (the peak, for
// --scale). Returns the output frames made.
int64_t stream_pass(const Input &input, SNDFILE *out, const char *output_name,
                    zarvik::Resampler &resampler, double ratio, int64_t limit,
                    const Quantiser &quantiser, SampleStats *stats, Progress &progress,
                    const Options &options);
