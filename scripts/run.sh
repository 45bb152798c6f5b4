#!/usr/bin/env bash
# Builds the program and shows the report on this terminal.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh run
cmake --preset release >/dev/null
cmake --build --preset release -j"$(nproc)" >/dev/null
exec build/release/program/kalvosh
