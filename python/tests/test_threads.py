"""Threads: resample(threads=n) equals one thread bit for bit, Resamplers run
side by side on a pool, and the GIL is really released while converting."""
import time
from concurrent.futures import ThreadPoolExecutor

import numpy as np
import pytest

import zarvik
from capi import resample_reference
from signals import CONVERTERS, as_dtype, music


@pytest.mark.parametrize("converter", CONVERTERS)
@pytest.mark.parametrize("ratio,channels", [
    (48000 / 44100, 2), (16000 / 48000, 1), (0.7071, 3), (4.0, 1)])
def test_any_thread_count_gives_the_one_call_bit_for_bit(converter, ratio, channels):
    x = music(60000, channels)
    one = zarvik.resample(x, 1, ratio, converter)
    assert one.tobytes() == resample_reference(x, ratio, converter).tobytes()
    for threads in (2, 3, 7):
        assert zarvik.resample(x, 1, ratio, converter, threads=threads).tobytes() == one.tobytes()


@pytest.mark.parametrize("dtype", [np.float64, np.int16, np.int32])
def test_threads_keep_every_dtype_bit_identical(dtype):
    x = as_dtype(music(50000, 2, scale=1.0), dtype)
    one = zarvik.resample(x, 44100, 48000, "medium")
    assert zarvik.resample(x, 44100, 48000, "medium", threads=4).tobytes() == one.tobytes()


def test_channels_first_with_threads():
    x = music(40000, 2).T
    one = zarvik.resample(x, 48000, 44100, axis=-1)
    assert np.array_equal(zarvik.resample(x, 48000, 44100, axis=-1, threads=3), one)


def test_many_resamplers_on_a_thread_pool_equal_serial_runs():
    signals = [music(20000 + 997 * k, 2, seed=k) for k in range(12)]
    converters = [CONVERTERS[k % 5] for k in range(12)]

    def run(k):
        r = zarvik.Resampler(converters[k], 2, 0.9 + 0.05 * k)
        x = signals[k]
        chunks = [r.process(x[a:a + 1024]) for a in range(0, len(x), 1024)]
        return np.concatenate(chunks + [r.process(x[:0], last=True)])

    serial = [run(k) for k in range(12)]
    with ThreadPoolExecutor(max_workers=4) as pool:
        parallel = list(pool.map(run, range(12)))
    for a, b in zip(serial, parallel):
        assert a.tobytes() == b.tobytes()


def test_one_resampler_shared_by_threads_takes_turns():
    # Calls on one stream never overlap, whatever the threads do.
    x = music(64 * 512, 1)[:, 0]
    r = zarvik.Resampler("fastest", 1, 1.5)
    with ThreadPoolExecutor(max_workers=4) as pool:
        sizes = list(pool.map(lambda k: len(r.process(x[k * 512:(k + 1) * 512])), range(64)))
    assert sum(sizes) + len(r.process(x[:0], last=True)) == r.output_frames(len(x))


def test_two_threads_take_about_half_the_time_of_one():
    # Four conversions, one after the other on one thread and then two on
    # each of two threads. Only a released GIL lets the two overlap: held,
    # two threads take at least the time of one. The machine may be busy,
    # and its two processors may share a core (a fresh CI run measured
    # 0.74 at best of four), so the best of several tries counts and any
    # clear overlap passes.
    x = music(300000, 2)
    jobs = range(4)

    def convert(_):
        return zarvik.resample(x, 44100, 48000, "medium")

    best = float("inf")
    for _ in range(8):
        start = time.perf_counter()
        for k in jobs:
            convert(k)
        one = time.perf_counter() - start
        with ThreadPoolExecutor(max_workers=2) as pool:
            start = time.perf_counter()
            list(pool.map(convert, jobs))
            two = time.perf_counter() - start
        best = min(best, two / one)
        if best < 0.7:
            break
    assert best < 0.85, f"two threads took {best:.2f} of one thread's time"
