"""zarvik.resample and zarvik.output_frames against the C API."""
import numpy as np
import pytest

import zarvik
from capi import message, resample_reference, simple
from signals import CONVERTERS, DTYPES, as_dtype, music


@pytest.mark.parametrize("converter", CONVERTERS)
@pytest.mark.parametrize("dtype", DTYPES)
@pytest.mark.parametrize("ratio,channels", [(48000 / 44100, 2), (16000 / 48000, 1), (3.0, 3)])
def test_every_converter_and_dtype_equals_the_c_api_bit_for_bit(converter, dtype, ratio, channels):
    # Full scale, so the integer paths clip at the sinc converters' overshoot.
    x = as_dtype(music(3001, channels, scale=1.0), dtype)
    y = zarvik.resample(x, 1.0, ratio, converter)
    expected = resample_reference(x, ratio, converter)
    assert y.dtype == x.dtype and y.shape == expected.shape
    assert y.tobytes() == expected.tobytes()


def test_integers_clip_and_round_as_the_library_does():
    # A full-scale square wave overshoots at its edges: the int16 output clips
    # to the ends of the range instead of wrapping.
    x = np.tile(np.r_[np.full(50, 32767), np.full(50, -32768)], 20).astype(np.int16)
    y = zarvik.resample(x, 44100, 48000)
    assert y.max() == 32767 and y.min() == -32768
    assert y.tobytes() == resample_reference(x[:, None], 48000 / 44100, "best").tobytes()


@pytest.mark.parametrize("converter,channels,frames,ratio,expected", [
    ("linear", 1, 1217, 6.0, 7303),        # N x ratio whole: the roundings decide
    ("fastest", 1, 530, 0.3, 159),
    ("best", 2, 176400, 48000 / 44100, 192001),
    ("best", 2, 101, 0.5, 50),             # below 1 the count depends on the channels
    ("best", 3, 101, 0.5, 51),
    ("zoh", 1, 1000, 0.5, 501),
    ("medium", 1, 0, 2.0, 0),
])
def test_lengths_are_exactly_the_librarys(converter, channels, frames, ratio, expected):
    assert zarvik.output_frames(frames, 1, ratio, converter, channels) == expected
    x = music(frames, channels)
    assert zarvik.resample(x, 1, ratio, converter).shape == (expected, channels)
    if frames:
        assert simple(x, ratio, converter).shape[0] == expected


def test_a_random_table_of_lengths_matches_what_vek_simple_makes():
    rng = np.random.default_rng(23)
    for _ in range(40):
        converter = CONVERTERS[rng.integers(5)]
        channels = int(rng.integers(1, 5))
        frames = int(rng.integers(1, 3000))
        ratio = float(np.exp(rng.uniform(np.log(1 / 256), np.log(256))))
        x = np.zeros((frames, channels), np.float32)
        made = simple(x, ratio, converter).shape[0]
        assert zarvik.output_frames(frames, 1, ratio, converter, channels) == made
        assert zarvik.resample(x, 1, ratio, converter).shape[0] == made


def test_time_axis_and_layouts_give_the_same_samples():
    x = music(2000, 4)
    ratio = 16000 / 44100
    y = zarvik.resample(x, 44100, 16000)
    # channels first, as torch and librosa hold audio
    yt = zarvik.resample(x.T, 44100, 16000, axis=-1)
    assert yt.shape == y.T.shape and np.array_equal(yt, y.T) and yt.flags.c_contiguous
    # more dimensions: (batch, frames, channels) with time on axis 1
    batch = np.stack([x[:, :2], x[:, 2:]])
    yb = zarvik.resample(batch, 44100, 16000, axis=1)
    assert yb.shape == (2, y.shape[0], 2)
    assert np.array_equal(np.moveaxis(yb, 0, 1).reshape(y.shape[0], 4), y)
    # one channel: 1-D in, 1-D out, the same as the first channel alone
    assert np.array_equal(zarvik.resample(x[:, 0], 44100, 16000),
                          simple(x[:, :1], ratio, "best")[:, 0])


def test_non_contiguous_read_only_and_fortran_arrays_work_and_are_left_alone():
    base = music(4000, 4)
    y = zarvik.resample(np.ascontiguousarray(base[::2, 1:3]), 48000, 44100)
    strided = base[::2, 1:3]
    fortran = np.asfortranarray(base[::2, 1:3])
    read_only = np.ascontiguousarray(base[::2, 1:3])
    read_only.flags.writeable = False
    before = base.copy()
    for x in (strided, fortran, read_only):
        assert zarvik.resample(x, 48000, 44100).tobytes() == y.tobytes()
    assert np.array_equal(base, before)
    # a list of floats is float64: the same samples, widened
    assert np.array_equal(zarvik.resample(strided.tolist(), 48000, 44100), y.astype(np.float64))
    # a byte-swapped dtype is read as its native twin
    swapped = np.ascontiguousarray(base[::2, 1:3]).astype(">f4")
    assert zarvik.resample(swapped, 48000, 44100).tobytes() == y.tobytes()


@pytest.mark.parametrize("call,error,text", [
    (lambda: zarvik.resample(np.zeros(10, np.float32), 1, 300), ValueError, message(6)),
    (lambda: zarvik.resample(np.zeros(10, np.float32), 1, float("nan")), ValueError, "positive"),
    (lambda: zarvik.resample(np.zeros(10, np.float32), 0, 1), ValueError, "positive"),
    (lambda: zarvik.resample(np.zeros(10, np.float32), 1, 2, "cubic"), ValueError, message(10)),
    (lambda: zarvik.resample(np.zeros(10, np.float32), 1, 2, 5), ValueError, message(10)),
    (lambda: zarvik.resample(np.zeros((10, 129), np.float32), 1, 2), ValueError, message(11)),
    (lambda: zarvik.resample(np.zeros((10, 0), np.float32), 1, 2), ValueError, message(11)),
    (lambda: zarvik.resample(np.zeros(10, np.int64), 1, 2), TypeError, "int64"),
    (lambda: zarvik.resample(np.float32(1), 1, 2), ValueError, "dimension"),
    (lambda: zarvik.resample(np.zeros(10, np.float32), 1, 2, axis=1), ValueError, "axis"),
    (lambda: zarvik.resample(np.zeros(10, np.float32), 1, 2, threads=0), ValueError, "threads"),
    (lambda: zarvik.output_frames(-1, 1, 2), ValueError, "0 or more"),
])
def test_errors_raise_with_the_librarys_messages(call, error, text):
    with pytest.raises(error) as raised:
        call()
    assert text in str(raised.value)


def test_more_than_128_channels_work_with_zoh_and_linear():
    x = music(300, 130)
    for converter in ("zoh", "linear"):
        y = zarvik.resample(x, 1, 1.5, converter)
        assert y.tobytes() == simple(x, 1.5, converter).tobytes()


def test_converters_and_version():
    table = zarvik.converters()
    assert list(table) == CONVERTERS
    assert [c.id for c in table.values()] == [0, 1, 2, 3, 4]
    assert table["best"].name == "Best Sinc Interpolator"
    assert "best quality" in table["best"].description
    assert zarvik.__version__ == zarvik.library_version.split()[0].split("-")[1]
