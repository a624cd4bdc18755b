// One-shot conversion of a whole interleaved float buffer, on one thread or
// in parts on several.
#ifndef ZARVIK_PY_ONESHOT_HPP
#define ZARVIK_PY_ONESHOT_HPP

#include <cstdint>

namespace zarvik_py {

// The exact number of frames oneshot_convert (and vek_simple) makes, from
// vek_simple_frames. @return VEK_OK or the code of the first bad argument,
// in the library's order (converter, channels, frame count, ratio).
int32_t oneshot_frames(int32_t converter, int32_t channels, int64_t frames_in, double ratio,
                       int64_t *frames_out) noexcept;

// Output frames below which a conversion is not split: a part's set-up (a
// temporary state, the filter's reach of input before it) would cost more
// than the thread saves.
constexpr int64_t MIN_PART_FRAMES = 16384;

// Converts frames_in frames into exactly frames_out frames (oneshot_frames'
// count): with threads <= 1 one vek_simple call; else up to threads parts
// (vek_simple_part), the first on the calling thread and the others on
// threads of their own, bit-identical to the one call. Allocates nothing
// itself besides the threads.
// @return VEK_OK or the library's code.
int32_t oneshot_convert(const float *in, int64_t frames_in, float *out, int64_t frames_out,
                        int32_t converter, int32_t channels, double ratio, int threads) noexcept;

}  // namespace zarvik_py

#endif
