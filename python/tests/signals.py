"""Test signals shared by the test files."""
import numpy as np

CONVERTERS = ["best", "medium", "fastest", "zoh", "linear"]
DTYPES = [np.float32, np.float64, np.int16, np.int32]


def music(frames, channels, seed=1, scale=0.9):
    """Tones and noise, different in every channel, peaking at scale."""
    rng = np.random.default_rng(seed)
    t = np.arange(frames)[:, None]
    f = rng.uniform(0.001, 0.45, size=(3, channels))
    x = sum(np.sin(2 * np.pi * f[k] * t + k) for k in range(3)) / 4
    x = x + 0.2 * rng.standard_normal((frames, channels))
    return (scale * x / max(1e-9, np.abs(x).max(initial=0.0))).astype(np.float32)


def as_dtype(x, dtype):
    """Float samples in [-1, 1] as dtype; integers at full scale."""
    if dtype in (np.int16, np.int32):
        return np.round(x.astype(np.float64) * np.iinfo(dtype).max).astype(dtype)
    return x.astype(dtype)
