#!/usr/bin/env bash
# Observer benchmark (a measurement, not a test): a trivial child run under the test observer
# (started as a debuggee, its debug output and dialogs recorded) against a plain start-and-wait of
# the same child, alternating, in a fresh 32-bit prefix. Prints medians and means of N runs each.
#   tools/bench-observer.sh [runs]      (default 20)
set -euo pipefail
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${RAVLO_BUILD_DIR:-$repo/build}
runs=${1:-20}
"$repo/tools/build.sh" observer_bench >/dev/null  # builds observer_child with it
prefix="$build/wine/bench-observer"
"$repo/tools/wine-prefix.sh" ensure "$build/wine/template-win32" win32
"$repo/tools/wine-prefix.sh" fresh "$prefix" "$build/wine/template-win32"
export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=
wineserver -p >/dev/null 2>&1 </dev/null || true  # one server for all runs
trap 'wineserver -k >/dev/null 2>&1 || true; rm -rf "$prefix"' EXIT
wine "$build/tests/support/observer_bench.exe" "$runs" </dev/null | tr -d '\r'
