package org.zarvik;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.concurrent.atomic.AtomicReference;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.function.Executable;

/** close() and use after it, copy and reset, native states freed, and a state in use kept through GC. */
class LifecycleTest {
    // The states of an earlier test's dropped resamplers may be freed at
    // any time: each test counts from none.
    @BeforeEach
    void noStateLeft() throws InterruptedException {
        collectDownTo(0);
    }

    private static Reference.Case streamCase(Converter converter) {
        for (Reference.Case c : Reference.cases(Reference.STREAM_FLOAT)) {
            if (c.converter() == converter && c.channels == 2) return c;
        }
        throw new AssertionError("no stereo float stream for " + converter);
    }

    @Test
    void closeIsIdempotentAndEveryOtherCallThenThrows() {
        Resampler r = new Resampler(Converter.MEDIUM, 2);
        r.close();
        r.close();
        assertTrue(r.isClosed());
        float[] f = new float[8];
        short[] s = new short[8];
        List<Executable> calls = Arrays.asList(
                () -> r.process(f, 0, 1, new float[8], 0, 1, 1.0, false),
                () -> r.process(MatchesCTest.direct(8), 0, 1, MatchesCTest.direct(8), 0, 1, 1.0, false),
                () -> r.process(s, 0, 1, new short[8], 0, 1, 1.0, false),
                // A bad argument still meets the closed state first.
                () -> r.process(f, -1, 1, f, 0, 1, 1.0, false),
                r::framesUsed, r::framesMade, () -> r.setRatio(1.0), r::reset, r::copy, r::channels,
                r::converter, () -> r.reserveShortFrames(10), r::shortFrames);
        for (Executable call : calls) {
            assertEquals("the Resampler is closed", assertThrows(IllegalStateException.class, call).getMessage());
        }

        PullResampler pull = new PullResampler(Converter.ZOH, 1, 4, buffer -> 0);
        pull.close();
        pull.close();
        for (Executable call : Arrays.<Executable>asList(() -> pull.read(f, 0, 4, 1.0), () -> pull.setRatio(1.0),
                pull::reset, pull::copy, pull::channels, pull::converter, pull::blockFrames)) {
            assertThrows(IllegalStateException.class, call);
        }
    }

    @Test
    void aCopyGoesOnAsTheOriginalDoes() {
        Reference.Case c = streamCase(Converter.BEST);
        int half = c.framesIn / 2;
        float[] head = new float[8192];
        float[] a = new float[8192];
        float[] b = new float[8192];
        try (Resampler r = new Resampler(c.converter(), 2)) {
            int made = r.process(c.in, 0, half, head, 0, 4096, 1.25, false);
            assertEquals(half, r.framesUsed());
            try (Resampler copy = r.copy()) {
                assertEquals(made, copy.framesMade());
                assertEquals(2, copy.channels());
                assertEquals(Converter.BEST, copy.converter());
                r.process(c.in, half, c.framesIn - half, a, 0, 4096, 1.25, true);
                copy.process(c.in, half, c.framesIn - half, b, 0, 4096, 1.25, true);
                assertEquals(r.framesMade(), copy.framesMade());
                assertTrue(r.framesMade() > 1000);
                assertArrayEquals(a, b);
            }
        }
    }

    @Test
    void aPullCopyKeepsTheHeldInput() {
        float[] in = ErrorsTest.ramp(2000);
        int[] calls = {0};
        PullResampler.Source source = buffer -> {
            if (calls[0]++ > 0) return 0;
            System.arraycopy(in, 0, buffer, 0, in.length);
            return in.length / 2;
        };
        float[] a = new float[4000];
        float[] b = new float[4000];
        try (PullResampler r = new PullResampler(Converter.MEDIUM, 2, 1000, source)) {
            r.read(a, 0, 100, 0.5);
            try (PullResampler copy = r.copy()) {
                // The source has ended for both; each converts its own held rest.
                int madeA = r.read(a, 100, 1000, 0.5);
                int madeB = copy.read(b, 100, 1000, 0.5);
                assertEquals(madeA, madeB);
                assertTrue(madeA > 300, "frames from the held input: " + madeA);
                assertArrayEquals(Arrays.copyOfRange(a, 200, 200 + 2 * madeA),
                        Arrays.copyOfRange(b, 200, 200 + 2 * madeA));
            }
        }
    }

    @Test
    void resetGivesTheOutputOfANewResampler() {
        Reference.Case c = streamCase(Converter.FASTEST);
        float[] first = new float[4096];
        float[] again = new float[4096];
        float[] scratch = new float[4096];
        try (Resampler r = new Resampler(c.converter(), 2)) {
            r.process(c.in, 0, 1000, first, 0, 2000, 0.8, false);
            r.process(c.in, 0, 500, scratch, 0, 2000, 1.9, false);
            r.reset();
            assertEquals(0, r.framesMade());
            r.process(c.in, 0, 1000, again, 0, 2000, 0.8, false);
            assertArrayEquals(first, again);
        }
    }

    @Test
    void setRatioStepsInsteadOfGliding() {
        Reference.Case c = streamCase(Converter.LINEAR);
        float[] stepped = new float[4096];
        float[] fresh = new float[4096];
        try (Resampler r = new Resampler(c.converter(), 2);
                Resampler n = new Resampler(c.converter(), 2)) {
            r.process(c.in, 0, 100, new float[4096], 0, 2000, 1.0, false);
            r.reset();
            r.setRatio(0.6);
            r.process(c.in, 0, 1000, stepped, 0, 2000, 0.6, false);
            n.process(c.in, 0, 1000, fresh, 0, 2000, 0.6, false);
            assertArrayEquals(fresh, stepped);
        }
    }

    @Test
    void noNativeStateOutlivesCloseOverManyCycles() {
        long before = Native.liveStates();
        float[] in = ErrorsTest.ramp(512);
        float[] out = new float[2048];
        Converter[] all = Converter.values();
        for (int i = 0; i < 3000; i++) {
            Converter converter = all[i % all.length];
            // The best sinc state takes a large buffer; fewer of them keep the test short.
            if (converter == Converter.BEST && i % 50 != 0) converter = Converter.ZOH;
            Resampler r = new Resampler(converter, 1 + i % 3);
            r.process(in, 0, 512 / r.channels(), out, 0, 2048 / r.channels(), 1.5, false);
            Resampler copy = r.copy();
            assertEquals(before + 2, Native.liveStates());
            r.close();
            copy.close();
            copy.close();
            if (i % 100 == 0) {
                PullResampler pull = new PullResampler(converter, 2, 16, buffer -> 0);
                pull.read(out, 0, 64, 2.0);
                pull.copy().close();
                pull.close();
                Resampler.convert(converter, 2, in, 0.7);
                Resampler.convert(converter, 1, new short[100], 3.0);
            }
            assertEquals(before, Native.liveStates(), "after cycle " + i);
        }
        assertThrows(IllegalArgumentException.class, () -> new Resampler(Converter.BEST, 0));
        assertEquals(before, Native.liveStates(), "a refused creation leaves no state");
    }

    @Test
    void droppedResamplersAreFreedAfterCollectionAlone() throws InterruptedException {
        long before = Native.liveStates();
        // As many medium stereo states as once took 600 MB of RSS, and pull
        // resamplers, none closed, and nothing constructed afterwards.
        for (int i = 0; i < 2000; i++) new Resampler(Converter.MEDIUM, 2);
        for (int i = 0; i < 200; i++) new PullResampler(Converter.BEST, 1, 64, buffer -> 0);
        collectDownTo(before);
    }

    /** Collects garbage until the live states are down to target (the cleaner thread frees them). */
    static void collectDownTo(long target) throws InterruptedException {
        long deadline = System.nanoTime() + 20_000_000_000L;
        while (Native.liveStates() > target && System.nanoTime() < deadline) {
            System.gc();
            Thread.sleep(10);
        }
        assertEquals(target, Native.liveStates());
    }

    @Test
    void aStateInUseSurvivesGarbageCollection() throws Exception {
        long before = Native.liveStates();
        Reference.Case c = streamCase(Converter.MEDIUM);
        AtomicReference<Throwable> failure = new AtomicReference<>();
        List<float[]> results = new ArrayList<>();
        Thread worker = new Thread(() -> {
            try {
                for (int round = 0; round < 20; round++) {
                    float[] out = new float[(c.framesOut + 4096) * 2];
                    // Never closed: the resampler is garbage as soon as its
                    // last call returns, and not before.
                    Resampler r = new Resampler(c.converter(), 2);
                    int made = Reference.runStream(c, r, c.framesOut + 4096,
                            (io, inf, oo, outf, ratio, end) -> r.process(c.in, io, inf, out, oo, outf, ratio, end));
                    synchronized (results) {
                        results.add(Arrays.copyOf(out, made * 2));
                    }
                }
            } catch (Throwable t) {
                failure.set(t);
            }
        });
        worker.start();
        // Meanwhile: garbage, and collections that let the cleaner thread
        // free the states of unreachable resamplers.
        while (worker.isAlive()) {
            for (int i = 0; i < 20; i++) new Resampler(Converter.ZOH, 2);
            System.gc();
            new Resampler(Converter.LINEAR, 1).close();
        }
        worker.join();
        if (failure.get() != null) throw new AssertionError(failure.get());
        assertEquals(20, results.size());
        for (float[] out : results) assertArrayEquals(c.out, out);
        collectDownTo(before);
    }
}
