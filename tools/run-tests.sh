#!/usr/bin/env bash
# All tests: set up the machine if needed, build, run ctest (each suite under Wine in a fresh prefix).
set -euo pipefail
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${RAVLO_BUILD_DIR:-$repo/build}
"$repo/tools/setup.sh"
"$repo/tools/build.sh"
cd "$build"
ctest --output-on-failure -j 2 "$@"
