#!/usr/bin/env bash
# Builds everything and runs every test: the layer, format and clang-tidy checks, the native
# build with its unit, pseudo-terminal and tmux tests (the text tests also with the number
# texts' x87 steps in software), the same under the sanitizers, the fuzz targets for a bounded
# time, outside projects linking the installed libraries and the .deb, the Windows builds: the
# 32-bit program and its header, its tests under 32-bit Wine (where the machine runs 32-bit x86
# programs; elsewhere they are neither built nor run, and the last line says so) and the 64-bit
# build's tests under 64-bit Wine; and the 64-bit ARM build, its tests under qemu twice: as a
# plain ARMv8 processor (NEON) and as one with SVE2.
#
# After the packages and the layer check, the steps run side by side as far as the machine's
# cores allow (scripts/test.mk says which step needs which). Each step says when it starts and
# how long it took, keeps its output in build/logs/ (shown when it fails), and each test step
# gives CTest's closing lines and names every skipped test with its reason. At the end a table
# gives every step's time and the processor time it took.
#
#   bash scripts/test.sh                 everything
#   bash scripts/test.sh --step NAME     one step of scripts/test.mk, without the steps before it
#
# KALVOSH_TEST_SLOTS sets how many jobs (steps and the builds' compile jobs) go at once: by
# default two more than the cores, so that a step that waits (a test of a terminal, a run under
# Wine) leaves no core idle.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/progress.sh
jobs=$(nproc)
logs=${KALVOSH_LOG_DIR:-build/logs}
timings=$logs/steps.tsv

# run_tests PRESET [BUILD]: CTest, then one line for each skipped test with its reason. BUILD is
# the folder under build/ of the preset's configure preset, when its name is not the preset's.
run_tests() {
  local preset=$1 status=0
  local junit="$PWD/build/${2:-$preset}/ctest-junit${2:+-$preset}.xml"
  ctest --preset "$preset" -j"$jobs" ${ctest_repeat:+--repeat "$ctest_repeat"} \
    --output-junit "$junit" || status=$?
  python3 scripts/ctest-summary.py "$junit" || status=1
  return "$status"
}

# The 32-bit build's tests need a kernel that runs 32-bit x86 programs; without one only the
# shipped program is built, and its header checked.
wine32() {
  if [ -z "${KALVOSH_WINE32:-}" ]; then
    if KALVOSH_WINE32_REASON=$(sh tests/wine/runs-i386.sh 2>&1); then
      KALVOSH_WINE32=yes
    else
      KALVOSH_WINE32=no
    fi
    export KALVOSH_WINE32 KALVOSH_WINE32_REASON
  fi
  [ "$KALVOSH_WINE32" = yes ]
}

# The tests of both Windows builds at once, each in its own Wine prefix; the 32-bit build's log
# follows the 64-bit one's. A test program that fails under Wine runs once more: one of them
# has been seen to end under load after 0.8 s without writing a line, its cause not yet found.
# The first failure is shown all the same (test_outcome).
windows_tests() {
  local wine32_tests="" wine32_status=0 wine64_status=0 ctest_repeat=until-pass:2
  if wine32; then
    run_tests mingw32 >build/mingw32/ctest.log 2>&1 &
    wine32_tests=$!
  fi
  run_tests mingw64 || wine64_status=$?
  if [ -n "$wine32_tests" ]; then
    wait "$wine32_tests" || wine32_status=$?
    echo "-- the 32-bit build's tests:"
    cat build/mingw32/ctest.log
    # For the last line of the whole run (windows_note).
    if [ "$wine32_status" -eq 0 ]; then echo passed; else echo failed; fi >"$logs/wine32-tests"
  fi
  [ "$wine64_status" -eq 0 ] && [ "$wine32_status" -eq 0 ]
}

# configure_and_build PRESET [TARGET...]. (A function run by a step is not stopped by `set -e`:
# each command's failure is returned by hand.)
configure_and_build() {
  local preset=$1
  shift
  cmake --preset "$preset" || return
  # shellcheck disable=SC2046
  cmake --build --preset "$preset" $(build_jobs) ${1:+--target "$@"}
}

# cpu_seconds FILE: the processor time (user and system) of this shell's finished children, as
# `times` wrote it into FILE (`times` in a pipe or $(...) would speak of a subshell's).
cpu_seconds() {
  awk 'NR == 2 {
    total = 0
    for (i = 1; i <= 2; i++) { split($i, t, /[ms]/); total += t[1] * 60 + t[2] }
    printf "%d", total + 0.5
  }' "$1"
}

# What CTest's output says at the end of a test step: its closing lines when all passed, or the
# output of every test that did not pass.
test_outcome() {
  local log=$1 status=$2 heading=""
  if [ "$status" -ne 0 ]; then
    heading="output of the tests that did not pass"
  elif grep -qE '^ *[0-9]+/[0-9]+ Test +#[0-9]+:.*\*\*\*(Failed|Timeout|Exception)' "$log"; then
    heading="tests that passed only when run again, a fault to find"
  fi
  if [ -n "$heading" ]; then
    echo "-- $heading ($log):"
    awk '/^ *([0-9]+\/[0-9]+ )?Test +#[0-9]+:/ { shown = !/ Passed +[0-9.]+ sec$/ }
         shown || /^skipped: / { print }' "$log" | head -n 400
  fi
  grep -E '^[0-9]+% tests passed|^Total Test time|^skipped: |^-- the 32-bit' "$log" || true
}

# step_of NAME: runs one step of scripts/test.mk and records its time in $timings.
step_of() {
  local name=$1 title is_test=no
  local -a command
  case "$name" in
    native-configure)
      title="native build: configuring (build/ci)"
      command=(cmake --preset ci) ;;
    native-build)
      title="native build (build/ci)"
      command=(cmake --build --preset ci) ;;
    native-tests)
      title="native tests: unit (the text tests also on the software x87 road), pseudo-terminal, tmux"
      command=(run_tests ci) is_test=yes ;;
    lint)
      title="format and clang-tidy"
      command=(bash scripts/lint.sh build/ci) ;;
    sanitize-build)
      title="native build under AddressSanitizer and UndefinedBehaviorSanitizer (build/sanitize)"
      command=(configure_and_build sanitize) ;;
    sanitize-tests)
      title="native tests under the sanitizers"
      command=(run_tests sanitize) is_test=yes ;;
    fuzz)
      title="fuzz targets, 25 seconds each, side by side; any finding fails"
      command=(bash scripts/fuzz.sh 25) ;;
    consumer)
      title="the installed libraries and the .deb used by outside projects"
      command=(bash tests/consumer/run.sh) ;;
    mingw32-build)
      if wine32; then
        title="32-bit Windows build with its tests (build/mingw32)"
        command=(configure_and_build mingw32)
      else
        title="32-bit Windows program only (build/mingw32): $KALVOSH_WINE32_REASON"
        command=(configure_and_build mingw32 kalvosh)
      fi ;;
    mingw32-header)
      title="32-bit Windows program's header"
      command=(bash scripts/check-pe.sh build/mingw32/program/kalvosh.exe) ;;
    mingw64-build)
      title="64-bit Windows build with its tests (build/mingw64)"
      command=(configure_and_build mingw64) ;;
    windows-tests)
      title="Windows tests under Wine"
      command=(windows_tests) is_test=yes ;;
    arm-build)
      title="64-bit ARM build (build/aarch64)"
      command=(configure_and_build aarch64) ;;
    arm-tests-neon)
      title="64-bit ARM tests under qemu, a plain ARMv8 processor (NEON)"
      command=(run_tests aarch64) is_test=yes ;;
    arm-tests-sve2)
      title="64-bit ARM tests under qemu, a processor with SVE2"
      command=(run_tests aarch64-sve2 aarch64) is_test=yes ;;
    *)
      echo "scripts/test.sh: no step $name (see scripts/test.mk)" >&2
      return 2 ;;
  esac
  export KALVOSH_STEP=$name
  local start=$SECONDS status=0
  quiet_step "$title" "${command[@]}" || status=$?
  [ "$is_test" = no ] || test_outcome "$quiet_log" "$status"
  times >"$logs/times-$name"
  printf '%s\t%s\t%s\t%s\t%s\n' "$name" "$title" "$status" $((SECONDS - start)) \
    "$(cpu_seconds "$logs/times-$name")" >>"$timings"
  return "$status"
}

if [ "${1:-}" = --step ]; then
  mkdir -p "$logs"
  step_of "${2:?usage: test.sh --step NAME}"
  exit
fi

# windows_note: what the last line says of the 32-bit Windows tests: whether they ran (and
# passed), and if not, why.
windows_note() {
  if [ -z "${KALVOSH_WINE32:-}" ]; then
    echo "the 32-bit Windows tests did not run: the run ended before the builds"
  elif [ "$KALVOSH_WINE32" = no ]; then
    echo "the 32-bit Windows tests were neither built nor run: $KALVOSH_WINE32_REASON"
  elif [ -f "$logs/wine32-tests" ]; then
    echo "the 32-bit Windows tests ran under 32-bit Wine and $(cat "$logs/wine32-tests")"
  else
    echo "the 32-bit Windows tests did not run: a step that they need failed"
  fi
}

# last_line STATUS: the run's last line, which says whether all passed and what became of the
# 32-bit Windows tests.
last_line() {
  if [ "$1" -ne 0 ]; then
    echo "FAILED after $(kalvosh_elapsed $((SECONDS - started))): the steps marked FAILED above" \
      "(and those after them, which did not run); $(windows_note)."
  else
    echo "All tests passed in $(kalvosh_elapsed $((SECONDS - started))); $(windows_note)."
  fi
}

started=$SECONDS
mkdir -p "$logs"
: >"$timings"
rm -f "$logs/wine32-tests"
status=0
step "Debian packages that the tests need" bash scripts/deps.sh test || status=$?
[ "$status" -ne 0 ] || step "layers: every include goes down" bash scripts/check-layers.sh ||
  status=$?
if [ "$status" -eq 0 ]; then
  wine32 || true
  slots=${KALVOSH_TEST_SLOTS:-$((jobs + 2))}
  echo "== the steps side by side: $slots jobs at once on $jobs cores (scripts/test.mk)"
  KALVOSH_PROGRESS_EVERY=60 make -f scripts/test.mk -j"$slots" -k --no-print-directory ||
    status=$?
fi

# Every step's time, in the order they ended, and the processor time that it took.
echo
echo "step                 time     processor  status"
awk -F'\t' '{
  printf "%-20s %-8s %-10s %s\n", $1, sprintf("%dm %02ds", $4 / 60, $4 % 60),
         sprintf("%dm %02ds", $5 / 60, $5 % 60), $3 == 0 ? "passed" : "FAILED (exit status " $3 ")"
  cpu += $5
} END { printf "%-20s %-8s %-10s\n", "all steps", "", sprintf("%dm %02ds", cpu / 60, cpu % 60) }' \
  "$timings"
echo "processor: $(lscpu | sed -n 's/^Model name: *//p' | head -n 1), $jobs cores," \
  "load average at the end $(cut -d' ' -f1-3 /proc/loadavg)"

last_line "$status"
[ "$status" -eq 0 ]
