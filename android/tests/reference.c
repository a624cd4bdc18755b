/* Reference output of the C interface for the Java tests, and the C side
 * of the Java-against-C timing.
 *
 *   zarvik_java_reference FILE   writes the cases below to FILE
 *   zarvik_java_reference --time times vek_process on 1024-frame stereo
 *                                blocks (float, and 16-bit with the
 *                                library's conversions)
 *
 * FILE, in the machine's byte order: "ZVJREF01", int32 case count, then per
 * case int32 kind, converter, channels, in_block, out_block, frames_in,
 * float64 ratio_first, ratio_second, int32 frames_out, the input samples
 * (float32, or int16 for the 16-bit kinds) and the output samples.
 * The Java tests read each case, drive the Java API in the same way and
 * compare bit for bit. */
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "zarvik.h"

enum {
    KIND_STREAM_FLOAT = 0, /* vek_process in blocks; the ratio changes halfway */
    KIND_STREAM_SHORT = 1, /* the same through the 16-bit conversions */
    KIND_SIMPLE_FLOAT = 2, /* vek_simple with room to spare */
    KIND_SIMPLE_SHORT = 3,
    KIND_CALLBACK = 4 /* vek_callback_read: the ratio changes after READS_FIRST reads */
};

typedef struct {
    int32_t kind, converter, channels, in_block, out_block, frames_in;
    double ratio_first, ratio_second;
} CASE;

/* The callback's block sizes, in turn; -1 is "none yet". */
static const int32_t SUPPLY_PATTERN[] = {97, 1, 250, -1, 37, 180, 64, -1, -1, 3};
#define SUPPLY_COUNT ((int32_t)(sizeof SUPPLY_PATTERN / sizeof SUPPLY_PATTERN[0]))
#define READS_FIRST 10

/* A test signal: per channel a sine of its own frequency plus low noise from
 * a fixed generator, at amplitude peak (above 1 clips in 16 bits). */
static void make_signal(float *out, int64_t frames, int32_t channels, double peak) {
    uint32_t seed = 12345u;
    for (int64_t i = 0; i < frames; i++) {
        for (int32_t c = 0; c < channels; c++) {
            seed = seed * 1664525u + 1013904223u;
            const double noise = ((double)(seed >> 8) / 16777216.0 - 0.5) * 0.1;
            const double phase = 2.0 * 3.14159265358979 * (0.013 + 0.021 * c) * (double)i;
            out[i * channels + c] = (float)(peak * (0.9 * sin(phase) + noise));
        }
    }
}

static void fail(const char *what, int32_t code) {
    fprintf(stderr, "zarvik_java_reference: %s: %s\n", what, vek_strerror(code));
    exit(1);
}

/* The stream loop that the Java tests repeat: blocks of up to in_block
 * frames with up to out_block frames of room, end of input on the block
 * that reaches the end, the second ratio once half the input is used, and
 * calls until one after the end makes nothing. */
static int64_t run_stream(const CASE *t, const float *in, float *out, int64_t capacity) {
    int32_t code = VEK_OK;
    VEK_STATE *state = vek_new(t->converter, t->channels, &code);
    if (state == NULL) fail("vek_new", code);
    int64_t used_total = 0, made_total = 0;
    for (int calls = 0; calls < 1000000; calls++) {
        const int64_t left = t->frames_in - used_total;
        VEK_DATA data = {0};
        data.data_in = in + used_total * t->channels;
        data.frames_in = left < t->in_block ? left : t->in_block;
        data.end_of_input = used_total + data.frames_in == t->frames_in;
        data.data_out = out + made_total * t->channels;
        data.frames_out = capacity - made_total < t->out_block ? capacity - made_total : t->out_block;
        data.ratio = used_total * 2 < t->frames_in ? t->ratio_first : t->ratio_second;
        code = vek_process(state, &data);
        if (code != VEK_OK) fail("vek_process", code);
        used_total += data.frames_in_used;
        made_total += data.frames_out_made;
        if (used_total == t->frames_in && data.frames_out_made == 0) break;
        if (made_total == capacity) fail("output room", VEK_OK);
    }
    vek_delete(state);
    return made_total;
}

typedef struct {
    const float *in;
    int64_t frames, pos;
    int32_t channels, turn;
} SUPPLY;

static int64_t supply(void *cb_data, float **data) {
    SUPPLY *s = (SUPPLY *)cb_data;
    const int32_t want = SUPPLY_PATTERN[s->turn++ % SUPPLY_COUNT];
    if (s->pos >= s->frames) return 0;
    if (want < 0) return -1;
    const int64_t n = s->frames - s->pos < want ? s->frames - s->pos : want;
    *data = (float *)(s->in + s->pos * s->channels);
    s->pos += n;
    return n;
}

/* Reads of out_block frames until a read after the end of input gives 0. */
static int64_t run_callback(const CASE *t, const float *in, float *out, int64_t capacity) {
    SUPPLY s = {in, t->frames_in, 0, t->channels, 0};
    int32_t code = VEK_OK;
    VEK_STATE *state = vek_callback_new(supply, t->converter, t->channels, &code, &s);
    if (state == NULL) fail("vek_callback_new", code);
    int64_t made_total = 0;
    for (int reads = 0; reads < 1000000; reads++) {
        if (capacity - made_total < t->out_block) fail("output room", VEK_OK);
        const double ratio = reads < READS_FIRST ? t->ratio_first : t->ratio_second;
        const int64_t made = vek_callback_read(state, ratio, t->out_block, out + made_total * t->channels);
        if (made == 0 && vek_error(state) != VEK_OK) fail("vek_callback_read", vek_error(state));
        made_total += made;
        if (made == 0 && s.pos >= s.frames) break;
    }
    vek_delete(state);
    return made_total;
}

static void write_case(FILE *f, const CASE *t) {
    const int64_t in_samples = (int64_t)t->frames_in * t->channels;
    const double top = t->ratio_first > t->ratio_second ? t->ratio_first : t->ratio_second;
    const int64_t capacity = (int64_t)(t->frames_in * top) + 4096;
    float *in = malloc(sizeof(float) * in_samples);
    float *out = malloc(sizeof(float) * capacity * t->channels);
    int16_t *in16 = malloc(sizeof(int16_t) * in_samples);
    int16_t *out16 = malloc(sizeof(int16_t) * capacity * t->channels);
    const int shorts = t->kind == KIND_STREAM_SHORT || t->kind == KIND_SIMPLE_SHORT;
    make_signal(in, t->frames_in, t->channels, shorts ? 1.05 : 0.8);
    if (shorts) {
        vek_float_to_short_array(in, in16, (int32_t)in_samples);
        vek_short_to_float_array(in16, in, (int32_t)in_samples);
    }
    int64_t made = 0;
    if (t->kind == KIND_SIMPLE_FLOAT || t->kind == KIND_SIMPLE_SHORT) {
        VEK_DATA data = {0};
        data.data_in = in;
        data.frames_in = t->frames_in;
        data.data_out = out;
        data.frames_out = capacity;
        data.ratio = t->ratio_first;
        const int32_t code = vek_simple(&data, t->converter, t->channels);
        if (code != VEK_OK) fail("vek_simple", code);
        made = data.frames_out_made;
    } else if (t->kind == KIND_CALLBACK) {
        made = run_callback(t, in, out, capacity);
    } else {
        made = run_stream(t, in, out, capacity);
    }
    const int32_t made32 = (int32_t)made;
    fwrite(t, sizeof(int32_t), 6, f);
    fwrite(&t->ratio_first, sizeof(double), 1, f);
    fwrite(&t->ratio_second, sizeof(double), 1, f);
    fwrite(&made32, sizeof made32, 1, f);
    if (shorts) {
        vek_float_to_short_array(out, out16, (int32_t)(made * t->channels));
        fwrite(in16, sizeof(int16_t), in_samples, f);
        fwrite(out16, sizeof(int16_t), made * t->channels, f);
    } else {
        fwrite(in, sizeof(float), in_samples, f);
        fwrite(out, sizeof(float), made * t->channels, f);
    }
    free(in);
    free(out);
    free(in16);
    free(out16);
}

static int write_reference(const char *path) {
    CASE cases[64];
    int32_t count = 0;
    for (int32_t c = 0; c < 5; c++) {
        cases[count++] = (CASE){KIND_STREAM_FLOAT, c, 2, 300, 257, 4000, 48000.0 / 44100.0, 0.75};
        cases[count++] = (CASE){KIND_STREAM_SHORT, c, 2, 480, 512, 4000, 44100.0 / 48000.0, 2.0};
        cases[count++] = (CASE){KIND_STREAM_FLOAT, c, 3, 64, 1000, 1500, 0.31, 0.31};
        cases[count++] = (CASE){KIND_SIMPLE_FLOAT, c, 1, 0, 0, 3001, 0.5, 0.5};
        cases[count++] = (CASE){KIND_SIMPLE_FLOAT, c, 2, 0, 0, 2001, 1.7, 1.7};
        cases[count++] = (CASE){KIND_SIMPLE_SHORT, c, 2, 0, 0, 1001, 1.6, 1.6};
        cases[count++] = (CASE){KIND_CALLBACK, c, 2, 0, 200, 3000, 1.3, 0.9};
    }
    FILE *f = fopen(path, "wb");
    if (f == NULL) {
        perror(path);
        return 1;
    }
    fwrite("ZVJREF01", 1, 8, f);
    fwrite(&count, sizeof count, 1, f);
    for (int32_t i = 0; i < count; i++) write_case(f, &cases[i]);
    return fclose(f) == 0 ? 0 : 1;
}

static double now_ns(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1e9 + ts.tv_nsec;
}

/* Time per call of one 1024-frame stereo block at 48000/44100, streaming:
 * the best of five runs of calls calls each. The Java side (Timing.java)
 * measures in the same way. */
static int time_calls(void) {
    enum { FRAMES = 1024, ROOM = 1200, CHANNELS = 2 };
    static float in[FRAMES * CHANNELS], out[ROOM * CHANNELS];
    static int16_t in16[FRAMES * CHANNELS], out16[ROOM * CHANNELS];
    make_signal(in, FRAMES, CHANNELS, 0.8);
    vek_float_to_short_array(in, in16, FRAMES * CHANNELS);
    static const char *const NAMES[] = {"BEST", "MEDIUM", "FASTEST", "ZOH", "LINEAR"};
    const double ratio = 48000.0 / 44100.0;
    for (int32_t c = 0; c < 5; c++) {
        for (int shorts = 0; shorts < 2; shorts++) {
            VEK_STATE *state = vek_new(c, CHANNELS, NULL);
            const int calls = c < 2 ? 300 : 3000;
            double best = 1e30;
            float scratch_in[FRAMES * CHANNELS];
            for (int run = 0; run < 6; run++) {
                const double start = now_ns();
                for (int i = 0; i < calls; i++) {
                    VEK_DATA data = {0};
                    if (shorts) vek_short_to_float_array(in16, scratch_in, FRAMES * CHANNELS);
                    data.data_in = shorts ? scratch_in : in;
                    data.frames_in = FRAMES;
                    data.data_out = out;
                    data.frames_out = ROOM;
                    data.ratio = ratio;
                    if (vek_process(state, &data) != VEK_OK) return 1;
                    if (shorts) vek_float_to_short_array(out, out16, (int32_t)(data.frames_out_made * CHANNELS));
                }
                const double per_call = (now_ns() - start) / calls;
                if (run > 0 && per_call < best) best = per_call; /* run 0 warms up */
            }
            printf("C     %-7s %-5s %10.0f ns per 1024-frame stereo block\n", NAMES[c],
                   shorts ? "short" : "float", best);
            vek_delete(state);
        }
    }
    return 0;
}

int main(int argc, char **argv) {
    if (argc == 2 && strcmp(argv[1], "--time") == 0) return time_calls();
    if (argc != 2) {
        fprintf(stderr, "usage: zarvik_java_reference FILE | --time\n");
        return 2;
    }
    return write_reference(argv[1]);
}
