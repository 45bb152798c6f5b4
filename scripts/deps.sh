#!/usr/bin/env bash
# Installs what the build needs from Debian's packages: `deps.sh run` for building and running
# the program, `deps.sh test` for every test (native, the Windows cross builds and Wine).
set -euo pipefail

run_packages=(g++ cmake make)
test_packages=(g++ cmake make pkg-config libgtest-dev libgmock-dev googletest libbenchmark-dev
               tmux bsdutils python3 less strace clang libclang-rt-14-dev
               g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix
               binutils-mingw-w64-i686 binutils-mingw-w64-x86-64 wine64)

case "${1:-test}" in
  run) packages=("${run_packages[@]}") ;;
  test) packages=("${test_packages[@]}") ;;
  *) echo "usage: $0 [run|test]" >&2; exit 2 ;;
esac

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
echo "Installing: ${missing[*]}"
"${sudo[@]}" apt-get update -q
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -q --no-install-recommends \
  "${missing[@]}"
