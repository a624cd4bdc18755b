// Two doubles side by side, for every converter's vector code: SSE2 on
// x86-64, NEON on AArch64, SIMD128 on WebAssembly built with -msimd128,
// plain code elsewhere. Every operation is one IEEE operation per lane,
// exactly the scalar one (a product, then a separate sum; never a fused
// multiply-add), so vector code written with them keeps every bit of the
// scalar reference.
#pragma once

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#elif defined(__ARM_NEON)
#include <arm_neon.h>
#elif defined(__wasm_simd128__)
#include <wasm_simd128.h>
#endif

// Code compiled for a wider instruction set than the baseline (the AVX2
// unit) defines ZARVIK_ISA first, so that its copies of these inline
// functions live in a namespace of their own: the linker then never takes
// one unit's copy for another's.
#ifndef ZARVIK_ISA
#define ZARVIK_ISA base
#endif

namespace lanes {
namespace ZARVIK_ISA {

#if defined(__SSE2__)
using vec2 = __m128d;
inline vec2 vec2_zero() { return _mm_setzero_pd(); }
inline vec2 vec2_set(double v) { return _mm_set1_pd(v); }
// Two floats, each widened to double, at any alignment.
inline vec2 vec2_widen(const float *x) {
#if defined(__AVX__) && defined(__GNUC__)
    // One instruction that reads its 8 bytes from memory: compilers load
    // them into a register first otherwise, an instruction more per term of
    // the sums.
    vec2 v;
    __asm__("vcvtps2pd %1, %0" : "=x"(v) : "m"(*reinterpret_cast<const char(*)[8]>(x)));
    return v;
#else
    return _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(x))));
#endif
}
// Four floats, widened: lanes 0-1 to lo, lanes 2-3 to hi.
inline void vec2_widen4(const float *x, vec2 *lo, vec2 *hi) {
    const __m128 v = _mm_loadu_ps(x);
    *lo = _mm_cvtps_pd(v);
    *hi = _mm_cvtps_pd(_mm_movehl_ps(v, v));
}
// The single-precision differences n[0] - t[0], n[1] - t[1], widened
// (and four of them: lanes 0-1 to lo, 2-3 to hi).
inline vec2 vec2_widen_diff(const float *n, const float *t) {
    const __m128 a = _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(n)));
    const __m128 b = _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(t)));
    return _mm_cvtps_pd(_mm_sub_ps(a, b));
}
inline void vec2_widen4_diff(const float *n, const float *t, vec2 *lo, vec2 *hi) {
    const __m128 v = _mm_sub_ps(_mm_loadu_ps(n), _mm_loadu_ps(t));
    *lo = _mm_cvtps_pd(v);
    *hi = _mm_cvtps_pd(_mm_movehl_ps(v, v));
}
inline vec2 vec2_add(vec2 a, vec2 b) { return _mm_add_pd(a, b); }
inline vec2 vec2_sub(vec2 a, vec2 b) { return _mm_sub_pd(a, b); }
// Both lanes rounded to float (nearest, ties to even) into to[0], to[1].
inline void vec2_narrow_store(float *to, vec2 v) {
    _mm_storel_epi64(reinterpret_cast<__m128i *>(to), _mm_castps_si128(_mm_cvtpd_ps(v)));
}
inline vec2 vec2_mul(vec2 a, vec2 b) { return _mm_mul_pd(a, b); }
inline void vec2_store(double *to, vec2 v) { _mm_storeu_pd(to, v); }
inline vec2 vec2_dup_lo(vec2 v) { return _mm_unpacklo_pd(v, v); }
inline vec2 vec2_dup_hi(vec2 v) { return _mm_unpackhi_pd(v, v); }
// (a lane 0, b lane 0) and (a lane 1, b lane 1).
inline vec2 vec2_zip_lo(vec2 a, vec2 b) { return _mm_unpacklo_pd(a, b); }
inline vec2 vec2_zip_hi(vec2 a, vec2 b) { return _mm_unpackhi_pd(a, b); }
inline vec2 vec2_load(const double *from) { return _mm_loadu_pd(from); }
// One double in both lanes.
inline vec2 vec2_load_dup(const double *from) { return _mm_load1_pd(from); }
#elif defined(__ARM_NEON)
using vec2 = float64x2_t;
inline vec2 vec2_zero() { return vdupq_n_f64(0.0); }
inline vec2 vec2_set(double v) { return vdupq_n_f64(v); }
inline vec2 vec2_widen(const float *x) {
    float32x2_t v;
    memcpy(&v, x, sizeof v);
    return vcvt_f64_f32(v);
}
inline void vec2_widen4(const float *x, vec2 *lo, vec2 *hi) {
    const float32x4_t v = vld1q_f32(x);
    *lo = vcvt_f64_f32(vget_low_f32(v));
    *hi = vcvt_high_f64_f32(v);
}
inline vec2 vec2_widen_diff(const float *n, const float *t) { return vcvt_f64_f32(vsub_f32(vld1_f32(n), vld1_f32(t))); }
inline void vec2_widen4_diff(const float *n, const float *t, vec2 *lo, vec2 *hi) {
    const float32x4_t v = vsubq_f32(vld1q_f32(n), vld1q_f32(t));
    *lo = vcvt_f64_f32(vget_low_f32(v));
    *hi = vcvt_high_f64_f32(v);
}
inline vec2 vec2_add(vec2 a, vec2 b) { return vaddq_f64(a, b); }
inline vec2 vec2_sub(vec2 a, vec2 b) { return vsubq_f64(a, b); }
inline void vec2_narrow_store(float *to, vec2 v) {
    const float32x2_t f = vcvt_f32_f64(v);
    memcpy(to, &f, sizeof f);
}
inline vec2 vec2_mul(vec2 a, vec2 b) { return vmulq_f64(a, b); }
inline void vec2_store(double *to, vec2 v) { vst1q_f64(to, v); }
inline vec2 vec2_dup_lo(vec2 v) { return vdupq_laneq_f64(v, 0); }
inline vec2 vec2_dup_hi(vec2 v) { return vdupq_laneq_f64(v, 1); }
inline vec2 vec2_zip_lo(vec2 a, vec2 b) { return vzip1q_f64(a, b); }
inline vec2 vec2_zip_hi(vec2 a, vec2 b) { return vzip2q_f64(a, b); }
inline vec2 vec2_load(const double *from) { return vld1q_f64(from); }
inline vec2 vec2_load_dup(const double *from) { return vld1q_dup_f64(from); }
#elif defined(__wasm_simd128__)
using vec2 = v128_t;
inline vec2 vec2_zero() { return wasm_f64x2_const(0.0, 0.0); }
inline vec2 vec2_set(double v) { return wasm_f64x2_splat(v); }
inline vec2 vec2_widen(const float *x) { return wasm_f64x2_promote_low_f32x4(wasm_v128_load64_zero(x)); }
inline void vec2_widen4(const float *x, vec2 *lo, vec2 *hi) {
    const v128_t v = wasm_v128_load(x);
    *lo = wasm_f64x2_promote_low_f32x4(v);
    *hi = wasm_f64x2_promote_low_f32x4(wasm_i64x2_shuffle(v, v, 1, 1));
}
inline vec2 vec2_widen_diff(const float *n, const float *t) {
    return wasm_f64x2_promote_low_f32x4(wasm_f32x4_sub(wasm_v128_load64_zero(n), wasm_v128_load64_zero(t)));
}
inline void vec2_widen4_diff(const float *n, const float *t, vec2 *lo, vec2 *hi) {
    const v128_t v = wasm_f32x4_sub(wasm_v128_load(n), wasm_v128_load(t));
    *lo = wasm_f64x2_promote_low_f32x4(v);
    *hi = wasm_f64x2_promote_low_f32x4(wasm_i64x2_shuffle(v, v, 1, 1));
}
inline vec2 vec2_add(vec2 a, vec2 b) { return wasm_f64x2_add(a, b); }
inline vec2 vec2_sub(vec2 a, vec2 b) { return wasm_f64x2_sub(a, b); }
inline void vec2_narrow_store(float *to, vec2 v) { wasm_v128_store64_lane(to, wasm_f32x4_demote_f64x2_zero(v), 0); }
inline vec2 vec2_mul(vec2 a, vec2 b) { return wasm_f64x2_mul(a, b); }
inline void vec2_store(double *to, vec2 v) { wasm_v128_store(to, v); }
inline vec2 vec2_dup_lo(vec2 v) { return wasm_i64x2_shuffle(v, v, 0, 0); }
inline vec2 vec2_dup_hi(vec2 v) { return wasm_i64x2_shuffle(v, v, 1, 1); }
inline vec2 vec2_zip_lo(vec2 a, vec2 b) { return wasm_i64x2_shuffle(a, b, 0, 2); }
inline vec2 vec2_zip_hi(vec2 a, vec2 b) { return wasm_i64x2_shuffle(a, b, 1, 3); }
inline vec2 vec2_load(const double *from) { return wasm_v128_load(from); }
inline vec2 vec2_load_dup(const double *from) { return wasm_v128_load64_splat(from); }
#else
struct vec2 {
    double lane[2];
};
inline vec2 vec2_zero() { return {{0.0, 0.0}}; }
inline vec2 vec2_set(double v) { return {{v, v}}; }
inline vec2 vec2_widen(const float *x) { return {{static_cast<double>(x[0]), static_cast<double>(x[1])}}; }
inline void vec2_widen4(const float *x, vec2 *lo, vec2 *hi) {
    *lo = vec2_widen(x);
    *hi = vec2_widen(x + 2);
}
inline vec2 vec2_widen_diff(const float *n, const float *t) {
    return {{static_cast<double>(n[0] - t[0]), static_cast<double>(n[1] - t[1])}};
}
inline void vec2_widen4_diff(const float *n, const float *t, vec2 *lo, vec2 *hi) {
    *lo = vec2_widen_diff(n, t);
    *hi = vec2_widen_diff(n + 2, t + 2);
}
inline vec2 vec2_add(vec2 a, vec2 b) { return {{a.lane[0] + b.lane[0], a.lane[1] + b.lane[1]}}; }
inline vec2 vec2_sub(vec2 a, vec2 b) { return {{a.lane[0] - b.lane[0], a.lane[1] - b.lane[1]}}; }
inline void vec2_narrow_store(float *to, vec2 v) {
    to[0] = static_cast<float>(v.lane[0]);
    to[1] = static_cast<float>(v.lane[1]);
}
inline vec2 vec2_mul(vec2 a, vec2 b) { return {{a.lane[0] * b.lane[0], a.lane[1] * b.lane[1]}}; }
inline void vec2_store(double *to, vec2 v) { memcpy(to, v.lane, sizeof v.lane); }
inline vec2 vec2_dup_lo(vec2 v) { return {{v.lane[0], v.lane[0]}}; }
inline vec2 vec2_dup_hi(vec2 v) { return {{v.lane[1], v.lane[1]}}; }
inline vec2 vec2_zip_lo(vec2 a, vec2 b) { return {{a.lane[0], b.lane[0]}}; }
inline vec2 vec2_zip_hi(vec2 a, vec2 b) { return {{a.lane[1], b.lane[1]}}; }
inline vec2 vec2_load(const double *from) {
    vec2 v;
    memcpy(v.lane, from, sizeof v.lane);
    return v;
}
inline vec2 vec2_load_dup(const double *from) { return {{from[0], from[0]}}; }
#endif

}  // namespace ZARVIK_ISA
}  // namespace lanes
