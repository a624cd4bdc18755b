package org.zarvik;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.util.Arrays;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;

/** 16-bit blocks far beyond the scratch, and one-shot conversions whose length contract is 0. */
class AnySizeTest {
    /**
     * A 16-bit stream in blocks of 1500 input frames and 3000 frames of
     * room, through 64-frame pieces, gives the float stream's output (the
     * same blocks in one call each) converted to 16 bits, sample for
     * sample, up to the end of the tail.
     */
    @ParameterizedTest
    @CsvSource({"BEST, 2, 1.0", "MEDIUM, 1, 0.37", "FASTEST, 2, 1.9", "FASTEST, 3, 0.5", "ZOH, 2, 1.7", "LINEAR, 1, 0.8",
            "LINEAR, 2, 2.5"})
    void shortBlocksOfAnySizeMatchTheFloatPath(Converter converter, int channels, double ratio) {
        int frames = 7000;
        short[] in16 = new short[frames * channels];
        for (int i = 0; i < in16.length; i++) in16[i] = (short) (20000 * Math.sin(0.0123 * i + 0.4 * (i % channels)));
        float[] in = new float[in16.length];
        Native.shortToFloat(in16, 0, in, 0, in.length);
        int capacity = (int) (frames * ratio) + 4096;
        float[] outFloat = new float[capacity * channels];
        short[] out16 = new short[capacity * channels];
        int inBlock = 1500, room = 3000;
        int madeFloat, made16;
        try (Resampler f = new Resampler(converter, channels, 0); Resampler s = new Resampler(converter, channels, 0)) {
            assertEquals(Resampler.MIN_SHORT_FRAMES, s.shortFrames());
            madeFloat = stream(frames, inBlock, room, capacity,
                    (io, inf, oo, outf, end) -> f.process(in, io, inf, outFloat, oo, outf, ratio, end), f);
            made16 = stream(frames, inBlock, room, capacity,
                    (io, inf, oo, outf, end) -> s.process(in16, io, inf, out16, oo, outf, ratio, end), s);
        }
        assertTrue(madeFloat > frames * ratio - 10, madeFloat + " frames");
        short[] expected = new short[madeFloat * channels];
        Native.floatToShort(outFloat, 0, expected, 0, expected.length);
        assertEquals(madeFloat, made16);
        assertArrayEquals(expected, Arrays.copyOf(out16, made16 * channels));
    }

    private interface Block {
        int run(int inOffset, int inFrames, int outOffset, int outFrames, boolean end);
    }

    /** Feeds the stream in blocks, then lets out the tail; returns the frames made. */
    private static int stream(int frames, int inBlock, int room, int capacity, Block block, Resampler r) {
        int used = 0, made = 0;
        for (int calls = 0; calls < 10000; calls++) {
            int inFrames = Math.min(inBlock, frames - used);
            boolean end = used + inFrames == frames;
            int got = block.run(used, inFrames, made, Math.min(room, capacity - made), end);
            used += r.framesUsed();
            made += got;
            if (end && used == frames && got == 0) return made;
        }
        throw new AssertionError("the stream did not end");
    }

    /**
     * Short inputs at ratios below 1, where the length contract gives no
     * frame at all for some, and a few where it gives some: convert returns
     * exactly what the contract says, an empty array included, for every
     * converter and both sample types.
     */
    @Test
    void convertReturnsWhatTheLengthContractSaysEvenNothing() {
        double[] ratios = {1.0 / 256, 0.005, 0.01, 0.1, 0.5, 0.99, 1.0};
        int[] lengths = {1, 2, 3, 7, 50, 100, 1000};
        int empty = 0;
        for (Converter converter : Converter.values()) {
            for (int channels = 1; channels <= 2; channels++) {
                for (double ratio : ratios) {
                    for (int frames : lengths) {
                        float[] in = new float[frames * channels];
                        Arrays.fill(in, 0.25f);
                        long expected = Resampler.outputFrames(converter, channels, frames, ratio);
                        String where = converter + " " + channels + " ch, " + frames + " frames at " + ratio;
                        assertEquals(expected * channels, Resampler.convert(converter, channels, in, ratio).length,
                                where);
                        assertEquals(expected * channels,
                                Resampler.convert(converter, channels, new short[in.length], ratio).length, where);
                        if (expected == 0) empty++;
                    }
                }
            }
        }
        assertTrue(empty > 20, "only " + empty + " cases with an empty result");
    }
}
