#!/usr/bin/env bash
# The Python package: the wheel built offline with Debian's tools, installed
# into a fresh virtual environment made with --system-site-packages (the
# command docs/python.md gives), its pytest suite (the Dask recipe on two
# worker processes included) and a short run of the benchmark script.
source "$(dirname "$0")/lib.sh"
mkdir -p "$BUILD_ROOT"
say "Python package: wheel, virtual environment and pytest"
# Debian's interpreter: python3 on PATH may be another one without these packages.
PYTHON=/usr/bin/python3
if ! need_packages cmake g++ python3 python3-dev python3-venv python3-pip-whl \
        python3-setuptools-whl python3-pybind11 pybind11-dev python3-numpy python3-pytest \
        python3-build python3-setuptools python3-wheel python3-soundfile python3-dask \
        python3-distributed python3-scipy python3-resampy; then
    skip_missing "the Debian packages of the Python build and tests cannot be installed"
fi
dir="$BUILD_ROOT/python"
rm -rf "$dir/dist" "$dir/venv"
mkdir -p "$dir"
JOBS="$JOBS" "$PYTHON" -m build --no-isolation --wheel --outdir "$dir/dist" "$ROOT/python" \
    >"$dir/build.log" 2>&1 || { tail -60 "$dir/build.log"; exit 1; }
if grep -E "^src/.*warning:" "$dir/build.log"; then
    echo "the extension has compiler warnings" >&2
    exit 1
fi
wheel=("$dir"/dist/zarvik-*.whl)
echo "built ${wheel[0]##*/}"

"$PYTHON" -m venv --system-site-packages "$dir/venv"
"$dir/venv/bin/pip" install --no-index "${wheel[0]}" >"$dir/install.log" 2>&1 ||
    { cat "$dir/install.log"; exit 1; }
# Run from the build tree, so that the installed package is the one imported.
cd "$dir"
"$dir/venv/bin/python" -c 'import sys, zarvik; print("zarvik", zarvik.__version__, "from", zarvik.__file__); sys.exit(not zarvik.__file__.startswith(sys.prefix))'
"$dir/venv/bin/python" -m pytest -q "$ROOT/python/tests"

say "benchmark script, 3 s of audio (the table in docs/python.md is a 60 s run)"
"$dir/venv/bin/python" "$ROOT/python/benchmarks/compare.py" --seconds 3 --repeat 1 --threads 2
