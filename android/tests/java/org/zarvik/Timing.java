package org.zarvik;

/**
 * Time per Resampler.process call on one 1024-frame stereo block at
 * 48000/44100, streaming, float and 16-bit: the best of five runs after a
 * warm-up run, as zarvik_java_reference --time measures the C calls.
 *
 *   java -Djava.library.path=BUILD -cp BUILD/android/classes:BUILD/android/test-classes org.zarvik.Timing
 */
public final class Timing {
    public static void main(String[] args) {
        final int frames = 1024;
        final int room = 1200;
        final int channels = 2;
        float[] in = new float[frames * channels];
        for (int i = 0; i < in.length; i++) in[i] = (float) (0.8 * Math.sin(0.013 * i));
        short[] in16 = new short[in.length];
        Native.floatToShort(in, 0, in16, 0, in.length);
        float[] out = new float[room * channels];
        short[] out16 = new short[room * channels];
        double ratio = 48000.0 / 44100.0;
        for (Converter converter : Converter.values()) {
            for (int shorts = 0; shorts < 2; shorts++) {
                try (Resampler r = new Resampler(converter, channels, room)) {
                    int calls = converter.ordinal() < 2 ? 300 : 3000;
                    double best = Double.MAX_VALUE;
                    // Runs 0 and 1 warm up (the JIT compiles the call path).
                    for (int run = 0; run < 7; run++) {
                        long start = System.nanoTime();
                        for (int i = 0; i < calls; i++) {
                            if (shorts == 1) {
                                r.process(in16, 0, frames, out16, 0, room, ratio, false);
                            } else {
                                r.process(in, 0, frames, out, 0, room, ratio, false);
                            }
                        }
                        double perCall = (double) (System.nanoTime() - start) / calls;
                        if (run > 1 && perCall < best) best = perCall;
                    }
                    System.out.printf("Java  %-7s %-5s %10.0f ns per 1024-frame stereo block%n", converter,
                            shorts == 1 ? "short" : "float", best);
                }
            }
        }
    }
}
