#!/usr/bin/env bash
# Runs each fuzz target for SECONDS seconds (default 60), all at once, from its seed corpus in
# fuzz/corpus/<target> and what earlier runs found (build/fuzz/corpus/<target>), and fails on any
# finding. The input behind a finding is kept as build/fuzz/artifacts/<target>-crash-...; run it
# again with build/fuzz/fuzz/<target> FILE.
#
#   bash scripts/fuzz.sh [SECONDS] [TARGET...]
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(check_fuzzer number_fuzzer writer_fuzzer)

# The longest input worth trying: a mode of 400 bytes and a subject; ten bytes of a value and
# one of digits; a screen's worth of texts and operations.
declare -A max_len=([check_fuzzer]=1024 [number_fuzzer]=11 [writer_fuzzer]=4096)

source scripts/progress.sh
quiet_step "fuzz targets: configuring (build/fuzz)" cmake --preset fuzz
# shellcheck disable=SC2046
quiet_step "fuzz targets: building" cmake --build --preset fuzz $(build_jobs)
echo "fuzz targets: ${targets[*]}, $seconds s each, side by side"

mkdir -p build/fuzz/artifacts build/fuzz/logs
pids=()
for target in "${targets[@]}"; do
  mkdir -p "build/fuzz/corpus/$target"
  build/fuzz/fuzz/"$target" -max_total_time="$seconds" -max_len="${max_len[$target]:-4096}" \
    -timeout=30 -print_final_stats=1 -artifact_prefix="build/fuzz/artifacts/$target-" \
    "build/fuzz/corpus/$target" "fuzz/corpus/$target" >"build/fuzz/logs/$target.log" 2>&1 &
  pids+=($!)
done

failed=0
for i in "${!targets[@]}"; do
  target=${targets[$i]}
  log=build/fuzz/logs/$target.log
  if wait "${pids[$i]}"; then
    # "#2212762  DONE   cov: 124 ft: 310 corp: 98/4467b ..."
    if ! grep -q 'DONE' "$log"; then
      failed=1
      echo "$target: ended without running (log: $log)"
      tail -n 10 "$log"
      continue
    fi
    awk -v t="$target" '/DONE/ { printf "%-14s %s runs, coverage %s edges, %s features, corpus %s\n",
      t, substr($1, 2), $4, $6, $8 }' "$log"
  else
    failed=1
    echo "$target: FINDING (log: $log)"
    # What went wrong and where the input is kept; the stack is in the log.
    grep -v -E '^#[0-9]+ +(NEW|REDUCE|pulse|RELOAD)|^ +#[0-9]+ 0x' "$log" | tail -n 30
  fi
done
exit $failed
