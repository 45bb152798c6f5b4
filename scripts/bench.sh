#!/usr/bin/env bash
# The speed goals of a build: the processor first, then the goal program (BUILD/bench/goals:
# each of our calls against its peer on the same inputs, interleaved in one process; one line
# per goal with the median ratio, its spread and the verdict), then the peers grid
# (BUILD_DIR/bench/peers: the check against strspn, find_first_not_of, a table loop and a Highway
# kernel, cell by cell, pinned to one processor; about half a minute), then the program's start-up
# beside a static C program. Exits with 1 when a goal is missed or a cell of the grid is below 1.
#
# usage: scripts/bench.sh [BUILD_DIR] [--detail] [--no-peers] [goal options...]
#   BUILD_DIR defaults to build/ci (cmake --preset ci && cmake --build --preset ci).
#   --detail  also runs the Google Benchmark programs, for their tables of every benchmark
#             (JSON kept in BUILD_DIR/bench-results); some minutes more.
#   --no-peers  leaves out the peers grid.
#   Other options go to the goal program: --kernel=avx2 (the check's goals with that kernel),
#   --rounds=N (per goal, default 1000), --filter=TEXT (the goals whose name contains it).
set -euo pipefail
cd "$(dirname "$0")/.."
build=build/ci
if [ $# -gt 0 ] && [[ $1 != --* ]]; then
  build=$1
  shift
fi
detail=0
peers=1
goal_options=()
for option in "$@"; do
  case "$option" in
    --detail) detail=1 ;;
    --no-peers) peers=0 ;;
    *) goal_options+=("$option") ;;
  esac
done

goals="$build/bench/goals"
if [ ! -x "$goals" ]; then
  echo "no goal program $goals: build it first (cmake --preset ci && cmake --build --preset ci)" >&2
  exit 2
fi

processor=$(sed -n 's/^model name[[:space:]]*: *//p' /proc/cpuinfo | head -n 1)
echo "processor: ${processor:-unknown}, $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)"

status=0
if [ "$detail" = 1 ]; then
  results="$build/bench-results"
  mkdir -p "$results"
  rm -f "$results"/*.json
  for program in "$build"/bench/*_benchmark; do
    name=$(basename "$program")
    echo
    echo "== $name"
    "$program" --benchmark_min_time=0.2 --benchmark_repetitions=5 \
               --benchmark_report_aggregates_only=true --benchmark_out="$results/$name.json" \
               --benchmark_out_format=json | grep -E '_median|^-|^Benchmark' || true
  done
fi

echo
echo "== goals (peer's time / ours, interleaved rounds in one process)"
"$goals" "${goal_options[@]}" || status=$?

if [ "$peers" = 1 ]; then
  echo
  echo "== peers (peer's time / ours, interleaved rounds in one pinned process)"
  "$build/bench/peers" || status=$?
fi

# The program's start-up beside a static C program (needs hyperfine and GNU time).
echo
if command -v hyperfine >/dev/null && [ -x /usr/bin/time ]; then
  bash scripts/bench-program.sh || status=$?
else
  echo "program start-up not measured: needs hyperfine and /usr/bin/time (apt-get install hyperfine time)"
fi
exit "$status"
