#!/usr/bin/env bash
# Start-up benchmark: wall time from starting the installer under Wine until its first hook
# (VELLSE_BeforeInit ends the process at once), against a trivial program started the same way
# in the same run. Prints medians of N runs each and the difference.
set -euo pipefail
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${RAVLO_BUILD_DIR:-$repo/build}
runs=${1:-15}
"$repo/tools/build.sh" bench_exit_at_init fixture_app >/dev/null
installer="$build/tests/app/e2e/bench_exit_at_init.exe"
trivial="$build/tests/app/fixture_app.exe"
prefix="$build/wine/bench-startup"
"$repo/tools/wine-prefix.sh" ensure "$build/wine/template-win32" win32
"$repo/tools/wine-prefix.sh" fresh "$prefix" "$build/wine/template-win32"
export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=
wineserver -p >/dev/null 2>&1 </dev/null || true  # keep one server for all runs
trap "wineserver -k >/dev/null 2>&1 || true" EXIT

time_ms() {  # wall time of one run, in milliseconds (exit code ignored)
  local t0 t1
  t0=$(date +%s%N); wine "$@" >/dev/null 2>&1 </dev/null || true; t1=$(date +%s%N)
  echo $(( (t1 - t0) / 1000000 ))
}
median() { sort -n | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : (a[NR/2] + a[NR/2+1]) / 2}'; }

wine "$trivial" >/dev/null 2>&1 </dev/null || true  # warm the prefix
a=(); b=()
for _ in $(seq "$runs"); do
  a+=("$(time_ms "$trivial")")
  b+=("$(time_ms "$installer" /InstallSlience true)")
done
ta=$(printf '%s\n' "${a[@]}" | median)
tb=$(printf '%s\n' "${b[@]}" | median)
size=$(stat -c %s "$build/app/vellse_engine.exe")
echo "engine executable: $size bytes"
echo "trivial program start+exit, median of $runs: ${ta} ms"
echo "installer start to VELLSE_BeforeInit (+exit), median of $runs: ${tb} ms"
awk -v a="$ta" -v b="$tb" 'BEGIN {printf "installer start-up cost over the trivial program: %.0f ms (ratio %.2f)\n", b - a, b / a}'
