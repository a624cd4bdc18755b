// Where a kernel that sums frames in passes of ALIGN (sinc_quad_cache.h)
// starts its passes in a stream at a constant ratio, so that the same
// frames (by phase) meet in one pass again and again.
//
// At a ratio whose phases recur every `cycle` output frames (147 at 48 ->
// 44.1 kHz, 160 at 44.1 -> 48), passes start at the multiples of ALIGN
// within each cycle; the cycle's last frames that make no whole pass (3 of
// 147) go one by one. Where a few cycles make whole passes (a cycle of 5:
// 20 frames, 5 passes of 4), the grid takes their common multiple (at most
// PASS_GRID_MAX_COMMON frames) and leaves no frame out. Elsewhere (no short
// cycle) the passes start at the multiples of ALIGN of the frames made
// since reset.
#pragma once

#include <cmath>
#include <cstdint>

constexpr int32_t PASS_GRID_MAX_CYCLE = 256;  // longer cycles have more passes than quads fit
constexpr int32_t PASS_GRID_MAX_COMMON = 128; // the common multiple, where it is at most this

struct pass_grid {
    int32_t cycle;  // frames of the grid's cycle; 0: none, passes every ALIGN frames for ever
    int32_t whole;  // frames of each cycle that whole passes cover
};

// The frames after which the phases of a constant ratio recur: the fewest
// output frames that span a whole number of input frames, or 0 beyond
// PASS_GRID_MAX_CYCLE.
static inline int32_t sinc_phase_cycle(double ratio) {
    const double step = 1.0 / ratio;
    for (int32_t p = 1; p <= PASS_GRID_MAX_CYCLE; ++p) {
        const double span = static_cast<double>(p) * step;
        if (std::fabs(span - std::nearbyint(span)) <= 1e-9 * span) return p;
    }
    return 0;
}

static inline pass_grid pass_grid_of(double ratio, int32_t align) {
    const int32_t p = sinc_phase_cycle(ratio);
    if (p == 0) return {0, 0};
    int32_t common = p;
    while (common % align != 0) common += p;
    if (common <= PASS_GRID_MAX_COMMON) return {common, common};
    return {p, p / align * align};
}

// Where frame n (frames made since reset) lies in the grid; without a
// cycle, n modulo 2^16 (a multiple of any ALIGN), which keeps positions
// small.
static inline int64_t grid_position(const pass_grid &g, int64_t n) {
    const uint64_t u = static_cast<uint64_t>(n);
    return static_cast<int64_t>(g.cycle > 0 ? u % static_cast<uint64_t>(g.cycle) : u % 65536u);
}

// Whether a pass starts at grid position p.
static inline bool pass_starts_at(const pass_grid &g, int64_t p, int32_t align) {
    return p % align == 0 && (g.cycle == 0 || p + align <= g.whole);
}

// Frames of a lineup of at most `batch` from grid position p that ends
// where a pass may start: batch, or up to align - 1 fewer.
static inline int lineup_on_grid(const pass_grid &g, int64_t p, int batch, int32_t align) {
    const int64_t end = p + batch;
    const int64_t at = g.cycle > 0 ? end % g.cycle : end;
    const int64_t cut = g.cycle > 0 && at >= g.whole ? at - g.whole : at % align;
    return cut >= 0 && cut < align && cut < batch ? batch - static_cast<int>(cut) : batch;
}
