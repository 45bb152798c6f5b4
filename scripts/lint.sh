#!/usr/bin/env bash
# Checks the project's sources: their format (clang-format, the tree's .clang-format) and
# clang-tidy's checks (the tree's .clang-tidy) on every file that a native build compiles.
#
#   lint.sh BUILD_DIR   (a configured native build with compile_commands.json, e.g. build/ci)
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/progress.sh
build_dir=${1:?usage: lint.sh BUILD_DIR}

# The tree's sources: what git tracks in a checkout, every file outside build/ otherwise.
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t sources < <(git ls-files '*.h' '*.cc')
else
  mapfile -t sources < <(find . \( -path ./build -o -path ./.git \) -prune -o -type f \
    \( -name '*.h' -o -name '*.cc' \) -print | sed 's|^\./||' | sort)
fi
# A check of no file would pass whatever the tree holds.
if [ ${#sources[@]} -eq 0 ]; then
  echo "lint failed: no source file found in $PWD"
  exit 1
fi
echo "clang-format: ${#sources[@]} files"
clang-format --dry-run --Werror "${sources[@]}"

# Every project file in the build's compilation database: the native build's own sources, so
# the Windows-only files are left out by themselves.
filter="^$PWD/(platform|check|text|console|report|program|bench|tests)/"
count=$(python3 -c '
import json, re, sys
entries = json.load(open(sys.argv[1]))
print(len({e["file"] for e in entries if re.search(sys.argv[2], e["file"])}))
' "$build_dir/compile_commands.json" "$filter")
if [ "$count" -eq 0 ]; then
  echo "lint failed: no project file in $build_dir/compile_commands.json"
  exit 1
fi

# Each file's line in the log is numbered, so that the progress lines say how far it is.
tidy() {
  local line done=0
  PYTHONUNBUFFERED=1 run-clang-tidy -quiet -p "$build_dir" -j "$(nproc)" "$filter" 2>&1 |
    while IFS= read -r line; do
      if [[ $line =~ ^[^\ ]*clang-tidy[^\ ]*\ .*-p= ]]; then
        done=$((done + 1))
        echo "[$done/$count] ${line##* }"
      else
        printf '%s\n' "$line"
      fi
    done
}
if ! quiet_step "clang-tidy: $count files of $build_dir/compile_commands.json" tidy; then
  # A finding in a header comes once for every file that includes it: each is shown once (with
  # run-clang-tidy's colours taken out, which differ between the first line of a file's output
  # and the others).
  log=$(find "${KALVOSH_LOG_DIR:-build/logs}" -name 'clang-tidy*.log' -printf '%T@ %p\n' |
    sort -rn | head -n 1 | cut -d' ' -f2-)
  sed 's/\x1b\[[0-9;]*m//g' "$log" | grep -E "(warning|error):" | sort -u | head -50
  echo "clang-tidy found problems (whole output: $log)"
  exit 1
fi
echo "lint passed"
