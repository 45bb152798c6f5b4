#!/usr/bin/env bash
# Runs every benchmark program of a build (Google Benchmark, JSON results kept in
# BUILD/bench-results) and prints each speed goal's ratio and whether it is met
# (scripts/bench_goals.py holds the goals).
#
# usage: scripts/bench.sh [BUILD_DIR] [benchmark options...]
#   BUILD_DIR defaults to build/ci (cmake --preset ci && cmake --build --preset ci).
#   Options go to every program, e.g. --benchmark_filter=Check or --benchmark_repetitions=9.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/ci}
shift || true

programs=("$build"/bench/*_benchmark)
if [ ! -x "${programs[0]}" ]; then
  echo "no benchmark programs in $build/bench: build them first" \
       "(cmake --preset ci && cmake --build --preset ci)" >&2
  exit 2
fi

results="$build/bench-results"
mkdir -p "$results"
rm -f "$results"/*.json
for program in "${programs[@]}"; do
  name=$(basename "$program")
  echo "== $name"
  "$program" --benchmark_min_time=0.2 --benchmark_repetitions=5 \
             --benchmark_report_aggregates_only=true --benchmark_out="$results/$name.json" \
             --benchmark_out_format=json "$@" | grep -E '_median|^-|^Benchmark' || true
done

echo
echo "== goals (peer time / our time, CPU time, median of the repetitions)"
lscpu | sed -n 's/^Model name: *//p'
status=0
python3 scripts/bench_goals.py "$results"/*.json || status=$?

# The program's start-up beside a static C program (needs hyperfine and GNU time).
if command -v hyperfine >/dev/null && [ -x /usr/bin/time ]; then
  echo
  bash scripts/bench-program.sh || status=$?
else
  echo
  echo "program start-up not measured: needs hyperfine and /usr/bin/time (apt-get install hyperfine time)"
fi
exit "$status"
