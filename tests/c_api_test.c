/* The public header as a C99 program sees it, linked against the shared
 * library: every exported function is called once with a meaningful
 * request. Exits 0 when every check holds. */
#include <stdio.h>
#include <string.h>

#include "zarvik.h"

/* Runs each block of checks in main straight through and counts the ones that fail, so one run
   reports every failed check instead of stopping at the first. One state is created, driven,
   cloned and deleted, then the one-shot, callback, sample-format and lookup calls follow. The
   final count decides the exit code. */
static int failures = 0;

/* The condition is evaluated exactly once, so calls with effects, such as vek_delete, can stand
   inside it. The do/while (0) wrapper makes the macro a single statement. */
#define CHECK(cond)                                                   \
    do {                                                              \
        if (!(cond)) {                                                \
            fprintf(stderr, "%s:%d: %s\n", __FILE__, __LINE__, #cond); \
            ++failures;                                               \
        }                                                             \
    } while (0)

struct ramp_source {
    float frames[8];
    int calls;
};

static int64_t ramp_input(void *cb_data, float **data) {
    struct ramp_source *source = (struct ramp_source *)cb_data;
    /* The first call sees 0 and hands out the 8 frames; each later call returns 0, which ends the
       input. */
    if (source->calls++ > 0) return 0;
    *data = source->frames;
    return 8;
}

int main(void) {
    int32_t error = -1;
    VEK_STATE *state = vek_new(VEK_CONV_ZOH, 1, &error);
    CHECK(state != NULL);
    CHECK(error == VEK_OK);
    CHECK(vek_get_channels(state) == 1);

    {
        const float in[4] = {0.0f, 1.0f, 2.0f, 3.0f};
        float out[16];
        VEK_DATA data;
        memset(&data, 0, sizeof data);
        data.data_in = in;
        data.data_out = out;
        data.frames_in = 4;
        data.frames_out = 16;
        data.ratio = 2.0;
        CHECK(vek_process(state, &data) == VEK_OK);
        CHECK(data.frames_in_used == 4);
        /* Zero-order hold lets out one frame more than the ratio gives at the start of a stream: 4
           * 2 + 1 = 9. The room for 16 is not the limit, and the ninth frame still holds the last
           input, 3.0. */
        CHECK(data.frames_out_made == 9);
        CHECK(out[8] == 3.0f);
        CHECK(vek_set_ratio(state, 300.0) == VEK_E_RATIO);
        CHECK(vek_reset(state) == VEK_OK);
        CHECK(vek_error(state) == VEK_OK);
    }

    {
        VEK_STATE *copy = vek_clone(state, &error);
        CHECK(copy != NULL && error == VEK_OK);
        CHECK(vek_delete(copy) == NULL);
    }
    CHECK(vek_delete(state) == NULL);

    {
        const float in[4] = {0.0f, 1.0f, 2.0f, 3.0f};
        float out[8];
        VEK_DATA data;
        memset(&data, 0, sizeof data);
        data.data_in = in;
        data.data_out = out;
        data.frames_in = 4;
        data.frames_out = 8;
        data.ratio = 1.0;
        CHECK(vek_simple(&data, VEK_CONV_LINEAR, 1) == VEK_OK);
        /* memset left this field 0, so the 1 was set by vek_simple. */
        CHECK(data.end_of_input == 1);
        CHECK(data.frames_out_made == 4);
    }

    {
        /* The callback hands out a pointer into this struct, so it must outlive the reader. */
        struct ramp_source source = {{0, 1, 2, 3, 4, 5, 6, 7}, 0};
        float out[32];
        VEK_STATE *reader = vek_callback_new(ramp_input, VEK_CONV_LINEAR, 1, &error, &source);
        CHECK(reader != NULL && error == VEK_OK);
        CHECK(vek_callback_read(reader, 1.0, 32, out) == 8);
        CHECK(vek_error(reader) == VEK_OK);
        vek_delete(reader);
    }

    {
        const int16_t shorts[2] = {-32768, 16384};
        float floats[2];
        int16_t back[2];
        int32_t ints[2];
        vek_short_to_float_array(shorts, floats, 2);
        CHECK(floats[0] == -1.0f && floats[1] == 0.5f);
        vek_float_to_short_array(floats, back, 2);
        CHECK(back[0] == -32768 && back[1] == 16384);
        vek_float_to_int_array(floats, ints, 2);
        /* Full scale is 2^31 here: 0.5 * 2147483648 = 1073741824. */
        CHECK(ints[1] == 1073741824);
        vek_int_to_float_array(ints, floats, 2);
        CHECK(floats[1] == 0.5f);
    }

    CHECK(strcmp(vek_strerror(VEK_E_RATIO), "VEK ratio outside [1/256, 256] range.") == 0);
    CHECK(vek_strerror(24) == NULL);
    CHECK(strcmp(vek_get_name(VEK_CONV_ZOH), "ZOH Interpolator") == 0);
    CHECK(strcmp(vek_get_description(VEK_CONV_LINEAR),
                 "Linear interpolator, very fast, poor quality.") == 0);
    /* The 16 characters include the space after the number, so 0.2.20 would not match. */
    CHECK(strncmp(vek_get_version(), "libzarvik-0.2.2 ", 16) == 0);
    CHECK(vek_is_valid_ratio(256.0) == 1);
    CHECK(vek_is_valid_ratio(0.0) == 0);
    CHECK(vek_new(9, 1, NULL) == NULL);

    if (failures == 0) printf("C interface: all checks passed\n");
    /* Returns 1, not the count, since an exit status cut to 8 bits would show 256 failures as 0. */
    return failures == 0 ? 0 : 1;
}
