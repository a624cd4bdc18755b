package org.zarvik;

import java.nio.FloatBuffer;

/**
 * The calls into libzarvik_jni.so that take no converter state, and the one
 * place that loads the library. The natives are bound by name in the
 * library's JNI_OnLoad (RegisterNatives), so they need no exported symbols.
 */
final class Native {
    static {
        System.loadLibrary("zarvik_jni");
    }

    private Native() {}

    /** Makes sure the library is loaded; classes with natives call it first. */
    static void load() {}

    static native String name(int converter);

    static native String description(int converter);

    static native String strerror(int code);

    static native String version();

    static native boolean isValidRatio(double ratio);

    /** The length contract of the C++ layer; 0 for bad arguments. */
    static native long outputFrames(int converter, int channels, long inputFrames, double ratio);

    /** States made and not yet deleted by this library, in all threads. */
    static native long liveStates();

    /** The library's 16-bit conversions on samples, bounds checked by the caller. */
    static native void shortToFloat(short[] in, int inOffset, float[] out, int outOffset, int samples);

    static native void floatToShort(float[] in, int inOffset, short[] out, int outOffset, int samples);

    // Codes of zarvik.h that the Java side acts on.
    static final int E_NULL_ARRAY = 4;
    static final int E_RATIO = 6;
    static final int E_CONVERTER = 10;
    static final int E_CHANNELS = 11;
    static final int E_OVERLAP = 16;
    // Not a library code: the glue's report of a direct buffer whose memory
    // is not aligned for floats.
    static final int E_MISALIGNED = 100;

    /** The library's message for a code, in the exception that fits it. */
    static RuntimeException failure(int code) {
        if (code == E_MISALIGNED) {
            return new IllegalArgumentException("a FloatBuffer's memory is not aligned to 4 bytes");
        }
        String message = strerror(code);
        if (message == null) message = "Unknown error code " + code + ".";
        switch (code) {
            case E_NULL_ARRAY:
            case E_RATIO:
            case E_CONVERTER:
            case E_CHANNELS:
            case E_OVERLAP:
                return new IllegalArgumentException(message);
            default:
                return new IllegalStateException(message);
        }
    }

    /**
     * Checks that frames frames of channels samples each, from frame offset
     * on, lie inside an array (or buffer) of length samples, and returns the
     * sample index of the first. A null array is allowed with 0 frames, as
     * the C interface allows it.
     */
    static int sampleIndex(String what, boolean isNull, int length, int offset, int frames, int channels) {
        if (offset < 0 || frames < 0) {
            throw new IllegalArgumentException(
                    what + ": offset " + offset + " and frame count " + frames + " must not be negative");
        }
        if (isNull) {
            if (frames > 0) throw new IllegalArgumentException(strerror(E_NULL_ARRAY));
            return 0;
        }
        long end = ((long) offset + frames) * channels;
        if (end > length) {
            throw new IllegalArgumentException(what + ": frames " + offset + " to " + ((long) offset + frames)
                    + " of " + channels + " channels need " + end + " samples, the array holds " + length);
        }
        return offset * channels;
    }

    /**
     * Input and output blocks in one array must not overlap. The library
     * tests this on addresses too, but a VM may hand native code copies of
     * the array, so the indexes are compared here. Blocks that merely touch
     * are accepted, and so is an empty output block.
     */
    static void checkApart(int inIndex, int inFrames, int outIndex, int outFrames, int channels) {
        long inEnd = inIndex + (long) inFrames * channels;
        long outEnd = outIndex + (long) outFrames * channels;
        boolean overlap = inIndex < outIndex ? inEnd > outIndex : outEnd > inIndex;
        if (overlap) throw new IllegalArgumentException(strerror(E_OVERLAP));
    }

    static void checkDirect(String what, FloatBuffer buffer, boolean written) {
        if (buffer == null) return;
        if (!buffer.isDirect()) throw new IllegalArgumentException(what + ": the FloatBuffer is not direct");
        if (buffer.order() != java.nio.ByteOrder.nativeOrder()) {
            throw new IllegalArgumentException(what + ": the FloatBuffer is not in native byte order");
        }
        if (written && buffer.isReadOnly()) throw new IllegalArgumentException(what + ": the FloatBuffer is read-only");
    }
}
