#!/bin/sh
# Runs a Windows program under Wine in a prefix of the build's own, so that
# tests never touch the user's ~/.wine and two build folders never share one.
#
#   wine_run.sh PREFIX --prepare     creates PREFIX once (at configure time)
#   wine_run.sh PREFIX PROGRAM ARGS  runs PROGRAM, passing its exit status on
#
# Creating a prefix takes seconds and must happen once: parallel test runs
# would otherwise each start building the same one. The lock makes any late
# creation (the prefix removed after configuring) happen once as well.
set -e

WINE=/usr/lib/wine/wine64
WINESERVER=/usr/lib/wine/wineserver

prefix=$1
shift

export WINEPREFIX="$prefix"
export WINEDEBUG=-all
# No Mono or Gecko install dialog: the programs here need neither.
export WINEDLLOVERRIDES="mscoree=;mshtml="

# A server that outlives each program saves the second of start-up every
# run would pay; it leaves by itself after a minute unused. Whoever starts
# it also starts Wine's background services (services.exe, rpcss.exe...),
# which keep the standard error of the program that started them open for
# as long as they live: started by a test, they would keep the test
# runner's pipe open and make it wait a minute for the end of the output.
# So they are started here, by a program whose output leads nowhere, and
# under the lock, so that two tests starting together cannot both do it.
# The lock's descriptor is closed for them: a server holding it would make
# every later run wait for the server to leave.
keep_server_up() {
  (
    flock 9
    if "$WINESERVER" -p60 </dev/null >/dev/null 2>&1 9>&-; then
      "$WINE" wineboot </dev/null >/dev/null 2>&1 9>&-
    fi
  ) 9>"$prefix.lock"
}

prepare_once() {
  mkdir -p "$(dirname "$prefix")"
  (
    flock 9
    if [ ! -f "$prefix/.prepared" ]; then
      "$WINESERVER" -p60 </dev/null >/dev/null 2>&1 9>&- || true
      "$WINE" wineboot --init </dev/null >/dev/null 2>&1 9>&-
      touch "$prefix/.prepared"
    fi
  ) 9>"$prefix.lock"
}

if [ "$1" = "--prepare" ]; then
  prepare_once
  keep_server_up
  exit 0
fi

[ -f "$prefix/.prepared" ] || prepare_once
keep_server_up
exec "$WINE" "$@"
