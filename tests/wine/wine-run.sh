#!/bin/sh
# Runs a Windows program under Wine, in a Wine prefix of its own.
#
#   wine-run.sh --arch=ARCH --prefix=DIR PROGRAM [ARGUMENT...]   run PROGRAM (prefix made first
#                                                                if missing)
#   wine-run.sh --arch=ARCH --prefix=DIR --boot                  only make the prefix and
#                                                                start its Wine server
#   wine-run.sh --arch=ARCH --prefix=DIR --stop                  end the prefix's Wine server
#
# ARCH is win64 (64-bit programs, Wine's 64-bit loader, Debian package wine64) or win32 (32-bit
# programs in a 32-bit prefix, Wine's 32-bit loader, package wine32:i386). Each names its loader
# itself, so it does not matter which of the two packages are installed beside it.
#
# The prefix is made on first use (wineboot, some seconds), under a lock so that tests started
# together wait for one another. Runs are headless: no display is handed to Wine, whatever the
# caller's environment holds. The exit code is the program's; 77 (skipped) for win32 on a
# machine that cannot run 32-bit x86 programs, the reason on standard error.
set -eu

arch=
prefix=
while :; do
  case "${1:-}" in
    --arch=*) arch=${1#--arch=}; shift ;;
    --prefix=*) prefix=${1#--prefix=}; shift ;;
    *) break ;;
  esac
done
case "$arch" in
  win64) WINELOADER=/usr/lib/wine/wine64 package=wine64 ;;
  win32) WINELOADER=/usr/lib/wine/wine package=wine32:i386 ;;
  *) arch= ;;
esac
if [ -z "$arch" ] || [ -z "$prefix" ] || [ $# -eq 0 ]; then
  echo "usage: $0 --arch=win64|win32 --prefix=DIR (PROGRAM [ARGUMENT...] | --boot | --stop)" >&2
  exit 2
fi

if [ "$arch" = win32 ] && ! sh "$(dirname "$0")/runs-i386.sh"; then
  echo "$0: skipped: 32-bit Wine needs 32-bit x86 programs to run" >&2
  exit 77
fi

WINEARCH=$arch
WINEPREFIX=$prefix
WINEDEBUG=${WINEDEBUG:--all}
# No Mono or Gecko installers at boot: nothing here needs them and there is no network.
WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
export WINELOADER WINEARCH WINEPREFIX WINEDEBUG WINEDLLOVERRIDES
unset DISPLAY WAYLAND_DISPLAY

if [ ! -x "$WINELOADER" ]; then
  echo "$0: no Wine loader at $WINELOADER (Debian package $package; bash scripts/deps.sh test)" >&2
  exit 2
fi
server=$(dirname "$WINELOADER")/wineserver

if [ "$1" = --stop ]; then
  [ -d "$prefix" ] && "$server" -k 2>/dev/null || true
  exit 0
fi

mkdir -p "$(dirname "$prefix")"
(
  flock 9
  if [ ! -f "$prefix/system.reg" ]; then
    "$WINELOADER" wineboot -i </dev/null >"$prefix.boot.log" 2>&1 || {
      cat "$prefix.boot.log" >&2
      exit 1
    }
    # The registry reaches the disk when the server ends; wait for it so that the prefix is
    # whole before anything else uses it.
    "$server" -w
  fi
) 9>"$prefix.lock"

# The Wine server and the prefix's own processes (services.exe and the like) stay for the whole
# test run, so that each program starts quickly, and hold none of the caller's outputs open:
# started by a test's program they would keep its standard error, and CTest would wait for that
# test until they end. Started here, they stay until half a minute after the last program (or
# until --stop). A server that runs already is left as it is.
if [ "$1" = --boot ]; then
  if "$server" -p30 </dev/null >/dev/null 2>&1; then
    "$WINELOADER" wineboot </dev/null >/dev/null 2>&1
  fi
  exit 0
fi

exec "$WINELOADER" "$@"
