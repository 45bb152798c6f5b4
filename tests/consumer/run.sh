#!/usr/bin/env bash
# Installs a build tree into a staging prefix, then builds the consumer against it twice: with
# find_package(kalvosh), and with pkg-config alone.
set -euo pipefail
build_dir=$(realpath "$1")
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake --install "$build_dir" --prefix "$work/prefix" >/dev/null

cmake -S "$here" -B "$work/cmake-build" -DCMAKE_PREFIX_PATH="$work/prefix" >/dev/null
cmake --build "$work/cmake-build" >/dev/null
"$work/cmake-build/consumer"
"$work/cmake-build/consumer_report"

pc_dir=$(dirname "$(find "$work/prefix" -name kalvosh.pc | head -n 1)")
# The .pc file names the prefix it was configured with; point it at the staging prefix.
flags=$(PKG_CONFIG_PATH="$pc_dir" pkg-config --define-variable=prefix="$work/prefix" \
        --cflags --libs kalvosh)
# shellcheck disable=SC2086
g++ "$here/main.cc" $flags -o "$work/consumer-pc"
"$work/consumer-pc"
