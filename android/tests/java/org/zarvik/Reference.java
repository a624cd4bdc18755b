package org.zarvik;

import java.io.IOException;
import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.nio.file.Files;
import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;

/**
 * The C interface's output for a set of cases, written by
 * zarvik_java_reference (android/tests/reference.c) and read here; the Java
 * API is driven in the same way as the C program drove the C calls.
 */
final class Reference {
    static final int STREAM_FLOAT = 0;
    static final int STREAM_SHORT = 1;
    static final int SIMPLE_FLOAT = 2;
    static final int SIMPLE_SHORT = 3;
    static final int CALLBACK = 4;

    // The C program's callback block sizes in turn (-1: none yet), and the
    // read after which its callback cases change ratio.
    static final int[] SUPPLY_PATTERN = {97, 1, 250, -1, 37, 180, 64, -1, -1, 3};
    static final int READS_FIRST = 10;

    static final class Case {
        int kind, converterId, channels, inBlock, outBlock, framesIn, framesOut;
        double ratioFirst, ratioSecond;
        float[] in, out;
        short[] in16, out16;

        Converter converter() {
            return Converter.values()[converterId];
        }

        @Override
        public String toString() {
            String[] kinds = {"stream float", "stream short", "one-shot float", "one-shot short", "pull"};
            return kinds[kind] + " " + converter() + " " + channels + " ch, " + framesIn + " frames, ratio "
                    + ratioFirst + (ratioSecond != ratioFirst ? " then " + ratioSecond : "");
        }
    }

    private static List<Case> cases;

    static synchronized List<Case> cases() {
        if (cases == null) cases = read(System.getProperty("zarvik.reference"));
        return cases;
    }

    static List<Case> cases(int kind) {
        List<Case> found = new ArrayList<>();
        for (Case c : cases()) {
            if (c.kind == kind) found.add(c);
        }
        return found;
    }

    private static List<Case> read(String path) {
        if (path == null) throw new IllegalStateException("-Dzarvik.reference=FILE is not set");
        ByteBuffer b;
        try {
            b = ByteBuffer.wrap(Files.readAllBytes(Paths.get(path))).order(ByteOrder.nativeOrder());
        } catch (IOException e) {
            throw new IllegalStateException("cannot read " + path, e);
        }
        byte[] magic = new byte[8];
        b.get(magic);
        if (!Arrays.equals(magic, "ZVJREF01".getBytes())) throw new IllegalStateException(path + ": not a reference");
        int count = b.getInt();
        List<Case> list = new ArrayList<>();
        for (int i = 0; i < count; i++) {
            Case c = new Case();
            c.kind = b.getInt();
            c.converterId = b.getInt();
            c.channels = b.getInt();
            c.inBlock = b.getInt();
            c.outBlock = b.getInt();
            c.framesIn = b.getInt();
            c.ratioFirst = b.getDouble();
            c.ratioSecond = b.getDouble();
            c.framesOut = b.getInt();
            if (c.kind == STREAM_SHORT || c.kind == SIMPLE_SHORT) {
                c.in16 = new short[c.framesIn * c.channels];
                c.out16 = new short[c.framesOut * c.channels];
                b.asShortBuffer().get(c.in16);
                b.position(b.position() + 2 * c.in16.length);
                b.asShortBuffer().get(c.out16);
                b.position(b.position() + 2 * c.out16.length);
            } else {
                c.in = new float[c.framesIn * c.channels];
                c.out = new float[c.framesOut * c.channels];
                b.asFloatBuffer().get(c.in);
                b.position(b.position() + 4 * c.in.length);
                b.asFloatBuffer().get(c.out);
                b.position(b.position() + 4 * c.out.length);
            }
            list.add(c);
        }
        if (b.hasRemaining()) throw new IllegalStateException(path + ": " + b.remaining() + " bytes left over");
        return list;
    }

    /** One call of the stream loop: what the C program's vek_process call was given. */
    interface Step {
        int process(int inOffset, int inFrames, int outOffset, int outFrames, double ratio, boolean end);
    }

    /**
     * The C program's stream loop over the Java API; step converts one
     * block and leaves its counts in r. Returns the frames made.
     */
    static int runStream(Case c, Resampler r, int capacity, Step step) {
        int used = 0;
        int made = 0;
        for (int calls = 0; calls < 1000000; calls++) {
            int left = c.framesIn - used;
            int inFrames = Math.min(left, c.inBlock);
            boolean end = used + inFrames == c.framesIn;
            int room = Math.min(capacity - made, c.outBlock);
            double ratio = (long) used * 2 < c.framesIn ? c.ratioFirst : c.ratioSecond;
            int madeNow = step.process(used, inFrames, made, room, ratio, end);
            used += r.framesUsed();
            made += madeNow;
            if (used == c.framesIn && madeNow == 0) break;
            if (made == capacity) throw new AssertionError("output room full");
        }
        return made;
    }

    /** The C program's callback source, over the Java PullResampler. */
    static final class PatternSource implements PullResampler.Source {
        private final float[] in;
        private final int channels;
        int pos;
        private int turn;

        PatternSource(float[] in, int channels) {
            this.in = in;
            this.channels = channels;
        }

        boolean ended() {
            return pos * channels >= in.length;
        }

        @Override
        public int supply(float[] buffer) {
            int want = SUPPLY_PATTERN[turn++ % SUPPLY_PATTERN.length];
            int frames = in.length / channels;
            if (pos >= frames) return 0;
            if (want < 0) return -1;
            int n = Math.min(frames - pos, want);
            System.arraycopy(in, pos * channels, buffer, 0, n * channels);
            pos += n;
            return n;
        }
    }

    /** The C program's read loop over a PullResampler. */
    static float[] runPull(Case c, PullResampler r, PatternSource source) {
        int capacity = (int) (c.framesIn * Math.max(c.ratioFirst, c.ratioSecond)) + 4096;
        float[] out = new float[capacity * c.channels];
        int made = 0;
        for (int reads = 0; reads < 1000000; reads++) {
            double ratio = reads < READS_FIRST ? c.ratioFirst : c.ratioSecond;
            int got = r.read(out, made, c.outBlock, ratio);
            made += got;
            if (got == 0 && source.ended()) break;
        }
        return Arrays.copyOf(out, made * c.channels);
    }

    private Reference() {}
}
