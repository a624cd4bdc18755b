package org.zarvik;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;

import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.concurrent.ExecutorService;
import java.util.concurrent.Executors;
import java.util.concurrent.Future;
import org.junit.jupiter.api.Test;

/** Distinct resamplers on many threads at once give the C interface's output. */
class ThreadsTest {
    @Test
    void distinctResamplersRunOnManyThreadsAtOnce() throws Exception {
        List<Reference.Case> cases = new ArrayList<>(Reference.cases(Reference.STREAM_FLOAT));
        cases.addAll(Reference.cases(Reference.STREAM_SHORT));
        int threads = 8;
        ExecutorService pool = Executors.newFixedThreadPool(threads);
        try {
            List<Future<?>> done = new ArrayList<>();
            for (int t = 0; t < threads; t++) {
                int first = t;
                done.add(pool.submit(() -> {
                    for (int round = 0; round < 3; round++) {
                        for (int k = 0; k < cases.size(); k++) check(cases.get((first + k) % cases.size()));
                    }
                    return null;
                }));
            }
            for (Future<?> f : done) f.get();
        } finally {
            pool.shutdownNow();
        }
    }

    private static void check(Reference.Case c) {
        int capacity = c.framesOut + 4096;
        try (Resampler r = new Resampler(c.converter(), c.channels, Math.max(c.inBlock, c.outBlock))) {
            if (c.kind == Reference.STREAM_SHORT) {
                short[] out = new short[capacity * c.channels];
                int made = Reference.runStream(c, r, capacity,
                        (io, inf, oo, outf, ratio, end) -> r.process(c.in16, io, inf, out, oo, outf, ratio, end));
                assertArrayEquals(c.out16, Arrays.copyOf(out, made * c.channels), c.toString());
            } else {
                float[] out = new float[capacity * c.channels];
                int made = Reference.runStream(c, r, capacity,
                        (io, inf, oo, outf, ratio, end) -> r.process(c.in, io, inf, out, oo, outf, ratio, end));
                assertArrayEquals(c.out, Arrays.copyOf(out, made * c.channels), c.toString());
            }
        }
    }
}
