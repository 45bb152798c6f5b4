#!/usr/bin/env bash
# Builds everything and runs every test: the layer, format and clang-tidy checks, the native
# build with its unit, pseudo-terminal and tmux tests, the text tests with the number texts' x87
# steps in software, the same under the sanitizers, the fuzz targets for a bounded time, outside
# projects linking the installed libraries and the .deb, the Windows builds: the 32-bit program
# and its header, its tests under 32-bit Wine (where the machine runs 32-bit x86 programs;
# elsewhere they are neither built nor run, and the last line says so) and the 64-bit build's
# tests under 64-bit Wine; and the 64-bit ARM build, its tests under qemu twice: as a plain ARMv8
# processor (NEON) and as one with SVE2.
#
# Each step says what it does before it starts and how long it took; the tests' summaries name
# every skipped test with its reason.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/progress.sh
jobs=$(nproc)
started=$SECONDS

# configure_and_build PRESET [TARGET...]. (A function run by `step` is not stopped by `set -e`:
# each command's failure is returned by hand.)
configure_and_build() {
  local preset=$1
  shift
  cmake --preset "$preset" || return
  cmake --build --preset "$preset" -j"$jobs" ${1:+--target "$@"}
}

# run_tests PRESET [BUILD]: CTest, then one line for each skipped test with its reason. BUILD is
# the folder under build/ of the preset's configure preset, when its name is not the preset's.
run_tests() {
  local preset=$1 status=0
  local junit="$PWD/build/${2:-$preset}/ctest-junit${2:+-$preset}.xml"
  ctest --preset "$preset" -j"$jobs" --output-junit "$junit" || status=$?
  python3 scripts/ctest-summary.py "$junit" || status=1
  return "$status"
}

step "Debian packages that the tests need" bash scripts/deps.sh test
step "layers: every include goes down" bash scripts/check-layers.sh
step "native build (build/ci)" configure_and_build ci
step "native tests: unit, pseudo-terminal, tmux" run_tests ci
step "number texts with the x87 steps in software (build/software-x87)" \
  configure_and_build software-x87
step "text tests on the software road" run_tests software-x87
step "format and clang-tidy" bash scripts/lint.sh build/ci
step "native build under AddressSanitizer and UndefinedBehaviorSanitizer (build/sanitize)" \
  configure_and_build sanitize
step "native tests under the sanitizers" run_tests sanitize
step "fuzz targets, 25 seconds each, side by side; any finding fails" bash scripts/fuzz.sh 25
step "the installed libraries and the .deb used by outside projects" bash tests/consumer/run.sh

# The 32-bit build's tests need a kernel that runs 32-bit x86 programs; without one only the
# shipped program is built, and its header checked.
if wine32_reason=$(sh tests/wine/runs-i386.sh 2>&1); then
  wine32=yes
  windows_note="the 32-bit Windows tests ran under 32-bit Wine"
  step "32-bit Windows build with its tests (build/mingw32)" configure_and_build mingw32
else
  wine32=no
  windows_note="the 32-bit Windows tests were neither built nor run: $wine32_reason"
  step "32-bit Windows program only (build/mingw32): $wine32_reason" \
    configure_and_build mingw32 kalvosh
fi
step "32-bit Windows program's header" bash scripts/check-pe.sh build/mingw32/program/kalvosh.exe
step "64-bit Windows build with its tests (build/mingw64)" configure_and_build mingw64

# The two builds' tests at once, each in its own Wine prefix; the 32-bit build's log follows the
# 64-bit one's.
windows_tests() {
  local wine32_tests="" wine32_status=0 wine64_status=0
  if [ "$wine32" = yes ]; then
    run_tests mingw32 >build/mingw32/ctest.log 2>&1 &
    wine32_tests=$!
  fi
  run_tests mingw64 || wine64_status=$?
  if [ -n "$wine32_tests" ]; then
    wait "$wine32_tests" || wine32_status=$?
    echo "-- the 32-bit build's tests:"
    cat build/mingw32/ctest.log
  fi
  [ "$wine64_status" -eq 0 ] && [ "$wine32_status" -eq 0 ]
}
step "Windows tests under Wine" windows_tests

step "64-bit ARM build (build/aarch64)" configure_and_build aarch64
step "64-bit ARM tests under qemu, a plain ARMv8 processor (NEON)" run_tests aarch64
step "64-bit ARM tests under qemu, a processor with SVE2" run_tests aarch64-sve2 aarch64

echo "All tests passed in $(kalvosh_elapsed $((SECONDS - started))); $windows_note."
