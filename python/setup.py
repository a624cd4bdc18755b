# Builds the extension zarvik._zarvik against the library of this repository.
#
# build_ext first builds the shared library (libzarvik_<abi>.so) with CMake,
# exactly as the repository's own build makes it, then links the extension
# against it with an rpath of $ORIGIN and puts the library beside the
# extension, so the wheel carries both and works wherever it is installed.
# ZARVIK_LIBRARY=/path/to/libzarvik_<abi>.so uses a library built elsewhere.
import glob
import os
import re
import shutil
import subprocess

from pybind11.setup_helpers import Pybind11Extension
from setuptools import setup
from setuptools.command.build_ext import build_ext

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)


def project_version():
    if not os.path.exists(os.path.join(ROOT, "include", "zarvik.h")):
        # An sdist unpacked elsewhere has no library beside it.
        raise RuntimeError("zarvik builds from the repository it lives in: "
                           "python3 -m build --no-isolation --wheel python/")
    with open(os.path.join(ROOT, "CMakeLists.txt"), encoding="utf-8") as f:
        match = re.search(r"project\(zarvik VERSION ([0-9.]+)", f.read())
    if match is None:
        raise RuntimeError("no project version in CMakeLists.txt")
    return match.group(1)


VERSION = project_version()


class BuildWithLibrary(build_ext):
    def build_library(self):
        given = os.environ.get("ZARVIK_LIBRARY")
        if given:
            return os.path.abspath(given)
        tree = os.path.abspath(os.path.join(self.build_temp, "libzarvik"))
        os.makedirs(tree, exist_ok=True)
        jobs = os.environ.get("JOBS", str(min(os.cpu_count() or 1, 4)))
        subprocess.check_call([
            "cmake", "-S", ROOT, "-B", tree, "-DCMAKE_BUILD_TYPE=Release",
            "-DZARVIK_TESTS=OFF", "-DZARVIK_TOOLS=OFF", "-DZARVIK_BENCH=OFF", "-DZARVIK_JAVA=OFF",
        ])
        subprocess.check_call(["cmake", "--build", tree, "--target", "zarvik", "-j", jobs])
        found = glob.glob(os.path.join(tree, "libzarvik_*.so"))
        if len(found) != 1:
            raise RuntimeError(f"expected one libzarvik_*.so in {tree}, found {found}")
        return found[0]

    def run(self):
        library = self.build_library()
        stem = os.path.basename(library)[len("lib"):-len(".so")]
        for ext in self.extensions:
            ext.library_dirs.append(os.path.dirname(library))
            ext.libraries.append(stem)
        super().run()
        for ext in self.extensions:
            target = os.path.dirname(self.get_ext_fullpath(ext.name))
            shutil.copy2(library, os.path.join(target, os.path.basename(library)))


extension = Pybind11Extension(
    "zarvik._zarvik",
    sorted(glob.glob(os.path.join("src", "*.cpp"))),
    include_dirs=[os.path.join(ROOT, "include"), "src"],
    cxx_std=20,
    define_macros=[("ZARVIK_PACKAGE_VERSION", f'"{VERSION}"')],
    # The length function replays the library's double arithmetic: no fused
    # multiply-add and no fast-math here either.
    extra_compile_args=["-ffp-contract=off", "-fno-fast-math", "-O2", "-Wextra"],
    extra_link_args=["-Wl,-rpath,$ORIGIN", "-pthread"],
)

setup(version=VERSION, ext_modules=[extension], cmdclass={"build_ext": BuildWithLibrary})
