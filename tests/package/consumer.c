/* Uses the installed C header and library: one second of a 440 Hz tone,
 * 44.1 kHz to 48 kHz through the linear converter in one call. */
#include <math.h>
#include <stdio.h>
#include <zarvik.h>

int main(void) {
    static float in[44100], out[48100];
    for (int i = 0; i < 44100; ++i) in[i] = (float)sin(2.0 * 3.14159265358979 * 440.0 * i / 44100.0);
    VEK_DATA data = {in, out, 44100, 48100, 0, 0, 0, 48000.0 / 44100.0};
    const int32_t error = vek_simple(&data, VEK_CONV_LINEAR, 1);
    if (error != VEK_OK) {
        fprintf(stderr, "vek_simple: %s\n", vek_strerror(error));
        return 1;
    }
    printf("C consumer: %s; %lld frames in, %lld out\n", vek_get_version(),
           (long long)data.frames_in_used, (long long)data.frames_out_made);
    return data.frames_out_made >= 47999 && data.frames_out_made <= 48001 ? 0 : 1;
}
