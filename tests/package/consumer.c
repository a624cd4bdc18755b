/* Uses the installed C header and library (docs/building.md builds it as
 * app.c): one second of a 440 Hz tone, 44.1 kHz to 48 kHz through the linear
 * converter in one call, with one frame of room to spare so that a full room
 * would mean the output was cut short. */
#include <stdio.h>
#include <zarvik.h>

int main(void) {
    static float in[44100], out[48100];
    /* The tone by the recurrence y[n] = 2 cos(w) y[n-1] - y[n-2], w = 2 pi 440 / 44100. */
    const double two_cos_w = 1.99607132886337;
    double y1 = 0.0, y2 = -0.06264832417874368;  /* sin(0), sin(-w) */
    for (int i = 0; i < 44100; ++i) {
        in[i] = (float)y1;
        const double y0 = two_cos_w * y1 - y2;
        y2 = y1;
        y1 = y0;
    }
    VEK_DATA data = {in, out, 44100, 48100, 0, 0, 0, 48000.0 / 44100.0};
    const int32_t error = vek_simple(&data, VEK_CONV_LINEAR, 1);
    if (error != VEK_OK) {
        fprintf(stderr, "vek_simple: %s\n", vek_strerror(error));
        return 1;
    }
    if (data.frames_out_made == data.frames_out) {
        fprintf(stderr, "vek_simple: the output room ran out, the output is cut short\n");
        return 1;
    }
    printf("C consumer: %s; %lld frames in, %lld out\n", vek_get_version(),
           (long long)data.frames_in_used, (long long)data.frames_out_made);
    return data.frames_out_made >= 47999 && data.frames_out_made <= 48001 ? 0 : 1;
}
