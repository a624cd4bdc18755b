package org.zarvik;

import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.api.Assumptions.assumeTrue;

import java.lang.management.ManagementFactory;
import java.nio.FloatBuffer;
import org.junit.jupiter.api.Test;

/** The conversion calls allocate nothing on the Java heap (HotSpot counts a thread's allocations). */
class AllocationTest {
    interface Block {
        void run(int i);
    }

    private static long allocatedBy(Block block, int calls) {
        com.sun.management.ThreadMXBean bean = (com.sun.management.ThreadMXBean) ManagementFactory.getThreadMXBean();
        long id = Thread.currentThread().getId();
        for (int i = 0; i < calls; i++) block.run(i); // warm-up: class loading, compilation
        long before = bean.getThreadAllocatedBytes(id);
        for (int i = 0; i < calls; i++) block.run(i);
        return bean.getThreadAllocatedBytes(id) - before;
    }

    @Test
    void conversionCallsAllocateNothing() {
        assumeTrue(ManagementFactory.getThreadMXBean() instanceof com.sun.management.ThreadMXBean);
        float[] in = ErrorsTest.ramp(512);
        float[] out = new float[1200];
        short[] in16 = new short[512];
        short[] out16 = new short[1200];
        FloatBuffer inBuffer = MatchesCTest.direct(512).put(in);
        FloatBuffer outBuffer = MatchesCTest.direct(1200);
        float[] pulled = new float[400];
        try (Resampler r = new Resampler(Converter.LINEAR, 2, 600);
                Resampler pieces = new Resampler(Converter.LINEAR, 2, 0);
                PullResampler pull = new PullResampler(Converter.LINEAR, 2, 256, buffer -> 256)) {
            // A call that allocated would take at least 16 bytes (an object
            // header) each time; what the VM itself takes now and then while
            // compiling stays far below one byte per call.
            int calls = 10000;
            long baseline = allocatedBy(i -> {}, calls);
            Block[] blocks = {
                i -> r.process(in, 0, 256, out, 0, 600, 1.0 + (i & 1) * 0.25, false),
                i -> r.process(inBuffer, 0, 256, outBuffer, 0, 600, 1.0 + (i & 1) * 0.25, false),
                i -> r.process(in16, 0, 256, out16, 0, 600, 1.0 + (i & 1) * 0.25, false),
                // 16-bit blocks beyond the scratch: in 64-frame pieces.
                i -> pieces.process(in16, 0, 256, out16, 0, 600, 1.0 + (i & 1) * 0.25, false),
                i -> r.framesMade(),
                i -> pull.read(pulled, 0, 200, 1.3),
            };
            for (int k = 0; k < blocks.length; k++) {
                long bytes = allocatedBy(blocks[k], calls) - baseline;
                assertTrue(bytes < calls, "form " + k + ": " + bytes + " bytes in " + calls + " calls");
            }
        }
    }
}
