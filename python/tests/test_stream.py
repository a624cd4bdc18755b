"""zarvik.Resampler: streams in any chunking equal the one-shot conversion."""
import copy

import numpy as np
import pytest

import zarvik
from capi import message
from signals import CONVERTERS, as_dtype, music


def random_chunks(x, rng):
    """Splits x into chunks of random sizes, empty and single frames included."""
    cuts = [0]
    while cuts[-1] < len(x):
        cuts.append(min(len(x), cuts[-1] + int(rng.choice([0, 1, 2, 7, 64, 300, 1500]))))
    return [x[a:b] for a, b in zip(cuts, cuts[1:])]


def stream(r, chunks, last_empty):
    out = [r.process(c) for c in chunks[:-1]]
    if last_empty:
        out += [r.process(chunks[-1]), r.process(chunks[-1][:0], last=True)]
    else:
        out.append(r.process(chunks[-1], last=True))
    return np.concatenate(out)


# 5003 frames: N x ratio is whole at none of these ratios, where zero-order
# hold and linear streams can end one frame apart from the one call.
@pytest.mark.parametrize("converter", CONVERTERS)
@pytest.mark.parametrize("ratio,channels", [(48000 / 44100, 2), (1 / 3, 1), (2.5, 3)])
def test_random_chunkings_equal_one_shot(converter, ratio, channels):
    x = music(5003, channels)
    whole = zarvik.resample(x, 1, ratio, converter)
    rng = np.random.default_rng(7)
    for trial in range(4):
        r = zarvik.Resampler(converter, channels, ratio)
        y = stream(r, random_chunks(x, rng), last_empty=trial % 2 == 0)
        assert y.shape == whole.shape and y.tobytes() == whole.tobytes()
        assert len(y) == r.output_frames(len(x)) and r.ended


@pytest.mark.parametrize("dtype", [np.float64, np.int16, np.int32])
def test_streams_keep_the_dtype_and_equal_one_shot(dtype):
    x = as_dtype(music(4001, 2, scale=1.0), dtype)
    r = zarvik.Resampler("medium", 2, 0.75)
    y = stream(r, random_chunks(x, np.random.default_rng(3)), last_empty=False)
    assert y.dtype == dtype
    assert y.tobytes() == zarvik.resample(x, 4, 3, "medium").tobytes()


@pytest.mark.parametrize("converter", CONVERTERS)
def test_one_chunk_with_last_equals_one_shot_even_where_n_times_ratio_is_whole(converter):
    for frames in (10, 20, 1000):
        x = music(frames, 2)
        y = zarvik.Resampler(converter, 2, 1.5).process(x, last=True)
        assert y.tobytes() == zarvik.resample(x, 2, 3, converter).tobytes()


def test_zoh_and_linear_streams_end_within_a_frame_of_one_shot_where_n_times_ratio_is_whole():
    # They test the end against the last call's block, so a short last block
    # can end one frame apart; the frames both make are the same.
    x = music(1000, 1)
    for converter in ("zoh", "linear"):
        whole = zarvik.resample(x, 2, 3, converter)
        r = zarvik.Resampler(converter, 1, 1.5)
        y = np.concatenate([r.process(x[:990]), r.process(x[990:], last=True)])
        n = min(len(y), len(whole))
        assert abs(len(y) - len(whole)) <= 1 and y[:n].tobytes() == whole[:n].tobytes()


def test_one_channel_chunks_may_be_flat_and_stay_flat():
    x = music(3000, 1)[:, 0]
    r = zarvik.Resampler("fastest", 1, 2.0)
    parts = [r.process(x[:1000]), r.process(x[1000:], last=True)]
    assert all(p.ndim == 1 for p in parts)
    assert np.array_equal(np.concatenate(parts), zarvik.resample(x, 1, 2, "fastest"))


@pytest.mark.parametrize("converter", CONVERTERS)
def test_copy_goes_on_as_the_source_and_reset_equals_fresh(converter):
    x = music(6000, 2)
    r = zarvik.Resampler(converter, 2, 0.6)
    head = r.process(x[:2500])
    twin = r.copy()
    assert copy.deepcopy(r).process(x[2500:], last=True).tobytes() == \
        twin.process(x[2500:], last=True).tobytes()
    tail = r.process(x[2500:], last=True)
    assert np.concatenate([head, tail]).tobytes() == zarvik.resample(x, 5, 3, converter).tobytes()
    r.reset()
    assert not r.ended
    assert r.process(x, last=True).tobytes() == zarvik.resample(x, 5, 3, converter).tobytes()


def test_a_ratio_step_at_an_input_frame_gives_the_same_output_for_any_chunking():
    # Drift correction: the ratio changes at input frame 3000 whatever the
    # chunks before and after it.
    x = music(8000, 2)
    outputs = []
    for seed in range(3):
        rng = np.random.default_rng(seed)
        r = zarvik.Resampler("best", 2, 1.0)
        out = [r.process(c) for c in random_chunks(x[:3000], rng)]
        r.set_ratio(1.0005)
        assert r.ratio == 1.0005
        out += [r.process(c) for c in random_chunks(x[3000:], rng)]
        out.append(r.process(x[:0], last=True))
        outputs.append(np.concatenate(out))
    assert outputs[0].tobytes() == outputs[1].tobytes() == outputs[2].tobytes()
    assert not np.array_equal(outputs[0][-3000:], zarvik.resample(x, 1, 1)[-3000:])


@pytest.mark.parametrize("converter,delay", [
    ("best", 144), ("medium", 47), ("fastest", 20), ("linear", 1), ("zoh", 0)])
def test_delay_is_the_input_held_back(converter, delay):
    assert zarvik.Resampler(converter, 1, 1.25).delay == delay
    if converter in ("linear", "zoh"):
        return
    for ratio in (48000 / 44100, 1.37, 0.7):
        r = zarvik.Resampler(converter, 1, ratio)
        made = len(r.process(np.zeros(1000, np.float32)))
        # The output so far holds the frames centred before input frame
        # 1000 - delay (ratios where no frame sits on it).
        assert made == int(np.ceil((1000 - r.delay) * ratio))


def test_delay_grows_below_ratio_one():
    assert zarvik.Resampler("best", 1, 0.5).delay > 2 * 142


def test_stream_errors():
    with pytest.raises(ValueError, match=message(6).replace("[", r"\[").replace("]", r"\]")):
        zarvik.Resampler("best", 2, 1000.0)
    with pytest.raises(ValueError, match="Channel count"):
        zarvik.Resampler("best", 0, 1.0)
    with pytest.raises(ValueError, match="Unknown converter"):
        zarvik.Resampler("sinc", 1, 1.0)
    r = zarvik.Resampler("linear", 2, 1.5)
    with pytest.raises(ValueError, match="chunk must be"):
        r.process(np.zeros((10, 3), np.float32))
    with pytest.raises(ValueError, match="chunk must be"):
        r.process(np.zeros(10, np.float32))
    with pytest.raises(TypeError, match="uint8"):
        r.process(np.zeros((10, 2), np.uint8))
    with pytest.raises(ValueError):
        r.set_ratio(0.0)
    assert r.ratio == 1.5
    r.process(np.zeros((10, 2), np.float32), last=True)
    with pytest.raises(RuntimeError, match="without reset"):
        r.process(np.zeros((10, 2), np.float32))
    r.reset()
    assert len(r.process(np.zeros((10, 2), np.float32), last=True)) == r.output_frames(10)
