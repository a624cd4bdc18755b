package org.zarvik;

/** The five converters of zarvik, by the ids of its C interface. */
public enum Converter {
    /** Band-limited sinc interpolation, best quality. */
    BEST(0),
    /** Band-limited sinc interpolation, medium quality. */
    MEDIUM(1),
    /** Band-limited sinc interpolation, the fastest of the three. */
    FASTEST(2),
    /** Zero-order hold: repeats input frames. */
    ZOH(3),
    /** Linear interpolation between input frames. */
    LINEAR(4);

    private final int id;
    private final String libraryName;
    private final String description;

    Converter(int id) {
        Native.load();
        this.id = id;
        this.libraryName = Native.name(id);
        this.description = Native.description(id);
    }

    /** The converter id of the C interface (VEK_CONV_*). */
    public int id() {
        return id;
    }

    /** The library's name of the converter, "Best Sinc Interpolator" and so on. */
    public String libraryName() {
        return libraryName;
    }

    /** The library's description of the converter. */
    public String description() {
        return description;
    }

    /** Whether the converter is one of the three sinc converters. */
    public boolean isSinc() {
        return id <= 2;
    }
}
