// One pass of the input as parts of a one-shot conversion, made on several
// threads at once: each part is a range of output frames, converted from
// the window of input it reads (part_plan.h, vek_simple_part) and
// quantised on its thread, then written in order. The output is the same
// whatever the number of threads, and memory holds a few parts per thread,
// never the whole input.
#pragma once

#include <sndfile.h>

#include <cstdint>

#include "input_file.h"
#include "part_plan.h"
#include "progress.h"
#include "quantise.h"
#include "zarvik.hpp"

// Converts input (read front to back from its current position, the start)
// as job says, cut as plan says. With out given, quantises and writes the output into it;
// without, only counts it into stats (the peak, for --scale). Returns the
// output frames made.
int64_t part_pass(const PartJob &job, const PartPlan &plan, const Input &input, SNDFILE *out,
                  const char *output_name, const Quantiser &quantiser, SampleStats *stats,
                  Progress &progress);
