#!/usr/bin/env bash
# Configures (once) and builds the project into build/ with the mingw toolchain.
set -euo pipefail
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${RAVLO_BUILD_DIR:-$repo/build}
mkdir -p "$build"
# One build at a time per build folder: ninja is not safe to run twice in the same folder.
exec 9>"$build/.build-lock"
flock 9
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$repo/cmake/mingw-i686.cmake" >/dev/null
fi
# Arguments, if any, name the targets to build (default: all).
cmake --build "$build" -j "$(nproc)" ${1:+--target "$@"}
