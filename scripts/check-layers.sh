#!/usr/bin/env bash
# Checks that every project include goes down the layers or stays in its own layer, and that it
# is written from the project's root ("check/kalvosh.h"), never relative ("../x.h").
#
#   check-layers.sh [DIR]   (default: the tree this script is in)
#
# The layers, bottom to top; a file in one may include only from it and those before it. The
# folders around the layers (tests/, bench/, fuzz/) may include from any layer.
set -euo pipefail
cd "${1:-$(dirname "$0")/..}"

layers=(platform kalvosh check text console report program)
# rank FOLDER: sets $rank to the folder's place among the layers (0 at the bottom), -1 for a
# folder that is no layer. (No subshell: the check starts as few processes as it can, which
# makes it fast on a busy machine.)
rank() {
  local i
  rank=-1
  for i in "${!layers[@]}"; do
    if [ "${layers[$i]}" = "$1" ]; then
      rank=$i
      return
    fi
  done
}

# The tree's own files: what git tracks in a checkout, every file outside build/ otherwise (a
# tree from an archive).
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t files < <(git ls-files '*.h' '*.c' '*.cc' '*.inc' '*.in' | grep -v '^build/')
else
  mapfile -t files < <(find . \( -path ./build -o -path ./.git \) -prune -o -type f \
    \( -name '*.h' -o -name '*.c' -o -name '*.cc' -o -name '*.inc' -o -name '*.in' \) -print | sed 's|^\./||' |
    sort)
fi
# A check of no file would pass whatever the tree holds.
if [ ${#files[@]} -eq 0 ]; then
  echo "layer check failed: no source file found in $PWD"
  exit 1
fi

failed=0
# Every include of every file, from one grep: "FILE:LINE:#include ...".
while IFS= read -r found; do
  file=${found%%:*}
  found=${found#*:}
  line=${found%%:*}
  include=${found#*:}
  target=${include#*\"}
  target=${target%\"*}
  case $target in
    ../* | */../* | ./*)
      echo "$file:$line: relative include \"$target\""
      failed=1
      continue
      ;;
  esac
  # An include without a folder is a file generated beside the includer (none here) or an
  # error: the project's headers are all named from the root.
  if [[ $target != */* ]]; then
    echo "$file:$line: include \"$target\" is not named from the project's root"
    failed=1
    continue
  fi
  rank "${file%%/*}"
  own=$rank
  rank "${target%%/*}"
  if [ "$own" -ge 0 ] && [ "$rank" -gt "$own" ]; then
    echo "$file:$line: ${file%%/*}/ includes from ${target%%/*}/, a layer above it"
    failed=1
  fi
done < <(grep -Hn '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' -- "${files[@]}" || true)
checked=${#files[@]}

if [ "$failed" -ne 0 ]; then
  echo "layer check failed: the layers are ${layers[*]} (bottom to top)"
  exit 1
fi
echo "layer check passed: $checked files; ${layers[*]}, each including only from itself and below"
