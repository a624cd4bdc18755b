"""The recipes of docs/python.md, taken from the page as they stand: the
drift loop, and the dataset conversion on a distributed.LocalCluster of 2
worker processes."""
import importlib
import os
import pathlib
import re
import sys

import numpy as np
import pytest

import zarvik
from signals import music

soundfile = pytest.importorskip("soundfile")
distributed = pytest.importorskip("distributed")

DOC = pathlib.Path(__file__).resolve().parents[2] / "docs" / "python.md"

# (relative path, rate, channels, format, subtype)
FILES = [
    ("speech/a.wav", 44100, 2, "WAV", "PCM_16"),
    ("speech/b.wav", 48000, 1, "WAV", "FLOAT"),
    ("music/c.flac", 22050, 2, "FLAC", "PCM_16"),
    ("music/deep/d.wav", 8000, 1, "WAV", "PCM_32"),
    ("e.wav", 96000, 2, "WAV", "PCM_24"),
]


def without_peak_time(data):
    """A WAV file's bytes with the time stamp of libsndfile's PEAK chunk (the
    second it was written, in float files) zeroed; other files unchanged."""
    if data[:4] != b"RIFF":
        return data
    out = bytearray(data)
    at = 12
    while at + 8 <= len(out):
        size = int.from_bytes(out[at + 4:at + 8], "little")
        if out[at:at + 4] == b"PEAK":
            out[at + 12:at + 16] = bytes(4)
        at += 8 + size + (size & 1)
    return bytes(out)


def doc_block(first_line):
    blocks = re.findall(r"```python\n(.*?)```", DOC.read_text(encoding="utf-8"), re.S)
    found = [b for b in blocks if b.startswith(first_line)]
    assert len(found) == 1, f"docs/python.md should hold one block that starts {first_line}"
    return found[0]


def test_the_drift_loop_locks_the_ratio_to_the_two_clocks():
    scope = {}
    exec(compile(doc_block("# drift.py"), "drift.py", "exec"), scope)
    fifo, ratio = np.array(scope["history"]).T
    assert fifo.min() > 900  # never near empty, from the first tick on
    # The last 10 s: the ratio within 0.01 ppm of the clocks' ratio, the FIFO
    # steady a few frames above the target.
    assert abs(ratio[-1000:].mean() * (1 + 60e-6) - 1) < 1e-8
    assert np.all(np.abs(fifo[-1000:] - scope["target"]) <= 10)


@pytest.fixture(scope="module")
def recipe(tmp_path_factory):
    where = tmp_path_factory.mktemp("recipe")
    path = where / "resample_dataset.py"
    path.write_text(doc_block("# resample_dataset.py"), encoding="utf-8")
    sys.path.insert(0, str(where))
    try:
        yield importlib.import_module("resample_dataset"), path
    finally:
        sys.path.remove(str(where))
        sys.modules.pop("resample_dataset", None)


@pytest.fixture(scope="module")
def dataset(tmp_path_factory):
    src = tmp_path_factory.mktemp("src")
    for k, (name, rate, channels, fmt, subtype) in enumerate(FILES):
        path = src / name
        path.parent.mkdir(parents=True, exist_ok=True)
        soundfile.write(str(path), music(int(rate * 0.7), channels, seed=k), rate,
                        format=fmt, subtype=subtype)
    return src


def test_the_recipe_on_two_workers_equals_the_serial_conversion_byte_for_byte(
        recipe, dataset, tmp_path):
    module, path = recipe
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                  dashboard_address=None) as cluster, \
            distributed.Client(cluster) as client:
        assert len(client.scheduler_info()["workers"]) == 2
        client.upload_file(str(path))  # the workers import the recipe as the test does
        with distributed.get_task_stream(client) as tasks:
            written = module.convert_directory(client, dataset, tmp_path / "dask")
        pids = client.run(os.getpid)
    assert len(written) == len(FILES)
    # Both worker processes took files, and neither is this process.
    assert len({t["worker"] for t in tasks.data}) == 2
    assert len(set(pids.values())) == 2 and os.getpid() not in pids.values()

    for name, rate, channels, fmt, subtype in FILES:
        out = tmp_path / "dask" / name
        serial = tmp_path / "serial" / name
        module.convert_file(str(dataset / name), str(serial))
        assert without_peak_time(out.read_bytes()) == without_peak_time(serial.read_bytes()), name
        info = soundfile.info(str(out))
        assert (info.samplerate, info.channels, info.format, info.subtype) == \
            (16000, channels, fmt, subtype)
        # the samples are zarvik's, in the file's own integer type where it has one
        dtype = {"PCM_16": "int16", "PCM_32": "int32"}.get(subtype, "float32")
        x, _ = soundfile.read(str(dataset / name), dtype=dtype, always_2d=True)
        y, _ = soundfile.read(str(out), dtype=dtype, always_2d=True)
        expected = zarvik.resample(x, rate, 16000)
        if subtype == "PCM_24":
            np.testing.assert_allclose(y, expected, atol=2.0 ** -23)
        else:
            assert y.tobytes() == expected.tobytes(), name
