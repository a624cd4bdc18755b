// One pass of the input as parts of a one-shot conversion, made on several
// threads at once: each part is a range of output frames, converted from
// the window of input it reads (vek_simple_window, vek_simple_part) and
// quantised on its thread, then written in order. The output is the same
// whatever the number of threads, and memory holds a few parts per thread,
// never the whole input.
#pragma once

#include <sndfile.h>

#include <cstdint>

#include "input_file.h"
#include "progress.h"
#include "quantise.h"
#include "zarvik.hpp"

struct PartJob {
    zarvik::Converter converter = zarvik::Converter::best;
    int32_t channels = 1;
    double ratio = 1.0;
    int64_t frames_in = 0;    // the input's frames (all of them are read)
    int64_t frames_out = 0;   // the output frames to make, from the first
    int jobs = 1;             // threads; 1 makes every part on the calling thread
};

// Converts input (read front to back from its current position, the start)
// as job says. With out given, quantises and writes the output into it;
// without, only counts it into stats (the peak, for --scale). Returns the
// output frames made.
int64_t part_pass(const PartJob &job, const Input &input, SNDFILE *out, const char *output_name,
                  const Quantiser &quantiser, SampleStats *stats, Progress &progress);
