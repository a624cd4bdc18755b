/* One second of a stereo tone, 44.1 kHz to 48 kHz, three ways. */
#include <math.h>
#include <stdio.h>

#include "zarvik.h"

#define CHANNELS 2
#define IN_FRAMES 44100
#define OUT_FRAMES 50000
#define BLOCK 512

static float tone[IN_FRAMES * CHANNELS];
static float out[OUT_FRAMES * CHANNELS];

/* Callback mode: hands out the tone BLOCK frames at a time. The block must
 * stay valid until the library has used it all; 0 frames ends the input. */
struct reader {
    const float *next;
    int64_t frames_left;
};

static int64_t pull(void *cb_data, float **data) {
    struct reader *r = cb_data;
    int64_t n = r->frames_left < BLOCK ? r->frames_left : BLOCK;
    *data = (float *)r->next;
    r->next += n * CHANNELS;
    r->frames_left -= n;
    return n;
}

int main(void) {
    const double ratio = 48000.0 / 44100.0;
    int32_t error;
    for (int i = 0; i < IN_FRAMES; ++i)
        tone[2 * i] = tone[2 * i + 1] = (float)(0.5 * sin(6.283185307179586 * 440.0 * i / 44100.0));

    /* 1. Streaming: push blocks, re-offer what was not used, then drain. */
    VEK_STATE *state = vek_new(VEK_CONV_BEST_SINC, CHANNELS, &error);
    if (state == NULL) {
        fprintf(stderr, "vek_new: %s\n", vek_strerror(error));
        return 1;
    }
    int64_t used = 0, made = 0;
    for (;;) {
        const int64_t left = IN_FRAMES - used;
        VEK_DATA d = {0};
        d.data_in = tone + used * CHANNELS;  /* never NULL, even with no frames left */
        d.frames_in = left < BLOCK ? left : BLOCK;
        d.data_out = out + made * CHANNELS;
        d.frames_out = OUT_FRAMES - made;
        d.end_of_input = d.frames_in == left; /* the last block and every call after it */
        d.ratio = ratio;
        error = vek_process(state, &d);
        if (error != VEK_OK) {
            fprintf(stderr, "vek_process: %s\n", vek_strerror(error));
            return 1;
        }
        used += d.frames_in_used;
        made += d.frames_out_made;
        if (d.end_of_input && d.frames_out_made == 0) break; /* the tail is out */
    }
    vek_delete(state);
    printf("streaming: %lld frames in, %lld out\n", (long long)used, (long long)made);

    /* 2. Callback mode: ask for output, the library pulls the input. */
    struct reader r = {tone, IN_FRAMES};
    VEK_STATE *puller = vek_callback_new(pull, VEK_CONV_LINEAR, CHANNELS, &error, &r);
    int64_t pulled = 0, got;
    while (puller != NULL && pulled + 256 <= OUT_FRAMES &&
           (got = vek_callback_read(puller, ratio, 256, out + pulled * CHANNELS)) > 0)
        pulled += got;
    if (vek_error(puller) != VEK_OK) fprintf(stderr, "read: %s\n", vek_strerror(vek_error(puller)));
    vek_delete(puller);
    printf("callback: %lld frames out\n", (long long)pulled);

    /* 3. One call with a temporary state: give room for all of the output. */
    VEK_DATA d = {0};
    d.data_in = tone;
    d.frames_in = IN_FRAMES;
    d.data_out = out;
    d.frames_out = OUT_FRAMES;
    d.ratio = ratio;
    error = vek_simple(&d, VEK_CONV_ZOH, CHANNELS);
    if (error == VEK_OK && d.frames_out_made == d.frames_out) /* full: maybe cut short */
        fprintf(stderr, "one call: the room ran out, the rest is lost\n");
    printf("one call: %lld frames out, %s\n", (long long)d.frames_out_made, vek_strerror(error));

    /* Errors: a code as the result, its fixed message from vek_strerror. */
    d.ratio = 300.0;
    error = vek_simple(&d, VEK_CONV_ZOH, CHANNELS);
    printf("ratio 300: %s\n", vek_strerror(error));

    /* 16-bit output for a sound card or a file, rounded and clipped. */
    static int16_t pcm[OUT_FRAMES * CHANNELS];
    vek_float_to_short_array(out, pcm, (int32_t)(made * CHANNELS));

    /* About 48000 frames each way; the exact counts are in the length contract. */
    return made > 47990 && pulled > 47990 && error == VEK_E_RATIO ? 0 : 1;
}
