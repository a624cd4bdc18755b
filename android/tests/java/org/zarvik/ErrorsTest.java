package org.zarvik;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.nio.FloatBuffer;
import java.util.Arrays;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.function.Executable;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;
import org.junit.jupiter.params.provider.ValueSource;

/** Names, the library's error messages, and the bounds checks made before native code runs. */
class ErrorsTest {
    static final String RATIO = "VEK ratio outside [1/256, 256] range.";
    static final String CHANNELS = "Channel count must be >= 1.";
    static final String CONVERTER = "Bad converter number.";
    static final String NULL_ARRAY = "VEK_DATA->data_out or VEK_DATA->data_in is NULL.";
    static final String OVERLAP = "Input and output data arrays overlap.";

    @ParameterizedTest
    @CsvSource(delimiter = '|', value = {
        "BEST    | 0 | Best Sinc Interpolator    | Band limited sinc interpolation, best quality, 144dB SNR, 96% BW.",
        "MEDIUM  | 1 | Medium Sinc Interpolator  | Band limited sinc interpolation, medium quality, 121dB SNR, 90% BW.",
        "FASTEST | 2 | Fastest Sinc Interpolator | Band limited sinc interpolation, fastest, 97dB SNR, 80% BW.",
        "ZOH     | 3 | ZOH Interpolator          | Zero order hold interpolator, very fast, poor quality.",
        "LINEAR  | 4 | Linear Interpolator       | Linear interpolator, very fast, poor quality.",
    })
    void converterNamesAreTheLibrarys(Converter converter, int id, String name, String description) {
        assertEquals(id, converter.id());
        assertEquals(name, converter.libraryName());
        assertEquals(description, converter.description());
        assertTrue(Resampler.version().startsWith("libzarvik-0.2.2"), Resampler.version());
    }

    private static void throwsWith(Class<? extends Throwable> type, String message, Executable call) {
        assertEquals(message, assertThrows(type, call).getMessage());
    }

    @Test
    void creationErrorsCarryTheLibrarysMessage() {
        throwsWith(IllegalArgumentException.class, CHANNELS, () -> new Resampler(Converter.LINEAR, 0));
        throwsWith(IllegalArgumentException.class, CHANNELS, () -> new Resampler(Converter.ZOH, -3));
        throwsWith(IllegalArgumentException.class, CHANNELS, () -> new Resampler(Converter.BEST, 129));
        new Resampler(Converter.BEST, 128, 0).close();
        throwsWith(IllegalArgumentException.class, CONVERTER, () -> new Resampler(null, 2));
        throwsWith(IllegalArgumentException.class, CHANNELS,
                () -> Resampler.convert(Converter.LINEAR, 0, new float[4], 2.0));
        throwsWith(IllegalArgumentException.class, CONVERTER,
                () -> Resampler.convert(null, 1, new short[4], 2.0));
        throwsWith(IllegalArgumentException.class, CHANNELS,
                () -> new PullResampler(Converter.FASTEST, 0, 64, buffer -> 0));
        throwsWith(IllegalArgumentException.class, "Supplied callback function pointer is NULL.",
                () -> new PullResampler(Converter.FASTEST, 2, 64, null));
    }

    @ParameterizedTest
    @ValueSource(doubles = {0.0, -1.0, 0.00390624, 256.001, 300.0, Double.NaN, Double.POSITIVE_INFINITY})
    void badRatiosCarryTheLibrarysMessage(double ratio) {
        float[] in = new float[20];
        float[] out = new float[40];
        try (Resampler r = new Resampler(Converter.MEDIUM, 2);
                PullResampler pull = new PullResampler(Converter.LINEAR, 2, 8, buffer -> 0)) {
            throwsWith(IllegalArgumentException.class, RATIO, () -> r.process(in, 0, 10, out, 0, 20, ratio, false));
            throwsWith(IllegalArgumentException.class, RATIO,
                    () -> r.process(new short[20], 0, 10, new short[40], 0, 20, ratio, false));
            throwsWith(IllegalArgumentException.class, RATIO, () -> r.setRatio(ratio));
            throwsWith(IllegalArgumentException.class, RATIO, () -> pull.read(out, 0, 20, ratio));
            throwsWith(IllegalArgumentException.class, RATIO, () -> Resampler.convert(Converter.ZOH, 2, in, ratio));
            assertEquals(0, Resampler.outputFrames(Converter.ZOH, 2, 10, ratio));
            // Refused calls leave no trace: the first accepted block is
            // converted at a constant ratio, as from a fresh state.
            float[] clean = new float[40];
            try (Resampler fresh = new Resampler(Converter.MEDIUM, 2)) {
                fresh.process(ramp(20), 0, 10, clean, 0, 20, 1.5, false);
            }
            r.process(ramp(20), 0, 10, out, 0, 20, 1.5, false);
            assertArrayEquals(clean, out);
        }
    }

    @Test
    void ratioBoundsAreAccepted() {
        try (Resampler r = new Resampler(Converter.LINEAR, 1)) {
            r.process(new float[4], 0, 4, new float[2048], 0, 2048, 256.0, false);
            r.setRatio(1.0 / 256.0);
            assertTrue(Resampler.isValidRatio(256.0) && !Resampler.isValidRatio(Double.NaN));
        }
    }

    interface Call {
        void run(Resampler r, int inOffset, int inFrames, int outOffset, int outFrames);
    }

    // Each form of process, on arrays (or buffers) of 10 input and 20 output
    // frames of 2 channels.
    private static final float[] IN = ramp(20);
    private static final float[] OUT = new float[40];
    private static final FloatBuffer IN_BUFFER = MatchesCTest.direct(20).put(IN);
    private static final FloatBuffer OUT_BUFFER = MatchesCTest.direct(40);
    private static final short[] IN16 = new short[20];
    private static final short[] OUT16 = new short[40];
    private static final Call[] FORMS = {
        (r, io, inf, oo, outf) -> r.process(IN, io, inf, OUT, oo, outf, 2.0, false),
        (r, io, inf, oo, outf) -> r.process(IN_BUFFER, io, inf, OUT_BUFFER, oo, outf, 2.0, false),
        (r, io, inf, oo, outf) -> r.process(IN16, io, inf, OUT16, oo, outf, 2.0, false),
    };

    @ParameterizedTest
    @CsvSource({
        // in offset, in frames, out offset, out frames: each outside the arrays
        "-1, 1, 0, 1", "0, -1, 0, 1", "0, 1, -1, 1", "0, 1, 0, -1",
        "0, 11, 0, 1", "10, 1, 0, 1", "5, 6, 0, 1", "0, 1, 0, 21", "20, 1, 0, 1", "0, 1, 15, 6",
        "2147483647, 1, 0, 1", "0, 2147483647, 0, 1", "1073741824, 1073741824, 0, 1", "0, 1, 0, 1073741825",
    })
    void boundsAreCheckedBeforeNativeCode(int inOffset, int inFrames, int outOffset, int outFrames) {
        for (Call form : FORMS) {
            Arrays.fill(OUT, 7.0f);
            Arrays.fill(OUT16, (short) 7);
            try (Resampler r = new Resampler(Converter.LINEAR, 2, 2000)) {
                form.run(r, 0, 4, 0, 4);
                int used = r.framesUsed();
                int made = r.framesMade();
                Arrays.fill(OUT, 7.0f);
                Arrays.fill(OUT16, (short) 7);
                IllegalArgumentException e = assertThrows(IllegalArgumentException.class,
                        () -> form.run(r, inOffset, inFrames, outOffset, outFrames));
                assertTrue(e.getMessage().startsWith("in:") || e.getMessage().startsWith("out:"), e.getMessage());
                // Nothing reached the library: no output, the last counts stand.
                for (int i = 0; i < 40; i++) {
                    assertEquals(7.0f, OUT[i]);
                    assertEquals(7, OUT16[i]);
                    assertEquals(0.0f, OUT_BUFFER.get(i) == 7.0f ? 1.0f : 0.0f);
                }
                assertEquals(used, r.framesUsed());
                assertEquals(made, r.framesMade());
            }
        }
    }

    @Test
    void edgesOfTheArraysAreAccepted() {
        for (Call form : FORMS) {
            try (Resampler r = new Resampler(Converter.LINEAR, 2)) {
                form.run(r, 10, 0, 20, 0);
                form.run(r, 0, 10, 0, 20);
                assertEquals(10, r.framesUsed());
                form.run(r, 9, 1, 19, 1);
            }
        }
    }

    @Test
    void nullArrays() {
        try (Resampler r = new Resampler(Converter.FASTEST, 2)) {
            throwsWith(IllegalArgumentException.class, NULL_ARRAY,
                    () -> r.process((float[]) null, 0, 1, OUT, 0, 20, 1.0, false));
            throwsWith(IllegalArgumentException.class, NULL_ARRAY,
                    () -> r.process(IN, 0, 10, (float[]) null, 0, 1, 1.0, false));
            throwsWith(IllegalArgumentException.class, NULL_ARRAY,
                    () -> r.process((short[]) null, 0, 1, OUT16, 0, 20, 1.0, false));
            throwsWith(IllegalArgumentException.class, NULL_ARRAY,
                    () -> Resampler.convert(Converter.ZOH, 1, (float[]) null, 1.0));
            // No input array and no input frames: the end of a stream, which
            // lets the sinc converter's tail out.
            r.process(IN, 0, 10, new float[200], 0, 100, 1.0, false);
            int made = r.process((float[]) null, 0, 0, new float[200], 0, 100, 1.0, true);
            assertTrue(made > 0, "tail after the end: " + made);
        }
    }

    @Test
    void overlappingBlocksOfOneArray() {
        float[] shared = new float[100];
        try (Resampler r = new Resampler(Converter.LINEAR, 1)) {
            throwsWith(IllegalArgumentException.class, OVERLAP,
                    () -> r.process(shared, 0, 50, shared, 49, 50, 1.0, false));
            r.process(shared, 0, 50, shared, 50, 50, 1.0, false);
        }
    }

    @Test
    void theShortPieceSizeGrowsOnlyOnRequestAndHasAFloor() {
        try (Resampler r = new Resampler(Converter.ZOH, 2, 16)) {
            assertEquals(Resampler.MIN_SHORT_FRAMES, r.shortFrames());
            r.reserveShortFrames(200);
            assertEquals(200, r.shortFrames());
            r.reserveShortFrames(10);
            assertEquals(200, r.shortFrames(), "reserving less keeps the room");
            assertThrows(IllegalArgumentException.class, () -> r.reserveShortFrames(-1));
        }
        assertThrows(IllegalArgumentException.class, () -> new Resampler(Converter.ZOH, 2, -1));
    }

    @Test
    void buffersMustBeDirectNativeWritableAndAligned() {
        FloatBuffer heap = FloatBuffer.allocate(40);
        FloatBuffer swapped = ByteBuffer.allocateDirect(160)
                .order(ByteOrder.nativeOrder() == ByteOrder.BIG_ENDIAN ? ByteOrder.LITTLE_ENDIAN : ByteOrder.BIG_ENDIAN)
                .asFloatBuffer();
        ByteBuffer bytes = ByteBuffer.allocateDirect(161);
        bytes.position(1);
        FloatBuffer odd = bytes.slice().order(ByteOrder.nativeOrder()).asFloatBuffer();
        FloatBuffer out = MatchesCTest.direct(40);
        try (Resampler r = new Resampler(Converter.LINEAR, 2)) {
            assertThrows(IllegalArgumentException.class, () -> r.process(heap, 0, 1, out, 0, 1, 1.0, false));
            assertThrows(IllegalArgumentException.class, () -> r.process(swapped, 0, 1, out, 0, 1, 1.0, false));
            assertThrows(IllegalArgumentException.class,
                    () -> r.process(out, 0, 1, out.asReadOnlyBuffer(), 0, 1, 1.0, false));
            throwsWith(IllegalArgumentException.class, "a FloatBuffer's memory is not aligned to 4 bytes",
                    () -> r.process(odd, 0, 1, out, 0, 1, 1.0, false));
        }
    }

    @Test
    void oneShotInputMustBeWholeFrames() {
        assertThrows(IllegalArgumentException.class, () -> Resampler.convert(Converter.LINEAR, 2, new float[5], 1.0));
        assertThrows(IllegalArgumentException.class, () -> Resampler.convert(Converter.LINEAR, 3, new short[7], 1.0));
        assertEquals(0, Resampler.convert(Converter.BEST, 2, new float[0], 1.0).length);
    }

    @Test
    void failuresInsideTheConversionAreIllegalState() {
        RuntimeException e = Native.failure(22);
        assertTrue(e instanceof IllegalStateException);
        assertEquals("Error : Someone is trampling on my internal state.", e.getMessage());
        assertTrue(Native.failure(16) instanceof IllegalArgumentException);
    }

    @Test
    void aSourceThatOverfillsItsBufferIsAnError() {
        try (PullResampler r = new PullResampler(Converter.LINEAR, 2, 8, buffer -> 9)) {
            assertThrows(IllegalStateException.class, () -> r.read(new float[64], 0, 32, 1.0));
        }
    }

    static float[] ramp(int samples) {
        float[] x = new float[samples];
        for (int i = 0; i < samples; i++) x[i] = (float) Math.sin(0.3 * i);
        return x;
    }
}
