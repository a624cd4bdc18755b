#!/usr/bin/python3
"""Measures every zarvik converter through the shared library and writes
PNG plots and a Markdown table.

    /usr/bin/python3 tools/quality_report.py [--lib build/libzarvik_x86_64.so]
                                             [--out docs] [--short] [--page docs/quality.md]

Needs numpy, scipy and matplotlib (Debian: python3-numpy python3-scipy
python3-matplotlib). Writes into OUT/quality/: frequency_response.png,
impulse_response.png, sweep_96k_to_44k1.png and table.md; --page also puts
the table into that Markdown page, between its quality-table begin and end
comments. --short uses shorter signals and fewer points (for CI); the
figures keep their meaning.

What is measured:
- frequency response: the impulse response at ratio 8 (eight output frames
  per input frame), which samples each converter's interpolation kernel
  finely; its spectrum on the axis F = frequency / input Nyquist frequency.
- impulse response: the same, in time, in input frames.
- sweep: a 20 Hz - 48 kHz linear sine sweep at 96 kHz converted to 44.1 kHz,
  as a spectrogram; everything off the sweep's own line is aliasing or
  imaging.
- SNR and THD+N of a 1 kHz tone converted 44.1 kHz -> 48 kHz: a least-squares
  sine fit at 1 kHz; SNR is the tone against the whole residual, THD+N the
  residual within 20 Hz - 20 kHz against the tone.
"""
import argparse
import ctypes
import glob
import os
import sys
import time

import numpy as np

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402

CONVERTERS = [(0, "best"), (1, "medium"), (2, "fastest"), (3, "zoh"), (4, "linear")]
COLOURS = {"best": "#1f4e9c", "medium": "#2a9d5c", "fastest": "#e0a100",
           "zoh": "#c0392b", "linear": "#8e44ad"}


class VekData(ctypes.Structure):
    _fields_ = [("data_in", ctypes.POINTER(ctypes.c_float)),
                ("data_out", ctypes.POINTER(ctypes.c_float)),
                ("frames_in", ctypes.c_int64),
                ("frames_out", ctypes.c_int64),
                ("frames_in_used", ctypes.c_int64),
                ("frames_out_made", ctypes.c_int64),
                ("end_of_input", ctypes.c_int32),
                ("ratio", ctypes.c_double)]


class Library:
    def __init__(self, path):
        self.lib = ctypes.CDLL(path)
        self.lib.vek_new.restype = ctypes.c_void_p
        self.lib.vek_new.argtypes = [ctypes.c_int32, ctypes.c_int32, ctypes.POINTER(ctypes.c_int32)]
        self.lib.vek_delete.restype = ctypes.c_void_p
        self.lib.vek_delete.argtypes = [ctypes.c_void_p]
        self.lib.vek_simple.restype = ctypes.c_int32
        self.lib.vek_simple.argtypes = [ctypes.POINTER(VekData), ctypes.c_int32, ctypes.c_int32]
        self.lib.vek_get_name.restype = ctypes.c_char_p
        self.lib.vek_get_version.restype = ctypes.c_char_p
        self.lib.vek_strerror.restype = ctypes.c_char_p

    def name(self, converter):
        return self.lib.vek_get_name(converter).decode()

    def version(self):
        return self.lib.vek_get_version().decode()

    def convert(self, signal, ratio, converter):
        """Converts a mono signal in one call (end of input set)."""
        x = np.ascontiguousarray(signal, dtype=np.float32)
        room = int(np.ceil(len(x) * ratio)) + 16
        y = np.zeros(room, dtype=np.float32)
        data = VekData()
        data.data_in = x.ctypes.data_as(ctypes.POINTER(ctypes.c_float))
        data.data_out = y.ctypes.data_as(ctypes.POINTER(ctypes.c_float))
        data.frames_in = len(x)
        data.frames_out = room
        data.ratio = ratio
        code = self.lib.vek_simple(ctypes.byref(data), converter, 1)
        if code != 0:
            raise RuntimeError(self.lib.vek_strerror(code).decode())
        return y[:data.frames_out_made].astype(np.float64)


def find_library(root):
    found = sorted(glob.glob(os.path.join(root, "build*", "**", "libzarvik_*.so"), recursive=True),
                   key=os.path.getmtime, reverse=True)
    return found[0] if found else None


def save_png(fig, path, dpi):
    """Saves a figure as a palette PNG: a quarter of the size of a true-colour
    one, for figures that are kept in the repository."""
    import io
    from PIL import Image
    buffer = io.BytesIO()
    fig.savefig(buffer, format="png", dpi=dpi)
    plt.close(fig)
    buffer.seek(0)
    image = Image.open(buffer).convert("RGB").quantize(colors=96, method=Image.Quantize.MEDIANCUT)
    image.save(path, optimize=True)


def db(x, floor=1e-30):
    return 20.0 * np.log10(np.maximum(np.abs(x), floor))


# ---------------------------------------------------------------------------
# Measurements

UPSAMPLE = 8


def impulse_response(lib, converter, frames_each_side):
    """The output for a unit impulse at ratio 8, and the time of each output
    frame relative to the impulse, in input frames."""
    n = 2 * frames_each_side + 1
    x = np.zeros(n)
    x[frames_each_side] = 1.0
    y = lib.convert(x, float(UPSAMPLE), converter)
    t = np.arange(len(y)) / UPSAMPLE - frames_each_side
    return t, y


def frequency_response(t, h):
    """|H| on the axis F (input Nyquist = 1), from an impulse response sampled
    UPSAMPLE times per input frame, normalised to unity gain at DC."""
    size = 1 << int(np.ceil(np.log2(len(h) * 16)))
    spectrum = np.fft.rfft(h, size) / UPSAMPLE
    f = np.fft.rfftfreq(size, d=1.0 / UPSAMPLE) * 2.0  # cycles per input frame -> F
    return f, np.abs(spectrum)


def first_crossing(f, mag_db, level):
    below = np.nonzero(mag_db < level)[0]
    return f[below[0]] if len(below) else float("nan")


def stop_band_peak(f, mag_db):
    """The highest stop-band lobe: the peak beyond the first local minimum
    that follows the -60 dB point (limited to F <= 4)."""
    start = np.nonzero(mag_db < -60.0)[0]
    if not len(start):
        return float("nan"), float("nan")
    i = start[0]
    while i + 1 < len(mag_db) and mag_db[i + 1] < mag_db[i]:
        i += 1
    top = np.searchsorted(f, 4.0)
    if i >= top:
        return float("nan"), float("nan")
    j = i + int(np.argmax(mag_db[i:top]))
    return mag_db[j], f[j]


def tone(rate, freq, seconds, level=0.5):
    n = int(rate * seconds)
    return level * np.sin(2.0 * np.pi * freq * np.arange(n) / rate)


def snr_thdn(y, rate, freq):
    """Least-squares fit of a sine at freq on the middle 80% of y; returns
    (SNR dB, THD+N dB, THD+N %)."""
    n = len(y)
    seg = y[n // 10: n - n // 10]
    k = np.arange(n // 10, n - n // 10)
    w = 2.0 * np.pi * freq * k / rate
    basis = np.stack([np.sin(w), np.cos(w), np.ones_like(w)], axis=1)
    coef, *_ = np.linalg.lstsq(basis, seg, rcond=None)
    fit = basis[:, :2] @ coef[:2]
    residual = seg - fit - coef[2]
    p_signal = np.mean(fit ** 2)
    p_residual = max(np.mean(residual ** 2), 1e-40)
    snr = 10.0 * np.log10(p_signal / p_residual)
    window = np.hanning(len(residual))
    spectrum = np.abs(np.fft.rfft(residual * window)) ** 2
    f = np.fft.rfftfreq(len(residual), 1.0 / rate)
    band = (f >= 20.0) & (f <= 20000.0)
    p_band = spectrum[band].sum() / (window ** 2).sum() * 2.0 / len(residual)
    p_band = max(p_band, 1e-40)
    thdn = 10.0 * np.log10(p_band / p_signal)
    return snr, thdn, 100.0 * np.sqrt(p_band / p_signal)


def sweep(rate, seconds, f0=20.0, f1=48000.0, level=0.5):
    t = np.arange(int(rate * seconds)) / rate
    phase = 2.0 * np.pi * (f0 * t + (f1 - f0) * t * t / (2.0 * seconds))
    return level * np.sin(phase)


def spectrogram_db(y, rate, level):
    """Short-time amplitude spectrum in dB relative to a sine of amplitude
    level (Kaiser window, beta 20: side lobes far below the plot's range)."""
    size, hop = 2048, 1024
    window = np.kaiser(size, 20.0)
    frames = 1 + max(0, (len(y) - size) // hop)
    idx = np.arange(size)[None, :] + hop * np.arange(frames)[:, None]
    spectra = np.fft.rfft(y[idx] * window, axis=1)
    mag = np.abs(spectra) * 2.0 / window.sum() / level
    times = (np.arange(frames) * hop + size / 2) / rate
    freqs = np.fft.rfftfreq(size, 1.0 / rate)
    return times, freqs, db(mag, 1e-12).T


# ---------------------------------------------------------------------------

def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--lib", help="path of libzarvik_<abi>.so (default: newest in build*/)")
    parser.add_argument("--out", default=os.path.join(root, "docs"), help="output directory")
    parser.add_argument("--short", action="store_true", help="short signals, for CI")
    parser.add_argument("--page", help="also put the table into this Markdown page, between its "
                        "quality-table begin and end comments (docs/quality.md)")
    args = parser.parse_args()

    path = args.lib or find_library(root)
    if path is None or not os.path.exists(path):
        sys.exit("quality_report: no libzarvik_*.so found; build first or give --lib")
    lib = Library(path)
    out_dir = os.path.join(args.out, "quality")
    os.makedirs(out_dir, exist_ok=True)
    started = time.time()

    reach = 60 if args.short else 160
    tone_seconds = 0.5 if args.short else 2.0
    sweep_seconds = 1.0 if args.short else 8.0

    rows = {}
    responses = {}
    for cid, label in CONVERTERS:
        t, h = impulse_response(lib, cid, reach)
        f, mag = frequency_response(t, h)
        mag_db = db(mag)
        lobe, lobe_f = stop_band_peak(f, mag_db)
        rows[label] = {
            "name": lib.name(cid),
            "f01": first_crossing(f, mag_db, -0.1),
            "f3": first_crossing(f, mag_db, -3.0),
            "f60": first_crossing(f, mag_db, -60.0),
            "lobe": lobe, "lobe_f": lobe_f,
        }
        responses[label] = (t, h, f, mag_db)

    # 1 kHz tone, 44.1 kHz -> 48 kHz.
    x = tone(44100, 1000.0, tone_seconds).astype(np.float32)
    floor = snr_thdn(x.astype(np.float64), 44100, 1000.0)
    for cid, label in CONVERTERS:
        y = lib.convert(x, 48000.0 / 44100.0, cid)
        rows[label]["snr"], rows[label]["thdn"], rows[label]["thdn_pct"] = snr_thdn(y, 48000, 1000.0)

    # Sweep, 96 kHz -> 44.1 kHz.
    s = sweep(96000, sweep_seconds).astype(np.float32)
    sweeps = {}
    for cid, label in CONVERTERS:
        y = lib.convert(s, 44100.0 / 96000.0, cid)
        times, freqs, sgram = spectrogram_db(y, 44100, 0.5)
        # Aliasing: the strongest component while the input is above the
        # output's Nyquist frequency (with 2% of margin for the transition).
        inst = 20.0 + (48000.0 - 20.0) * times / sweep_seconds
        above = inst > 22050.0 * 1.02
        rows[label]["alias"] = float(sgram[:, above].max()) if above.any() else float("nan")
        sweeps[label] = (times, freqs, sgram)

    # --- plots
    fig, (ax_pass, ax_stop) = plt.subplots(2, 1, figsize=(9, 8))
    for label, (t, h, f, mag_db) in responses.items():
        ax_pass.plot(f, mag_db, color=COLOURS[label], label=label, lw=1.2)
        ax_stop.plot(f, mag_db, color=COLOURS[label], label=label, lw=0.8)
    ax_pass.set(xlim=(0, 1.05), ylim=(-3.5, 0.5), xlabel="F (frequency / input Nyquist frequency)",
                ylabel="dB", title="Pass band and transition (ratio >= 1; below 1 the filter follows the output Nyquist)")
    ax_pass.axhline(-0.1, color="grey", lw=0.5, ls=":")
    ax_pass.axhline(-3.0, color="grey", lw=0.5, ls=":")
    ax_stop.set(xlim=(0, 3), ylim=(-200, 5), xlabel="F (frequency / input Nyquist frequency)",
                ylabel="dB", title="Whole response, stop band included")
    for ax in (ax_pass, ax_stop):
        ax.grid(alpha=0.3)
        ax.legend(loc="lower left")
    fig.suptitle("zarvik frequency response (impulse response at ratio 8)")
    fig.tight_layout()
    save_png(fig, os.path.join(out_dir, "frequency_response.png"), 100)

    fig, (ax_lin, ax_log) = plt.subplots(2, 1, figsize=(9, 7))
    for label, (t, h, f, mag_db) in responses.items():
        ax_lin.plot(t, h, color=COLOURS[label], label=label, lw=1.0)
        ax_log.plot(t, db(h, 1e-12), color=COLOURS[label], label=label, lw=0.6)
    ax_lin.set(xlim=(-6, 8), xlabel="time (input frames; the impulse is at 0)", ylabel="amplitude",
               title="Impulse response, ratio 8 (zoh and linear lag one input frame)")
    ax_log.set(xlim=(-reach, reach), ylim=(-240, 5), xlabel="time (input frames)", ylabel="dB",
               title="Impulse response envelope")
    for ax in (ax_lin, ax_log):
        ax.grid(alpha=0.3)
        ax.legend(loc="upper right")
    fig.tight_layout()
    save_png(fig, os.path.join(out_dir, "impulse_response.png"), 100)

    panels = [("input (96 kHz)", spectrogram_db(s.astype(np.float64), 96000, 0.5))] + \
             [(f"{label} (44.1 kHz)", sweeps[label]) for label in sweeps]
    cols = 3
    fig_rows = (len(panels) + cols - 1) // cols
    fig, axes = plt.subplots(fig_rows, cols, figsize=(13, 4 * fig_rows), squeeze=False)
    image = None
    for ax, (title, (times, freqs, sgram)) in zip(axes.flat, panels):
        image = ax.pcolormesh(times, freqs / 1000.0, sgram, vmin=-180, vmax=0, cmap="inferno",
                              shading="auto", rasterized=True)
        ax.set(title=title, xlabel="time (s)", ylabel="kHz")
    for ax in list(axes.flat)[len(panels):]:
        ax.axis("off")
    fig.colorbar(image, ax=axes, label="dB relative to the sweep", shrink=0.8)
    fig.suptitle("20 Hz - 48 kHz sweep, 96 kHz -> 44.1 kHz: all but the rising line is aliasing")
    save_png(fig, os.path.join(out_dir, "sweep_96k_to_44k1.png"), 80)

    # --- table
    def num(x, fmt):
        return "-" if x is None or (isinstance(x, float) and np.isnan(x)) else format(x, fmt)

    lines = [
        "| converter | -0.1 dB at F | -3 dB at F | -60 dB at F | highest stop-band lobe | "
        "1 kHz SNR | 1 kHz THD+N (20 Hz-20 kHz) | aliasing, 96 -> 44.1 kHz sweep |",
        "|---|---|---|---|---|---|---|---|",
    ]
    for label, r in rows.items():
        lobe = "-" if np.isnan(r["lobe"]) else f"{r['lobe']:.1f} dB at F {r['lobe_f']:.3f}"
        lines.append(
            f"| {label} ({r['name']}) | {num(r['f01'], '.4f')} | {num(r['f3'], '.4f')} | "
            f"{num(r['f60'], '.4f')} | {lobe} | {num(r['snr'], '.1f')} dB | "
            f"{num(r['thdn'], '.1f')} dB ({r['thdn_pct']:.2g} %) | {num(r['alias'], '.1f')} dB |")
    lines.append(f"| float32 input itself (the floor of the measure) | | | | | {floor[0]:.1f} dB | "
                 f"{floor[1]:.1f} dB | |")
    note = ("F is the frequency as a fraction of the input Nyquist frequency (at ratios below 1 the "
            "sinc filters scale to the output Nyquist frequency). Tone: 1 kHz at -6 dBFS, "
            "44.1 kHz -> 48 kHz, float32 in and out. Aliasing: the strongest component in the "
            "44.1 kHz output while the sweep is above 22.49 kHz.")
    signals = "short signals (CI)" if args.short else "full-length signals"
    header = [f"Measured by `tools/quality_report.py` ({signals}) on {lib.version().split(' ')[0]}.", ""]
    table = "\n".join(header + lines + ["", note, ""])
    with open(os.path.join(out_dir, "table.md"), "w") as f:
        f.write(table)
    print(table)
    if args.page:
        with open(args.page) as f:
            text = f.read()
        begin = text.index("<!-- quality-table begin")
        begin = text.index("\n", begin) + 1
        end = text.index("<!-- quality-table end -->")
        with open(args.page, "w") as f:
            f.write(text[:begin] + "\n".join(lines + ["", note]) + "\n" + text[end:])
    print(f"wrote {out_dir}/: frequency_response.png impulse_response.png "
          f"sweep_96k_to_44k1.png table.md in {time.time() - started:.1f} s")


if __name__ == "__main__":
    main()
