#!/usr/bin/env bash
# `pip install .` as the README gives it: Debian's python3, a virtual environment that sees
# Debian's packages (setuptools, wheel), no package index, no build isolation; then the module
# imported from that environment, its type stubs beside it, and a wheel built the same way
# tagged for every CPython from 3.8 on. The tree is copied first (what git tracks, or all but
# build/), so that the build leaves nothing in it.
#
#   pip_install.sh SOURCE_DIR [PYTHON]   (PYTHON: /usr/bin/python3 unless given)
#
# Exits 77 (skipped), after a line "skipped: REASON", where that Python lacks venv, setuptools
# or wheel (python3-venv, python3-setuptools, python3-wheel).
set -euo pipefail
source_dir=$1
python=${2:-/usr/bin/python3}
if ! "$python" -c "import venv, ensurepip, setuptools, wheel" 2>/dev/null; then
  echo "skipped: $python has no venv, ensurepip, setuptools or wheel (python3-venv, python3-setuptools, python3-wheel)"
  exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mkdir "$work/src"
# (A checkout that tracks nothing, as scripts/mutate.sh's copy, is copied as a plain tree.)
if git -C "$source_dir" rev-parse --is-inside-work-tree >/dev/null 2>&1 &&
  [ -n "$(git -C "$source_dir" ls-files | head -n 1)" ]; then
  git -C "$source_dir" ls-files -z | (cd "$source_dir" && xargs -0 cp --parents -t "$work/src")
else
  (cd "$source_dir" && find . -path ./build -prune -o -type f -print0 |
    xargs -0 cp --parents -t "$work/src")
fi

# Only what Debian gives: no pip configuration of this machine's (an index, links to wheels).
export PIP_CONFIG_FILE=/dev/null
"$python" -m venv --system-site-packages "$work/venv"
pip=("$work/venv/bin/python" -m pip --disable-pip-version-check --no-input)
"${pip[@]}" install --no-build-isolation --no-index "$work/src"
cd "$work"
"$work/venv/bin/python" - <<'PY'
import os
import kalvosh
assert kalvosh.check(b"0.2:4/6.8", b".:/") == -1
assert kalvosh.first_disallowed(b" IVX-12 ", b"R- ") == 6
assert kalvosh.number_text(12345678, 7) == " 1.234568E+7 "
folder = os.path.dirname(kalvosh.__file__)
assert kalvosh.__file__.endswith(".abi3.so"), kalvosh.__file__
assert os.path.exists(os.path.join(folder, "kalvosh.pyi"))
print(f"pip install: kalvosh {kalvosh.__version__} from {kalvosh.__file__}, its stubs beside it")
PY
"${pip[@]}" wheel --no-build-isolation --no-index --no-deps -w "$work/wheels" "$work/src" >/dev/null
wheel=$(basename "$(ls "$work"/wheels/kalvosh-*.whl)")
case $wheel in
  kalvosh-*-cp38-abi3-*.whl) echo "pip wheel: $wheel" ;;
  *) echo "pip wheel: $wheel is not tagged cp38-abi3" >&2; exit 1 ;;
esac
