#!/usr/bin/env bash
# Builds the program and shows the report on this terminal.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/progress.sh
step "the Debian packages that the build needs" bash scripts/deps.sh run
quiet_step "configuring the release build (build/release)" cmake --preset release
quiet_step "building the program" cmake --build --preset release -j"$(nproc)"
exec build/release/program/kalvosh
