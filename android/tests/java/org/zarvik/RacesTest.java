package org.zarvik;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.nio.FloatBuffer;
import java.util.Arrays;
import java.util.concurrent.CountDownLatch;
import java.util.concurrent.CyclicBarrier;
import java.util.concurrent.atomic.AtomicLong;
import java.util.concurrent.atomic.AtomicReference;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.ValueSource;

/**
 * One resampler misused by several threads at once: close() racing running
 * calls, two close() calls, two threads calling in. None may crash the JVM
 * or free a state twice; each thread sees only the documented exceptions.
 * Every race runs for a bounded time (and at most a bounded number of
 * rounds), so CI stays fast on two cores.
 */
class RacesTest {
    private static final long BUDGET_NANOS = 1_500_000_000L;
    private static final String CLOSED = "the Resampler is closed";
    private static final String IN_USE = "the Resampler is in use by another thread";

    @BeforeEach
    void noStateLeft() throws InterruptedException {
        LifecycleTest.collectDownTo(0);
    }

    private static boolean timeLeft(long start, int round, int rounds) {
        return round < rounds && System.nanoTime() - start < BUDGET_NANOS;
    }

    /** The one exception a racing call may see, by its message. */
    private static void expectState(IllegalStateException e, String... allowed) {
        for (String message : allowed) {
            if (message.equals(e.getMessage())) return;
        }
        throw new AssertionError("unexpected exception", e);
    }

    // -------------------------------------------------------------------
    // close() while another thread's calls run.

    private interface Call {
        void run(Resampler r, PullResampler pull);
    }

    private static Call call(String kind) {
        float[] in = new float[2 * 256];
        Arrays.fill(in, 0.25f);
        float[] out = new float[2 * 400];
        short[] in16 = new short[2 * 256];
        short[] out16 = new short[2 * 400];
        FloatBuffer inBuffer = MatchesCTest.direct(in.length);
        FloatBuffer outBuffer = MatchesCTest.direct(out.length);
        float[] block = new float[2 * 300];
        switch (kind) {
            case "float":
                return (r, pull) -> r.process(in, 0, 256, out, 0, 400, 1.37, false);
            case "short":
                // More than the 64-frame pieces: the call loops in native code.
                return (r, pull) -> r.process(in16, 0, 256, out16, 0, 400, 1.37, false);
            case "buffer":
                return (r, pull) -> r.process(inBuffer, 0, 256, outBuffer, 0, 400, 1.37, false);
            case "pull":
                return (r, pull) -> pull.read(block, 0, 300, 1.37);
            default:
                throw new AssertionError(kind);
        }
    }

    @ParameterizedTest
    @ValueSource(strings = {"float", "short", "buffer", "pull"})
    void closeDuringCallsOnAnotherThreadWaitsAndFreesOnce(String kind) throws Exception {
        long before = Native.liveStates();
        Call call = call(kind);
        AtomicReference<Throwable> failure = new AtomicReference<>();
        AtomicLong callsDone = new AtomicLong();
        long start = System.nanoTime();
        int round = 0;
        for (; timeLeft(start, round, 3000) && failure.get() == null; round++) {
            PullResampler pull = !kind.equals("pull") ? null : new PullResampler(Converter.MEDIUM, 2, 300, buffer -> {
                Arrays.fill(buffer, 0.25f);
                return 300;
            });
            Resampler r = pull != null ? null : new Resampler(Converter.MEDIUM, 2, 64);
            CountDownLatch calling = new CountDownLatch(1);
            Thread worker = new Thread(() -> {
                try {
                    calling.countDown();
                    for (;;) {
                        call.run(r, pull);
                        callsDone.incrementAndGet();
                    }
                } catch (IllegalStateException e) {
                    expectState(e, CLOSED);
                } catch (Throwable t) {
                    failure.compareAndSet(null, t);
                }
            });
            worker.start();
            calling.await();
            // Close at a varying point: before the first call, during one,
            // or between two (a call takes some 10 to 50 us).
            long until = System.nanoTime() + (round % 64) * 1_000L;
            while (System.nanoTime() < until) Thread.onSpinWait();
            if (r != null) {
                r.close();
                assertTrue(r.isClosed());
            } else {
                pull.close();
                assertTrue(pull.isClosed());
            }
            worker.join();
        }
        if (failure.get() != null) throw new AssertionError(failure.get());
        assertEquals(before, Native.liveStates(), "every state freed once, after " + round + " rounds");
        System.out.println(kind + ": " + round + " rounds, " + callsDone.get() + " calls before close");
    }

    @Test
    void aCloseFromThePullSourceTakesEffectWhenTheReadReturns() {
        long before = Native.liveStates();
        AtomicReference<PullResampler> self = new AtomicReference<>();
        PullResampler pull = new PullResampler(Converter.BEST, 1, 64, buffer -> {
            self.get().close();
            return 64;
        });
        self.set(pull);
        IllegalStateException e =
                assertThrows(IllegalStateException.class, () -> pull.read(new float[100], 0, 100, 1.0));
        assertEquals(CLOSED, e.getMessage());
        assertTrue(pull.isClosed());
        assertEquals(before, Native.liveStates());
    }

    // -------------------------------------------------------------------
    // Two threads closing one resampler at once.

    @Test
    void concurrentClosesFreeTheStateOnce() throws Exception {
        long before = Native.liveStates();
        Resampler[] current = new Resampler[1];
        CyclicBarrier barrier = new CyclicBarrier(3);
        AtomicReference<Throwable> failure = new AtomicReference<>();
        boolean[] stop = new boolean[1];
        Runnable closer = () -> {
            try {
                for (;;) {
                    barrier.await();
                    if (stop[0]) return;
                    current[0].close();
                    barrier.await();
                }
            } catch (Throwable t) {
                failure.compareAndSet(null, t);
            }
        };
        Thread a = new Thread(closer);
        Thread b = new Thread(closer);
        a.start();
        b.start();
        long start = System.nanoTime();
        int round = 0;
        for (; timeLeft(start, round, 20000) && failure.get() == null; round++) {
            current[0] = new Resampler(Converter.MEDIUM, 2);
            barrier.await();
            barrier.await();
            assertTrue(current[0].isClosed());
        }
        stop[0] = true;
        barrier.await();
        a.join();
        b.join();
        if (failure.get() != null) throw new AssertionError(failure.get());
        assertTrue(round > 100, round + " rounds");
        assertEquals(before, Native.liveStates(), "every state freed once, after " + round + " rounds");
        System.out.println("concurrent close: " + round + " rounds");
    }

    // -------------------------------------------------------------------
    // Two threads calling into one resampler.

    @Test
    void aSecondThreadIsRefusedAndTheRunningCallsOutputIsUnharmed() throws Exception {
        // ZOH at ratio 1 on a constant input: every frame of every call that
        // ran must be the input's value; a call that ran beside another
        // would show in the counts or the values.
        Resampler r = new Resampler(Converter.ZOH, 2);
        float[] warm = new float[2 * 16];
        Arrays.fill(warm, 0.5f);
        r.process(warm, 0, 16, new float[2 * 64], 0, 64, 1.0, false);
        AtomicReference<Throwable> failure = new AtomicReference<>();
        AtomicLong refused = new AtomicLong();
        AtomicLong ran = new AtomicLong();
        long start = System.nanoTime();
        Runnable caller = () -> {
            float[] in = new float[2 * 512];
            Arrays.fill(in, 0.5f);
            float[] out = new float[2 * 512];
            short[] out16 = new short[2 * 512];
            short[] in16 = new short[2 * 512];
            Arrays.fill(in16, (short) 16384);
            try {
                for (int i = 0; timeLeft(start, i, 200000); i++) {
                    try {
                        switch (i % 5) {
                            case 0:
                            case 1:
                                Arrays.fill(out, -1f);
                                int made = r.process(in, 0, 512, out, 0, 512, 1.0, false);
                                int used = r.framesUsed();
                                if (made > 512 || used > 512) throw new AssertionError(used + " used, " + made + " made");
                                for (int k = 0; k < made * 2; k++) {
                                    if (out[k] != 0.5f) throw new AssertionError("sample " + k + " is " + out[k]);
                                }
                                break;
                            case 2:
                                int made16 = r.process(in16, 0, 512, out16, 0, 512, 1.0, false);
                                for (int k = 0; k < made16 * 2; k++) {
                                    if (out16[k] != 16384) throw new AssertionError("sample " + k + " is " + out16[k]);
                                }
                                break;
                            case 3:
                                r.setRatio(1.0);
                                break;
                            default:
                                r.copy().close();
                                break;
                        }
                        ran.incrementAndGet();
                    } catch (IllegalStateException e) {
                        expectState(e, IN_USE);
                        refused.incrementAndGet();
                    }
                }
            } catch (Throwable t) {
                failure.compareAndSet(null, t);
            }
        };
        Thread a = new Thread(caller);
        Thread b = new Thread(caller);
        a.start();
        b.start();
        a.join();
        b.join();
        r.close();
        if (failure.get() != null) throw new AssertionError(failure.get());
        System.out.println(ran.get() + " calls ran, " + refused.get() + " refused as in use");
        if (Runtime.getRuntime().availableProcessors() > 1) {
            assertTrue(refused.get() > 0, "the two threads never met");
        }
    }

    @Test
    void twoThreadsOnOnePullResamplerOrSincStateSeeOnlyTheRefusal() throws Exception {
        long before = Native.liveStates();
        Resampler r = new Resampler(Converter.MEDIUM, 2, 64);
        PullResampler pull = new PullResampler(Converter.FASTEST, 2, 200, buffer -> 150);
        AtomicReference<Throwable> failure = new AtomicReference<>();
        long start = System.nanoTime();
        Runnable caller = () -> {
            float[] in = new float[2 * 300];
            float[] out = new float[2 * 700];
            short[] in16 = new short[2 * 300];
            short[] out16 = new short[2 * 700];
            try {
                for (int i = 0; timeLeft(start, i, 100000); i++) {
                    try {
                        switch (i % 6) {
                            case 0:
                                r.process(in, 0, 300, out, 0, 700, 1.0 + (i % 7) * 0.1, false);
                                if (r.framesUsed() > 300 || r.framesMade() > 700) {
                                    throw new AssertionError(r.framesUsed() + " used, " + r.framesMade() + " made");
                                }
                                break;
                            case 1:
                                r.process(in16, 0, 300, out16, 0, 700, 2.0, false);
                                break;
                            case 2:
                                r.reset();
                                break;
                            case 3:
                                pull.read(out, 0, 700, 0.8);
                                break;
                            case 4:
                                pull.reset();
                                break;
                            default:
                                pull.copy().close();
                                break;
                        }
                    } catch (IllegalStateException e) {
                        expectState(e, IN_USE);
                    }
                }
            } catch (Throwable t) {
                failure.compareAndSet(null, t);
            }
        };
        Thread a = new Thread(caller);
        Thread b = new Thread(caller);
        a.start();
        b.start();
        a.join();
        b.join();
        r.close();
        pull.close();
        if (failure.get() != null) throw new AssertionError(failure.get());
        assertEquals(before, Native.liveStates());
    }
}
