// The fast sinc frame kernels with AVX2: the same source as the baseline
// kernels (sinc_fast_frames.h), compiled with -mavx2 (never FMA) in a
// namespace of its own. Built only on x86-64 with the flags of
// cmake/zarvik_kernels.cmake; elsewhere this file is empty.
#if defined(__AVX2__) && ZARVIK_AVX2_KERNELS

#define ZARVIK_ISA avx2
#include "sinc_fast_frames.h"
#include "sinc_kernels_avx2.h"

namespace sinc_fast {

template <int CH, int M>
void make_frames_avx2(const float *taps, const wing_walk *walks, const double *gain, float *const *out) {
    avx2::make_frames<CH, M>(taps, walks, gain, out);
}

// The shapes sinc_process_fast.cpp asks for: K frames together (both wings
// each), or one.
template void make_frames_avx2<1, 8>(const float *, const wing_walk *, const double *, float *const *);
template void make_frames_avx2<1, 2>(const float *, const wing_walk *, const double *, float *const *);
template void make_frames_avx2<2, 8>(const float *, const wing_walk *, const double *, float *const *);
template void make_frames_avx2<2, 4>(const float *, const wing_walk *, const double *, float *const *);
template void make_frames_avx2<2, 2>(const float *, const wing_walk *, const double *, float *const *);
template void make_frames_avx2<4, 4>(const float *, const wing_walk *, const double *, float *const *);
template void make_frames_avx2<4, 2>(const float *, const wing_walk *, const double *, float *const *);
template void make_frames_avx2<6, 2>(const float *, const wing_walk *, const double *, float *const *);

void make_frame_any_avx2(const float *taps, const wing_walk *walks, double gain, int32_t ch, double *acc_left,
                         double *acc_right, float *out) {
    avx2::make_frame_any(taps, walks, gain, ch, acc_left, acc_right, out);
}

}  // namespace sinc_fast

#endif
