#!/usr/bin/env bash
# Builds everything and runs every test: the native build with its unit and terminal tests, an
# outside project linking the installed library, the 32-bit Windows program's header, and the
# 64-bit Windows build's tests under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

bash scripts/deps.sh test

echo "== native build and tests"
cmake --preset ci
cmake --build --preset ci -j"$jobs"
ctest --preset ci -j"$jobs"

echo "== native tests under AddressSanitizer and UndefinedBehaviorSanitizer"
cmake --preset sanitize
cmake --build --preset sanitize -j"$jobs"
ctest --preset sanitize -j"$jobs"

echo "== fuzz targets, 25 seconds each, side by side; any finding fails"
bash scripts/fuzz.sh 25

echo "== installed library used by an outside project"
bash tests/consumer/run.sh

echo "== 32-bit Windows program"
cmake --preset mingw32
cmake --build --preset mingw32 -j"$jobs"
bash scripts/check-pe.sh build/mingw32/program/kalvosh.exe

echo "== 64-bit Windows build, tests under Wine"
cmake --preset mingw64
cmake --build --preset mingw64 -j"$jobs"
ctest --preset mingw64

echo "All tests passed."
