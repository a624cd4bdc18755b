// The fast sinc frame kernels compiled for AVX2 (sinc_kernels_avx2.cpp), on
// x86-64 builds that have that file's flags (cmake/zarvik_kernels.cmake
// defines ZARVIK_AVX2_KERNELS). A state uses them only when the CPU it was
// made on has AVX2 (best_kernel_isa).
#pragma once

#include <cstdint>

#include "sinc_fast_walks.h"

#ifndef ZARVIK_AVX2_KERNELS
#define ZARVIK_AVX2_KERNELS 0
#endif

namespace sinc_fast {

template <int CH, int M>
void make_frames_avx2(const float *taps, const wing_walk *walks, const double *gain, float *const *out);

void make_frame_any_avx2(const float *taps, const wing_walk *walks, double gain, int32_t ch, double *acc_left,
                         double *acc_right, float *out);

}  // namespace sinc_fast
