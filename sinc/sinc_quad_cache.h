// Stereo weights of four frames side by side, for kernels that sum four
// frames in one register: row j holds, for each frame k, the pair (left
// weight, right weight) that its chains take at step j of the pass, so
// that one load gives all four frames' weights of a step. At a constant
// ratio the same four frames (by phase) recur; the rows are made once from
// their cache slots and kept here.
//
// A quad is known by its frames' slots (their weights' addresses) and by
// how its frames lie against each other; it lives only as long as the
// slots it was made from (weight_cache::generation). The kernel checks the
// hit rate every QUAD_WINDOW lookups and leaves the quads alone for
// QUAD_OFF_PASSES passes when fewer than three in four were hits (a ratio
// whose quads do not fit).
#pragma once

#include <cstdint>
#include <cstring>

constexpr int32_t QUAD_TABLE = 256;         // directory entries, a power of 2
constexpr int32_t QUAD_MAX_SLOTS = 64;      // at most a quarter of the directory
constexpr int32_t QUAD_WINDOW = 256;        // lookups between hit-rate checks
constexpr int32_t QUAD_OFF_PASSES = 1 << 20; // passes made without quads after a poor window
// Terms per wing from which a state keeps quads: shorter filters (fastest)
// gain nothing, their passes being short and the set-up of each weighing
// more.
constexpr int32_t QUAD_MIN_TERMS = 40;

// Steps at the end of a quad where some chains have ended: at most this many.
constexpr int32_t QUAD_TAIL = 12;

// What a quad was made from, how far its rows reach and which chains
// take part in its first two steps and its last ones (lane masks: the left
// chains', the right chains').
struct quad_header {
    const double *slot[4];  // the frames' weights in the frame cache
    uint32_t shape;         // the frames' offsets against each other (the kernel's code)
    int32_t whole_end;      // steps 1 to whole_end take every chain, four at a time
    int32_t last;           // steps whole_end to last take some; the rows serve -1 to last - 1
    uint8_t first[2][2];    // steps -1 and 0
    uint8_t tail[QUAD_TAIL][2];
};

struct quad_cache {
    double *weights;      // `capacity` doubles, in the sample buffer's allocation; 0: no quads
    int32_t capacity;
    int32_t stride;       // doubles per quad
    int32_t slots;        // quads that fit at this stride
    int32_t used;
    uint32_t generation;  // of the frame cache whose slots the quads were made from
    int32_t lookups;      // in the current window
    int32_t hits;
    int32_t off_passes;   // passes still to make without quads
    int16_t slot_of[QUAD_TABLE];  // quad + 1; 0: empty
    quad_header header[QUAD_MAX_SLOTS];
};

// Forgets every quad.
static inline void quad_flush(quad_cache *q) {
    memset(q->slot_of, 0, sizeof q->slot_of);
    q->used = 0;
}

// Back to the state after creation: no quad, on, no counts.
static inline void quad_empty(quad_cache *q) {
    quad_flush(q);
    q->stride = 0;
    q->slots = 0;
    q->generation = 0;
    q->lookups = 0;
    q->hits = 0;
    q->off_passes = 0;
}
