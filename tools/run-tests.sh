#!/usr/bin/env bash
# All tests: set up the machine if needed, build, run ctest (each suite under Wine in a fresh prefix).
# Arguments are passed on to ctest (e.g. -R payload).
set -euo pipefail
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${RAVLO_BUILD_DIR:-$repo/build}
"$repo/tools/setup.sh"
"$repo/tools/build.sh"
cd "$build"
# Each suite runs once and a failure counts. The one exception is handled by tools/wine-suite.sh:
# Wine's own crash after a fully passed run is run once more, and announced by a "FLAKY:" line.
started="$build/Testing/Temporary/.run-tests-started"
mkdir -p "$(dirname "$started")"
touch "$started"
status=0
ctest --output-on-failure -j 2 "$@" || status=$?
"$repo/tools/count-flaky.sh" "$build" "$started"
exit "$status"
