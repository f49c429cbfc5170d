#!/usr/bin/env bash
# HTTP benchmark (a measurement, not a test): one Lua_HttpPost to the loopback collector against a
# plain socket round trip carrying the same request to the same collector, alternating, in a fresh
# 32-bit prefix; prints medians and their ratio.
#   tools/bench-http.sh [runs]      (default 200)
set -euo pipefail
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${RAVLO_BUILD_DIR:-$repo/build}
runs=${1:-200}
"$repo/tools/build.sh" http_bench >/dev/null
prefix="$build/wine/bench-http"
work=$(mktemp -d "${TMPDIR:-/tmp}/bench-http.XXXXXX")
"$repo/tools/wine-prefix.sh" ensure "$build/wine/template-win32" win32
"$repo/tools/wine-prefix.sh" fresh "$prefix" "$build/wine/template-win32"
export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=
wineserver -p >/dev/null 2>&1 </dev/null || true  # one server for all runs
trap 'wineserver -k >/dev/null 2>&1 || true; rm -rf "$prefix" "$work"' EXIT
# libcurl's verbose lines go to stderr, as in the installer (where it leads nowhere).
"${PYTHON3:-python3}" "$repo/tests/net/with_collector.py" --work "$work" -- \
  bash -c 'wine "$0" "$RAVLO_COLLECTOR_HTTP" "$1" </dev/null 2>/dev/null | tr -d "\r"' \
  "$build/tests/net/http_bench.exe" "$runs"
