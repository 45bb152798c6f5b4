#!/usr/bin/env bash
# The native program's start-up against a static C program that prints 21 lines, each run with
# standard input, output and error on /dev/null: wall time (hyperfine, median of many runs) and
# peak memory (/usr/bin/time -v, maximum resident set size, median of five runs). Prints the
# ratios against the goals, at most 1.25x the C program's time and 1.5x its memory, then the
# same on a terminal (scripts/bench-terminal.py, in a tmux pane: at most 1.1x and 1.25x), and
# exits with 1 when one is missed.
#
# Needs hyperfine and GNU time (Debian: apt-get install hyperfine time), which no test needs.
# RUNS sets the number of timed runs per program (default 2000), ROUNDS how many rounds they are
# split into (default 8).
set -euo pipefail
cd "$(dirname "$0")/.."

for tool in hyperfine /usr/bin/time cc python3; do
  command -v "$tool" >/dev/null || { echo "$0: needs $tool (apt-get install hyperfine time)" >&2; exit 2; }
done

cmake --preset release >/dev/null
cmake --build --preset release -j"${JOBS:-4}" >/dev/null
program=build/release/program/kalvosh

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cat >"$work/lines.c" <<'EOF'
#include <stdio.h>

int main(void) {
  for (int i = 1; i <= 21; ++i) printf("line %2d of a report of twenty-one lines\n", i);
  return 0;
}
EOF
cc -O2 -static -o "$work/lines" "$work/lines.c"

# Both programs from the same folder; hyperfine runs them in rounds, the order turned each
# round, so that a change in the machine's load weighs on both alike.
cp "$program" "$work/kalvosh"
rounds=${ROUNDS:-8}
runs=$(( ${RUNS:-2000} / rounds ))
echo "== wall time, both outputs to /dev/null: $rounds rounds of $runs runs each"
echo "   ($(lscpu | sed -n 's/^Model name: *//p'))"
for round in $(seq "$rounds"); do
  pair=("$work/lines" "$work/kalvosh")
  [ $((round % 2)) -eq 0 ] && pair=("$work/kalvosh" "$work/lines")
  hyperfine -N --warmup 50 --runs "$runs" --output null --export-json "$work/times-$round.json" \
    "${pair[@]}" >/dev/null
done

# The median of five readings of the maximum resident set size, in KiB.
peak_memory() {
  for _ in 1 2 3 4 5; do
    /usr/bin/time -v -o "$work/time.txt" "$1" </dev/null >/dev/null 2>/dev/null
    sed -n 's/^\s*Maximum resident set size (kbytes): //p' "$work/time.txt"
  done | sort -n | sed -n 3p
}
c_memory=$(peak_memory "$work/lines")
our_memory=$(peak_memory "$work/kalvosh")

status=0
python3 - "$work" "$rounds" "$c_memory" "$our_memory" <<'EOF' || status=$?
import json
import statistics
import sys

work, rounds = sys.argv[1], int(sys.argv[2])
times = {}
for round in range(1, rounds + 1):
    for result in json.load(open(f"{work}/times-{round}.json"))["results"]:
        times.setdefault(result["command"], []).extend(result["times"])
c_time = statistics.median(times[f"{work}/lines"])
our_time = statistics.median(times[f"{work}/kalvosh"])
c_memory, our_memory = int(sys.argv[3]), int(sys.argv[4])
missed = 0
for what, ours, theirs, unit, goal in (
    ("wall time (median of all runs)", our_time * 1e3, c_time * 1e3, "ms", 1.25),
    ("peak memory (median of 5)", our_memory, c_memory, "KiB", 1.5),
):
    ratio = ours / theirs
    met = ratio <= goal
    missed += not met
    print(f"{what}: kalvosh {ours:.3f} {unit}, static C program {theirs:.3f} {unit}: "
          f"{ratio:.2f}x, goal at most {goal}x: {'met' if met else 'NOT MET'}")
sys.exit(1 if missed else 0)
EOF

# The same two programs on a real terminal, a tmux pane, where the report asks the terminal
# where its cursor is.
python3 scripts/bench-terminal.py "$work/kalvosh" "$work/lines" || status=$?
exit "$status"
