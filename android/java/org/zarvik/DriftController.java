package org.zarvik;

import java.util.concurrent.atomic.AtomicInteger;

/**
 * The ratio for a stream that joins two clocks: a producer (Bluetooth, USB
 * or network audio) delivering frames at its own idea of the input rate, and
 * a consumer (the output device) taking them at its own idea of the output
 * rate. Between them a FIFO slowly fills or empties; called once per output
 * block with the fill, the controller returns the ratio for the next
 * conversion, so that the fill holds at its target and the ratio settles at
 * the two clocks' true ratio. It is the library's C++ DriftController
 * (zarvik_drift.hpp), over the same JNI library:
 *
 * <pre>
 * DriftController drift = new DriftController(48000.0 / 44100.0, 44100.0, 2048.0);
 * // in the output callback, before converting the block:
 * double ratio = drift.update(fifoFrames + backlogFrames, framesConsumed);
 * resampler.process(in, 0, inFrames, out, 0, outFrames, ratio, false);
 * </pre>
 *
 * fill is the input waiting to be converted, in frames: the FIFO's fill
 * plus what the resampler holds (add each call's framesUsed() and take off
 * framesMade() / ratio); framesConsumed is the input consumed since the
 * previous update. Passing the new ratio with each request makes the
 * converter glide to it, so the correction never steps.
 *
 * Settings that make no working loop (a NaN, a ratio outside [1/256, 256],
 * a rate or time constant of 0...) do not throw: {@link #isValid()} is
 * false, {@link #problem()} names the field, and update() returns
 * {@link #safeRatio()}. A reading that cannot be true (NaN, infinite, or
 * beyond 2^31 frames) is ignored and counted in {@link #ignoredReadings()}.
 *
 * Nothing here allocates or locks after construction; update() may run on
 * an audio thread. The controller holds no native memory (nothing to
 * close). It is used by one thread at a time: a call while another thread's
 * call runs throws IllegalStateException.
 */
public final class DriftController {
    static {
        Native.load();
    }

    /** The C++ default time constant, in seconds. */
    public static final double DEFAULT_TIME_CONSTANT = 20.0;

    /** The C++ default bound on the correction, in parts per million. */
    public static final double DEFAULT_MAX_CORRECTION_PPM = 1000.0;

    // The C++ controller's bytes. (Its size is asked for here, not in a
    // static initializer, which runs while the library binds the natives.)
    private final long[] words = new long[nWords()];
    private final AtomicInteger busy = new AtomicInteger();
    private final String problem;
    private final double nominalRatio;
    private final double inputRate;
    private final double targetFill;
    private final double timeConstant;
    private final double maxCorrectionPpm;

    /** A controller with the default time constant (20 s) and bound (1000 ppm). */
    public DriftController(double nominalRatio, double inputRate, double targetFill) {
        this(nominalRatio, inputRate, targetFill, DEFAULT_TIME_CONSTANT, DEFAULT_MAX_CORRECTION_PPM);
    }

    /**
     * @param nominalRatio output rate / input rate, as the two clocks are labelled
     * @param inputRate the input's nominal rate in Hz
     * @param targetFill the fill to hold, in input frames: room for the
     *     largest producer and consumer blocks plus the callbacks' jitter
     * @param timeConstant the loop's time constant in seconds (settling
     *     takes about 8 of them; the ratio's jitter falls as it grows)
     * @param maxCorrectionPpm bound on the correction, parts per million
     */
    public DriftController(double nominalRatio, double inputRate, double targetFill, double timeConstant,
            double maxCorrectionPpm) {
        this.problem = nNew(words, nominalRatio, inputRate, targetFill, timeConstant, maxCorrectionPpm);
        this.nominalRatio = nominalRatio;
        this.inputRate = inputRate;
        this.targetFill = targetFill;
        this.timeConstant = timeConstant;
        this.maxCorrectionPpm = maxCorrectionPpm;
    }

    /** Whether the settings make a working loop. */
    public boolean isValid() {
        return problem == null;
    }

    /** What is wrong with the settings, a sentence naming the field; null when they are valid. */
    public String problem() {
        return problem;
    }

    /**
     * Once per block: returns the ratio for the next request, always a valid
     * ratio. The first update after construction or reset starts the loop
     * at this fill, without a transient.
     */
    public double update(double fill, double framesConsumed) {
        enter();
        try {
            return nUpdate(words, fill, framesConsumed);
        } finally {
            busy.set(0);
        }
    }

    /** Back to the state after construction (the count of ignored readings stays). */
    public void reset() {
        enter();
        try {
            nReset(words);
        } finally {
            busy.set(0);
        }
    }

    /** The ratio last returned (before the first update, the nominal ratio, or safeRatio()). */
    public double ratio() {
        return value(0);
    }

    /** The correction in force: the producer's rate over the consumer's, minus 1, as estimated (1e-6 is 1 ppm). */
    public double correction() {
        return value(1);
    }

    /** The slow part of the correction: the drift estimate without the response to the present fill error. */
    public double driftEstimate() {
        return value(2);
    }

    /** The smoothed fill error, in frames. */
    public double fillError() {
        return value(3);
    }

    /** Readings update() has ignored since construction. */
    public long ignoredReadings() {
        return (long) value(4);
    }

    /** The ratio an invalid controller returns: the nominal ratio if valid, else 1.0. */
    public double safeRatio() {
        return value(5);
    }

    public double nominalRatio() {
        return nominalRatio;
    }

    public double inputRate() {
        return inputRate;
    }

    public double targetFill() {
        return targetFill;
    }

    public double timeConstant() {
        return timeConstant;
    }

    public double maxCorrectionPpm() {
        return maxCorrectionPpm;
    }

    private double value(int what) {
        enter();
        try {
            return nValue(words, what);
        } finally {
            busy.set(0);
        }
    }

    private void enter() {
        if (!busy.compareAndSet(0, 1)) {
            throw new IllegalStateException("the DriftController is in use by another thread");
        }
    }

    // Bound in libzarvik_jni.so's JNI_OnLoad. words holds the C++
    // controller's bytes.
    private static native int nWords();

    private static native String nNew(long[] words, double nominalRatio, double inputRate, double targetFill,
            double timeConstant, double maxCorrectionPpm);

    private static native double nUpdate(long[] words, double fill, double framesConsumed);

    private static native void nReset(long[] words);

    private static native double nValue(long[] words, int what);
}
