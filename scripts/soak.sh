#!/usr/bin/env bash
# Runs a preset's test suite N times while every core is busy, and prints each failure.
#
#   bash scripts/soak.sh [--preset=NAME] N [ctest options...]
#
# NAME is a configure, build and test preset (CMakePresets.json): `ci`, the native tests, unless
# said otherwise; `--preset=mingw64` soaks the 64-bit Windows build's tests under Wine. stress-ng
# keeps twice as many CPU workers as this process may use cores busy for the whole soak (under
# `taskset -c 0,1 bash scripts/soak.sh 20`, four on those two cores), and CTest runs the preset's
# tests as many at once as there are cores, as CI does. Each run's log is kept in build/soak/. A
# test that fails only here fails for a reason: find it and mend it there.
set -euo pipefail
cd "$(dirname "$0")/.."
usage="usage: soak.sh [--preset=NAME] N [ctest options...]"
preset=ci
case "${1:-}" in
  --preset=?*) preset=${1#--preset=}; shift ;;
  --preset=*) echo "$usage" >&2; exit 2 ;;
esac
runs=${1:?$usage}
shift
cores=$(nproc)

bash scripts/deps.sh soak
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" -j"$cores" >/dev/null

mkdir -p build/soak
stress-ng --cpu $((2 * cores)) --timeout 0 --quiet &
stress=$!
trap 'kill "$stress" 2>/dev/null || true; wait "$stress" 2>/dev/null || true' EXIT
echo "soak: $runs runs of the $preset tests, $cores cores, $((2 * cores)) CPU workers beside them"

clean=0
for run in $(seq 1 "$runs"); do
  log=build/soak/$preset-$run.log
  start=$(date +%s)
  if ctest --preset "$preset" -j"$cores" "$@" >"$log" 2>&1; then
    clean=$((clean + 1))
    echo "run $run: clean ($(($(date +%s) - start)) s, load $(cut -d' ' -f1 /proc/loadavg))"
  else
    echo "run $run: FAILED ($(($(date +%s) - start)) s, load $(cut -d' ' -f1 /proc/loadavg)), log $log"
    sed -n '/The following tests FAILED/,$p' "$log" | grep -E '^\s+[0-9]+ - ' || tail -5 "$log"
  fi
done
echo "soak: $clean of $runs runs clean"
[ "$clean" -eq "$runs" ]
