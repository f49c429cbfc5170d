#!/usr/bin/env bash
# All tests: set up the machine if needed, build, run ctest (each suite under Wine in a fresh prefix).
set -euo pipefail
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${RAVLO_BUILD_DIR:-$repo/build}
"$repo/tools/setup.sh"
"$repo/tools/build.sh"
cd "$build"
# A failed suite is run once more (in a fresh prefix) and counts as failed only if it fails again:
# Wine's own 32-bit process has been seen to crash (signal 11, exit status 139) after all cases of a
# suite had passed, about once in thirty runs in a 64-bit prefix. Both attempts are in the output.
ctest --output-on-failure -j 2 --repeat until-pass:2 "$@"
