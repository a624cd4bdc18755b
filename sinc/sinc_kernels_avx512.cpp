// The fast sinc kernels with AVX-512F: the driver and the shared kernel
// source compiled with -mavx512f (never FMA) in a namespace of their own,
// plus what eight doubles per register allow. Built only on x86-64 with the
// flags of cmake/zarvik_kernels.cmake; a state uses it only when its CPU has
// AVX-512F (sinc_cpu.cpp). Elsewhere this file is empty.
//
// Mono and stereo frames from weight pairs (a cache slot, or the same
// layout computed for a glide) multiply four or eight terms of one wing in
// one instruction, then regroup the products so that each register lane
// holds one chain (one wing of one channel of one frame) and add them term
// by term: every lane does the reference's multiply, then its add, in the
// reference's order of terms.
#if defined(__AVX512F__) && ZARVIK_AVX512_KERNELS

#define ZARVIK_ISA avx512

// GCC 12's AVX-512 intrinsics start their results from a deliberately
// undefined register, which its own -Wmaybe-uninitialized and
// -Wuninitialized report.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif

#include <immintrin.h>

#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

#include "sinc_driver.h"
#include "sinc_kernels.h"
#include "../core/lanes.h"
#include "sinc_walks.h"
#include "sinc_quad_cache.h"
#include "sinc_weight_cache.h"

namespace sinc_fast {
namespace avx512 {

namespace {

// _mm512_shuffle_f64x2 selectors: result blocks 0, 1 from the first
// operand's blocks a0, a1; blocks 2, 3 from the second's b2, b3.
constexpr int blocks(int a0, int a1, int b2, int b3) { return (b3 << 6) | (b2 << 4) | (a1 << 2) | a0; }

// Four streams of four 128-bit blocks each (p[s] block k: stream s, term
// k) regrouped by term: t[k] = (stream 0 term k, ..., stream 3 term k).
// REVERSED_ODD: the odd streams hold their terms last first.
template <bool REVERSED_ODD>
inline void by_term(__m512d p0, __m512d p1, __m512d p2, __m512d p3, __m512d *t) {
    constexpr int FIRST = REVERSED_ODD ? blocks(0, 1, 3, 2) : blocks(0, 1, 0, 1);
    constexpr int SECOND = REVERSED_ODD ? blocks(2, 3, 1, 0) : blocks(2, 3, 2, 3);
    const __m512d u0 = _mm512_shuffle_f64x2(p0, p1, FIRST);   // s0 k0, s0 k1, s1 k0, s1 k1
    const __m512d u1 = _mm512_shuffle_f64x2(p0, p1, SECOND);  // s0 k2, s0 k3, s1 k2, s1 k3
    const __m512d u2 = _mm512_shuffle_f64x2(p2, p3, FIRST);
    const __m512d u3 = _mm512_shuffle_f64x2(p2, p3, SECOND);
    constexpr int EVEN = blocks(0, 2, 0, 2);
    constexpr int ODD = blocks(1, 3, 1, 3);
    t[0] = _mm512_shuffle_f64x2(u0, u2, EVEN);
    t[1] = _mm512_shuffle_f64x2(u0, u2, ODD);
    t[2] = _mm512_shuffle_f64x2(u1, u3, EVEN);
    t[3] = _mm512_shuffle_f64x2(u1, u3, ODD);
}

// Four pairs (left j, right j), loaded once into a register: a permute
// from memory would load them again and cost a block shuffle's pipe too.
inline __m512d weight_pairs(const double *p) {
    __m512d w = _mm512_loadu_pd(p);
    __asm__("" : "+v"(w));
    return w;
}
// From four pairs: each wing's weights, each twice (once per channel). Both
// are in-lane permutes, which this CPU family runs on more pipes than the
// block shuffles; the left one is written so, not as an unpack, because
// compilers turn that into vmovddup, which competes with the block
// shuffles.
inline __m512d left_weights(__m512d w) { return _mm512_permute_pd(w, 0x00); }
inline __m512d right_weights(__m512d w) { return _mm512_permute_pd(w, 0xFF); }

inline __m512d add_terms(__m512d acc, const __m512d *t) {
    acc = _mm512_add_pd(acc, t[0]);
    acc = _mm512_add_pd(acc, t[1]);
    acc = _mm512_add_pd(acc, t[2]);
    return _mm512_add_pd(acc, t[3]);
}

// One mono frame from term `from` on, its (left, right) sums in `a`: the
// pairs, then the longer wing's rest, as the reference.
inline float mono_finish(__m128d a, const wing_walk *walks, const double *p, const float *xl, const float *xr,
                         int32_t common, int32_t from, double gain) {
    for (int32_t j = from; j < common; ++j) {
        const __m128 lr = _mm_insert_ps(_mm_load_ss(xl + j), _mm_load_ss(xr - j), 0x10);
        a = _mm_add_pd(a, _mm_mul_pd(_mm_loadu_pd(p + 2 * j), _mm_cvtps_pd(lr)));
    }
    double sums[2];
    _mm_storeu_pd(sums, a);
    const double *tail = p + common;
    for (int32_t j = common; j < walks[0].count; ++j) sums[0] += tail[j] * static_cast<double>(xl[j]);
    for (int32_t j = common; j < walks[1].count; ++j) sums[1] += tail[j] * static_cast<double>(xr[-static_cast<ptrdiff_t>(j)]);
    return static_cast<float>(gain * (sums[0] + sums[1]));
}

inline __m128d pair_of(const float *x) { return _mm_cvtps_pd(_mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double *>(x)))); }

// One stereo frame from term `from` on, its left and right sums (c0, c1)
// in l and r.
inline void stereo_finish(__m128d l, __m128d r, const wing_walk *walks, const double *p, const float *xl,
                          const float *xr, int32_t common, int32_t from, double gain, float *out) {
    auto one = [](__m128d a, const double *w, __m128d x) { return _mm_add_pd(a, _mm_mul_pd(_mm_loaddup_pd(w), x)); };
    for (int32_t j = from; j < common; ++j) {
        l = one(l, p + 2 * j, pair_of(xl + 2 * j));
        r = one(r, p + 2 * j + 1, pair_of(xr - 2 * j));
    }
    const double *tail = p + common;
    for (int32_t j = common; j < walks[0].count; ++j) l = one(l, tail + j, pair_of(xl + 2 * j));
    for (int32_t j = common; j < walks[1].count; ++j) r = one(r, tail + j, pair_of(xr - 2 * j));
    double sums[4];
    _mm_storeu_pd(sums, l);
    _mm_storeu_pd(sums + 2, r);
    for (int c = 0; c < 2; ++c) out[c] = static_cast<float>(gain * (sums[c] + sums[2 + c]));
}

// The same from samples widened to double, the right wing's read forward
// (its frames reversed): xr + 2 j is its term j.
inline void stereo_finish_wide(__m256d lr, const wing_walk *walks, const double *p, const double *xl,
                               const double *xr, int32_t common, int32_t from, double gain, float *out) {
    // (left c0, left c1, right c0, right c1) += (wl, wl, wr, wr) * samples
    for (int32_t j = from; j < common; ++j) {
        const __m256d w = _mm256_permute_pd(_mm256_broadcast_pd(reinterpret_cast<const __m128d *>(p + 2 * j)), 0xC);
        const __m256d x = _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_loadu_pd(xl + 2 * j)), _mm_loadu_pd(xr + 2 * j), 1);
        lr = _mm256_add_pd(lr, _mm256_mul_pd(w, x));
    }
    __m128d l = _mm256_castpd256_pd128(lr);
    __m128d r = _mm256_extractf128_pd(lr, 1);
    const double *tail = p + common;
    for (int32_t j = common; j < walks[0].count; ++j) l = _mm_add_pd(l, _mm_mul_pd(_mm_loaddup_pd(tail + j), _mm_loadu_pd(xl + 2 * j)));
    for (int32_t j = common; j < walks[1].count; ++j) r = _mm_add_pd(r, _mm_mul_pd(_mm_loaddup_pd(tail + j), _mm_loadu_pd(xr + 2 * j)));
    const __m128d sum = _mm_mul_pd(_mm_set1_pd(gain), _mm_add_pd(l, r));
    _mm_storel_pi(reinterpret_cast<__m64 *>(out), _mm_cvtpd_ps(sum));
}

// How the four frames of a pass lie against each other: frame k's wings
// start 2 k samples (one frame) after frame 0's, give or take one frame,
// so that at step j of the pass the samples of all four frames come from
// one load, frame k's left chain then taking term j + left[k] and its
// right chain term j + right[k]; its weights come from a quad.
struct pass_shape {
    int32_t left[4];
    int32_t right[4];
    uint32_t code;  // the offsets, two bits each

    // False where the frames do not lie so.
    template <int FRAMES>
    bool find(const frame_pairs<FRAMES> &f, int q) {
        left[0] = 0;
        right[0] = 0;
        code = 0;
        for (int k = 1; k < 4; ++k) {
            const ptrdiff_t dl = (f.xl[q + k] - f.xl[q]) - 2 * k;
            const ptrdiff_t dr = (f.xr[q + k] - f.xr[q]) - 2 * k;
            if (dl < -2 || dl > 2 || dr < -2 || dr > 2 || (dl & 1) != 0 || (dr & 1) != 0) return false;
            // The left wing reads forward: a frame one sample early reaches
            // term j one step later. The right wing reads backward.
            left[k] = static_cast<int32_t>(-dl / 2);
            right[k] = static_cast<int32_t>(dr / 2);
            code |= static_cast<uint32_t>((left[k] + 1) | ((right[k] + 1) << 2)) << (4 * k);
        }
        return true;
    }
};

// A quad's first directory entry, from its first frame's slot alone: slots
// start on 64-byte lines, whole lines apart, so the lines' numbers spread
// them.
inline uint32_t quad_home(const double *first_slot) {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(first_slot) >> 6) & (QUAD_TABLE - 1);
}

// The lanes of the chains that take part in step j of a quad: frame k's
// left chain in lanes 2 k and 2 k + 1 of the left sums, its right chain in
// the same lanes of the right sums.
inline void quad_lanes(const pass_shape &s, const int32_t *left_count, const int32_t *right_count, int32_t j,
                       uint8_t *lanes) {
    uint32_t l = 0, r = 0;
    for (int k = 0; k < 4; ++k) {
        const int32_t tl = j + s.left[k];
        const int32_t tr = j + s.right[k];
        if (tl >= 0 && tl < left_count[k]) l |= 3u << (2 * k);
        if (tr >= 0 && tr < right_count[k]) r |= 3u << (2 * k);
    }
    lanes[0] = static_cast<uint8_t>(l);
    lanes[1] = static_cast<uint8_t>(r);
}

// Which steps of a pass of four frames take which chains: steps 1 to
// every - 1 every chain, steps up to last - 1 some; whole_end, where the
// steps of every chain taken four at a time from step 1 end. Made from the
// step where each of the eight chains ends (its walk's count less its
// offset), taken one by one in the loop over them that the caller has.
struct quad_steps {
    int32_t every = INT32_MAX;
    int32_t last = 0;
    int32_t whole_end = 1;

    void take(int32_t end) {
        every = end < every ? end : every;
        last = end > last ? end : last;
    }
    void close() { whole_end = 1 + (every > 1 ? (every - 1) / 4 * 4 : 0); }
};

// The quad of the pass of four frames at walks, of this shape, their
// weights at slot[k], made first where none is kept: -1 where none fits.
inline int32_t quad_of(quad_cache *qc, const double *const *slot, const wing_walk *walks, const pass_shape &s) {
    ++qc->lookups;
    uint32_t h = quad_home(slot[0]);
    for (;; h = (h + 1) & (QUAD_TABLE - 1)) {
        const int32_t at = qc->slot_of[h] - 1;
        if (at < 0) break;
        const quad_header &e = qc->header[at];
        if (e.shape == s.code && e.slot[0] == slot[0] && e.slot[1] == slot[1] && e.slot[2] == slot[2] &&
            e.slot[3] == slot[3]) {
            ++qc->hits;
            return at;
        }
    }
    int32_t left_count[4], right_count[4], common[4];
    quad_steps steps;
    for (int k = 0; k < 4; ++k) {
        left_count[k] = walks[2 * k].count;
        right_count[k] = walks[2 * k + 1].count;
        common[k] = left_count[k] < right_count[k] ? left_count[k] : right_count[k];
        steps.take(left_count[k] - s.left[k]);
        steps.take(right_count[k] - s.right[k]);
    }
    steps.close();
    const int32_t whole_end = steps.whole_end;
    const int32_t last = steps.last;
    if (last - whole_end > QUAD_TAIL || 8 * (last + 1) > qc->stride) return -1;
    if (qc->used == qc->slots) {
        quad_flush(qc);
        h = quad_home(slot[0]);
    }
    while (qc->slot_of[h] != 0) h = (h + 1) & (QUAD_TABLE - 1);
    const int32_t at = qc->used++;
    qc->slot_of[h] = static_cast<int16_t>(at + 1);
    quad_header &e = qc->header[at];
    e = {{slot[0], slot[1], slot[2], slot[3]}, s.code, whole_end, last, {}, {}};
    quad_lanes(s, left_count, right_count, -1, e.first[0]);
    quad_lanes(s, left_count, right_count, 0, e.first[1]);
    for (int32_t j = whole_end; j < last; ++j) quad_lanes(s, left_count, right_count, j, e.tail[j - whole_end]);
    // Row j + 1 serves step j; a chain's weight there is 0 where it takes
    // no part (the kernel leaves it out). A wing's terms from common on
    // follow the pairs.
    double *rows = qc->weights + static_cast<int64_t>(at) * qc->stride;
    for (int32_t j = -1; j < last; ++j) {
        double *row = rows + 8 * (j + 1);
        for (int k = 0; k < 4; ++k) {
            const double *p = slot[k];
            const int32_t tl = j + s.left[k];
            const int32_t tr = j + s.right[k];
            double wl = 0.0, wr = 0.0;
            if (tl >= 0 && tl < left_count[k]) wl = tl < common[k] ? p[2 * tl] : p[common[k] + tl];
            if (tr >= 0 && tr < right_count[k]) wr = tr < common[k] ? p[2 * tr + 1] : p[common[k] + tr];
            row[2 * k] = wl;
            row[2 * k + 1] = wr;
        }
    }
    return at;
}

// t + fr * d, lane by lane, in one rounding: fr, a table position's
// fraction, has at most SHIFT_BITS significant bits and d, a float, 24, so
// their product in double is exact, and the fused multiply-add rounds the
// very sum that the reference's multiply, then add, rounds.
static_assert(SHIFT_BITS + 24 <= 53, "the product of a fraction and a float difference is exact in double");
[[gnu::always_inline]] inline __m512d weight_of(__m256 t, __m512d fr, __m256 d) {
    return _mm512_fmadd_pd(fr, _mm512_cvtps_pd(d), _mm512_cvtps_pd(t));
}

// Eight weights of a walk in phase rows, terms t0 to t0 + 7 (lanes 0 to
// 7), lane by lane the weights of fill_row_pairs (weight_of); lanes of
// terms outside [0, count) hold the weight of some other term of the walk.
// The walk's eight entries nearest to them are read (it has eight or
// more), then moved into their lanes.
[[gnu::always_inline]] inline __m512d row_eight(const wing_walk &w, __m512d fr, int32_t t0) {
    const int32_t near = t0 < 0 ? 0 : t0 < w.count - 8 ? t0 : w.count - 8;
    __m256 t = _mm256_loadu_ps(w.row_taps + near);
    // Loaded once: both of its uses would otherwise load it again.
    __asm__("" : "+v"(t));
    const __m256 d = _mm256_sub_ps(_mm256_loadu_ps(w.row_next + near), t);
    const __m512d v = weight_of(t, fr, d);
    // Lane u takes entry u + t0 - near (an index's low three bits).
    const __m512i at = _mm512_add_epi64(_mm512_setr_epi64(0, 1, 2, 3, 4, 5, 6, 7), _mm512_set1_epi64(t0 - near));
    return _mm512_permutexvar_pd(at, v);
}

// Eight registers as eight rows: row u lane i is v[i] lane u.
inline void store_transposed(const __m512d *v, double *rows) {
    __m512d t[8];
#pragma GCC unroll 4
    for (int i = 0; i < 4; ++i) {
        t[2 * i] = _mm512_unpacklo_pd(v[2 * i], v[2 * i + 1]);      // block b: v[2 i], v[2 i + 1] lane 2 b
        t[2 * i + 1] = _mm512_unpackhi_pd(v[2 * i], v[2 * i + 1]);  // and lane 2 b + 1
    }
#pragma GCC unroll 2
    for (int e = 0; e < 2; ++e) {
        // (Selectors as constants: unoptimised builds take only those.)
        constexpr int LOW = blocks(0, 1, 0, 1);
        constexpr int HIGH = blocks(2, 3, 2, 3);
        constexpr int EVEN = blocks(0, 2, 0, 2);
        constexpr int ODD = blocks(1, 3, 1, 3);
        const __m512d s0 = _mm512_shuffle_f64x2(t[e], t[2 + e], LOW);
        const __m512d s1 = _mm512_shuffle_f64x2(t[e], t[2 + e], HIGH);
        const __m512d s2 = _mm512_shuffle_f64x2(t[4 + e], t[6 + e], LOW);
        const __m512d s3 = _mm512_shuffle_f64x2(t[4 + e], t[6 + e], HIGH);
        _mm512_store_pd(rows + 8 * e, _mm512_shuffle_f64x2(s0, s2, EVEN));
        _mm512_store_pd(rows + 8 * (2 + e), _mm512_shuffle_f64x2(s0, s2, ODD));
        _mm512_store_pd(rows + 8 * (4 + e), _mm512_shuffle_f64x2(s1, s3, EVEN));
        _mm512_store_pd(rows + 8 * (6 + e), _mm512_shuffle_f64x2(s1, s3, ODD));
    }
}

// A quad formed for one pass alone, for frames the cache does not serve
// (glides): its rows as quad_of lays them out, eight at a time straight
// from the phase rows; and which chains take part in which steps. Frame k's
// left chain (lanes 2 k and 2 k + 1) takes part in steps first_left to
// first_left + span_left - 1, its right chain likewise; lanes 8 to 15 are
// unused.
struct forming_quad {
    const wing_walk *walks;
    int32_t shift[8];  // wing i's term at step j: j + shift[i]
    __m512d fr[8];     // the walks' fractions
    const float *at[8];  // the entry of block 1's first term
    ptrdiff_t next;      // from an entry to its successor in the next row
    quad_steps steps;    // rows serve steps -1 to steps.last - 1
    int32_t inner;       // blocks 1 to inner - 1 lie wholly inside every walk
    int32_t blocks;      // block b: the rows of steps 8 b - 1 to 8 b + 6
    __m512i first_left, span_left, first_right, span_right;

    // The pass of four frames at w, of shape s: false where a wing is not
    // in the phase rows.
    bool start(const wing_walk *w, const pass_shape &s) {
        walks = w;
        next = w[0].row_next - w[0].row_taps;
        for (int i = 0; i < 8; ++i) {
            if (w[i].row_taps == nullptr || w[i].count < 8 || w[i].row_next - w[i].row_taps != next) return false;
            shift[i] = i % 2 == 0 ? s.left[i / 2] : s.right[i / 2];
            steps.take(w[i].count - shift[i]);
            fr[i] = _mm512_set1_pd(static_cast<double>(w[i].pos0 & FIX_MASK) * (1.0 / FIX_ONE));
            at[i] = w[i].row_taps + (7 + shift[i]);
        }
        // The bounds made in registers (a vector loaded from scalars just
        // stored waits for them to leave the store queue): lanes 2 k and
        // 2 k + 1 from the shape's code (frame k's offsets plus 1 in bits
        // 4 k and 4 k + 2, frame 0's, both 0, left out) and from the walks'
        // counts.
        const __m512i frame = _mm512_setr_epi32(0, 0, 1, 1, 2, 2, 3, 3, 0, 0, 0, 0, 0, 0, 0, 0);
        const __m512i code = _mm512_srlv_epi32(_mm512_set1_epi32(static_cast<int32_t>(s.code | 5u)),
                                               _mm512_slli_epi32(frame, 2));
        const __m512i three = _mm512_set1_epi32(3);
        const __m512i one = _mm512_set1_epi32(1);
        first_left = _mm512_sub_epi32(one, _mm512_and_si512(code, three));
        first_right = _mm512_sub_epi32(one, _mm512_and_si512(_mm512_srli_epi32(code, 2), three));
        const __m128i left_counts = _mm_setr_epi32(w[0].count, w[2].count, w[4].count, w[6].count);
        const __m128i right_counts = _mm_setr_epi32(w[1].count, w[3].count, w[5].count, w[7].count);
        span_left = _mm512_permutexvar_epi32(frame, _mm512_castsi128_si512(left_counts));
        span_right = _mm512_permutexvar_epi32(frame, _mm512_castsi128_si512(right_counts));
        steps.close();
        inner = steps.every >= 15 ? (steps.every - 7) / 8 + 1 : 1;
        blocks = (steps.last + 8) / 8;
        return true;
    }

    bool inside(int32_t b) const { return b >= 1 && b < inner; }

    void lanes(int32_t j, __mmask8 &l, __mmask8 &r) const {
        const __m512i step = _mm512_set1_epi32(j);
        l = static_cast<__mmask8>(_mm512_cmplt_epu32_mask(_mm512_sub_epi32(step, first_left), span_left));
        r = static_cast<__mmask8>(_mm512_cmplt_epu32_mask(_mm512_sub_epi32(step, first_right), span_right));
    }

    // Block b's eight rows into `rows` (64-byte aligned), for a block inside
    // every walk: by plain loads.
    [[gnu::always_inline]] void form_inside(int32_t b, double *rows) const {
        const ptrdiff_t o = 8 * (b - 1);
        __m512d v[8];
#pragma GCC unroll 8
        for (int i = 0; i < 8; ++i) {
            __m256 t = _mm256_loadu_ps(at[i] + o);
            __asm__("" : "+v"(t));
            const __m256 d = _mm256_sub_ps(_mm256_loadu_ps(at[i] + o + next), t);
            v[i] = weight_of(t, fr[i], d);
        }
        store_transposed(v, rows);
    }
    // The same for any block, by row_eight.
    [[gnu::always_inline]] void form_edge(int32_t b, double *rows) const {
        __m512d v[8];
#pragma GCC unroll 8
        for (int i = 0; i < 8; ++i) v[i] = row_eight(walks[i], fr[i], 8 * b - 1 + shift[i]);
        store_transposed(v, rows);
    }
    // Every block's rows, rows + 64 b for block b. Out of line, and so
    // named, for the check that the library fuses a multiply and an add
    // only where the product is exact (weight_of).
    [[gnu::noinline]] void form_with_exact_products(double *rows) const {
        form_edge(0, rows);
        for (int32_t b = 1; b < inner; ++b) form_inside(b, rows + 64 * b);
        for (int32_t b = inner > 1 ? inner : 1; b < blocks; ++b) form_edge(b, rows + 64 * b);
    }
};

// Sixteen floats: (left j, right j) for the eight terms j of x_left[0..7]
// and x_right[0], [-1], ..., [-7].
inline __m512 interleave_wings(const float *xl, const float *xr_last) {
    const __m512 l = _mm512_castps256_ps512(_mm256_loadu_ps(xl));
    const __m512 r = _mm512_castps256_ps512(_mm256_loadu_ps(xr_last));  // right terms 7 down to 0
    const __m512i idx = _mm512_setr_epi32(0, 23, 1, 22, 2, 21, 3, 20, 4, 19, 5, 18, 6, 17, 7, 16);
    return _mm512_permutex2var_ps(l, idx, r);
}

}  // namespace

// 0, step, ..., 7 step.
inline __m256i step_ramp(int32_t step) {
    return _mm256_mullo_epi32(_mm256_set1_epi32(step), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
}

// (taps a[0], a[1], b[0], b[1]), two 8-byte loads.
inline __m128 entry_pairs(const float *a, const float *b) {
    const __m128 qa = _mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64 *>(a));
    return _mm_loadh_pi(qa, reinterpret_cast<const __m64 *>(b));
}

// The weights of table positions p - k step, k = 0 to 7 (ramp: k step),
// lane by lane the operations of table_read. Each entry pair (taps[i],
// taps[i + 1]) is one 8-byte load (a gather is slower here); the difference
// is formed in single precision, the rest in double.
// CLAMPED: positions below 0 (past a walk's last term) read position 0
// instead, so that a last, partial block reads inside the table.
template <bool CLAMPED = false>
inline __m512d table_eight(const float *taps, int32_t p, int32_t step, __m256i ramp) {
    auto at = [&](int k) {
        const int32_t pos = p - k * step;
        return taps + ((CLAMPED && pos < 0 ? 0 : pos) >> SHIFT_BITS);
    };
    // The entries of positions 0, 1 | 4, 5 and 2, 3 | 6, 7: lo hi lo hi.
    const __m256 q02 = _mm256_insertf128_ps(_mm256_castps128_ps256(entry_pairs(at(0), at(1))), entry_pairs(at(4), at(5)), 1);
    const __m256 q13 = _mm256_insertf128_ps(_mm256_castps128_ps256(entry_pairs(at(2), at(3))), entry_pairs(at(6), at(7)), 1);
    // Positions 0 to 3 | 4 to 7.
    const __m256 lo = _mm256_shuffle_ps(q02, q13, _MM_SHUFFLE(2, 0, 2, 0));
    const __m256 hi = _mm256_shuffle_ps(q02, q13, _MM_SHUFFLE(3, 1, 3, 1));
    const __m256i fixed = _mm256_and_si256(_mm256_sub_epi32(_mm256_set1_epi32(p), ramp), _mm256_set1_epi32(FIX_MASK));
    const __m512d frac = _mm512_mul_pd(_mm512_cvtepi32_pd(fixed), _mm512_set1_pd(1.0 / FIX_ONE));
    return _mm512_add_pd(_mm512_cvtps_pd(lo), _mm512_mul_pd(frac, _mm512_cvtps_pd(_mm256_sub_ps(hi, lo))));
}

struct wide {
    static constexpr int batch(int channels) { return channels == 1 || channels == 2 ? 8 : channels == 4 ? 2 : 1; }
    // Stereo frames share their widened samples (stereo_from_pairs) over
    // a lineup of eight groups; the frames of the kernel of any channel
    // count (channels 0) share theirs (any_widened) over 32 frames.
    static constexpr int lineup(int channels) { return channels == 2 ? 64 : channels == 0 ? 32 : batch(channels); }

    // Eight weights at a time from phase rows: lane by lane the scalar
    // operations.
    static int32_t fill_rows(const float *t, const float *n, double fr, int32_t len, double *w) {
        const __m512d frq = _mm512_set1_pd(fr);
        int32_t j = 0;
        for (; j + 8 <= len; j += 8) {
            const __m256 tf = _mm256_loadu_ps(t + j);
            const __m512d tq = _mm512_cvtps_pd(tf);
            const __m512d dq = _mm512_cvtps_pd(_mm256_sub_ps(_mm256_loadu_ps(n + j), tf));
            _mm512_storeu_pd(w + j, _mm512_add_pd(tq, _mm512_mul_pd(frq, dq)));
        }
        return j;
    }
    // Table positions left over from whole blocks that a last, partial
    // block makes; a single one goes the scalar way, which is cheaper.
    static constexpr int32_t TABLE_BLOCK_MIN = 2;
    // Eight table positions at a time (ratios below 1, where no phase row
    // serves), the last few too.
    static int32_t fill_table(const float *taps, int32_t pos, int32_t step, int32_t len, double *w) {
        const __m256i ramp = step_ramp(step);
        int32_t j = 0;
        for (; j + 8 <= len; j += 8) _mm512_storeu_pd(w + j, table_eight(taps, pos - j * step, step, ramp));
        if (len - j < TABLE_BLOCK_MIN) return j;
        _mm512_mask_storeu_pd(w + j, static_cast<__mmask8>((1u << (len - j)) - 1),
                              table_eight<true>(taps, pos - j * step, step, ramp));
        return len;
    }
    // Eight pairs at a time, the last few too: each wing's weights as
    // fill_table makes them, then laid side by side.
    static int32_t fill_table_pairs(const float *taps, int32_t pos_left, int32_t pos_right, int32_t step, int32_t len,
                                    double *w) {
        const __m256i ramp = step_ramp(step);
        const __m512i first = _mm512_setr_epi64(0, 8, 1, 9, 2, 10, 3, 11);
        const __m512i second = _mm512_setr_epi64(4, 12, 5, 13, 6, 14, 7, 15);
        int32_t j = 0;
        for (; j + 8 <= len; j += 8) {
            const __m512d l = table_eight(taps, pos_left - j * step, step, ramp);
            const __m512d r = table_eight(taps, pos_right - j * step, step, ramp);
            _mm512_storeu_pd(w + 2 * j, _mm512_permutex2var_pd(l, first, r));
            _mm512_storeu_pd(w + 2 * j + 8, _mm512_permutex2var_pd(l, second, r));
        }
        if (len - j < TABLE_BLOCK_MIN) return j;
        // The last pairs, of a block read past both walks' ends.
        const __m512d l = table_eight<true>(taps, pos_left - j * step, step, ramp);
        const __m512d r = table_eight<true>(taps, pos_right - j * step, step, ramp);
        const uint32_t lanes = (1u << (2 * (len - j))) - 1;  // the pairs' doubles
        _mm512_mask_storeu_pd(w + 2 * j, static_cast<__mmask8>(lanes), _mm512_permutex2var_pd(l, first, r));
        _mm512_mask_storeu_pd(w + 2 * j + 8, static_cast<__mmask8>(lanes >> 8), _mm512_permutex2var_pd(l, second, r));
        return len;
    }
    // Eight pairs at a time: each wing's weights as fill_rows makes them,
    // then laid side by side.
    static int32_t fill_row_pairs(const float *tl, const float *nl, double frl, const float *tr, const float *nr,
                                  double frr, int32_t len, double *w) {
        const __m512d fl = _mm512_set1_pd(frl);
        const __m512d fr = _mm512_set1_pd(frr);
        const __m512i first = _mm512_setr_epi64(0, 8, 1, 9, 2, 10, 3, 11);
        const __m512i second = _mm512_setr_epi64(4, 12, 5, 13, 6, 14, 7, 15);
        int32_t j = 0;
        for (; j + 8 <= len; j += 8) {
            __m256 tlf = _mm256_loadu_ps(tl + j);
            __m256 trf = _mm256_loadu_ps(tr + j);
            // Each loaded once: both of their uses would otherwise load again.
            __asm__("" : "+v"(tlf), "+v"(trf));
            const __m256 dlf = _mm256_sub_ps(_mm256_loadu_ps(nl + j), tlf);
            const __m256 drf = _mm256_sub_ps(_mm256_loadu_ps(nr + j), trf);
            const __m512d l = _mm512_add_pd(_mm512_cvtps_pd(tlf), _mm512_mul_pd(fl, _mm512_cvtps_pd(dlf)));
            const __m512d r = _mm512_add_pd(_mm512_cvtps_pd(trf), _mm512_mul_pd(fr, _mm512_cvtps_pd(drf)));
            _mm512_storeu_pd(w + 2 * j, _mm512_permutex2var_pd(l, first, r));
            _mm512_storeu_pd(w + 2 * j + 8, _mm512_permutex2var_pd(l, second, r));
        }
        return j;
    }

    // Samples x[0, n) widened to double, eight at a time.
    static void widen(const float *x, ptrdiff_t n, double *y) {
        ptrdiff_t k = 0;
        for (; k + 8 <= n; k += 8) _mm512_store_pd(y + k, _mm512_cvtps_pd(_mm256_loadu_ps(x + k)));
        for (; k < n; ++k) y[k] = static_cast<double>(x[k]);
    }

    template <int CH>
    static constexpr bool has_pairs() { return CH == 1 || CH == 2; }

    // Mono: the products of eight terms of a frame, both wings, in two
    // registers of (left, right) blocks; four frames regrouped into one
    // register of four (left, right) chains per term.
    template <int FRAMES>
    static void mono_from_pairs(const wing_walk *walks, const double *const *slot, const double *gain, float *out) {
        const frame_pairs<FRAMES> f(walks, slot);
        int32_t from = 0;
        alignas(64) double sums[FRAMES > 1 ? 2 * FRAMES : 2] = {};
        if constexpr (FRAMES % 4 == 0) {
            constexpr int GROUPS = FRAMES / 4;
            __m512d acc[GROUPS];
            for (int g = 0; g < GROUPS; ++g) acc[g] = _mm512_setzero_pd();
            int32_t j = 0;
            for (; j + 8 <= f.all; j += 8) {
#pragma GCC unroll 4
                for (int g = 0; g < GROUPS; ++g) {
                    __m512d lo[4];
                    __m512d hi[4];
#pragma GCC unroll 4
                    for (int s = 0; s < 4; ++s) {
                        const int i = 4 * g + s;
                        const __m512 x = interleave_wings(f.xl[i] + j, f.xr[i] - j - 7);
                        const __m512d xlo = _mm512_cvtps_pd(_mm512_castps512_ps256(x));
                        const __m512d xhi = _mm512_cvtps_pd(_mm256_castpd_ps(_mm512_extractf64x4_pd(_mm512_castps_pd(x), 1)));
                        lo[s] = _mm512_mul_pd(_mm512_loadu_pd(f.p[i] + 2 * j), xlo);
                        hi[s] = _mm512_mul_pd(_mm512_loadu_pd(f.p[i] + 2 * j + 8), xhi);
                    }
                    __m512d t[4];
                    by_term<false>(lo[0], lo[1], lo[2], lo[3], t);
                    acc[g] = add_terms(acc[g], t);
                    by_term<false>(hi[0], hi[1], hi[2], hi[3], t);
                    acc[g] = add_terms(acc[g], t);
                }
            }
            for (int g = 0; g < GROUPS; ++g) _mm512_store_pd(sums + 8 * g, acc[g]);
            from = j;
        }
        for (int i = 0; i < FRAMES; ++i)
            out[i] = mono_finish(_mm_load_pd(sums + 2 * i), walks + 2 * i, f.p[i], f.xl[i], f.xr[i], f.common[i], from,
                                 gain[i]);
    }

    // Samples of a stereo batch widened to double once for all of its
    // frames (their reach overlaps almost wholly): at most this many.
    static constexpr int32_t WIDENED = 2048;
    // Frames summed together from widened samples: as many as keep their
    // pointers in general registers.
    static constexpr int PASS = 4;
    // Terms per wing from which glides form their weights pass by pass.
    static constexpr int32_t FORMING_MIN_TERMS = 32;
    // Terms per wing from which their passes form a quad of their own
    // (best): shorter wings (medium) have too few blocks of eight steps
    // whose forming is not an edge's for the quad's sums to pay (0.95x).
    static constexpr int32_t FORMING_QUADS_MIN_TERMS = 96;

    // Stereo: the products of four terms of one wing of a frame in one
    // register of (c0, c1) blocks; two frames' four wings regrouped into
    // one register of (left a, right a, left b, right b) per term.
    //
    // The lineup's samples are first widened to double, once, both in
    // their order and with the frames reversed: each right wing, which
    // walks back through the buffer, then reads forward like a left wing,
    // and a slot's pairs (left j, right j) give both wings' weights by
    // in-lane duplication.
    template <int FRAMES>
    static void stereo_from_pairs(const wing_walk *walks, const double *const *slot, const double *gain, float *out) {
        frame_pairs<FRAMES> f(walks, slot);
        if (stereo_widened<FRAMES>(f, walks, [](int, const double **) {}, gain, out, nullptr)) return;
        // A lineup too wide to widen at once goes by groups of eight, each
        // widened on its own where it can be.
        if constexpr (FRAMES > 8 && FRAMES % 8 == 0) {
            for (int g = 0; g < FRAMES; g += 8) stereo_from_pairs<8>(walks + 2 * g, slot + g, gain + g, out + 2 * g);
        } else {
            stereo_narrow<FRAMES>(f, walks, gain, out);
        }
    }

    // Frames the cache does not serve (glides): each pass's weights are
    // formed by form_pairs(i, at), which lays out frame i's pairs at `at`
    // as a cache slot holds them, in `scratch` (room for a group's), just
    // before the pass sums them, while they are in the first-level cache.
    // False, before any frame is made, where the lineup is too wide to
    // widen at once.
    template <int CH, int FRAMES, class FormPairs>
    static bool frames_forming_pairs(const wing_walk *walks, double *scratch, FormPairs form_pairs, const double *gain,
                                     float *out) {
        if constexpr (CH != 2) {
            return false;
        } else {
            // Short filters (fastest) gain nothing from it: their weights
            // are few, and a group's all fit the first-level cache anyway.
            if (walks[0].count < FORMING_MIN_TERMS) return false;
            const double *none[FRAMES] = {};
            frame_pairs<FRAMES> f(walks, none);
            auto form = [&](int q, const double **p) {
                double *at = scratch;
                for (int i = q; i < q + PASS; ++i) {
                    form_pairs(i, at);
                    p[i] = at;
                    at += (walks[2 * i].count + walks[2 * i + 1].count + 7) / 8 * 8;
                }
            };
            if (walks[0].count < FORMING_QUADS_MIN_TERMS)
                return stereo_widened<FRAMES>(f, walks, form, gain, out, nullptr);
            // Passes whose frames lie side by side form a quad instead, in
            // the same scratch: the group's room the caller keeps there.
            int32_t room = 8 * PASS;
            for (int k = 0; k < 2 * (FRAMES < 8 ? FRAMES : 8); ++k) room += walks[k].count;
            return stereo_widened<FRAMES, true>(f, walks, form, gain, out, nullptr, scratch, room);
        }
    }

    // Frames of a pass from quads: stereo lineups end on the grid of such
    // passes (sinc_pass_grid.h), so that at a constant ratio their passes,
    // and so their quads, recur.
    template <int CH>
    static constexpr int quad_align() { return CH == 2 ? PASS : 1; }

    // Cached stereo frames with the passes' weights from quads where the
    // frames lie side by side: false, before any frame is made, where the
    // quads are off or the lineup does not widen.
    //
    // The first `count` frames of a lineup of at most FRAMES, a multiple of
    // PASS, the first of them where a pass starts on the grid.
    template <int CH, int FRAMES>
    static bool frames_from_quads(const wing_walk *walks, const double *const *slot, int count, weight_cache *cache,
                                  quad_cache *qc, const double *gain, float *out) {
        if constexpr (CH != 2 || FRAMES % PASS != 0) {
            return false;
        } else {
            // The kernel counts the passes down while the quads are off.
            if (qc->weights == nullptr || qc->off_passes > 0) return false;
            if (qc->generation != cache->generation || qc->stride == 0) {
                // New slots: the quads made from the old ones are gone.
                quad_flush(qc);
                qc->generation = cache->generation;
                qc->stride = 8 * (cache->stride / 2 + 2);
                const int32_t fit = qc->capacity / qc->stride;
                qc->slots = fit < QUAD_MAX_SLOTS ? fit : QUAD_MAX_SLOTS;
            }
            if (qc->slots < 1) return false;
            frame_pairs<FRAMES> f(walks, slot, count);
            if (!stereo_widened<FRAMES>(f, walks, [](int, const double **) {}, gain, out, qc)) return false;
            if (qc->lookups >= QUAD_WINDOW) {
                if (4 * qc->hits < 3 * qc->lookups) {
                    qc->off_passes = QUAD_OFF_PASSES;
                    quad_flush(qc);
                }
                qc->lookups = 0;
                qc->hits = 0;
            }
            return true;
        }
    }

    // One pass of four frames from their quad's rows: steps -1 and 0 for
    // the chains that take part there, then four steps at a time with every
    // chain, then the steps where some have ended (whole_end to last).
    // lanes(j, l, r) gives the lanes of the chains that take part in such a
    // step j. The left wings read forward from pl, the right wings backward
    // from pr (frame k's wings one frame after frame k - 1's, as the shape
    // has them). Writes the four frames.
    template <class Lanes>
    static void frames_from_quad_rows(const double *rows, int32_t whole_end, int32_t last, Lanes lanes,
                                      const double *pl, const double *pr, const double *gain, float *out) {
        __m512d al = _mm512_setzero_pd();
        __m512d ar = _mm512_setzero_pd();
        // A chain left out adds nothing, not even a zero weight's product.
        auto some = [&](int32_t j) {
            __mmask8 l, r;
            lanes(j, l, r);
            const __m512d w = _mm512_load_pd(rows + 8 * (j + 1));
            al = _mm512_mask_add_pd(al, l, al, _mm512_mul_pd(left_weights(w), _mm512_loadu_pd(pl + 2 * j)));
            ar = _mm512_mask_add_pd(ar, r, ar, _mm512_mul_pd(right_weights(w), _mm512_loadu_pd(pr - 2 * j)));
        };
        some(-1);
        some(0);
        int32_t j = 1;
        for (; j < whole_end; j += 4) {
#pragma GCC unroll 4
            for (int u = 0; u < 4; ++u) {
                const __m512d w = weight_pairs(rows + 8 * (j + u + 1));
                al = _mm512_add_pd(al, _mm512_mul_pd(left_weights(w), _mm512_loadu_pd(pl + 2 * (j + u))));
                ar = _mm512_add_pd(ar, _mm512_mul_pd(right_weights(w), _mm512_loadu_pd(pr - 2 * (j + u))));
            }
        }
        for (; j < last; ++j) some(j);
        store_quad_frames(al, ar, gain, out);
    }

    // Frame k's (left + right) * gain, its two channels side by side.
    static void store_quad_frames(__m512d al, __m512d ar, const double *gain, float *out) {
        const __m512d sum = _mm512_add_pd(al, ar);
        const __m512d g = _mm512_permutexvar_pd(_mm512_setr_epi64(0, 0, 1, 1, 2, 2, 3, 3),
                                                _mm512_castpd256_pd512(_mm256_loadu_pd(gain)));
        _mm256_storeu_ps(out, _mm512_cvtpd_ps(_mm512_mul_pd(g, sum)));
    }

    // One pass of four frames the cache does not serve, from a quad formed
    // for it alone (forming_quad) in `rows` (64-byte aligned, room for
    // `room` doubles), then summed as frames_from_quad_rows does. False,
    // with nothing made, where a wing of the pass is not in the phase rows
    // or the rows do not fit.
    [[gnu::noinline]] static bool frames_forming_quad(const wing_walk *walks, const pass_shape &s, double *rows,
                                                      int32_t room, const double *pl, const double *pr,
                                                      const double *gain, float *out) {
        forming_quad fq;
        if (!fq.start(walks, s) || 64 * fq.blocks > room) return false;
        fq.form_with_exact_products(rows);
        auto lanes = [&](int32_t j, __mmask8 &l, __mmask8 &r) { fq.lanes(j, l, r); };
        frames_from_quad_rows(rows, fq.steps.whole_end, fq.steps.last, lanes, pl, pr, gain, out);
        return true;
    }

    // The same from a kept quad, its first and last steps' lanes as its
    // header lists them.
    static void frames_from_quad(const quad_header &e, const double *rows, const double *pl, const double *pr,
                                 const double *gain, float *out) {
        auto lanes = [&](int32_t j, __mmask8 &l, __mmask8 &r) {
            const uint8_t *m = j < 1 ? e.first[j + 1] : e.tail[j - e.whole_end];
            l = m[0];
            r = m[1];
        };
        frames_from_quad_rows(rows, e.whole_end, e.last, lanes, pl, pr, gain, out);
    }

    // The sums of stereo_from_pairs from widened samples, a pass of PASS
    // frames at a time, each pass's weights first made ready by form(q,
    // f.p) (an empty form: the weights are all ready). False where the
    // lineup does not divide into passes or its samples do not fit the
    // widened copies; then nothing is made.
    //
    // With FORMED_QUADS, passes whose frames lie side by side form a quad
    // in `rows` (room for `room` doubles) for themselves instead
    // (frames_forming_quad). A separate instance, so that the other passes'
    // code stays as it is without them.
    template <int FRAMES, bool FORMED_QUADS = false, class Form>
    static bool stereo_widened(frame_pairs<FRAMES> &f, const wing_walk *walks, Form form, const double *gain,
                               float *out, quad_cache *qc, double *rows = nullptr, int32_t room = 0) {
        if constexpr (FRAMES % PASS != 0) {
            return false;
        } else {
            if (f.n % PASS != 0) return false;
            const float *lo = f.first_read();
            const ptrdiff_t span = f.template end_read<2>() - lo;
            if (span > WIDENED) return false;
            // The forward copy keeps a register's room of zeros on either
            // side, which passes from quads read into lanes they leave out.
            alignas(64) double fwd_room[WIDENED + 48];
            double *const fwd = fwd_room + 8;
            alignas(64) double rev[WIDENED + 8];
            // rev[end - 2 - k + c] = lo[k + c] for each frame k (even), c =
            // 0, 1, with `end` the span rounded up to whole registers, so
            // that both copies are stored a whole aligned register at a time.
            const ptrdiff_t end = (span + 7) / 8 * 8;
            constexpr int FRAMES_REVERSED = blocks(3, 2, 1, 0);
            ptrdiff_t k = 0;
            for (; k + 8 <= span; k += 8) _mm512_store_pd(fwd + k, _mm512_cvtps_pd(_mm256_loadu_ps(lo + k)));
            for (; k < span; k += 2) _mm_store_pd(fwd + k, pair_of(lo + k));
            // The reversed copy, from the forward one. Passes from quads read
            // the forward copy alone: with quads it waits for a pass that
            // needs it.
            bool reversed = false;
            auto reverse = [&] {
                ptrdiff_t m = 0;
                for (; m + 8 <= span; m += 8) {
                    const __m512d x = _mm512_load_pd(fwd + m);
                    _mm512_store_pd(rev + (end - 8 - m), _mm512_shuffle_f64x2(x, x, FRAMES_REVERSED));
                }
                for (; m < span; m += 2) _mm_store_pd(rev + (end - 2 - m), _mm_load_pd(fwd + m));
                reversed = true;
            };
            const bool quads = qc != nullptr || FORMED_QUADS;
            if (!quads) reverse();
            if (quads) {
                _mm512_store_pd(fwd_room, _mm512_setzero_pd());
                _mm512_storeu_pd(fwd + span, _mm512_setzero_pd());
            }
            const double *xl[FRAMES];
            const double *xr[FRAMES];
            for (int i = 0; i < f.n; ++i) {
                xl[i] = fwd + (f.xl[i] - lo);
                xr[i] = rev + (end - 2 - (f.xr[i] - lo));
            }
            constexpr bool FORMS = !std::is_empty_v<Form>;
            alignas(64) double sums[4 * FRAMES];
            int32_t from[FRAMES];
            auto finish = [&](int first, int last) {
                for (int i = first; i < last; ++i) {
                    if (from[i] < 0) continue;  // made from a quad
                    stereo_finish_wide(_mm256_load_pd(sums + 4 * i), walks + 2 * i, f.p[i], xl[i], xr[i], f.common[i],
                                       from[i], gain[i], out + 2 * i);
                }
            };
            for (int q = 0; q < f.n; q += PASS) {
                // Passes from quads read both wings from the forward copy.
                const double *quad_left = fwd + (f.xl[q] - lo);
                const double *quad_right = fwd + (f.xr[q] - lo);
                pass_shape shape;
                int32_t quad = -1;
                if (qc != nullptr) {
                    // A pass whose frames do not lie side by side counts as a
                    // miss: at ratios where none do (2:1, 1:2) the quads go off.
                    if (shape.find(f, q)) quad = quad_of(qc, f.p + q, walks + 2 * q, shape);
                    else ++qc->lookups;
                }
                if constexpr (FORMED_QUADS) {
                    if (shape.find(f, q) &&
                        frames_forming_quad(walks + 2 * q, shape, rows, room, quad_left, quad_right, gain + q,
                                            out + 2 * q)) {
                        for (int i = q; i < q + PASS; ++i) from[i] = -1;
                        continue;
                    }
                }
                if (quad >= 0) {
                    frames_from_quad(qc->header[quad], qc->weights + static_cast<int64_t>(quad) * qc->stride,
                                     quad_left, quad_right, gain + q, out + 2 * q);
                    for (int i = q; i < q + PASS; ++i) from[i] = -1;
                    continue;
                }
                if (!reversed) reverse();
                form(q, f.p);
                int32_t all = f.common[q];
                for (int i = q + 1; i < q + PASS; ++i) all = f.common[i] < all ? f.common[i] : all;
                // The pass's pointers as locals, which stay in registers.
                const double *pw[PASS];
                const double *pl[PASS];
                const double *pr[PASS];
                for (int i = 0; i < PASS; ++i) {
                    pw[i] = f.p[q + i];
                    pl[i] = xl[q + i];
                    pr[i] = xr[q + i];
                }
                __m512d acc[PASS / 2];
                for (int g = 0; g < PASS / 2; ++g) acc[g] = _mm512_setzero_pd();
                int32_t j = 0;
                for (; j + 4 <= all; j += 4) {
#pragma GCC unroll 4
                    for (int g = 0; g < PASS / 2; ++g) {
                        __m512d prod[4];
#pragma GCC unroll 2
                        for (int s = 0; s < 2; ++s) {
                            const int i = 2 * g + s;
                            const __m512d w = weight_pairs(pw[i] + 2 * j);
                            prod[2 * s] = _mm512_mul_pd(left_weights(w), _mm512_loadu_pd(pl[i] + 2 * j));
                            prod[2 * s + 1] = _mm512_mul_pd(right_weights(w), _mm512_loadu_pd(pr[i] + 2 * j));
                        }
                        __m512d t[4];
                        by_term<false>(prod[0], prod[1], prod[2], prod[3], t);
                        acc[g] = add_terms(acc[g], t);
                    }
                }
                for (int g = 0; g < PASS / 2; ++g) _mm512_store_pd(sums + 4 * q + 8 * g, acc[g]);
                for (int i = q; i < q + PASS; ++i) from[i] = j;
                // Formed weights are finished before the next pass forms
                // its own over them.
                if constexpr (FORMS) finish(q, q + PASS);
            }
            if constexpr (!FORMS) finish(0, f.n);
            return true;
        }
    }

    // The same from the float samples, widening each wing's four terms in
    // the loop.
    template <int FRAMES>
    static void stereo_narrow(const frame_pairs<FRAMES> &f, const wing_walk *walks, const double *gain, float *out) {
        int32_t from = 0;
        alignas(64) double sums[FRAMES > 1 ? 4 * FRAMES : 4] = {};
        if constexpr (FRAMES % 2 == 0) {
            constexpr int GROUPS = FRAMES / 2;
            __m512d acc[GROUPS];
            for (int g = 0; g < GROUPS; ++g) acc[g] = _mm512_setzero_pd();
            // Right weights of terms 3, 3, 2, 2, 1, 1, 0, 0 of four pairs.
            const __m512i right_last_first = _mm512_setr_epi64(7, 7, 5, 5, 3, 3, 1, 1);
            int32_t j = 0;
            for (; j + 4 <= f.all; j += 4) {
#pragma GCC unroll 4
                for (int g = 0; g < GROUPS; ++g) {
                    __m512d prod[4];
#pragma GCC unroll 2
                    for (int s = 0; s < 2; ++s) {
                        const int i = 2 * g + s;
                        const __m512d w = weight_pairs(f.p[i] + 2 * j);
                        const __m512d xl = _mm512_cvtps_pd(_mm256_loadu_ps(f.xl[i] + 2 * j));
                        const __m512d xr = _mm512_cvtps_pd(_mm256_loadu_ps(f.xr[i] - 2 * j - 6));  // terms 3 to 0
                        prod[2 * s] = _mm512_mul_pd(left_weights(w), xl);
                        prod[2 * s + 1] = _mm512_mul_pd(_mm512_permutexvar_pd(right_last_first, w), xr);
                    }
                    __m512d t[4];
                    by_term<true>(prod[0], prod[1], prod[2], prod[3], t);
                    acc[g] = add_terms(acc[g], t);
                }
            }
            for (int g = 0; g < GROUPS; ++g) _mm512_store_pd(sums + 8 * g, acc[g]);
            from = j;
        }
        for (int i = 0; i < FRAMES; ++i)
            stereo_finish(_mm_load_pd(sums + 4 * i), _mm_load_pd(sums + 4 * i + 2), walks + 2 * i, f.p[i], f.xl[i],
                          f.xr[i], f.common[i], from, gain[i], out + 2 * i);
    }

    template <int CH, int FRAMES>
    static void frames_from_pairs(const wing_walk *walks, const double *const *slot, const double *gain, float *out) {
        if constexpr (CH == 2) stereo_from_pairs<FRAMES>(walks, slot, gain, out);
        else mono_from_pairs<FRAMES>(walks, slot, gain, out);
    }
};

}  // namespace avx512
}  // namespace sinc_fast

#include "sinc_weights.h"
#include "sinc_sums.h"

namespace sinc_fast {
namespace avx512 {

// The last two, four or six channels of a group, or nothing.
struct pair_tail {
    vec2 pair;
};
struct quad_tail {
    __m256d quad;
};
struct quad_pair_tail {
    __m256d quad;
    vec2 pair;
};
struct no_tail {};

// Groups of four channels or more take them eight at a time, then four,
// then two. No member goes unused, so that compilers keep a sum in
// registers whole.
template <int GROUP>
using group_tail = std::conditional_t<
    GROUP % 8 == 6, quad_pair_tail,
    std::conditional_t<GROUP % 8 == 4, quad_tail, std::conditional_t<GROUP % 8 == 2, pair_tail, no_tail>>>;

template <int GROUP>
    requires(GROUP >= 4)
struct group_sum<GROUP> : group_tail<GROUP> {
    static constexpr int OCTS = GROUP / 8;
    static constexpr bool QUAD = GROUP % 8 >= 4;
    static constexpr bool PAIR = GROUP % 4 == 2;
    static constexpr int PAIR_AT = 8 * OCTS + (QUAD ? 4 : 0);
    __m512d oct[OCTS > 0 ? OCTS : 1];

    void clear() {
        for (int o = 0; o < OCTS; ++o) oct[o] = _mm512_setzero_pd();
        if constexpr (QUAD) this->quad = _mm256_setzero_pd();
        if constexpr (PAIR) this->pair = vec2_zero();
    }
    static __m512d eight(const float *x) { return _mm512_cvtps_pd(_mm256_loadu_ps(x)); }
    static __m512d eight(const double *x) { return _mm512_loadu_pd(x); }
    static __m256d four(const float *x) { return _mm256_cvtps_pd(_mm_loadu_ps(x)); }
    static __m256d four(const double *x) { return _mm256_loadu_pd(x); }
    template <class X>
    void add(const double *w, const X *x) {
        const __m512d wo = _mm512_set1_pd(*w);
#pragma GCC unroll 16
        for (int o = 0; o < OCTS; ++o) oct[o] = _mm512_add_pd(oct[o], _mm512_mul_pd(wo, eight(x + 8 * o)));
        if constexpr (QUAD)
            this->quad = _mm256_add_pd(this->quad, _mm256_mul_pd(_mm256_broadcast_sd(w), four(x + 8 * OCTS)));
        if constexpr (PAIR) this->pair = vec2_add(this->pair, vec2_mul(vec2_load_dup(w), sample_pair(x + PAIR_AT)));
    }
    void load(const double *from) {
        for (int o = 0; o < OCTS; ++o) oct[o] = _mm512_loadu_pd(from + 8 * o);
        if constexpr (QUAD) this->quad = _mm256_loadu_pd(from + 8 * OCTS);
        if constexpr (PAIR) this->pair = vec2_load(from + PAIR_AT);
    }
    void store(double *to) const {
        for (int o = 0; o < OCTS; ++o) _mm512_storeu_pd(to + 8 * o, oct[o]);
        if constexpr (QUAD) _mm256_storeu_pd(to + 8 * OCTS, this->quad);
        if constexpr (PAIR) vec2_store(to + PAIR_AT, this->pair);
    }
};

}  // namespace avx512
}  // namespace sinc_fast

#include "sinc_frames.h"

const converter_ops *sinc_avx512_ops(int32_t channels) {
    return sinc_variants<sinc_fast::avx512::fast_kernel>::ops_for(channels);
}

#endif
