#!/usr/bin/env bash
# Installs what the build needs from Debian's packages: `deps.sh run` for building and running
# the program, `deps.sh test` for every test (native, the Windows cross builds and Wine: 64-bit,
# and 32-bit where the machine runs 32-bit x86 programs; the 64-bit ARM cross build and qemu;
# the Python module's headers, pytest, and pip's build from the tree with Debian's tools),
# `deps.sh soak` for the tests and the load that scripts/soak.sh puts beside them.
set -euo pipefail

run_packages=(g++ cmake make)
test_packages=(g++ cmake make pkg-config dpkg-dev libgtest-dev libgmock-dev googletest libbenchmark-dev
               libhwy-dev
               tmux bsdutils python3 less strace clang libclang-rt-14-dev clang-format clang-tidy
               libc++-14-dev libc++abi-14-dev
               g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix
               binutils-mingw-w64-i686 binutils-mingw-w64-x86-64 wine64
               g++-aarch64-linux-gnu qemu-user-static
               python3-dev python3-pytest python3-venv python3-setuptools python3-wheel)

case "${1:-test}" in
  run) packages=("${run_packages[@]}") ;;
  test) packages=("${test_packages[@]}") ;;
  soak) packages=("${test_packages[@]}" stress-ng) ;;
  *) echo "usage: $0 [run|test|soak]" >&2; exit 2 ;;
esac

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)

# The 32-bit Windows program's tests need 32-bit Wine (Debian's i386 architecture), which runs
# only where the kernel runs 32-bit x86 programs: tried with a real one. Elsewhere those tests
# are skipped, and say why.
if [ "${1:-test}" = test ]; then
  if reason=$(sh "$(dirname "$0")/../tests/wine/runs-i386.sh" 2>&1); then
    packages+=(wine32:i386)
    if ! dpkg --print-foreign-architectures | grep -qx i386; then
      echo "Adding the i386 architecture for 32-bit Wine"
      "${sudo[@]}" dpkg --add-architecture i386
    fi
  else
    echo "No 32-bit Wine: $reason"
  fi
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
"${sudo[@]}" apt-get update -q
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -q --no-install-recommends \
  "${missing[@]}"
