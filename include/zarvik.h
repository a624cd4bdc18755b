/* zarvik: sample-rate conversion for interleaved 32-bit float audio.
 *
 * A converter state converts one stream. Counts that cross this interface
 * are in frames (one sample per channel), signed 64-bit. The ratio is the
 * output rate divided by the input rate, valid from 1/256 to 256 inclusive.
 *
 * Errors come back in one of three ways: as the result (vek_process,
 * vek_reset, vek_set_ratio, vek_simple, vek_simple_window, vek_simple_part),
 * through an optional out-pointer beside a null (or -1) result (vek_new,
 * vek_callback_new, vek_clone, vek_simple_frames), or in the state, read
 * with vek_error (vek_callback_read). vek_strerror gives the
 * message of a code. Every function that takes a state accepts NULL. */
#ifndef ZARVIK_H
#define ZARVIK_H

#include <stdint.h>

#if defined(_WIN32)
#define VEK_API
#else
#define VEK_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/** One conversion request and its result. The caller owns the record and
 *  the arrays it points to. */
typedef struct VEK_DATA {
    const float *data_in;    /* first sample of the input block */
    float *data_out;         /* where the first output sample goes */
    int64_t frames_in;       /* input frames available at data_in */
    int64_t frames_out;      /* room at data_out, in frames */
    int64_t frames_in_used;  /* result: input frames consumed */
    int64_t frames_out_made; /* result: output frames written */
    int32_t end_of_input;    /* nonzero: no input follows this block */
    double ratio;            /* output rate / input rate for this block */
} VEK_DATA;

/** One conversion stream; opaque. */
typedef struct VEK_STATE VEK_STATE;

/** Input function of callback mode. Stores the address of its next block of
 *  interleaved frames into *data and returns the number of frames in it;
 *  0 means no more input. A negative count means no input yet, ask again:
 *  the read asks again at once, so a function that returns negative counts
 *  forever makes the read ask forever. A function that can only fail should
 *  return 0 (end of input). The block must stay readable and unchanged until
 *  the library has consumed all of it, possibly in a later read. */
typedef int64_t (*input_callback)(void *cb_data, float **data);

/* Converter ids. */
enum {
    VEK_CONV_BEST_SINC = 0,
    VEK_CONV_MEDIUM_SINC = 1,
    VEK_CONV_FASTEST_SINC = 2,
    VEK_CONV_ZOH = 3,
    VEK_CONV_LINEAR = 4
};

/* Error codes; vek_strerror gives their messages. */
enum {
    VEK_OK = 0,
    VEK_E_NOMEM = 1,
    VEK_E_NULL_STATE = 2,
    VEK_E_NULL_DATA = 3,
    VEK_E_NULL_ARRAY = 4,
    VEK_E_NO_PRIVATE = 5,
    VEK_E_RATIO = 6,
    VEK_E_NO_PROCESS = 7,
    VEK_E_SHIFT_BITS = 8,
    VEK_E_FILTER_LEN = 9,
    VEK_E_CONVERTER = 10,
    VEK_E_CHANNELS = 11,
    VEK_E_BUFFER_LEN = 12,
    VEK_E_SIZE_DIFF = 13,
    VEK_E_PRIVATE_PTR = 14,
    VEK_E_AFTER_END = 15,
    VEK_E_OVERLAP = 16,
    VEK_E_NULL_CALLBACK = 17,
    VEK_E_MODE = 18,
    VEK_E_CALLBACK_UNSET = 19,
    VEK_E_CONST_ONLY = 20,
    VEK_E_PREPARE_LEN = 21,
    VEK_E_STATE_TRAMPLED = 22,
    VEK_E_MAX = 23
};

/** Makes a converter state in process mode.
 *  @param converter  one of the VEK_CONV_* ids.
 *  @param channels   interleaved channels per frame, at least 1 (at most 128
 *                    for the sinc converters).
 *  @param error      optional; receives VEK_OK or the reason for a null result
 *                    (VEK_E_CONVERTER, VEK_E_CHANNELS, VEK_E_NOMEM).
 *  @return the new state, or NULL. Release it with vek_delete(). */
VEK_API VEK_STATE *vek_new(int32_t converter, int32_t channels, int32_t *error);

/** Frees a state and everything it owns. NULL is accepted.
 *  @return always NULL, for `state = vek_delete(state);`. */
VEK_API VEK_STATE *vek_delete(VEK_STATE *state);

/** Makes an independent deep copy of a state, in the same mode and with the
 *  same history (in callback mode also the same callback and held input).
 *  @param error  optional; receives VEK_OK, VEK_E_NULL_STATE for a NULL state
 *                or VEK_E_NOMEM.
 *  @return the copy, or NULL. */
VEK_API VEK_STATE *vek_clone(VEK_STATE *state, int32_t *error);

/** Clears a state's history, ratio, position, held input and last error; the
 *  converter, channel count, mode and callback stay.
 *  @return VEK_OK, or VEK_E_NULL_STATE. */
VEK_API int32_t vek_reset(VEK_STATE *state);

/** Converts one block in process mode. Reads at most frames_in frames from
 *  data_in, writes at most frames_out frames to data_out, and reports the
 *  counts in frames_in_used and frames_out_made. A ratio different from the
 *  one in force glides towards the new value across the block.
 *  @return VEK_OK or an error code: VEK_E_NULL_STATE, VEK_E_MODE,
 *          VEK_E_NULL_DATA, VEK_E_NULL_ARRAY (a null array with a positive
 *          count), VEK_E_RATIO, VEK_E_OVERLAP, or a converter's code. A
 *          refused request is left as given (negative counts are set to 0
 *          once the ratio has passed). A count whose extent in bytes would
 *          not fit in 64 bits is lowered to the largest that does. */
VEK_API int32_t vek_process(VEK_STATE *state, VEK_DATA *data);

/** Sets the ratio in force, so that the next block at this ratio is converted
 *  at it from its first frame instead of gliding to it.
 *  @return VEK_OK, VEK_E_NULL_STATE, or VEK_E_RATIO (nothing changed). */
VEK_API int32_t vek_set_ratio(VEK_STATE *state, double new_ratio);

/** @return the state's channel count, or -2 for a NULL state. */
VEK_API int32_t vek_get_channels(VEK_STATE *state);

/** @return the error recorded in the state (by vek_callback_read and the sinc
 *          converter's buffering), or VEK_OK for a NULL state. */
VEK_API int32_t vek_error(VEK_STATE *state);

/** @return the fixed message of an error code 0 to 23, or NULL. */
VEK_API const char *vek_strerror(int32_t error);

/** @return the name of a converter id, or NULL for an unknown id. */
VEK_API const char *vek_get_name(int32_t converter);

/** @return the description of a converter id, or NULL for an unknown id. */
VEK_API const char *vek_get_description(int32_t converter);

/** @return the library's version string, "libzarvik-0.2.2 ..." */
VEK_API const char *vek_get_version(void);

/** @return 1 when the ratio is within [1/256, 256], else 0 (NaN gives 0). */
VEK_API int32_t vek_is_valid_ratio(double ratio);

/** Converts a whole buffer with a temporary state: sets end_of_input to 1 in
 *  the request and makes one vek_process call. Give room for all the output.
 *  @return VEK_OK, a vek_new code (the request untouched), or a vek_process
 *          code (VEK_E_NULL_DATA for a NULL request). */
VEK_API int32_t vek_simple(VEK_DATA *data, int32_t converter, int32_t channels);

/** Output frames of a one-shot conversion: exactly the count vek_simple
 *  makes from frames_in input frames at ratio, given room for all of it.
 *  The cost is constant nearly always (the converter's end test replayed
 *  on exact products of the position), at worst a walk of the positions.
 *  @param error  optional; receives VEK_OK or the code of the bad argument:
 *                VEK_E_CONVERTER, VEK_E_CHANNELS (below 1, or above 128 for
 *                the sinc converters), VEK_E_RATIO, VEK_E_BUFFER_LEN (a
 *                negative frame count).
 *  @return the count (0 or more), or -1 on a bad argument. */
VEK_API int64_t vek_simple_frames(int32_t converter, int32_t channels, int64_t frames_in, double ratio,
                                  int32_t *error);

/** The input a part of a one-shot conversion reads: output frames
 *  [first, first + count) of the conversion of frames_total input frames at
 *  ratio read only input frames [*window_first, *window_first +
 *  *window_frames), clipped to the input (at most a frame or two more than
 *  they read). A part past the end of the output reads nothing: 0 and 0.
 *  Either out-pointer may be NULL.
 *  @return VEK_OK, or the code of the bad argument: as vek_simple_frames,
 *          VEK_E_BUFFER_LEN for a negative frames_total, first or count. */
VEK_API int32_t vek_simple_window(int32_t converter, int32_t channels, int64_t frames_total, double ratio,
                                  int64_t first, int64_t count, int64_t *window_first,
                                  int64_t *window_frames);

/** Part of a one-shot conversion: writes output frames [first, first +
 *  data->frames_out) of what vek_simple makes from the whole input
 *  (frames_total frames) at data->ratio, bit-identical to them.
 *  data->data_in holds input frames [window_first, window_first +
 *  data->frames_in) of that input; it must cover the window vek_simple_window
 *  gives for this part (the whole input, window_first 0, always does).
 *  Sets data->frames_out_made (fewer than frames_out only where the output
 *  ends; 0 from its end on) and data->frames_in_used (the frames of the
 *  given window up to the last one the part may read). end_of_input is not
 *  read. Thread-safe: no shared state; a sinc converter takes one temporary
 *  state, the others allocate nothing. The position is walked from the
 *  start up to first: in jumps of whole periods where the ratio has a short
 *  one (48000 / 44100 has one of 160 frames), else at a few nanoseconds per
 *  frame before first.
 *  @return VEK_OK or an error code: VEK_E_NULL_DATA, the codes of
 *          vek_simple_frames, VEK_E_BUFFER_LEN (a negative frames_total,
 *          window_first, first, frames_in or frames_out), VEK_E_NULL_ARRAY,
 *          VEK_E_OVERLAP (window and room share memory), VEK_E_SIZE_DIFF (a
 *          window that does not cover the part), VEK_E_NOMEM. A count whose
 *          extent in bytes would not fit in 64 bits is lowered as by
 *          vek_process. */
VEK_API int32_t vek_simple_part(VEK_DATA *data, int32_t converter, int32_t channels,
                                int64_t frames_total, int64_t window_first, int64_t first);

/** Makes a converter state in callback mode: vek_callback_read pulls input
 *  through func, which gets cb_data unchanged at every call.
 *  @param error  optional; receives VEK_OK, VEK_E_NULL_CALLBACK for a NULL
 *                func, or a vek_new code.
 *  @return the new state, or NULL. Release it with vek_delete(). */
VEK_API VEK_STATE *vek_callback_new(input_callback func, int32_t converter, int32_t channels,
                                    int32_t *error, void *cb_data);

/** Fills data with up to frames output frames (data has room for frames x
 *  channels floats), calling the state's input function as input is needed.
 *  Input not consumed stays held for the next read. After a negative count
 *  the read calls the input function again. The read ends early when the
 *  input function returns 0 and a pass then writes nothing, or when a pass
 *  with input before the end of input takes none of it and writes nothing
 *  (a sinc state drained after the end of input, handed more input); the
 *  input stays held.
 *  @return the frames written; 0 on failure, with the code in vek_error()
 *          (VEK_E_MODE, VEK_E_CALLBACK_UNSET, VEK_E_RATIO or a vek_process
 *          code). A NULL state or frames below 1 gives 0 and records nothing. */
VEK_API int64_t vek_callback_read(VEK_STATE *state, double ratio, int64_t frames, float *data);

/** Signed 16-bit samples to float, exactly: x / 32768. len <= 0 does nothing. */
VEK_API void vek_short_to_float_array(const int16_t *in, float *out, int32_t len);

/** Float samples to signed 16-bit: x * 32768 clipped to [-32768, 32767],
 *  nearest with ties to even; NaN gives 0. May work in place. */
VEK_API void vek_float_to_short_array(const float *in, int16_t *out, int32_t len);

/** Signed 32-bit samples to float: x / 2147483648, nearest float. May work
 *  in place. len <= 0 does nothing. */
VEK_API void vek_int_to_float_array(const int32_t *in, float *out, int32_t len);

/** Float samples to signed 32-bit: x * 2147483648 clipped to
 *  [-2147483648, 2147483647], nearest with ties to even; NaN gives 0. May
 *  work in place. */
VEK_API void vek_float_to_int_array(const float *in, int32_t *out, int32_t len);

#ifdef __cplusplus
}
#endif

#endif /* ZARVIK_H */
