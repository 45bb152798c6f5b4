"""The Python module kalvosh for `pip install .` and `pip wheel .` (setuptools, as Debian 12
ships it): the module's target of this tree's CMake build (python/), built in a folder of
setuptools' own and copied where the wheel takes it from, with its type stubs beside it. The
version is the project's, from CMakeLists.txt; the wheel is for every CPython from 3.8 on
(cp38-abi3). CMAKE_BUILD_PARALLEL_LEVEL sets the build's jobs (4 unless told)."""

import os
import re
import shutil
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

HERE = os.path.dirname(os.path.abspath(__file__))


def project_version():
    with open(os.path.join(HERE, "CMakeLists.txt"), encoding="utf-8") as f:
        return re.search(r"project\(kalvosh VERSION (\d+\.\d+\.\d+)", f.read()).group(1)


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        build = os.path.abspath(os.path.join(self.build_temp, "cmake"))
        target = os.path.abspath(self.get_ext_fullpath(ext.name))
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL", "4")
        subprocess.check_call(["cmake", "-S", HERE, "-B", build, "-DCMAKE_BUILD_TYPE=Release",
                               "-DKALVOSH_BUILD_PYTHON=ON", f"-DPython3_EXECUTABLE={sys.executable}"])
        subprocess.check_call(["cmake", "--build", build, "--target", "kalvosh_python",
                               "--parallel", jobs])
        os.makedirs(os.path.dirname(target), exist_ok=True)
        shutil.copyfile(os.path.join(build, "python", "kalvosh.abi3.so"), target)
        shutil.copyfile(os.path.join(HERE, "python", "kalvosh.pyi"),
                        os.path.join(os.path.dirname(target), "kalvosh.pyi"))


setup(
    version=project_version(),
    packages=[],
    py_modules=[],
    ext_modules=[Extension("kalvosh", sources=[], py_limited_api=True)],
    cmdclass={"build_ext": CMakeBuild},
    options={"bdist_wheel": {"py_limited_api": "cp38"}},
)
