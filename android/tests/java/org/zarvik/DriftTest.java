package org.zarvik;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertTrue;

import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;

/**
 * The C++ DriftController from Java: a simulated bridge of two clocks (a
 * producer whose clock runs fast or slow, a consumer at its nominal rate,
 * a FIFO and a real Resampler between them), and the controller's answers
 * to settings and readings that make no sense.
 */
class DriftTest {
    /** A FIFO of mono frames: written at the end, read from the front. */
    private static final class Fifo {
        float[] frames = new float[1 << 16];
        int start;
        int end;

        int fill() {
            return end - start;
        }

        void write(float[] block, int count) {
            if (end + count > frames.length) {
                System.arraycopy(frames, start, frames, 0, end - start);
                end -= start;
                start = 0;
            }
            System.arraycopy(block, 0, frames, end, count);
            end += count;
        }
    }

    @ParameterizedTest
    @CsvSource({"44100, 48000, 500", "48000, 48000, -300", "44100, 44100, 120"})
    void aTwoClockBridgeSettlesAtTheTrueRatioWithTheFillAtItsTarget(double inRate, double outRate, double ppm) {
        double drift = ppm * 1e-6;                  // the producer's clock runs fast by this much
        double nominal = outRate / inRate;
        double target = 2048;
        DriftController control = new DriftController(nominal, inRate, target, 1.0, 1000.0);
        assertTrue(control.isValid(), control.problem());
        assertEquals(nominal, control.ratio());

        int producerBlock = (int) (inRate / 100);    // 10 ms blocks on both sides
        int consumerBlock = (int) (outRate / 100);
        Fifo fifo = new Fifo();
        float[] block = new float[producerBlock];
        long produced = 0;
        // Start with the target in the FIFO (with the producer's first
        // block, written at time 0), as an app waits before it plays.
        int head = (int) target - producerBlock;
        float[] first = new float[head];
        for (int i = 0; i < head; i++) first[i] = (float) Math.sin(0.05 * produced++);
        fifo.write(first, head);
        float[] out = new float[consumerBlock];
        double producerTime = 0, consumerTime = 0, stamp = 0;
        double backlog = 0, consumed = 0;
        double seconds = 30;
        double ratioSum = 0, fillSum = 0;
        int measured = 0, underruns = 0;
        try (Resampler r = new Resampler(Converter.LINEAR, 1)) {
            while (consumerTime < seconds) {
                if (producerTime <= consumerTime) {
                    for (int i = 0; i < producerBlock; i++) block[i] = (float) Math.sin(0.05 * produced++);
                    fifo.write(block, producerBlock);
                    stamp = producerTime;
                    producerTime += producerBlock / (inRate * (1 + drift));
                    continue;
                }
                // The fill as a smooth function of time, as the C++
                // FillEstimator gives it: the FIFO jumps by whole producer
                // blocks, so add the input come in since the last write, at
                // the nominal rate; and the input the resampler holds.
                double since = Math.min(Math.max((consumerTime - stamp) * inRate, 0), producerBlock);
                double fill = fifo.fill() + since + backlog;
                double ratio = control.update(fill, consumed);
                consumed = 0;
                int made = 0;
                while (made < consumerBlock) {
                    int got = r.process(fifo.frames, fifo.start, fifo.fill(), out, made, consumerBlock - made, ratio,
                            false);
                    int used = r.framesUsed();
                    fifo.start += used;
                    consumed += used;
                    backlog += used - got / ratio;
                    made += got;
                    if (got == 0 && used == 0) {
                        underruns++;
                        break;
                    }
                }
                consumerTime += consumerBlock / outRate;
                if (consumerTime > seconds / 2) {
                    ratioSum += ratio;
                    fillSum += fill;
                    measured++;
                }
            }
        }
        double trueRatio = outRate / (inRate * (1 + drift));
        double ratioPpm = (ratioSum / measured / trueRatio - 1) * 1e6;
        String where = inRate + " -> " + outRate + " Hz, producer off by " + ppm + " ppm: ";
        assertEquals(0, underruns, where + "underruns");
        assertTrue(Math.abs(ratioPpm) < 2, where + "mean ratio off the true one by " + ratioPpm + " ppm");
        assertTrue(Math.abs(control.driftEstimate() - drift) < 5e-6,
                where + "drift estimate " + control.driftEstimate() * 1e6 + " ppm");
        assertTrue(Math.abs(fillSum / measured - target) < 8, where + "mean fill " + fillSum / measured);
        assertEquals(0, control.ignoredReadings());
    }

    @ParameterizedTest
    @CsvSource({
            "NaN, 48000, 2048, 20, 1000, nominal_ratio, 1.0",
            "300, 48000, 2048, 20, 1000, nominal_ratio, 1.0",
            "1.5, 0, 2048, 20, 1000, input_rate, 1.5",
            "1.5, 48000, -1, 20, 1000, target_fill, 1.5",
            "1.5, 48000, 2048, 0, 1000, time_constant, 1.5",
            "1.5, 48000, 2048, Infinity, 1000, time_constant, 1.5",
            "1.5, 48000, 2048, 20, 0, max_correction_ppm, 1.5"})
    void settingsThatMakeNoLoopAreReportedAndGiveASafeRatio(double nominal, double rate, double fill, double time,
            double ppm, String field, double safe) {
        DriftController c = new DriftController(nominal, rate, fill, time, ppm);
        assertFalse(c.isValid());
        assertTrue(c.problem().startsWith(field + " "), c.problem());
        assertEquals(safe, c.safeRatio());
        assertEquals(safe, c.update(5000, 480));
        assertEquals(safe, c.update(0, 480));
    }

    @Test
    void readingsThatCannotBeTrueAreIgnoredAndCounted() {
        DriftController c = new DriftController(48000.0 / 44100.0, 44100, 2048);
        assertNull(c.problem());
        assertEquals(DriftController.DEFAULT_TIME_CONSTANT, c.timeConstant());
        double first = c.update(2100, 441);
        double second = c.update(2200, 441);
        assertTrue(second < first, "a fuller FIFO asks for input faster: a lower ratio");
        assertEquals(second, c.update(Double.NaN, 441));
        assertEquals(second, c.update(2200, Double.POSITIVE_INFINITY));
        assertEquals(second, c.update(-3e9, 441));
        assertEquals(3, c.ignoredReadings());
        c.reset();
        assertEquals(48000.0 / 44100.0, c.ratio());
        assertEquals(0.0, c.driftEstimate());
        assertEquals(3, c.ignoredReadings(), "reset keeps the count");
    }
}
