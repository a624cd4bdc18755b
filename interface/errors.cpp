// Error messages, one per code, and the functions that report codes.
#include <iterator>

#include "../core/vek_state.h"

namespace {

// The error code is the index, so a message's position is what ties it to its code: a new code
// needs its text at the same place in this list.
constexpr const char *ERROR_MESSAGES[] = {
    "No error.",
    "Malloc failed.",
    "VEK_STATE pointer is NULL.",
    "VEK_DATA pointer is NULL.",
    "VEK_DATA->data_out or VEK_DATA->data_in is NULL.",
    "Internal error. No private data.",
    "VEK ratio outside [1/256, 256] range.",
    "Internal error. No process pointer.",
    "Internal error. SHIFT_BITS too large.",
    "Internal error. Filter length too large.",
    "Bad converter number.",
    "Channel count must be >= 1.",
    "Internal error. Bad buffer length. Please report this.",
    "Internal error. Input data / internal buffer size difference. Please report this.",
    "Internal error. Private pointer is NULL. Please report this.",
    "vek_process() called without reset after end_of_input.",
    "Input and output data arrays overlap.",
    "Supplied callback function pointer is NULL.",
    "Calling mode differs from initialisation mode (ie process v callback).",
    "Callback function pointer is NULL in vek_callback_read ().",
    "This converter only allows constant conversion ratios.",
    "Internal error : Bad length in prepare_data ().",
    "Error : Someone is trampling on my internal state.",
    "Placeholder. No error defined for this error number.",
};
// Codes run from 0 to VEK_E_MAX inclusive, hence the + 1: 24 messages for a highest code of 23.
// This catches a missing or extra entry, but not two in the wrong order.
static_assert(std::size(ERROR_MESSAGES) == VEK_E_MAX + 1, "one message per error code");

}  // namespace

extern "C" VEK_API const char *vek_strerror(int32_t error) {
    // As unsigned, a negative code becomes huge (-1 is 4294967295), so one comparison turns away
    // both ends.
    if (static_cast<uint32_t>(error) > static_cast<uint32_t>(VEK_E_MAX)) return nullptr;
    return ERROR_MESSAGES[error];
}

extern "C" VEK_API int32_t vek_error(VEK_STATE *state) {
    // A null state reads the same as no error. Reading the code does not clear it.
    if (state == nullptr) return VEK_OK;
    return state->last_error;
}
