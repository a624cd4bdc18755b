/* Converts one second of a generated 1 kHz stereo tone from 44100 Hz to
 * 48000 Hz with the best sinc converter and prints what came out. */
#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#include "zarvik.h"

/* Fills a buffer with interleaved samples, describes it and an output buffer in one VEK_DATA, and
   converts everything in a single vek_simple call, whose returned counts then drive the truncation
   check, the peak scan and the report. */
int main(void) {
    const int64_t frames_in = 44100;
    const double ratio = 48000.0 / 44100.0;
    /* The cast truncates, so a product just under 48000 gives 47999; the 16 spare frames absorb
       that and let the later check read a completely filled buffer as cut short. */
    const int64_t room = (int64_t)(frames_in * ratio) + 16;
    float *in = malloc(sizeof(float) * 2 * (size_t)frames_in);
    float *out = malloc(sizeof(float) * 2 * (size_t)room);
    if (in == NULL || out == NULL) return 1;
    for (int64_t i = 0; i < frames_in; ++i) {
        float s = (float)(0.5 * sin(2.0 * 3.14159265358979323846 * 1000.0 * (double)i / 44100.0));
        in[2 * i] = s;
        /* The second channel is the first inverted, so the two stay distinguishable. */
        in[2 * i + 1] = -s;
    }
    const int32_t converter = VEK_CONV_BEST_SINC;
    VEK_DATA data = {0};
    data.data_in = in;
    data.frames_in = frames_in;
    data.data_out = out;
    data.frames_out = room;
    data.ratio = ratio;
    const int32_t error = vek_simple(&data, converter, 2);
    if (error != VEK_OK) {
        fprintf(stderr, "vek_simple: %s\n", vek_strerror(error));
        return 1;
    }
    if (data.frames_out_made == data.frames_out) { /* the room ran out: the rest is lost */
        fprintf(stderr, "vek_simple: output cut short at %lld frames\n", (long long)room);
        return 1;
    }
    double peak = 0.0;
    /* Counts samples, two per frame; the input's peak was about 0.5. */
    for (int64_t i = 0; i < data.frames_out_made * 2; ++i)
        if (fabs(out[i]) > peak) peak = fabs(out[i]);
    printf("%s\n", vek_get_version());
    printf("converter: %s\n", vek_get_name(converter));
    printf("44100 Hz -> 48000 Hz, stereo 1 kHz tone: %lld frames in, %lld used, %lld out, peak %.4f\n",
           (long long)frames_in, (long long)data.frames_in_used, (long long)data.frames_out_made, peak);
    free(in);
    free(out);
    return 0;
}
