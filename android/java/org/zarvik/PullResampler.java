package org.zarvik;

import java.io.Closeable;

/**
 * Pull mode: ask for output frames, and the resampler asks its source for
 * input as it needs it. The same conversion as the library's callback mode
 * (vek_callback_read), frame for frame, driven from Java: the source is
 * called on the reading thread, between native calls, never from inside
 * native code.
 *
 * Threads are treated as by {@link Resampler}: a call while another
 * thread's call runs throws IllegalStateException, close() waits for the
 * running call (a close() from the source itself takes effect when the
 * read returns), and a PullResampler dropped without close() has its
 * native state freed after garbage collection.
 *
 * <pre>
 * PullResampler r = new PullResampler(Converter.MEDIUM, 2, 1024, buffer -&gt; decoder.read(buffer));
 * int made = r.read(out, 0, 512, 48000.0 / 44100.0);
 * </pre>
 */
public final class PullResampler implements Closeable {
    /** Where a PullResampler's input comes from. */
    public interface Source {
        /**
         * Writes the next block of interleaved input frames into buffer,
         * from index 0 (at most buffer.length / channels frames), and
         * returns the number of frames written. 0 ends the input; a negative
         * count means "no input yet, ask again": the read asks again at once,
         * so a source that can only fail should return 0.
         */
        int supply(float[] buffer);
    }

    private final Resampler resampler;
    private final Source source;
    private final float[] block;
    private final int blockFrames;
    // The part of block not yet consumed, in frames.
    private int heldOffset;
    private int heldFrames;

    /**
     * A resampler that hands its source a buffer of blockFrames frames. The
     * buffer is taken here; reads allocate nothing.
     */
    public PullResampler(Converter converter, int channels, int blockFrames, Source source) {
        if (source == null) throw new IllegalArgumentException(Native.strerror(17));
        if (blockFrames < 1) throw new IllegalArgumentException("block of " + blockFrames + " frames: at least 1");
        this.resampler = new Resampler(converter, channels, 0);
        long samples = (long) blockFrames * channels;
        if (samples > Integer.MAX_VALUE - 8) {
            resampler.close();
            throw new IllegalArgumentException(
                    blockFrames + " frames of " + channels + " channels do not fit in one Java array");
        }
        this.source = source;
        this.blockFrames = blockFrames;
        this.block = new float[(int) samples];
    }

    // Called with the original's resampler entered.
    private PullResampler(PullResampler original) {
        this.resampler = original.resampler.copyEntered();
        this.source = original.source;
        this.blockFrames = original.blockFrames;
        this.block = original.block.clone();
        this.heldOffset = original.heldOffset;
        this.heldFrames = original.heldFrames;
    }

    /**
     * Fills out with up to frames frames from frame outOffset on. Fewer come
     * back only once the source has ended and the converter has let out what
     * it holds. Input not consumed stays held for the next
     * read; after the end, the next read asks the source again.
     *
     * @return the frames written
     */
    public int read(float[] out, int outOffset, int frames, double ratio) {
        resampler.enter();
        resampler.owner = Thread.currentThread();
        try {
            return readEntered(out, outOffset, frames, ratio);
        } finally {
            resampler.owner = null;
            resampler.exit();
        }
    }

    private int readEntered(float[] out, int outOffset, int frames, double ratio) {
        int channels = resampler.channels();
        Native.sampleIndex("out", out == null, out == null ? 0 : out.length, outOffset, frames, channels);
        if (frames < 1) return 0;
        if (!Native.isValidRatio(ratio)) throw Native.failure(Native.E_RATIO);
        boolean endOfInput = false;
        int total = 0;
        for (;;) {
            if (heldFrames == 0) {
                int supplied = source.supply(block);
                if (supplied > blockFrames) {
                    throw new IllegalStateException(
                            "the source supplied " + supplied + " frames into a buffer of " + blockFrames);
                }
                heldOffset = 0;
                heldFrames = Math.max(supplied, 0);
                // The end of input holds for the rest of this read.
                if (supplied == 0) endOfInput = true;
            }
            boolean heldInput = heldFrames > 0;
            resampler.processEntered(block, heldOffset, heldFrames, out, outOffset + total, frames - total, ratio,
                    endOfInput);
            int used = resampler.framesUsed();
            int made = resampler.framesMade();
            heldOffset += used;
            heldFrames -= used;
            total += made;
            if (made == 0 && endOfInput) break;
            // A pass that held input before the end and neither consumed nor
            // produced would repeat forever (a drained sinc state offered
            // more input): the read ends with what it has.
            if (heldInput && !endOfInput && made == 0 && used == 0) break;
            if (total >= frames) break;
        }
        return total;
    }

    /** Makes ratio the one in force for the next read. */
    public void setRatio(double ratio) {
        resampler.setRatio(ratio);
    }

    /** Back to the condition after creation; held input is dropped, the source kept. */
    public void reset() {
        resampler.enter();
        try {
            resampler.resetEntered();
            heldOffset = 0;
            heldFrames = 0;
        } finally {
            resampler.exit();
        }
    }

    /**
     * A copy with the same history and the same held input, reading from the
     * same source object.
     */
    public PullResampler copy() {
        resampler.enter();
        try {
            return new PullResampler(this);
        } finally {
            resampler.exit();
        }
    }

    public int channels() {
        return resampler.channels();
    }

    public Converter converter() {
        return resampler.converter();
    }

    /** The size of the buffer handed to the source, in frames. */
    public int blockFrames() {
        resampler.channels(); // throws once closed
        return blockFrames;
    }

    public boolean isClosed() {
        return resampler.isClosed();
    }

    /** Frees the native state, as {@link Resampler#close()} does. A second call does nothing. */
    @Override
    public void close() {
        resampler.close();
    }
}
