package org.zarvik;

import java.io.Closeable;
import java.lang.ref.PhantomReference;
import java.lang.ref.ReferenceQueue;
import java.nio.FloatBuffer;
import java.util.Arrays;
import java.util.concurrent.atomic.AtomicInteger;

/**
 * One conversion stream of interleaved audio: push blocks of input, take the
 * output each block yields. Offsets and counts are in frames (one sample per
 * channel); the ratio is the output rate divided by the input rate, from
 * 1/256 to 256.
 *
 * <pre>
 * try (Resampler r = new Resampler(Converter.MEDIUM, 2)) {
 *     r.process(in, 0, inFrames, out, 0, outFrames, 48000.0 / 44100.0, false);
 *     // r.framesUsed() input frames consumed, r.framesMade() output frames written
 * }
 * </pre>
 *
 * A call converts as much as the output room allows; re-offer the input
 * frames it did not use with the next call. Set endOfInput on the last
 * block and keep calling with no input until no frames are made, to let out
 * the sinc converters' tail. The conversion calls allocate nothing, on the
 * Java heap or in native code, so they may run on an audio thread.
 *
 * Arguments are checked before native code runs: offsets and counts outside
 * an array throw IllegalArgumentException, and so do a bad ratio, channel
 * count or converter (with the library's message). A failure inside the
 * conversion throws IllegalStateException with the library's message. After
 * close() every call but close() throws IllegalStateException.
 *
 * A Resampler is used by one thread at a time; distinct resamplers may run
 * on different threads at once. A call that finds another thread's call
 * running on the same resampler throws IllegalStateException ("the
 * Resampler is in use by another thread") and leaves the running call
 * alone. close() during another thread's call waits for that call to
 * return, then frees the native state. One that becomes unreachable
 * without close() has its native state freed soon after the garbage
 * collector finds it, but close() (or try-with-resources, or Kotlin's
 * use { }) is the way to free it.
 */
public final class Resampler implements Closeable {
    static {
        Native.load();
    }

    /** 16-bit piece size, in frames, that the two-argument constructor reserves. */
    public static final int DEFAULT_SHORT_FRAMES = 4096;

    /** The smallest 16-bit piece size, in frames, whatever is asked for. */
    public static final int MIN_SHORT_FRAMES = 64;

    // The use of the state, one atomic word: IDLE, BUSY while a call runs,
    // CLOSING once close() has begun (a call may still be running), CLOSED
    // once the state is freed. Calls move IDLE to BUSY and back; close()
    // moves IDLE or BUSY to CLOSING, and whoever finds CLOSING at the end of
    // its part (close() itself, or the call that was running) frees the
    // state and sets CLOSED.
    private static final int IDLE = 0;
    private static final int BUSY = 1;
    private static final int CLOSING = 2;
    private static final int CLOSED = 3;

    private final long state;
    private final AtomicInteger use = new AtomicInteger(IDLE);
    private final Converter converter;
    private final int channels;
    private final StateRef ref;
    // The thread of a running call that runs user code inside (a
    // PullResampler's read calling its source), so that a close() from
    // that code does not wait for itself.
    Thread owner;
    private int framesUsed;
    private int framesMade;
    // Float copies of one piece of a 16-bit block's input and output.
    private float[] scratchIn;
    private float[] scratchOut;
    private int shortFrames;

    /** A resampler whose 16-bit calls work in pieces of {@link #DEFAULT_SHORT_FRAMES} frames. */
    public Resampler(Converter converter, int channels) {
        this(converter, channels, DEFAULT_SHORT_FRAMES);
    }

    /**
     * A resampler whose 16-bit calls work through scratch memory of
     * shortFrames frames (at least {@link #MIN_SHORT_FRAMES}), taken here,
     * not in the calls. 16-bit blocks of any size are accepted; a larger
     * one goes through the library in pieces of that many frames.
     */
    public Resampler(Converter converter, int channels, int shortFrames) {
        if (shortFrames < 0) throw new IllegalArgumentException("16-bit block size " + shortFrames + " is negative");
        int[] code = new int[1];
        long made = nNew(converter == null ? -1 : converter.id(), channels, code);
        if (made == 0) throw Native.failure(code[0]);
        try {
            this.converter = converter;
            this.channels = channels;
            this.scratchIn = new float[0];
            this.scratchOut = scratchIn;
            reserveScratch(shortFrames);
        } catch (RuntimeException | Error e) {
            nDelete(made);
            throw e;
        }
        this.state = made;
        this.ref = StateRef.register(this, made);
    }

    private Resampler(Resampler source, long cloned) {
        this.converter = source.converter;
        this.channels = source.channels;
        this.scratchIn = new float[source.scratchIn.length];
        this.scratchOut = new float[source.scratchOut.length];
        this.shortFrames = source.shortFrames;
        this.framesUsed = source.framesUsed;
        this.framesMade = source.framesMade;
        this.state = cloned;
        this.ref = StateRef.register(this, cloned);
    }

    /**
     * Converts one block of float samples. Reads up to inFrames frames from
     * in (from frame inOffset), writes up to outFrames frames to out (from
     * frame outOffset). A ratio different from the one in force glides to it
     * across this block's output.
     *
     * @return the frames made, as {@link #framesMade()} also gives
     */
    public int process(float[] in, int inOffset, int inFrames, float[] out, int outOffset, int outFrames,
            double ratio, boolean endOfInput) {
        enter();
        try {
            return processEntered(in, inOffset, inFrames, out, outOffset, outFrames, ratio, endOfInput);
        } finally {
            exit();
        }
    }

    /** process() for a caller that has entered already (PullResampler). */
    int processEntered(float[] in, int inOffset, int inFrames, float[] out, int outOffset, int outFrames,
            double ratio, boolean endOfInput) {
        int inIndex = Native.sampleIndex("in", in == null, in == null ? 0 : in.length, inOffset, inFrames, channels);
        int outIndex =
                Native.sampleIndex("out", out == null, out == null ? 0 : out.length, outOffset, outFrames, channels);
        if (in == out && in != null) Native.checkApart(inIndex, inFrames, outIndex, outFrames, channels);
        return finish(nProcess(state, in, inIndex, inFrames, out, outIndex, outFrames, ratio, endOfInput));
    }

    /**
     * The same on direct FloatBuffers in native byte order. Offsets count
     * from the buffer's index 0, as FloatBuffer.get(int) does, and bounds are
     * its capacity; positions and limits are neither read nor moved.
     */
    public int process(FloatBuffer in, int inOffset, int inFrames, FloatBuffer out, int outOffset, int outFrames,
            double ratio, boolean endOfInput) {
        enter();
        try {
            Native.checkDirect("in", in, false);
            Native.checkDirect("out", out, true);
            int inIndex =
                    Native.sampleIndex("in", in == null, in == null ? 0 : in.capacity(), inOffset, inFrames, channels);
            int outIndex = Native.sampleIndex(
                    "out", out == null, out == null ? 0 : out.capacity(), outOffset, outFrames, channels);
            return finish(nProcessBuffer(state, in, inIndex, inFrames, out, outIndex, outFrames, ratio, endOfInput));
        } finally {
            exit();
        }
    }

    /**
     * The same on signed 16-bit samples, through the library's conversions:
     * x / 32768 in, x * 32768 rounded to nearest (ties to even) and clipped
     * to [-32768, 32767] out. Blocks of any size are accepted. One whose
     * input or output is larger than {@link #shortFrames()} goes through the
     * library in pieces of that many frames, which gives the same output as
     * one call while the ratio stays in force; a change of ratio then glides
     * across the first piece's output rather than the whole block's.
     */
    public int process(short[] in, int inOffset, int inFrames, short[] out, int outOffset, int outFrames,
            double ratio, boolean endOfInput) {
        enter();
        try {
            int inIndex =
                    Native.sampleIndex("in", in == null, in == null ? 0 : in.length, inOffset, inFrames, channels);
            int outIndex = Native.sampleIndex(
                    "out", out == null, out == null ? 0 : out.length, outOffset, outFrames, channels);
            if (in == out && in != null) Native.checkApart(inIndex, inFrames, outIndex, outFrames, channels);
            return finish(nProcessShort(state, in, inIndex, inFrames, out, outIndex, outFrames, scratchIn,
                    scratchOut, ratio, endOfInput));
        } finally {
            exit();
        }
    }

    /** Input frames consumed by the last conversion call. */
    public int framesUsed() {
        checkOpen();
        return framesUsed;
    }

    /** Output frames written by the last conversion call. */
    public int framesMade() {
        checkOpen();
        return framesMade;
    }

    /** Makes ratio the one in force: the next block at it starts at it instead of gliding. */
    public void setRatio(double ratio) {
        enter();
        try {
            int code = nSetRatio(state, ratio);
            if (code != 0) throw Native.failure(code);
        } finally {
            exit();
        }
    }

    /** Back to the condition just after creation: no history, no ratio in force. */
    public void reset() {
        enter();
        try {
            resetEntered();
        } finally {
            exit();
        }
    }

    void resetEntered() {
        int code = nReset(state);
        if (code != 0) throw Native.failure(code);
        framesUsed = 0;
        framesMade = 0;
    }

    /** An independent copy with the same history: the same input gives it the same output. */
    public Resampler copy() {
        enter();
        try {
            return copyEntered();
        } finally {
            exit();
        }
    }

    Resampler copyEntered() {
        int[] code = new int[1];
        long cloned = nClone(state, code);
        if (cloned == 0) throw Native.failure(code[0]);
        try {
            return new Resampler(this, cloned);
        } catch (RuntimeException | Error e) {
            nDelete(cloned);
            throw e;
        }
    }

    /**
     * Makes the 16-bit pieces frames frames long, so that 16-bit blocks of up
     * to that size go through the library in one call. Takes memory only
     * when frames is more than {@link #shortFrames()}; call it outside the
     * audio thread.
     */
    public void reserveShortFrames(int frames) {
        enter();
        try {
            reserveScratch(frames);
        } finally {
            exit();
        }
    }

    /** The 16-bit piece size, in frames: the largest 16-bit block that takes one library call. */
    public int shortFrames() {
        checkOpen();
        return shortFrames;
    }

    public int channels() {
        checkOpen();
        return channels;
    }

    public Converter converter() {
        checkOpen();
        return converter;
    }

    /** Whether close() has been called. */
    public boolean isClosed() {
        return use.get() >= CLOSING;
    }

    /**
     * Frees the native state. A call running on another thread is waited
     * for: the state is freed once it has returned, before close() returns.
     * A second call does nothing (but wait in the same way).
     */
    @Override
    public void close() {
        for (;;) {
            int u = use.get();
            if (u == IDLE && use.compareAndSet(IDLE, CLOSING)) {
                release();
                return;
            }
            if (u == BUSY && use.compareAndSet(BUSY, CLOSING)) break;
            if (u == CLOSING || u == CLOSED) break;
        }
        // A call is running, or another close(). Called from inside that
        // call (a PullResampler's source), the call frees the state when it
        // returns; else wait for whoever frees it.
        if (owner == Thread.currentThread()) return;
        boolean interrupted = false;
        synchronized (use) {
            while (use.get() != CLOSED) {
                try {
                    use.wait();
                } catch (InterruptedException e) {
                    interrupted = true;
                }
            }
        }
        if (interrupted) Thread.currentThread().interrupt();
    }

    // ---------------------------------------------------------------------
    // The guard of every call that uses the state.

    /** Takes the state for one call, or throws if it is closed or in use. */
    void enter() {
        if (!use.compareAndSet(IDLE, BUSY)) throw refusal();
    }

    /** Gives the state back; frees it if close() came in meanwhile. */
    void exit() {
        if (!use.compareAndSet(BUSY, IDLE)) release();
    }

    private IllegalStateException refusal() {
        int u = use.get();
        return u == CLOSING || u == CLOSED ? closedFailure()
                : new IllegalStateException("the Resampler is in use by another thread");
    }

    private void checkOpen() {
        if (use.get() >= CLOSING) throw closedFailure();
    }

    private static IllegalStateException closedFailure() {
        return new IllegalStateException("the Resampler is closed");
    }

    /** Frees the state (once, whoever else tries) and wakes the closers that wait. */
    private void release() {
        if (ref.unregister()) nDelete(state);
        synchronized (use) {
            use.set(CLOSED);
            use.notifyAll();
        }
    }

    // ---------------------------------------------------------------------
    // One-shot conversion and the length contract.

    /**
     * Converts a whole buffer of interleaved float samples at a constant
     * ratio, as the library's one-shot call does, into a new array of the
     * length the length contract gives ({@link #outputFrames}), which may be
     * empty.
     */
    public static float[] convert(Converter converter, int channels, float[] in, double ratio) {
        try (Resampler r = new Resampler(converter, channels, 0)) {
            int frames = wholeFrames(in, in == null ? 0 : in.length, channels);
            return r.convertAll(in, frames, ratio);
        }
    }

    /** The same for signed 16-bit samples, through the library's 16-bit conversions. */
    public static short[] convert(Converter converter, int channels, short[] in, double ratio) {
        try (Resampler r = new Resampler(converter, channels, 0)) {
            int frames = wholeFrames(in, in == null ? 0 : in.length, channels);
            float[] input = new float[in.length];
            Native.shortToFloat(in, 0, input, 0, in.length);
            float[] output = r.convertAll(input, frames, ratio);
            short[] out = new short[output.length];
            Native.floatToShort(output, 0, out, 0, output.length);
            return out;
        }
    }

    /**
     * Output frames that a whole stream of inputFrames frames yields at a
     * constant ratio from a fresh state, with the end of input signalled
     * (the library's length contract). 0 for a bad ratio, a channel count
     * below 1 or a frame count of 0 or less.
     */
    public static long outputFrames(Converter converter, int channels, long inputFrames, double ratio) {
        if (converter == null) throw Native.failure(Native.E_CONVERTER);
        return Native.outputFrames(converter.id(), channels, inputFrames, ratio);
    }

    /** Whether the ratio is within [1/256, 256] (a NaN is not). */
    public static boolean isValidRatio(double ratio) {
        return Native.isValidRatio(ratio);
    }

    /** The library's version string, "libzarvik-0.2.2 ...". */
    public static String version() {
        return Native.version();
    }

    private float[] convertAll(float[] in, int frames, double ratio) {
        if (!Native.isValidRatio(ratio)) throw Native.failure(Native.E_RATIO);
        long expected = Native.outputFrames(converter.id(), channels, frames, ratio);
        // A short input at a ratio below 1 can yield no frame at all.
        if (expected == 0) return new float[0];
        if (expected * channels > Integer.MAX_VALUE - 8) {
            throw new IllegalArgumentException(
                    expected + " output frames of " + channels + " channels do not fit in one Java array");
        }
        float[] out = new float[(int) expected * channels];
        process(in, 0, frames, out, 0, (int) expected, ratio, true);
        int made = framesMade;
        if (framesUsed != frames) {
            throw new IllegalStateException("one-shot conversion used " + framesUsed + " of " + frames
                    + " input frames");
        }
        // Nothing may be left behind: one more frame of room must stay empty.
        float[] probe = new float[channels];
        if (process(in, 0, 0, probe, 0, 1, ratio, true) != 0) {
            throw new IllegalStateException("the output is longer than the " + expected
                    + " frames of the length contract");
        }
        return made == expected ? out : Arrays.copyOf(out, made * channels);
    }

    private static int wholeFrames(Object in, int length, int channels) {
        if (in == null) throw Native.failure(Native.E_NULL_ARRAY);
        if (length % channels != 0) {
            throw new IllegalArgumentException(
                    length + " samples are not a whole number of frames of " + channels + " channels");
        }
        return length / channels;
    }

    // ---------------------------------------------------------------------

    private int finish(long result) {
        if (result < 0) {
            framesUsed = 0;
            framesMade = 0;
            throw Native.failure((int) -result);
        }
        framesUsed = (int) (result >>> 32);
        framesMade = (int) result;
        return framesMade;
    }

    private void reserveScratch(int frames) {
        if (frames < 0) throw new IllegalArgumentException("16-bit block size " + frames + " is negative");
        frames = Math.max(frames, MIN_SHORT_FRAMES);
        if (frames <= shortFrames) return;
        long samples = (long) frames * channels;
        if (samples > Integer.MAX_VALUE - 8) {
            throw new IllegalArgumentException(
                    frames + " frames of " + channels + " channels do not fit in one Java array");
        }
        scratchIn = new float[(int) samples];
        scratchOut = new float[(int) samples];
        shortFrames = frames;
    }

    // ---------------------------------------------------------------------
    // Native states of resamplers that became unreachable without close().
    // Each state has a phantom reference to its owner, kept in a ring while
    // the state lives. The collector queues it once the owner is
    // unreachable (no call can then be running: the owner is the receiver
    // of every native call on its state), and a daemon thread takes it from
    // the queue and frees the state. Taking the reference out of the ring
    // is what entitles close() or the daemon to free the state, so it is
    // freed once.

    static final class StateRef extends PhantomReference<Object> {
        private static final ReferenceQueue<Object> UNREACHABLE = new ReferenceQueue<Object>();
        private static final StateRef RING = new StateRef();

        static {
            Thread cleaner = new Thread(new Cleaner(), "zarvik-cleaner");
            cleaner.setDaemon(true);
            cleaner.start();
        }

        private final long state;
        private StateRef previous;
        private StateRef next;

        private StateRef() {
            super(null, null);
            this.state = 0;
            this.previous = this;
            this.next = this;
        }

        private StateRef(Object owner, long state) {
            super(owner, UNREACHABLE);
            this.state = state;
        }

        static StateRef register(Object owner, long state) {
            StateRef ref = new StateRef(owner, state);
            synchronized (RING) {
                ref.next = RING.next;
                ref.previous = RING;
                RING.next.previous = ref;
                RING.next = ref;
            }
            return ref;
        }

        /** Takes this reference out of the ring; true for the one caller that did. */
        boolean unregister() {
            synchronized (RING) {
                if (next == null) return false;
                previous.next = next;
                next.previous = previous;
                previous = null;
                next = null;
            }
            clear();
            return true;
        }

        private static final class Cleaner implements Runnable {
            @Override
            public void run() {
                for (;;) {
                    try {
                        StateRef ref = (StateRef) UNREACHABLE.remove();
                        if (ref.unregister()) nDelete(ref.state);
                    } catch (InterruptedException e) {
                        // Nobody else owns this thread: keep draining.
                    }
                }
            }
        }
    }

    // Bound in libzarvik_jni.so's JNI_OnLoad. The instance methods take the
    // state as an argument but are called on its owner, which stays
    // reachable until they return. A conversion returns
    // (framesUsed << 32) | framesMade, or minus the library's error code.
    private static native long nNew(int converter, int channels, int[] code);

    private static native void nDelete(long state);

    private native long nClone(long state, int[] code);

    private native long nProcess(long state, float[] in, int inIndex, int inFrames, float[] out, int outIndex,
            int outFrames, double ratio, boolean endOfInput);

    private native long nProcessBuffer(long state, FloatBuffer in, int inIndex, int inFrames, FloatBuffer out,
            int outIndex, int outFrames, double ratio, boolean endOfInput);

    private native long nProcessShort(long state, short[] in, int inIndex, int inFrames, short[] out, int outIndex,
            int outFrames, float[] scratchIn, float[] scratchOut, double ratio, boolean endOfInput);

    private native int nSetRatio(long state, double ratio);

    private native int nReset(long state);
}
