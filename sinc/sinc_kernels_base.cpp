// The fast sinc kernels of the baseline instruction set (SSE2 on x86-64,
// NEON on AArch64), driven by the sinc driver, and their operation tables.
#include <cstdint>

#include "sinc_driver.h"
#include "sinc_kernels.h"
#include "sinc_wide_base.h"
#include "sinc_weights.h"
#include "sinc_sums.h"
#include "sinc_frames.h"

const converter_ops *sinc_base_ops(int32_t channels) {
    return sinc_variants<sinc_fast::base::fast_kernel>::ops_for(channels);
}
