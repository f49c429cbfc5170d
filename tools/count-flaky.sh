#!/usr/bin/env bash
# Lists the "FLAKY:" lines of the last ctest run (tools/wine-suite.sh prints one each time it runs
# a suite again after Wine's known crash) and their number.
#   count-flaky.sh [BUILD_DIR [NEWER_THAN_FILE]]
# ctest keeps every suite's output, passed or failed, in Testing/Temporary/LastTest.log (with -T,
# LastTest_<time>.log). With NEWER_THAN_FILE, a log older than that file counts as no run.
set -euo pipefail
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-${RAVLO_BUILD_DIR:-$repo/build}}
since=${2:-}
log=$(ls -t "$build"/Testing/Temporary/LastTest.log "$build"/Testing/Temporary/LastTest_*.log 2>/dev/null \
  | head -n 1 || true)
if [ -z "$log" ] || { [ -n "$since" ] && [ ! "$log" -nt "$since" ]; }; then
  echo "FLAKY suites this run: none counted (no ctest log written by this run)"
  exit 0
fi
lines=$(grep -a '^FLAKY:' "$log" || true)
[ -z "$lines" ] || printf '%s\n' "$lines"
echo "FLAKY suites this run: $(grep -c . <<<"$lines" || true)"
