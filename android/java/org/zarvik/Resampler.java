package org.zarvik;

import java.lang.ref.PhantomReference;
import java.lang.ref.Reference;
import java.lang.ref.ReferenceQueue;
import java.nio.FloatBuffer;
import java.util.Arrays;
import java.util.HashSet;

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
 * on different threads at once. One that becomes unreachable without
 * close() has its native state freed by a later construction, but close()
 * (or try-with-resources, or Kotlin's use { }) is the way to free it.
 */
public final class Resampler implements AutoCloseable {
    static {
        Native.load();
    }

    /** 16-bit block size, in frames, that the two-argument constructor reserves. */
    public static final int DEFAULT_SHORT_FRAMES = 4096;

    private long state;
    private final Converter converter;
    private final int channels;
    private final StateRef ref;
    private int framesUsed;
    private int framesMade;
    // Float copies of a 16-bit block's input and output.
    private float[] scratchIn;
    private float[] scratchOut;
    private int shortFrames;

    /** A resampler whose 16-bit calls take blocks of up to {@link #DEFAULT_SHORT_FRAMES} frames. */
    public Resampler(Converter converter, int channels) {
        this(converter, channels, DEFAULT_SHORT_FRAMES);
    }

    /**
     * A resampler whose 16-bit calls take input and output blocks of up to
     * shortFrames frames each (0 if only float calls are used). The scratch
     * memory for them is taken here, not in the calls.
     */
    public Resampler(Converter converter, int channels, int shortFrames) {
        releaseUnreachable();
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
        this.ref = register(this, made);
    }

    private Resampler(Resampler source, long cloned) {
        this.converter = source.converter;
        this.channels = source.channels;
        this.scratchIn = new float[source.scratchIn.length];
        this.scratchOut = new float[source.scratchOut.length];
        this.shortFrames = source.shortFrames;
        this.state = cloned;
        this.ref = register(this, cloned);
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
        long s = open();
        int inIndex = Native.sampleIndex("in", in == null, in == null ? 0 : in.length, inOffset, inFrames, channels);
        int outIndex =
                Native.sampleIndex("out", out == null, out == null ? 0 : out.length, outOffset, outFrames, channels);
        if (in == out && in != null) Native.checkApart(inIndex, inFrames, outIndex, outFrames, channels);
        return finish(nProcess(s, in, inIndex, inFrames, out, outIndex, outFrames, ratio, endOfInput));
    }

    /**
     * The same on direct FloatBuffers in native byte order. Offsets count
     * from the buffer's index 0, as FloatBuffer.get(int) does, and bounds are
     * its capacity; positions and limits are neither read nor moved.
     */
    public int process(FloatBuffer in, int inOffset, int inFrames, FloatBuffer out, int outOffset, int outFrames,
            double ratio, boolean endOfInput) {
        long s = open();
        Native.checkDirect("in", in, false);
        Native.checkDirect("out", out, true);
        int inIndex =
                Native.sampleIndex("in", in == null, in == null ? 0 : in.capacity(), inOffset, inFrames, channels);
        int outIndex = Native.sampleIndex(
                "out", out == null, out == null ? 0 : out.capacity(), outOffset, outFrames, channels);
        return finish(nProcessBuffer(s, in, inIndex, inFrames, out, outIndex, outFrames, ratio, endOfInput));
    }

    /**
     * The same on signed 16-bit samples, through the library's conversions:
     * x / 32768 in, x * 32768 rounded to nearest (ties to even) and clipped
     * to [-32768, 32767] out. inFrames and outFrames may each be at most
     * {@link #shortFrames()}.
     */
    public int process(short[] in, int inOffset, int inFrames, short[] out, int outOffset, int outFrames,
            double ratio, boolean endOfInput) {
        long s = open();
        int inIndex = Native.sampleIndex("in", in == null, in == null ? 0 : in.length, inOffset, inFrames, channels);
        int outIndex =
                Native.sampleIndex("out", out == null, out == null ? 0 : out.length, outOffset, outFrames, channels);
        if (in == out && in != null) Native.checkApart(inIndex, inFrames, outIndex, outFrames, channels);
        if (inFrames > shortFrames || outFrames > shortFrames) {
            throw new IllegalArgumentException("16-bit block of " + Math.max(inFrames, outFrames)
                    + " frames, more than the " + shortFrames + " reserved: call reserveShortFrames first");
        }
        return finish(nProcessShort(s, in, inIndex, inFrames, out, outIndex, outFrames, scratchIn, scratchOut, ratio,
                endOfInput));
    }

    /** Input frames consumed by the last conversion call. */
    public int framesUsed() {
        open();
        return framesUsed;
    }

    /** Output frames written by the last conversion call. */
    public int framesMade() {
        open();
        return framesMade;
    }

    /** Makes ratio the one in force: the next block at it starts at it instead of gliding. */
    public void setRatio(double ratio) {
        int code = nSetRatio(open(), ratio);
        if (code != 0) throw Native.failure(code);
    }

    /** Back to the condition just after creation: no history, no ratio in force. */
    public void reset() {
        int code = nReset(open());
        if (code != 0) throw Native.failure(code);
        framesUsed = 0;
        framesMade = 0;
    }

    /** An independent copy with the same history: the same input gives it the same output. */
    public Resampler copy() {
        int[] code = new int[1];
        long cloned = nClone(open(), code);
        if (cloned == 0) throw Native.failure(code[0]);
        Resampler copy;
        try {
            copy = new Resampler(this, cloned);
        } catch (RuntimeException | Error e) {
            nDelete(cloned);
            throw e;
        }
        copy.framesUsed = framesUsed;
        copy.framesMade = framesMade;
        return copy;
    }

    /**
     * Makes room for 16-bit blocks of up to frames frames, in and out. Takes
     * memory only when frames is more than {@link #shortFrames()}; call it
     * outside the audio thread.
     */
    public void reserveShortFrames(int frames) {
        open();
        reserveScratch(frames);
    }

    /** The largest 16-bit block, in frames, that the scratch memory takes. */
    public int shortFrames() {
        open();
        return shortFrames;
    }

    public int channels() {
        open();
        return channels;
    }

    public Converter converter() {
        open();
        return converter;
    }

    /** Whether close() has been called. */
    public boolean isClosed() {
        return state == 0;
    }

    /** Frees the native state. A second call does nothing. */
    @Override
    public void close() {
        long s = state;
        if (s == 0) return;
        state = 0;
        synchronized (REGISTERED) {
            REGISTERED.remove(ref);
        }
        ref.clear();
        nDelete(s);
    }

    // ---------------------------------------------------------------------
    // One-shot conversion and the length contract.

    /**
     * Converts a whole buffer of interleaved float samples at a constant
     * ratio, as the library's one-shot call does, into a new array of the
     * length the length contract gives ({@link #outputFrames}).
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

    private long open() {
        long s = state;
        if (s == 0) throw new IllegalStateException("the Resampler is closed");
        return s;
    }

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
    // Native states of resamplers that became unreachable without close():
    // their phantom references come back through the queue and the next
    // construction frees them. A state in use is never freed this way: its
    // owner is the receiver of every native call on it.

    static final ReferenceQueue<Resampler> UNREACHABLE = new ReferenceQueue<Resampler>();
    private static final HashSet<StateRef> REGISTERED = new HashSet<StateRef>();

    private static final class StateRef extends PhantomReference<Resampler> {
        final long state;

        StateRef(Resampler owner, long state) {
            super(owner, UNREACHABLE);
            this.state = state;
        }
    }

    private static StateRef register(Resampler owner, long state) {
        StateRef ref = new StateRef(owner, state);
        synchronized (REGISTERED) {
            REGISTERED.add(ref);
        }
        return ref;
    }

    /** Frees the states of unreachable resamplers found so far; returns how many. */
    static int releaseUnreachable() {
        int released = 0;
        for (Reference<? extends Resampler> ref; (ref = UNREACHABLE.poll()) != null; ) {
            StateRef stateRef = (StateRef) ref;
            synchronized (REGISTERED) {
                if (!REGISTERED.remove(stateRef)) continue;
            }
            nDelete(stateRef.state);
            released++;
        }
        return released;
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
