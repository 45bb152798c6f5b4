#!/usr/bin/env bash
# Builds everything and runs every test: the layer, format and clang-tidy checks, the native
# build with its unit, pseudo-terminal and tmux tests, the same under the sanitizers, the fuzz
# targets for a bounded time, an outside project linking the installed libraries, and the
# Windows builds: the 32-bit program's header, its tests under 32-bit Wine (skipped where the
# machine cannot run 32-bit x86 programs) and the 64-bit build's tests under 64-bit Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

bash scripts/deps.sh test

echo "== layers: every include goes down"
bash scripts/check-layers.sh

echo "== native build and tests"
cmake --preset ci
cmake --build --preset ci -j"$jobs"
ctest --preset ci -j"$jobs"

echo "== format and clang-tidy"
bash scripts/lint.sh build/ci

echo "== native tests under AddressSanitizer and UndefinedBehaviorSanitizer"
cmake --preset sanitize
cmake --build --preset sanitize -j"$jobs"
ctest --preset sanitize -j"$jobs"

echo "== fuzz targets, 25 seconds each, side by side; any finding fails"
bash scripts/fuzz.sh 25

echo "== installed library used by an outside project"
bash tests/consumer/run.sh

echo "== Windows builds: the 32-bit program, tests under 32-bit and 64-bit Wine"
cmake --preset mingw32
cmake --build --preset mingw32 -j"$jobs"
bash scripts/check-pe.sh build/mingw32/program/kalvosh.exe
cmake --preset mingw64
cmake --build --preset mingw64 -j"$jobs"
# The two builds' tests at once, each in its own Wine prefix; the 32-bit build's log follows the
# 64-bit one's.
if wine32_reason=$(sh tests/wine/runs-i386.sh 2>&1); then
  windows_note="the 32-bit Windows tests ran under 32-bit Wine"
else
  windows_note="the 32-bit Windows tests were SKIPPED: $wine32_reason"
fi
ctest --preset mingw32 -j"$jobs" >build/mingw32/ctest.log 2>&1 &
wine32_tests=$!
wine64_status=0
ctest --preset mingw64 -j"$jobs" || wine64_status=$?
wine32_status=0
wait "$wine32_tests" || wine32_status=$?
cat build/mingw32/ctest.log
if [ "$wine64_status" -ne 0 ] || [ "$wine32_status" -ne 0 ]; then
  echo "Windows tests failed" >&2
  exit 1
fi

echo "All tests passed; $windows_note."
