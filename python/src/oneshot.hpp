// One-shot conversion of a whole interleaved float buffer.
#ifndef ZARVIK_PY_ONESHOT_HPP
#define ZARVIK_PY_ONESHOT_HPP

#include <cstdint>

namespace zarvik_py {

// Checks the arguments in the library's order (converter, channels, ratio)
// and gives the exact number of frames oneshot_convert makes.
// @return VEK_OK or the code of the first bad argument.
int32_t oneshot_frames(int32_t converter, int32_t channels, int64_t frames_in, double ratio,
                       int64_t *frames_out) noexcept;

// Converts frames_in frames into exactly frames_out frames (oneshot_frames'
// count), the output of one vek_simple call. threads > 1 asks for that many
// threads at most; the output is the same for any count.
// @return VEK_OK or the library's code.
int32_t oneshot_convert(const float *in, int64_t frames_in, float *out, int64_t frames_out,
                        int32_t converter, int32_t channels, double ratio, int threads) noexcept;

}  // namespace zarvik_py

#endif
