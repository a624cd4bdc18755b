package org.zarvik;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;

import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.nio.FloatBuffer;
import java.util.Arrays;
import java.util.List;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.MethodSource;

/**
 * Every converter through the Java API gives the C interface's output bit
 * for bit: streams of blocks (float arrays, direct buffers, 16-bit arrays)
 * with a ratio change that glides, the one-shot calls, and pull mode
 * against vek_callback_read.
 */
class MatchesCTest {
    static List<Reference.Case> floatStreams() {
        return Reference.cases(Reference.STREAM_FLOAT);
    }

    static List<Reference.Case> shortStreams() {
        return Reference.cases(Reference.STREAM_SHORT);
    }

    static List<Reference.Case> floatOneShots() {
        return Reference.cases(Reference.SIMPLE_FLOAT);
    }

    static List<Reference.Case> shortOneShots() {
        return Reference.cases(Reference.SIMPLE_SHORT);
    }

    static List<Reference.Case> pulls() {
        return Reference.cases(Reference.CALLBACK);
    }

    private static int capacity(Reference.Case c) {
        return c.framesOut + 4096;
    }

    @ParameterizedTest
    @MethodSource("floatStreams")
    void floatArrays(Reference.Case c) {
        float[] out = new float[capacity(c) * c.channels];
        int made;
        try (Resampler r = new Resampler(c.converter(), c.channels)) {
            made = Reference.runStream(c, r, capacity(c), (inOffset, inFrames, outOffset, outFrames, ratio, end) ->
                    r.process(c.in, inOffset, inFrames, out, outOffset, outFrames, ratio, end));
        }
        assertEquals(c.framesOut, made);
        assertArrayEquals(c.out, Arrays.copyOf(out, made * c.channels));
    }

    @ParameterizedTest
    @MethodSource("floatStreams")
    void directBuffers(Reference.Case c) {
        FloatBuffer in = direct(c.in.length);
        in.put(c.in);
        // A view that starts one float into its memory: offsets count from it.
        FloatBuffer out = direct(capacity(c) * c.channels + 1);
        out.position(1);
        FloatBuffer view = out.slice();
        int made;
        try (Resampler r = new Resampler(c.converter(), c.channels)) {
            made = Reference.runStream(c, r, capacity(c), (inOffset, inFrames, outOffset, outFrames, ratio, end) ->
                    r.process(in, inOffset, inFrames, view, outOffset, outFrames, ratio, end));
        }
        assertEquals(c.framesOut, made);
        float[] got = new float[made * c.channels];
        view.position(0);
        view.get(got);
        assertArrayEquals(c.out, got);
        assertEquals(0.0f, out.get(0), "nothing is written before the view");
    }

    @ParameterizedTest
    @MethodSource("shortStreams")
    void shortArrays(Reference.Case c) {
        short[] out = new short[capacity(c) * c.channels];
        int made;
        try (Resampler r = new Resampler(c.converter(), c.channels, Math.max(c.inBlock, c.outBlock))) {
            made = Reference.runStream(c, r, capacity(c), (inOffset, inFrames, outOffset, outFrames, ratio, end) ->
                    r.process(c.in16, inOffset, inFrames, out, outOffset, outFrames, ratio, end));
        }
        assertEquals(c.framesOut, made);
        assertArrayEquals(c.out16, Arrays.copyOf(out, made * c.channels));
    }

    @ParameterizedTest
    @MethodSource("floatOneShots")
    void oneShotFloat(Reference.Case c) {
        float[] out = Resampler.convert(c.converter(), c.channels, c.in, c.ratioFirst);
        assertEquals(c.framesOut * c.channels, out.length);
        assertArrayEquals(c.out, out);
        assertEquals(c.framesOut, Resampler.outputFrames(c.converter(), c.channels, c.framesIn, c.ratioFirst),
                "the length contract");
    }

    @ParameterizedTest
    @MethodSource("shortOneShots")
    void oneShotShort(Reference.Case c) {
        short[] out = Resampler.convert(c.converter(), c.channels, c.in16, c.ratioFirst);
        assertArrayEquals(c.out16, out);
    }

    @ParameterizedTest
    @MethodSource("pulls")
    void pullAgainstCallbackMode(Reference.Case c) {
        Reference.PatternSource source = new Reference.PatternSource(c.in, c.channels);
        float[] got;
        try (PullResampler r = new PullResampler(c.converter(), c.channels, 250, source)) {
            got = Reference.runPull(c, r, source);
        }
        assertEquals(c.framesOut * c.channels, got.length);
        assertArrayEquals(c.out, got);
    }

    static FloatBuffer direct(int floats) {
        return ByteBuffer.allocateDirect(4 * floats).order(ByteOrder.nativeOrder()).asFloatBuffer();
    }
}
