package app;

import org.zarvik.Converter;
import org.zarvik.Resampler;

/**
 * An app that uses Resampler.convert and nothing else: shrunk with the
 * AAR's consumer rules, it must still load the library and convert. Prints
 * the length and a digest of the output, for the unshrunk run to repeat.
 */
public final class ShrunkApp {
    public static void main(String[] args) {
        float[] in = new float[2 * 4410];
        for (int i = 0; i < in.length; i++) in[i] = (float) Math.sin(0.01 * i);
        float[] out = Resampler.convert(Converter.MEDIUM, 2, in, 48000.0 / 44100.0);
        long digest = 17;
        for (float x : out) digest = digest * 31 + Float.floatToRawIntBits(x);
        System.out.println(out.length + " samples, digest " + Long.toHexString(digest));
    }
}
