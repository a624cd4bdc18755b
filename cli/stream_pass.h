// One pass of the input through a streaming converter, block by block:
// memory stays the same for inputs of any length.
#pragma once

#include <sndfile.h>

#include <cstdint>

#include "progress.h"
#include "quantise.h"
#include "zarvik.hpp"

struct PassFiles {
    SNDFILE *in = nullptr;
    SNDFILE *out = nullptr;  // null: the output is only measured (for --scale)
    const char *input_name = "";
    const char *output_name = "";
};

// Streams the whole input through resampler once, keeping at most limit
// output frames (no limit when negative); quantises and writes them when
// files.out is given. Counts the output's samples into stats (before any
// quantising) and returns the output frames made.
int64_t stream_pass(const PassFiles &files, int32_t channels, zarvik::Resampler &resampler,
                    double ratio, int64_t limit, const Quantiser &quantiser, SampleStats *stats,
                    Progress &progress);
