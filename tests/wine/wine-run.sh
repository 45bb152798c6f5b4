#!/bin/sh
# Runs a 64-bit Windows program under Wine, in a Wine prefix of its own.
#
#   wine-run.sh --prefix=DIR PROGRAM [ARGUMENT...]   run PROGRAM (made first if missing)
#   wine-run.sh --prefix=DIR --boot                  only make the prefix
#   wine-run.sh --prefix=DIR --stop                  end the prefix's Wine server and programs
#
# The prefix is made on first use (wineboot, some seconds), under a lock so that tests started
# together wait for one another. Runs are headless: no display is handed to Wine, whatever the
# caller's environment holds. The exit code is the program's.
set -eu

prefix=
case "${1:-}" in
  --prefix=*) prefix=${1#--prefix=}; shift ;;
esac
if [ -z "$prefix" ] || [ $# -eq 0 ]; then
  echo "usage: $0 --prefix=DIR (PROGRAM [ARGUMENT...] | --boot | --stop)" >&2
  exit 2
fi

WINELOADER=${KALVOSH_WINE:-/usr/lib/wine/wine64}
WINEPREFIX=$prefix
WINEDEBUG=${WINEDEBUG:--all}
# No Mono or Gecko installers at boot: nothing here needs them and there is no network.
WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
export WINELOADER WINEPREFIX WINEDEBUG WINEDLLOVERRIDES
unset DISPLAY WAYLAND_DISPLAY

if [ ! -x "$WINELOADER" ]; then
  echo "$0: no Wine loader at $WINELOADER (Debian package wine64)" >&2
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

[ "$1" = --boot ] && exit 0
exec "$WINELOADER" "$@"
