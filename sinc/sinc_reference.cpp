// The sinc converter's plain reference kernel: the driver making one frame
// at a time with sinc_frame. Kept beside the fast kernels as the code they
// must match bit for bit; tests and benchmarks swap its tables in.
#include <cstdint>

#include "sinc.h"
#include "sinc_driver.h"
#include "sinc_frame.h"
#include "sinc_kernels.h"
#include "sinc_private.h"

namespace {

template <int CHANNELS>
struct reference_kernel {
    static constexpr int BATCH = 1;
    sinc_filter filter;
    int32_t channels;
    double *acc_left;
    double *acc_right;

    reference_kernel(sinc_private *priv, int32_t ch, bool)
        : filter{priv->filter_taps, priv->wing_len, priv->oversample},
          channels(ch),
          acc_left(priv->acc_left),
          acc_right(priv->acc_right) {}

    void make(const float *buf, const sinc_frame_at *frames, int count, float *out) {
        for (int i = 0; i < count; ++i)
            sinc_frame<CHANNELS>(buf, frames[i], filter, channels, acc_left, acc_right, out + i * channels);
    }
};

}  // namespace

const converter_ops *sinc_reference_ops(int32_t channels) {
    return sinc_variants<reference_kernel>::ops_for(channels);
}
