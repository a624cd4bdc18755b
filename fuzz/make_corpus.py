#!/usr/bin/env python3
"""Writes the seed corpus of zarvik_fuzz into fuzz/corpus/.

Each seed is a short script in the byte language that zarvik_fuzz.cpp
decodes: an operation byte, then that operation's argument bytes. The
helpers below mirror the decoder, so that every seed starts from a
meaningful sequence of calls (streams through each converter, clones,
resets, callback reads, overlapping arrays, hostile samples, one-shot
calls and the sample-format functions) for the fuzzer to mutate.

    python3 fuzz/make_corpus.py
"""
import os
import struct

OPS = {"new": 0, "callback_new": 1, "process": 2, "process_overlap": 3, "read": 4,
       "set_ratio": 5, "reset": 6, "clone": 7, "delete": 8, "simple": 9,
       "formats": 10, "misc": 11, "stream": 12}
KINDS = {"zeros": 0, "noise": 1, "tone": 2, "impulses": 3, "hostile": 4, "raw": 5}
RATIO_SPECIAL = {"nan": 0, "inf": 2, "-inf": 3, "zero": 4, "min": 6, "max": 7,
                 "below_min": 8, "above_max": 9, "1": 10, "2": 11, "0.5": 12,
                 "48/44.1": 13, "44.1/48": 14, "3": 18, "1/3": 19}


def op(name, slot=0):
    """The operation byte that the decoder maps to `name` on `slot`."""
    code = OPS[name]
    low = (code - 2 * slot) % 14
    return bytes([(slot << 4) + low])


def u8(v):
    return bytes([v & 0xFF])


def u16(v):
    return struct.pack("<H", v & 0xFFFF)


def u32(v):
    return struct.pack("<I", v & 0xFFFFFFFF)


def ratio(r):
    if isinstance(r, str):
        return u8(RATIO_SPECIAL[r])
    # Log-uniform pick: 2 ** (u16 / 65535 * 16.2 - 8.1).
    import math
    unit = (math.log2(r) + 8.1) / 16.2
    return u8(100) + u16(round(unit * 65535))


def count(frames):
    """An honest count of 1 to 65536 frames (capped by the decoder)."""
    return u8(4) + u16(frames - 1)


def channels(n):
    odd = {0: 0, -1: 1, 128: 3, 129: 4, 9: 5, 16: 6, 127: 7, 64: 9, 3: 10, 12: 11}
    if 1 <= n <= 8:
        return u8(n - 1)
    return u8(200 + odd[n])


def new(slot, conv, ch):
    return op("new", slot) + u8(slot) + u8(conv) + channels(ch) + u8(1)


def callback_new(slot, conv, ch, sizes, kind="noise", seed=7, leave=0, max_calls=200):
    out = op("callback_new", slot) + u8(slot) + u8(conv) + channels(ch) + u8(len(sizes) - 1)
    for s in sizes:
        if s == 0:
            out += u8(0)
        elif s < 0:
            out += u8(8) + u8(-s - 1)
        else:
            out += u8(17) + u16(s - 1)
    return out + u8(KINDS[kind]) + u32(seed) + u8(leave) + u8(max_calls) + u8(1) + u8(1)


def process(slot, r, frames_in, frames_out, kind="noise", seed=1, end=False, overlap=None):
    name = "process_overlap" if overlap else "process"
    out = op(name, slot) + ratio(r) + count(frames_in) + count(frames_out)
    out += u8(KINDS[kind]) + u32(seed) + u8(1 if end else 0)
    if overlap:
        out += u16(overlap[0]) + u16(overlap[1])
    return out


def read(slot, r, frames):
    return op("read", slot) + ratio(r) + u8(10) + u16(frames - 1)


def simple(conv, ch, r, frames_in, frames_out, kind="tone"):
    return (op("simple") + u8(conv) + channels(ch) + ratio(r) + count(frames_in) + count(frames_out)
            + u8(KINDS[kind]) + u32(3) + u8(1))


SEEDS = {}
for conv in range(5):
    SEEDS[f"stream_{conv}"] = (
        new(0, conv, 2) + process(0, 1.5, 300, 500) + process(0, 0.7, 200, 200, seed=2)
        + op("clone", 0) + u8(0) + process(0, 2.0, 100, 300, seed=3)
        + op("set_ratio", 0) + ratio(0.25) + process(0, 0.25, 400, 100, seed=4)
        + op("reset", 0) + u8(0) + process(0, "48/44.1", 256, 300, kind="tone", end=True))
    SEEDS[f"callback_{conv}"] = (
        callback_new(1, conv, 3, [100, 0, -3, 50, 1]) + read(1, 1.0, 200) + read(1, 2.0, 100)
        + op("clone", 1) + u8(0) + read(1, 0.5, 50) + op("reset", 1) + u8(0) + read(1, 3.0, 64))
    SEEDS[f"bounds_{conv}"] = (
        new(2, conv, 128) + process(2, "min", 64, 4) + process(2, "max", 4, 1024)
        + new(3, conv, 129) + new(3, conv, 0) + new(3, conv, 7) + process(3, "above_max", 10, 10)
        + process(3, "nan", 10, 10) + process(3, "below_min", 10, 10) + process(3, 1.0, 50, 60))
    SEEDS[f"hostile_{conv}"] = (
        new(0, conv, 6) + process(0, 1.25, 200, 300, kind="hostile") + process(0, 0.8, 200, 300, kind="raw")
        + op("clone", 0) + u8(0) + op("reset", 0) + u8(0) + process(0, 1.0, 300, 300, kind="noise"))
    SEEDS[f"overlap_{conv}"] = (
        new(1, conv, 1) + process(1, 1.0, 16, 16, overlap=(0, 16)) + process(1, 1.0, 16, 16, overlap=(0, 15))
        + process(1, 2.0, 16, 16, overlap=(32, 0)) + process(1, 0.5, 8, 8, overlap=(5, 5)))
    SEEDS[f"simple_{conv}"] = (simple(conv, 1, 2.0, 100, 400) + simple(conv, 4, 0.5, 200, 150)
                               + simple(conv, 2, "1/3", 300, 200, kind="hostile"))
# Long streams through one sinc state, so that its buffer compacts.
for conv, ch, r, calls in ((2, 1, 1.0, 6), (2, 2, 0.5, 5), (2, 3, 0.01, 4), (1, 1, 1.0, 10), (1, 1, 0.2, 10)):
    SEEDS[f"compaction_{conv}_{ch}ch"] = new(0, conv, ch) + b"".join(
        process(0, r, 4096, 4096, kind="tone", seed=k) for k in range(calls)) + process(0, r, 4096, 4096, end=True)


def stream(slot, pick, blocks, block, seed=3):
    """A constant-ratio run: ratio table entry `pick`, blocks of `block` frames."""
    return op("stream", slot) + u8(pick) + u8(blocks - 2) + u16(block - 16) + u8(1) + u32(seed)


# Weight cache paths: warm at a common ratio, a clone and a reset with a warm
# cache, a step of the ratio that leaves it stale, and 1.0001 (many phases).
for conv, ch in ((0, 2), (1, 1), (2, 3), (2, 6)):
    SEEDS[f"cache_{conv}_{ch}ch"] = (
        new(0, conv, ch) + stream(0, 0, 20, 512) + op("clone", 0) + u8(0) + stream(0, 1, 6, 700)
        + op("set_ratio", 0) + u8(12) + stream(0, 5, 40, 1000) + op("reset", 0) + u8(0) + stream(0, 2, 8, 300))
SEEDS["formats"] = op("formats") + u8(40) + u8(0) + bytes(range(32)) + op("formats") + u8(70) + u8(1)
SEEDS["misc"] = op("misc") + u32(23) + u8(4) + ratio("nan") + op("misc") + u32(0xFFFFFFFF) + u8(0) + ratio("max")


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    corpus = os.path.join(here, "corpus")
    os.makedirs(corpus, exist_ok=True)
    for name, data in sorted(SEEDS.items()):
        with open(os.path.join(corpus, name), "wb") as f:
            f.write(data)
    print(f"{len(SEEDS)} seeds in {corpus}")


if __name__ == "__main__":
    main()
