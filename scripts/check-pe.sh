#!/usr/bin/env bash
# Checks the header of the 32-bit Windows program as it ships:
#   check-pe.sh FILE
# FILE must be a PE32 (not PE32+) executable for i386, not a DLL, of the console subsystem
# (Windows CUI), importing from no DLL but kernel32, ole32 and the C runtime (msvcrt.dll or the
# api-ms-win-crt-* set), and from kernel32 and ole32 both. Every finding is printed; the exit
# code is 0 only when all hold. Needs i686-w64-mingw32-objdump (Debian: binutils-mingw-w64-i686).
set -euo pipefail

if [ $# -ne 1 ]; then
  echo "usage: $0 FILE" >&2
  exit 2
fi
file=$1
objdump=${OBJDUMP:-i686-w64-mingw32-objdump}
if ! command -v "$objdump" >/dev/null; then
  echo "$0: $objdump not found (Debian package binutils-mingw-w64-i686)" >&2
  exit 2
fi
if [ ! -f "$file" ]; then
  echo "$0: no file $file" >&2
  exit 2
fi

if ! header=$("$objdump" -p "$file" 2>&1); then
  echo "FAIL  not a 32-bit (pei-i386) PE file: $header"
  exit 1
fi

failed=0
check() {  # description, then a command that succeeds when the description holds
  local what=$1
  shift
  if "$@"; then
    echo "ok    $what"
  else
    echo "FAIL  $what"
    failed=1
  fi
}
has() { grep -Eq "$1" <<<"$header"; }
lacks() { ! grep -Eq "$1" <<<"$header"; }

check "file format pei-i386" has "file format pei-i386$"
check "optional header magic 010b (PE32, not PE32+)" has "^Magic[[:space:]]+010b"
check "an executable" has "^[[:space:]]+executable$"
check "not a DLL" lacks "^[[:space:]]+DLL$"
check "console subsystem (Windows CUI)" has "^Subsystem[[:space:]]+00000003"

mapfile -t dlls < <(sed -n 's/^[[:space:]]*DLL Name:[[:space:]]*//p' <<<"$header" | tr 'A-Z' 'a-z')
echo "      imports: ${dlls[*]:-(none)}"
for dll in "${dlls[@]}"; do
  case $dll in
    kernel32.dll | ole32.dll | msvcrt.dll | api-ms-win-crt-*.dll) ;;
    *) check "no import from $dll" false ;;
  esac
done
imports() { printf '%s\n' "${dlls[@]}" | grep -qx "$1"; }
check "imports from kernel32.dll" imports kernel32.dll
check "imports from ole32.dll" imports ole32.dll
check "imports a C runtime (msvcrt.dll or api-ms-win-crt-*)" \
  imports 'msvcrt\.dll\|api-ms-win-crt-.*\.dll'

if [ "$failed" -ne 0 ]; then
  echo "$file: header check failed"
  exit 1
fi
echo "$file: header check passed"
