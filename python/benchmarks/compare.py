"""zarvik.resample against scipy.signal.resample_poly and resampy: time and
the SNR of a 1 kHz tone, on stereo float32 at 44.1 -> 48 kHz and 48 -> 16 kHz.

    python3 python/benchmarks/compare.py [--seconds 60] [--repeat 5]

Prints a Markdown table. Each time is the best of --repeat runs in this
process, with each peer's first (warm-up) call left out; the last column
gives each time over resample_poly's in the same run, as the machine may be
shared.
"""
import argparse
import os
import time
from fractions import Fraction

import numpy as np
import resampy
import scipy.signal

import zarvik

TONE_HZ = 1000.0
CASES = [(44100, 48000), (48000, 16000)]


def tone(rate, seconds):
    t = np.arange(int(rate * seconds)) / rate
    x = 0.5 * np.sin(2 * np.pi * TONE_HZ * t)
    return np.stack([x, x], axis=1).astype(np.float32)


def snr_db(y, rate):
    """SNR of channel 0 against the best-fitting 1 kHz tone, edges left out."""
    y = np.asarray(y[:, 0], dtype=np.float64)[rate:-rate]
    n = np.arange(rate, rate + len(y))
    w = 2 * np.pi * TONE_HZ / rate
    basis = np.stack([np.sin(w * n), np.cos(w * n), np.ones_like(y)], axis=1)
    fit = basis @ np.linalg.lstsq(basis, y, rcond=None)[0]
    return 10 * np.log10(np.sum(fit ** 2) / np.sum((y - fit) ** 2))


def methods(threads):
    def poly(x, a, b):
        f = Fraction(b, a)
        return scipy.signal.resample_poly(x, f.numerator, f.denominator, axis=0)

    rows = [(f"zarvik {c}", lambda x, a, b, c=c: zarvik.resample(x, a, b, c))
            for c in ("best", "medium", "fastest")]
    if threads > 1:
        rows.append((f"zarvik best, threads={threads}",
                     lambda x, a, b: zarvik.resample(x, a, b, "best", threads=threads)))
    rows.append(("scipy resample_poly", poly))
    for name in ("kaiser_best", "kaiser_fast"):
        rows.append((f"resampy {name}",
                     lambda x, a, b, name=name: resampy.resample(x, a, b, filter=name, axis=0)))
    return rows


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--seconds", type=float, default=60.0)
    parser.add_argument("--repeat", type=int, default=5)
    parser.add_argument("--threads", type=int, default=4)
    args = parser.parse_args()

    results = {}
    for a, b in CASES:
        x = tone(a, args.seconds)
        warm = tone(a, 0.1)
        for name, run in methods(args.threads):
            run(warm, a, b)  # resampy compiles its kernel with numba on first use
            best = float("inf")
            for _ in range(args.repeat):
                start = time.perf_counter()
                y = run(x, a, b)
                best = min(best, time.perf_counter() - start)
            assert y.shape[1] == 2 and abs(len(y) - len(x) * b / a) < 2
            results[(name, a, b)] = (best, snr_db(y, b))

    print(f"{args.seconds:g} s of stereo float32, a 1 kHz tone at -6 dBFS; best of "
          f"{args.repeat}; {os.cpu_count()} CPUs; zarvik {zarvik.__version__}, "
          f"scipy {scipy.__version__}, resampy {resampy.__version__}, numpy {np.__version__}")
    print()
    header = "| method |"
    rule = "|---|"
    for a, b in CASES:
        case = f"{a / 1000:g} → {b / 1000:g} kHz"
        header += f" {case}: time | × resample_poly | SNR |"
        rule += "---:|---:|---:|"
    print(header)
    print(rule)
    for name, _ in methods(args.threads):
        line = f"| {name} |"
        for a, b in CASES:
            seconds, snr = results[(name, a, b)]
            poly = results[("scipy resample_poly", a, b)][0]
            line += f" {seconds * 1000:.0f} ms | {seconds / poly:.2f} | {snr:.1f} dB |"
        print(line)


if __name__ == "__main__":
    main()
