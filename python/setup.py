"""Builds the extension with the project's CMake (the directory above this
one) and puts the library beside it in the package, so that an installed
package needs nothing else of the build."""

import glob
import os
import pathlib
import shutil
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

PROJECT = pathlib.Path(__file__).resolve().parent.parent


class CMakeBuild(build_ext):
    def build_extension(self, extension):
        build = pathlib.Path(self.build_temp).resolve() / "cmake"
        configure = ["cmake", "-S", str(PROJECT), "-B", str(build), "-DCMAKE_BUILD_TYPE=Release",
                     "-DKELVARA_BUILD_TESTS=OFF", "-DKELVARA_PYTHON_WHEEL=ON",
                     "-DPython_EXECUTABLE=" + sys.executable]
        if shutil.which("ninja"):
            configure += ["-G", "Ninja"]
        subprocess.check_call(configure)
        subprocess.check_call(["cmake", "--build", str(build), "--target", "_kelvara", "--parallel",
                               str(os.cpu_count() or 2)])
        target = pathlib.Path(self.get_ext_fullpath(extension.name))
        target.parent.mkdir(parents=True, exist_ok=True)
        built = glob.glob(str(build / "python" / "kelvara" / "_kelvara*.so"))
        if len(built) != 1:
            raise RuntimeError("the CMake build left no single extension module: %s" % built)
        shutil.copyfile(built[0], target)
        shutil.copyfile(build / "lib" / "libKelvaraModule.so", target.parent / "libKelvaraModule.so")


setup(ext_modules=[Extension("kelvara._kelvara", sources=[])], cmdclass={"build_ext": CMakeBuild})
