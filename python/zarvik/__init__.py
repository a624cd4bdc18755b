"""Sample-rate conversion of numpy arrays with the zarvik library.

    y = zarvik.resample(x, 44100, 48000)             # x: (frames,) or (frames, channels)
    y = zarvik.resample(x, 48000, 16000, axis=-1)    # channels first, as torch and librosa
    r = zarvik.Resampler("best", channels=2, ratio=48000 / 44100)
    y = r.process(chunk)                             # any chunking, the same samples
    tail = r.process(last_chunk, last=True)

Converters: 'best', 'medium', 'fastest' (band-limited sinc, zero phase),
'zoh' and 'linear' (see converters()). Samples: float32, float64, int16 and
int32, the same dtype out; the library converts float32, so float64 is
rounded to float32 on the way in, and integers go through the library's own
conversions (x / 32768 in; rounding to nearest, ties to even, and clipping
out). The GIL is released while converting; no input is changed.
"""

from collections import namedtuple
import operator

import numpy as _np

from . import _zarvik
from ._zarvik import Resampler

__version__ = _zarvik.__version__
library_version = _zarvik.library_version

__all__ = ["resample", "Resampler", "output_frames", "converters", "library_version"]

Resampler.__module__ = __name__

ConverterInfo = namedtuple("ConverterInfo", "id name description")
ConverterInfo.__doc__ = "A converter's id (0-4), the library's name and its description."

_DTYPES = (_np.float32, _np.float64, _np.int16, _np.int32)


def converters():
    """The converters, in id order: {key: ConverterInfo(id, name, description)}.

    The keys ('best', 'medium', 'fastest', 'zoh', 'linear') are what the
    converter arguments take (the ids 0-4 work too).
    """
    return {key: ConverterInfo(id_, name, text)
            for key, id_, name, text in _zarvik.converter_list()}


def _ratio(in_rate, out_rate):
    in_rate = float(in_rate)
    out_rate = float(out_rate)
    if not (in_rate > 0 and out_rate > 0) or in_rate == float("inf") or out_rate == float("inf"):
        raise ValueError(f"rates must be positive and finite, not {in_rate} and {out_rate}")
    return out_rate / in_rate


def _threads(threads):
    if threads is None:
        return 1
    threads = operator.index(threads)
    if threads < 1:
        raise ValueError(f"threads must be at least 1 (or None), not {threads}")
    return threads


def resample(x, in_rate, out_rate, converter="best", axis=0, threads=None):
    """Converts x from in_rate to out_rate in one call.

    x:         array_like of float32, float64, int16 or int32 samples, time
               along axis; every other axis is a channel (2-D (frames,
               channels) by default, axis=-1 for (channels, frames)).
    in_rate, out_rate: sample rates; only their ratio out_rate / in_rate
               counts, and it must lie within 1/256 to 256.
    converter: 'best', 'medium', 'fastest', 'zoh' or 'linear' (or 0-4).
    threads:   None or 1 converts on the calling thread; more splits the
               conversion into parts (the output is the same for any count).

    Returns a C-contiguous array of x's dtype and shape, with
    output_frames(x.shape[axis], in_rate, out_rate, converter, channels)
    frames along axis: the library's exact length for a one-shot
    conversion. Raises ValueError with the library's message for a bad
    ratio, converter or channel count (more than 128 for the sinc
    converters), TypeError for another dtype.

    x is copied only where the library cannot read it as it is: a dtype
    other than float32 is converted, and an array whose frames are not
    interleaved in C order (axis not the first, or non-contiguous) is laid
    out again. A read-only x is read in place.
    """
    a = _np.asarray(x)
    if a.ndim == 0:
        raise ValueError("x must have at least one dimension (time)")
    if not a.dtype.isnative:
        a = a.astype(a.dtype.newbyteorder("="))
    if a.dtype not in _DTYPES:
        raise TypeError(f"samples must be float32, float64, int16 or int32, not {a.dtype}")
    ratio = _ratio(in_rate, out_rate)
    count = _threads(threads)
    axis = operator.index(axis)
    if not -a.ndim <= axis < a.ndim:
        raise ValueError(f"axis {axis} is out of range for an array of {a.ndim} dimensions")
    moved = _np.moveaxis(a, axis, 0)
    channels = int(_np.prod(moved.shape[1:], dtype=_np.int64))
    frames_first = moved.reshape(moved.shape[0], channels)  # a view where the layout allows
    y = _zarvik.resample_frames(frames_first, ratio, converter, count)
    y = y.reshape((y.shape[0],) + moved.shape[1:])
    return _np.ascontiguousarray(_np.moveaxis(y, 0, axis))


def output_frames(frames, in_rate, out_rate, converter="best", channels=1):
    """The exact number of frames resample() makes from `frames` input frames.

    The library's length function for a one-shot conversion: it depends on
    the converter and, for the sinc converters below ratio 1, on the channel
    count. Raises ValueError as resample() does.
    """
    return _zarvik.output_frames(operator.index(frames), _ratio(in_rate, out_rate), converter,
                                 operator.index(channels))
