// A sinc state's cache of exact filter weights. At a constant ratio the
// weights of an output frame depend only on its phase and the fixed step
// (sinc_frame.h), and at common ratios few phases occur and recur for the
// whole stream: 160 at 44.1 -> 48 kHz, 147 at 48 -> 44.1, one or two at
// 2:1 and 1:2. A slot keeps the weights of one phase, both wings, computed
// by the same operations as on a miss, so a hit gives the same bits.
//
// The slots lie in the sample buffer's allocation (no allocation of their
// own); a small open-addressed directory maps phases to slots. When every
// slot is taken, a new phase empties the cache and starts it again. The
// kernel checks the hit rate every CACHE_WINDOW lookups and switches the
// cache off for CACHE_OFF_FRAMES frames when fewer than half were hits (a
// ratio such as 1.0001, with thousands of phases).
#pragma once

#include <cstdint>
#include <cstring>

constexpr int32_t CACHE_TABLE = 1024;        // directory entries, a power of 2
constexpr int32_t CACHE_MAX_SLOTS = 512;     // at most half the directory
constexpr int32_t CACHE_MIN_SLOTS = 16;      // fewer than this: frames this long are not cached
constexpr int32_t CACHE_WINDOW = 4096;       // lookups between hit-rate checks
constexpr int32_t CACHE_OFF_FRAMES = 262144; // frames made without the cache after a poor window

// Where the wings of a cached frame lie, from its buffer position: the same
// for every frame of one phase and step whose left wing starts inside the
// buffer. Kept beside the directory, apart from the weights, so that a
// lookup reads only lines that stay in the first-level cache.
struct slot_header {
    int32_t left_count;
    int32_t right_count;
    int32_t left_back;    // samples from the frame's buffer position back to the left wing's first
    int32_t right_ahead;  // samples from it on to the right wing's first
};

struct weight_cache {
    double *weights;    // `capacity` doubles, in the sample buffer's allocation
    int32_t capacity;
    int32_t fixed_step; // the step of the cached frames; 0: none yet
    int32_t stride;     // doubles per slot: room for both wings at this step
    int32_t slots;      // slots that fit at this stride; 0: not cached
    int32_t used;       // slots filled
    int32_t lookups;    // in the current window
    int32_t hits;
    int32_t off_frames; // frames still to make without the cache
    int64_t total_lookups;
    int64_t total_hits;
    uint32_t generation;  // counts the flushes: what refers to slots holds it
    int32_t key[CACHE_TABLE];      // phase + 1 of the entry's slot; 0: empty
    int16_t slot_of[CACHE_TABLE];
    slot_header header[CACHE_MAX_SLOTS];  // of each filled slot
};

// Forgets every slot.
static inline void cache_flush(weight_cache *c) {
    memset(c->key, 0, sizeof c->key);
    c->used = 0;
    ++c->generation;
}

// Back to the state after creation: empty, on, no step, no counts.
static inline void cache_empty(weight_cache *c) {
    cache_flush(c);
    c->fixed_step = 0;
    c->stride = 0;
    c->slots = 0;
    c->lookups = 0;
    c->hits = 0;
    c->off_frames = 0;
    c->total_lookups = 0;
    c->total_hits = 0;
}


// Alignment of the slots, in bytes: each starts on a 64-byte line (its
// stride is whole lines), so that no vector load of its weights is split
// between two lines.
constexpr int32_t CACHE_ALIGN = 64;

#ifndef ZARVIK_ISA
#define ZARVIK_ISA base
#endif

// The kernels' side, compiled into each kernel unit's instruction-set
// namespace.
namespace cache {
namespace ZARVIK_ISA {

inline void flush(weight_cache *c) {
    memset(c->key, 0, sizeof c->key);
    c->used = 0;
    ++c->generation;
}

// Makes the slots fit frames of step `fixed_step`, whose wings have at most
// whole + 2 and whole + 1 terms (whole = wing_end / fixed_step); a change of
// step empties the cache.
inline void cache_bind(weight_cache *c, int32_t fixed_step, int32_t whole) {
    if (fixed_step == c->fixed_step) return;
    flush(c);
    c->fixed_step = fixed_step;
    c->stride = (2 * (whole + 2) + 7) / 8 * 8;  // whole 64-byte lines
    int32_t slots = c->capacity / c->stride;
    if (slots > CACHE_MAX_SLOTS) slots = CACHE_MAX_SLOTS;
    c->slots = slots < CACHE_MIN_SLOTS ? 0 : slots;
}

inline uint32_t home_of(int32_t phase) { return (static_cast<uint32_t>(phase) * 2654435761u) >> 22; }

// The weights of slot `slot`.
inline double *slot_weights(weight_cache *c, int32_t slot) { return c->weights + static_cast<int64_t>(slot) * c->stride; }

// The slot of `phase`, or -1 when it has none (a miss), without counting
// the lookup.
inline int32_t cache_probe(const weight_cache *c, int32_t phase) {
    for (uint32_t h = home_of(phase);; h = (h + 1) & (CACHE_TABLE - 1)) {
        const int32_t k = c->key[h];
        if (k == phase + 1) return c->slot_of[h];
        if (k == 0) return -1;
    }
}

// The same, counted. (Written apart from cache_probe: as a call of it this
// measured 6 % slower for eight channels, whose frames look up one at a
// time.)
inline int32_t cache_find(weight_cache *c, int32_t phase) {
    ++c->lookups;
    for (uint32_t h = home_of(phase);; h = (h + 1) & (CACHE_TABLE - 1)) {
        const int32_t k = c->key[h];
        if (k == phase + 1) {
            ++c->hits;
            return c->slot_of[h];
        }
        if (k == 0) return -1;
    }
}

// A new slot for `phase`, which has none; the caller fills its header and
// weights. A full cache is emptied first.
inline int32_t cache_insert(weight_cache *c, int32_t phase) {
    if (c->used == c->slots) flush(c);
    uint32_t h = home_of(phase);
    while (c->key[h] != 0) h = (h + 1) & (CACHE_TABLE - 1);
    c->key[h] = phase + 1;
    c->slot_of[h] = static_cast<int16_t>(c->used);
    return c->used++;
}

// After `frames` more frames: the hit-rate check, and the count of frames
// left while switched off. True when the cache may be used for the next batch.
inline bool cache_account(weight_cache *c, int32_t frames) {
    if (c->off_frames > 0) {
        c->off_frames -= frames;
        return c->off_frames <= 0;
    }
    if (c->lookups >= CACHE_WINDOW) {
        c->total_lookups += c->lookups;
        c->total_hits += c->hits;
        if (2 * c->hits < c->lookups) {
            c->off_frames = CACHE_OFF_FRAMES;
            flush(c);
        }
        c->lookups = 0;
        c->hits = 0;
    }
    return c->off_frames <= 0;
}

}  // namespace ZARVIK_ISA
}  // namespace cache
