// The fast sinc kernels of the baseline instruction set (SSE2 on x86-64,
// NEON on AArch64), driven by the sinc driver, and their operation tables.
#include <cstdint>

#include "sinc_driver.h"
#include "sinc_kernels.h"
#include "sinc_wide_base.h"
#include "sinc_weights.h"
#include "sinc_sums.h"
#include "sinc_frames.h"

namespace {

template <int CHANNELS>
using kernel = sinc_fast::base::fast_kernel<CHANNELS>;

int32_t sinc_process_mono(VEK_STATE *s, VEK_DATA *d) { return sinc_drive<1, kernel<1>>(s, d); }
int32_t sinc_process_stereo(VEK_STATE *s, VEK_DATA *d) { return sinc_drive<2, kernel<2>>(s, d); }
int32_t sinc_process_quad(VEK_STATE *s, VEK_DATA *d) { return sinc_drive<4, kernel<4>>(s, d); }
int32_t sinc_process_six(VEK_STATE *s, VEK_DATA *d) { return sinc_drive<6, kernel<6>>(s, d); }
int32_t sinc_process_any(VEK_STATE *s, VEK_DATA *d) { return sinc_drive<0, kernel<0>>(s, d); }


}  // namespace

const converter_ops *sinc_base_ops(int32_t channels) {
    switch (channels) {
        case 1: return &SINC_OPS_OF<sinc_process_mono>;
        case 2: return &SINC_OPS_OF<sinc_process_stereo>;
        case 4: return &SINC_OPS_OF<sinc_process_quad>;
        case 6: return &SINC_OPS_OF<sinc_process_six>;
        default: return &SINC_OPS_OF<sinc_process_any>;
    }
}
