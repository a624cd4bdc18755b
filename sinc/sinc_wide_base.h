// The baseline kernels' `wide` hooks (sinc_weights.h, sinc_frames.h). On
// x86-64 (SSE2) none: the shared two-double code is all there is. With
// NEON's 32 vector and 31 general registers, eight frames go in flight
// where four do on x86-64, and mono frames keep their left and right sums
// side by side in one register, loading the cache slot's pairs whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>

#include "../core/lanes.h"
#include "sinc_walks.h"

namespace sinc_fast {
namespace ZARVIK_ISA {

struct wide {
    static int32_t fill_rows(const float *, const float *, double, int32_t, double *) { return 0; }
    static int32_t fill_table(const float *, int32_t, int32_t, int32_t, double *) { return 0; }
    static int32_t fill_row_pairs(const float *, const float *, double, const float *, const float *, double, int32_t,
                                  double *) {
        return 0;
    }

#if defined(__ARM_NEON)
    static constexpr int batch(int channels) { return channels == 1 || channels == 2 ? 8 : channels == 4 ? 2 : 1; }

    template <int CH>
    static constexpr bool has_pairs() { return CH == 1; }

    // Mono frames from weight cache slots (fill_frame_pairs): lanes (left,
    // right) of one frame per register; each lane does the reference's
    // multiply, then add, in the reference's order of terms.
    template <int CH, int FRAMES>
    static void frames_from_pairs(const wing_walk *walks, const double *const *slot, const double *gain, float *out) {
        static_assert(CH == 1, "mono only");
        const frame_pairs<FRAMES> f(walks, slot);
        auto term = [](float64x2_t a, const double *pw, const float *l, const float *r) {
            const float32x2_t lr = vld1_lane_f32(r, vld1_dup_f32(l), 1);
            return vaddq_f64(a, vmulq_f64(vld1q_f64(pw), vcvt_f64_f32(lr)));
        };
        float64x2_t acc[FRAMES];
        [&]<size_t... I>(std::index_sequence<I...>) {
            float64x2_t a[FRAMES] = {(static_cast<void>(I), vdupq_n_f64(0.0))...};
            for (int32_t j = 0; j < f.all; ++j)
                ((a[I] = term(a[I], f.p[I] + 2 * j, f.xl[I] + j, f.xr[I] - j)), ...);
            ((acc[I] = a[I]), ...);
        }(std::make_index_sequence<FRAMES>{});
        for (int i = 0; i < FRAMES; ++i) {
            float64x2_t a = acc[i];
            for (int32_t j = f.all; j < f.common[i]; ++j) a = term(a, f.p[i] + 2 * j, f.xl[i] + j, f.xr[i] - j);
            double left = vgetq_lane_f64(a, 0);
            double right = vgetq_lane_f64(a, 1);
            // The rest of the longer wing, as the reference.
            const double *tail = f.p[i] + f.common[i];
            for (int32_t j = f.common[i]; j < walks[2 * i].count; ++j) left += tail[j] * static_cast<double>(f.xl[i][j]);
            for (int32_t j = f.common[i]; j < walks[2 * i + 1].count; ++j)
                right += tail[j] * static_cast<double>(f.xr[i][-static_cast<ptrdiff_t>(j)]);
            out[i] = static_cast<float>(gain[i] * (left + right));
        }
    }
#else
    static constexpr int batch(int channels) { return channels == 1 || channels == 2 ? 4 : channels == 4 ? 2 : 1; }

    template <int CH>
    static constexpr bool has_pairs() { return false; }
    template <int CH, int FRAMES>
    static void frames_from_pairs(const wing_walk *, const double *const *, const double *, float *) {}
#endif
};

}  // namespace ZARVIK_ISA
}  // namespace sinc_fast
