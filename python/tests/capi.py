"""The C API itself, called through ctypes on the library the package carries:
the reference the package's output must equal bit for bit."""
import ctypes
import glob
import math
import os

import numpy as np

import zarvik

_found = glob.glob(os.path.join(os.path.dirname(zarvik.__file__), "libzarvik_*.so"))
assert len(_found) == 1, f"the installed package should carry one library, found {_found}"
LIB = ctypes.CDLL(_found[0])


class VEK_DATA(ctypes.Structure):
    _fields_ = [("data_in", ctypes.c_void_p), ("data_out", ctypes.c_void_p),
                ("frames_in", ctypes.c_int64), ("frames_out", ctypes.c_int64),
                ("frames_in_used", ctypes.c_int64), ("frames_out_made", ctypes.c_int64),
                ("end_of_input", ctypes.c_int32), ("ratio", ctypes.c_double)]


LIB.vek_simple.argtypes = [ctypes.POINTER(VEK_DATA), ctypes.c_int32, ctypes.c_int32]
LIB.vek_simple.restype = ctypes.c_int32
LIB.vek_strerror.argtypes = [ctypes.c_int32]
LIB.vek_strerror.restype = ctypes.c_char_p
for _name, _a, _b in [("vek_short_to_float_array", ctypes.c_int16, ctypes.c_float),
                      ("vek_float_to_short_array", ctypes.c_float, ctypes.c_int16),
                      ("vek_int_to_float_array", ctypes.c_int32, ctypes.c_float),
                      ("vek_float_to_int_array", ctypes.c_float, ctypes.c_int32)]:
    getattr(LIB, _name).argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_int32]
    getattr(LIB, _name).restype = None

CONVERTER_IDS = {"best": 0, "medium": 1, "fastest": 2, "zoh": 3, "linear": 4}


def message(code):
    return LIB.vek_strerror(code).decode()


def simple(frames, ratio, converter):
    """vek_simple on float32 (frames, channels), with room to spare: what it makes."""
    x = np.ascontiguousarray(frames, dtype=np.float32)
    channels = x.shape[1]
    room = math.ceil(x.shape[0] * ratio) + 64
    out = np.zeros((room, channels), dtype=np.float32)
    data = VEK_DATA(x.ctypes.data, out.ctypes.data, x.shape[0], room, 0, 0, 0, ratio)
    code = LIB.vek_simple(ctypes.byref(data), CONVERTER_IDS[converter], channels)
    assert code == 0, message(code)
    return out[:data.frames_out_made]


def to_float(x):
    x = np.ascontiguousarray(x)
    out = np.empty(x.shape, dtype=np.float32)
    if x.dtype == np.int16:
        LIB.vek_short_to_float_array(x.ctypes.data, out.ctypes.data, x.size)
    elif x.dtype == np.int32:
        LIB.vek_int_to_float_array(x.ctypes.data, out.ctypes.data, x.size)
    else:
        out[...] = x
    return out


def from_float(y, dtype):
    y = np.ascontiguousarray(y, dtype=np.float32)
    out = np.empty(y.shape, dtype=dtype)
    if dtype == np.int16:
        LIB.vek_float_to_short_array(y.ctypes.data, out.ctypes.data, y.size)
    elif dtype == np.int32:
        LIB.vek_float_to_int_array(y.ctypes.data, out.ctypes.data, y.size)
    else:
        out[...] = y
    return out


def resample_reference(x, ratio, converter):
    """The C calls a caller of the library would make for zarvik.resample(x) of a 2-D x."""
    return from_float(simple(to_float(x), ratio, converter), x.dtype)
