#!/bin/sh
# Whether this machine runs 32-bit x86 programs, which 32-bit Wine needs: exit code 0 when it
# does; otherwise 1, with the reason on standard error.
#
# An x86-64 kernel runs them only when built with IA-32 emulation and not started with it
# switched off; nothing short of running one tells for sure. The program run here is the
# smallest static i386 ELF executable, written out below byte by byte (so that no 32-bit
# compiler or library is needed): one loadable segment whose three instructions end the process
# with exit code 42. A kernel that cannot run it refuses it with "Exec format error".
set -eu

dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
probe=$dir/probe

{
  # ELF header, 52 bytes: 32-bit, little-endian, version 1; an executable for i386 (3); entry
  # 0x08048054 (just after both headers); program headers at 52, none for sections; header
  # size 52, one program header of 32 bytes.
  printf '\177ELF\001\001\001\000\000\000\000\000\000\000\000\000'
  printf '\002\000\003\000\001\000\000\000\124\200\004\010\064\000\000\000'
  printf '\000\000\000\000\000\000\000\000\064\000\040\000\001\000\000\000\000\000\000\000'
  # Program header, 32 bytes: a loadable segment of the whole file (96 bytes) from offset 0 at
  # 0x08048000, readable and executable, page-aligned.
  printf '\001\000\000\000\000\000\000\000\000\200\004\010\000\200\004\010'
  printf '\140\000\000\000\140\000\000\000\005\000\000\000\000\020\000\000'
  # Code, 12 bytes: mov eax, 1 (exit); mov ebx, 42; int 0x80.
  printf '\270\001\000\000\000\273\052\000\000\000\315\200'
} >"$probe"
chmod +x "$probe"

code=0
error=$("$probe" 2>&1) || code=$?
if [ "$code" -eq 42 ]; then
  exit 0
fi
# The shell's message ends in the cause: "Exec format error" from a kernel without 32-bit x86.
echo "this machine cannot run 32-bit x86 programs (a static i386 program:" \
  "${error:+${error##*: }, }exit code $code)" >&2
exit 1
