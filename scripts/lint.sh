#!/usr/bin/env bash
# Checks the project's sources: their format (clang-format, the tree's .clang-format) and
# clang-tidy's checks (the tree's .clang-tidy) on every file that a native build compiles.
#
#   lint.sh BUILD_DIR   (a configured native build with compile_commands.json, e.g. build/ci)
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${1:?usage: lint.sh BUILD_DIR}

mapfile -t sources < <(git ls-files '*.h' '*.cc')
echo "clang-format: ${#sources[@]} files"
clang-format --dry-run --Werror "${sources[@]}"

# Every project file in the build's compilation database: the native build's own sources, so
# the Windows-only files are left out by themselves.
echo "clang-tidy: the files of $build_dir/compile_commands.json"
run-clang-tidy -quiet -p "$build_dir" -j "$(nproc)" "^$PWD/(platform|check|text|console|report|program|bench|tests)/" \
  >"$build_dir/clang-tidy.log" 2>&1 || {
  grep -E "(warning|error):" "$build_dir/clang-tidy.log" | sort -u | head -50
  echo "clang-tidy found problems (whole output: $build_dir/clang-tidy.log)"
  exit 1
}
echo "lint passed"
