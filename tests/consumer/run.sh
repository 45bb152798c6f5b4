#!/usr/bin/env bash
# Installs the project with only a compiler and CMake (no tests, no presets) into a staging
# prefix, then builds an outside program against it twice, with find_package(kalvosh) and with
# pkg-config alone, and runs each on a pseudo-terminal (run_on_pty.py): right answers, nothing
# but its own lines on the terminal, its own SIGINT handler run, the terminal left as it was.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix="$work/prefix"

cmake -S "$source_dir" -B "$work/build" >/dev/null
cmake --build "$work/build" -j"$(nproc)" >/dev/null
cmake --install "$work/build" --prefix "$prefix" >/dev/null

cmake -S "$here" -B "$work/cmake-build" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/cmake-build" >/dev/null

# pkg-config finds the prefix from where the .pc files lie; the program sets its own standard.
pc_dir=$(dirname "$(find "$prefix" -name kalvosh.pc | head -n 1)")
flags=$(PKG_CONFIG_PATH="$pc_dir" pkg-config --cflags --libs kalvosh kalvosh-text)
# shellcheck disable=SC2086
g++ -std=c++23 "$here/main.cc" $flags -o "$work/consumer-pc"

expected=("check: ok" "number texts: ok" "date and time texts: ok" "repeated character: ok"
          "own SIGINT handler ran: ok")
python3 "$here/run_on_pty.py" "$work/cmake-build/consumer" "${expected[@]}"
python3 "$here/run_on_pty.py" "$work/consumer-pc" "${expected[@]}"
