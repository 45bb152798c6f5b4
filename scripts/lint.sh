#!/usr/bin/env bash
# Checks the project's sources: their format (clang-format, the tree's .clang-format) and
# clang-tidy's checks (the tree's .clang-tidy) on every file that a native build compiles.
#
#   lint.sh [--list] BUILD_DIR [DIR]
#
# BUILD_DIR is a configured native build with compile_commands.json (e.g. build/ci), a relative
# one taken from DIR, the tree to check (default: the tree this script is in). With --list the
# script checks nothing: it names the files that each check would see, one a line, "format FILE"
# for clang-format, then "analyzed FILE" and "tests FILE" for clang-tidy's two lists (below),
# once for each compilation of the file that clang-tidy would check, and exits 0.
set -euo pipefail
source "$(dirname "$0")/progress.sh"
list=no
if [ "${1:-}" = --list ]; then
  list=yes
  shift
fi
build_dir=${1:?usage: lint.sh [--list] BUILD_DIR [DIR]}
cd "${2:-$(dirname "$0")/..}"

# The tree's sources: what git tracks in a checkout, every file outside build/ otherwise.
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t sources < <(git ls-files '*.h' '*.c' '*.cc')
else
  mapfile -t sources < <(find . \( -path ./build -o -path ./.git \) -prune -o -type f \
    \( -name '*.h' -o -name '*.c' -o -name '*.cc' \) -print | sed 's|^\./||' | sort)
fi
# A check of no file would pass whatever the tree holds.
if [ ${#sources[@]} -eq 0 ]; then
  echo "lint failed: no source file found in $PWD"
  exit 1
fi
if [ "$list" = yes ]; then
  printf 'format %s\n' "${sources[@]}"
else
  echo "clang-format: ${#sources[@]} files"
  clang-format --dry-run --Werror "${sources[@]}"
fi

# Every project file in the build's compilation database: the native build's own sources, so
# the Windows-only files are left out by themselves. A file that two targets compile with the
# same flags (the stand-in's sources, in a library and its twin) is checked once. The files go
# into two lists, each a compilation database of its own in $build_dir/tidy:
#
# - tests: the unit tests (*_test.cc) and the benchmarks (bench/), checked without the static
#   analyzer (clang-analyzer-*). Measured one file at a time on one core, the analyzer took 62%
#   of clang-tidy's time, 83% of that in these files: gtest's and Google Benchmark's macros give
#   it many paths through every TEST and BENCHMARK body, and it finds nothing there. The tests'
#   faults of its kind (null pointers, use after free, leaks) show when they run, as every unit
#   test also runs under the sanitizers (preset sanitize); the benchmarks are not shipped.
# - analyzed: every other file (the libraries, the program, the tests' helpers), with all of
#   .clang-tidy and the analyzer.
filter="^$PWD/(platform|kalvosh|check|text|console|report|program|python|bench|tests)/"
# One line for each compilation that clang-tidy checks, its list and the file; the databases are
# written unless the files are only listed.
tidy_dir="$build_dir/tidy"
[ "$list" = no ] || tidy_dir=""
selection=$(python3 -c '
import json, os, re, shlex, sys
database, pattern, out = sys.argv[1:]
lists = {"analyzed": [], "tests": []}
seen = set()
for entry in json.load(open(database)):
    path = os.path.normpath(os.path.join(entry["directory"], entry["file"]))
    if not re.search(pattern, path):
        continue
    args = entry["arguments"] if "arguments" in entry else shlex.split(entry["command"])
    if "-o" in args:  # the object file is all that tells two such entries apart
        at = args.index("-o")
        args = args[:at] + args[at + 2:]
    key = (path, entry["directory"], tuple(args))
    if key in seen:
        continue
    seen.add(key)
    relative = os.path.relpath(path)
    name = "tests" if relative.startswith("bench/") or relative.endswith("_test.cc") else "analyzed"
    lists[name].append(entry)
    print(name, relative)
for name, entries in lists.items():
    if not out:
        break
    os.makedirs(os.path.join(out, name), exist_ok=True)
    with open(os.path.join(out, name, "compile_commands.json"), "w") as f:
        json.dump(entries, f, indent=2)
' "$build_dir/compile_commands.json" "$filter" "$tidy_dir")
if [ -z "$selection" ]; then
  echo "lint failed: no project file in $build_dir/compile_commands.json"
  exit 1
fi
if [ "$list" = yes ]; then
  echo "$selection"
  exit 0
fi
# The files of each list (a file compiled twice with other flags is checked twice, counted once).
analyzed=$(sed -n 's/^analyzed //p' <<<"$selection" | sort -u | wc -l)
tests=$(sed -n 's/^tests //p' <<<"$selection" | sort -u | wc -l)
count=$((analyzed + tests))

# Both lists, each over as many files at once as there are processors; fails when either does.
run_lists() {
  local status=0
  if [ "$analyzed" -gt 0 ]; then
    PYTHONUNBUFFERED=1 run-clang-tidy -quiet -p "$tidy_dir/analyzed" -j "$(nproc)" || status=1
  fi
  if [ "$tests" -gt 0 ]; then
    PYTHONUNBUFFERED=1 run-clang-tidy -quiet -p "$tidy_dir/tests" -j "$(nproc)" \
      '-checks=-clang-analyzer-*' || status=1
  fi
  return "$status"
}

# Each file's line in the log is numbered, so that the progress lines say how far it is.
tidy() {
  local line done=0
  run_lists 2>&1 |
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
  # A finding in a header comes once for every file that includes it: each is shown once, with
  # what differs between those lines taken out (run-clang-tidy's colours, which differ between
  # the first line of a file's output and the others, and the -warnings-as-errors that clang-tidy
  # adds to a compiler warning in some files and not in others).
  log=$(find "${KALVOSH_LOG_DIR:-build/logs}" -name 'clang-tidy*.log' -printf '%T@ %p\n' |
    sort -rn | head -n 1 | cut -d' ' -f2-)
  sed -e 's/\x1b\[[0-9;]*m//g' -e 's/,-warnings-as-errors\]$/]/' "$log" |
    grep -E "(warning|error):" | sort -u | head -50
  echo "clang-tidy found problems (whole output: $log)"
  exit 1
fi
echo "lint passed"
