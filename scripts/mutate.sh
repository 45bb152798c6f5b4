#!/usr/bin/env bash
# Plants the faults of tests/mutants/ one at a time and tells, for each, whether the tests catch
# it: a tool for developers (CI does not run it), to show that a change's tests can see the
# faults its code invites.
#
#   bash scripts/mutate.sh [--fuzz SECONDS] [--no-fuzz] [--no-windows] [--no-arm] [--keep] [MUTANT...]
#
# MUTANT names a patch of tests/mutants/ (with or without .patch); none means all of them. Each
# patch is a planted fault: a few lines of header (Layer:, Kind:, and Windows: yes for a fault
# only the Windows builds can see, Arch: aarch64 for one only the 64-bit ARM build can, Judged
# by: consumer for one in what is installed and packaged), one line that says what the fault
# is, then the diff.
#
# The tree as it stands, uncommitted changes included, is copied to build/mutate/src and built
# there once (the `ci` preset, without -Werror: a mutant is judged by the tests, not by a
# warning), and its tests must pass. Then, for each mutant in turn: the patch is applied, the
# build is brought up to date, and the tests that can see it run until one fails:
#   1. native CTest: the unit tests, then (when they all pass) the terminal tests (pty, tmux);
#      what fails runs once more, and a test that passes then is not counted;
#   2. when CTest passes and clang is there, the fuzz targets (`fuzz` preset) for SECONDS each
#      (25 by default, as CI runs them);
#   3. for a Windows-only fault, the 64-bit Windows build and its tests under Wine; for an
#      ARM-only one, the aarch64 build's unit tests under qemu, as a plain ARMv8 processor and
#      with SVE2.
# A fault judged by the consumer test is judged by that alone: tests/consumer/run.sh on the copy
# (its own builds, installs and packages; the .deb only as root), which must pass on the
# unchanged copy first. When every mutant asked for is one of those, the ci build is left out.
# The patch is then taken back. Each mutant gets one line: caught (by what) or MISSED. Logs are
# kept in build/mutate/logs/. Exits 1 when a mutant is missed, or a patch no longer applies or
# builds (a fault only the Windows builds can see excepted: not building there is its catch).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
source scripts/progress.sh

fuzz_seconds=25
fuzz=auto
windows=yes
arm=yes
keep=no
names=()
while [ $# -gt 0 ]; do
  case $1 in
    --fuzz) fuzz_seconds=$2; fuzz=yes; shift 2 ;;
    --no-fuzz) fuzz=no; shift ;;
    --no-windows) windows=no; shift ;;
    --no-arm) arm=no; shift ;;
    --keep) keep=yes; shift ;;
    -h|--help) sed -n '2,/^set -euo/p' "$0" | sed '$d;s/^# \{0,1\}//'; exit 0 ;;
    -*) echo "mutate.sh: unknown option $1" >&2; exit 2 ;;
    *) names+=("${1%.patch}"); shift ;;
  esac
done
if [ "$fuzz" = auto ]; then
  if command -v clang++ >/dev/null; then fuzz=yes; else fuzz=no; fi
fi

patches=()
if [ ${#names[@]} -eq 0 ]; then
  patches=(tests/mutants/*.patch)
else
  for name in "${names[@]}"; do patches+=("tests/mutants/${name##*/}.patch"); done
fi
for patch in "${patches[@]}"; do
  [ -f "$patch" ] || { echo "mutate.sh: no such mutant: $patch" >&2; exit 2; }
done

jobs=$(nproc)
work=$root/build/mutate
src=$work/src
logs=$work/logs
export KALVOSH_LOG_DIR=$logs
mkdir -p "$logs"

# The tree as it stands: every file git knows or would add, nothing it ignores.
copy_tree() {
  # A file is copied only when it differs from the copy's, and then gets the present time: the
  # copy's build folders stay, and a second run builds only what changed (a file left planted
  # by an interrupted run included).
  mkdir -p "$src" || return
  git ls-files -z --cached --others --exclude-standard >"$work/files" || return
  local file
  while IFS= read -r -d '' file; do
    [ -e "$file" ] || continue
    cmp -s "$file" "$src/$file" && continue
    mkdir -p "$src/$(dirname "$file")" && cp "$file" "$src/$file" || return
  done <"$work/files"
  # Files gone from the tree go from the copy too.
  (cd "$src" && find . -path ./build -prune -o -path ./.git -prune -o -type f -print0) |
    while IFS= read -r -d '' file; do
      file=${file#./}
      grep -qzxF -- "$file" "$work/files" || rm -f "$src/$file"
    done
  # A repository of its own, so that the patches apply to it and not to the tree around it.
  [ -d "$src/.git" ] || git -C "$src" init -q || return
  # Warnings do not fail the copy's builds.
  sed -i 's/"KALVOSH_WERROR": "ON"/"KALVOSH_WERROR": "OFF"/' "$src/CMakePresets.json"
}

build() {  # PRESET
  (cd "$src" && cmake --preset "$1" >/dev/null && cmake --build --preset "$1" -j"$jobs")
}

# Native CTest, the unit tests first; the names of the failed tests on standard output. The
# tests that failed (up to 8; those that ran out of time only when nothing else failed) run once
# more until one fails again: a test that fails for the machine's load alone is not a catch.
native_tests() {
  local log=$1 label numbers failed
  for label in "-LE terminal" "-L terminal"; do
    # shellcheck disable=SC2086
    if (cd "$src" && ctest --preset ci -j"$jobs" $label) >"$log.part" 2>&1; then
      cat "$log.part" >>"$log"
      continue
    fi
    cat "$log.part" >>"$log"
    # "  46 - Suite.Name  # GetParam() = ... (Failed)": the numbers. Those that ran out of time
    # run again only when nothing else failed: they would hold the second run up.
    numbers=$(sed -n '/tests FAILED:/,$s/^[[:space:]]*\([0-9][0-9]*\) - .*(Failed)$/\1/p' \
      "$log.part" | head -8 | paste -sd, -)
    [ -n "$numbers" ] || numbers=$(sed -n '/tests FAILED:/,$s/^[[:space:]]*\([0-9][0-9]*\) - .*/\1/p' \
      "$log.part" | head -8 | paste -sd, -)
    if [ -z "$numbers" ]; then
      rm -f "$log.part"
      echo "(no test named)"
      return 1
    fi
    echo "-- once more: $numbers" >>"$log"
    if ! (cd "$src" && ctest --preset ci -I "0,0,0,$numbers" --stop-on-failure) >"$log.part" 2>&1; then
      cat "$log.part" >>"$log"
      failed=$(sed -n '/tests FAILED:/,$s/^[[:space:]]*[0-9][0-9]* - \([^ ]*\).*/\1/p' "$log.part")
      rm -f "$log.part"
      echo "${failed:-(no test named)}" | head -3 | paste -sd, -
      return 1
    fi
    cat "$log.part" >>"$log"
    echo "-- failed once, passed again: $numbers" >>"$log"
  done
  rm -f "$log.part"
}

# The consumer test on the copy; when it fails, its reason on standard output: its own message
# (with the first line of detail that follows), else the step that failed.
consumer_test() {
  local log=$1 reason
  (cd "$src" && bash tests/consumer/run.sh) >>"$log" 2>&1 && return 0
  reason=$(sed -n '/^consumer test: /{s///;N;s/:\n */: /;s|/tmp/tmp\.[^/]*/||g;p;q}' "$log")
  [ -n "$reason" ] || reason=$(sed -n 's/^== \(.*\): FAILED .*/\1/p' "$log" | head -1)
  echo "${reason:-exit status not 0}" | cut -c1-100
  return 1
}

fuzz_targets() {  # the names of the targets that found something
  local log=$1
  if ! (cd "$src" && bash scripts/fuzz.sh "$fuzz_seconds") >>"$log" 2>&1; then
    sed -n 's/^\([a-z_]*\): FINDING .*/\1/p' "$log" | sort -u | paste -sd, -
    return 1
  fi
}

windows_tests() {
  local log=$1
  build mingw64 >>"$log" 2>&1 || { echo "the 64-bit Windows build"; return 1; }
  (cd "$src" && ctest --preset mingw64 -j"$jobs" --stop-on-failure) >>"$log" 2>&1 ||
    { echo "the 64-bit Windows tests"; return 1; }
}

arm_tests() {
  local log=$1 preset
  build aarch64 >>"$log" 2>&1 || { echo "the aarch64 build"; return 1; }
  for preset in aarch64 aarch64-sve2; do
    (cd "$src" && ctest --preset "$preset" -j"$jobs" -LE terminal --stop-on-failure) >>"$log" 2>&1 ||
      { echo "the $preset tests"; return 1; }
  done
}

judge_of() { sed -n 's/^Judged by: //p;/^diff /q' "$1"; }
needs_ci=no
needs_consumer=no
for patch in "${patches[@]}"; do
  if [ "$(judge_of "$patch")" = consumer ]; then needs_consumer=yes; else needs_ci=yes; fi
done

step "copying the tree to build/mutate/src" copy_tree
if [ "$needs_ci" = yes ]; then
  quiet_step "building the unchanged copy (ci preset)" build ci
  quiet_step "the unchanged copy's tests" native_tests "$logs/unchanged.log"
  if [ "$fuzz" = yes ]; then
    quiet_step "building the unchanged copy's fuzz targets" build fuzz
  fi
fi
if [ "$needs_consumer" = yes ]; then
  quiet_step "the unchanged copy's consumer test" consumer_test "$logs/unchanged-consumer.log"
fi

started=$SECONDS
missed=0
broken=0
declare -a results
for patch in "${patches[@]}"; do
  name=$(basename "$patch" .patch)
  log=$logs/$name.log
  : >"$log"
  layer=$(sed -n 's/^Layer: //p;/^diff /q' "$patch")
  what=$(sed -n '/^$/,/^diff /{/^diff /q;/^$/d;p}' "$patch" | head -1)
  only_windows=$(sed -n 's/^Windows: //p;/^diff /q' "$patch")
  only_arch=$(sed -n 's/^Arch: //p;/^diff /q' "$patch")
  judged_by=$(judge_of "$patch")
  start=$SECONDS
  if ! (cd "$src" && git apply "$root/$patch") >>"$log" 2>&1; then
    verdict="DOES NOT APPLY"
    broken=$((broken + 1))
  else
    verdict=""
    if [ "$judged_by" = consumer ]; then
      by=$(consumer_test "$log") || verdict="caught by the consumer test: $by"
    elif [ "$only_windows" = yes ]; then
      if [ "$windows" = yes ]; then
        by=$(windows_tests "$log") || verdict="caught by $by"
      else
        verdict="not tried (--no-windows)"
      fi
    elif [ "$only_arch" = aarch64 ]; then
      if [ "$arm" = yes ] && command -v aarch64-linux-gnu-g++ >/dev/null; then
        by=$(arm_tests "$log") || verdict="caught by $by"
      else
        verdict="not tried (no aarch64 cross compiler, or --no-arm)"
      fi
    elif ! build ci >>"$log" 2>&1; then
      if grep -q 'error: static assertion failed' "$log"; then
        verdict="caught by a compile-time check (static_assert)"
      else
        # A fault that does not compile is no fault a test could miss: the patch needs mending.
        verdict="DOES NOT BUILD"
        broken=$((broken + 1))
      fi
    elif by=$(native_tests "$log"); then
      if [ "$fuzz" = yes ] && ! by=$(fuzz_targets "$log"); then
        verdict="caught by the fuzz targets${by:+: $by}"
      fi
    else
      verdict="caught by CTest: $by"
    fi
    if [ -z "$verdict" ]; then
      verdict="MISSED"
      missed=$((missed + 1))
    fi
    (cd "$src" && git apply -R "$root/$patch") >>"$log" 2>&1
  fi
  line=$(printf '%-34s %-9s %s (%ss)' "$name" "$layer" "$verdict" $((SECONDS - start)))
  results+=("$line    $what")
  echo "$line"
done

echo
echo "== mutants: ${#patches[@]}, missed: $missed, not applied or not built: $broken, in $(kalvosh_elapsed $((SECONDS - started)))"
for line in "${results[@]}"; do echo "$line"; done
[ "$keep" = yes ] || rm -rf "$src/build/fuzz/corpus"
[ "$missed" -eq 0 ] && [ "$broken" -eq 0 ]
