// Which plain scalar kernel is the reference for which converter.
#include "reference_kernels.h"

process_fn reference_process_for(int32_t converter, int32_t) {
    switch (converter) {
    case VEK_CONV_ZOH: return zoh_process_reference;
    case VEK_CONV_LINEAR: return linear_process_reference;
    case VEK_CONV_BEST_SINC:
    case VEK_CONV_MEDIUM_SINC:
    case VEK_CONV_FASTEST_SINC: return sinc_process_reference;
    default: return nullptr;
    }
}
