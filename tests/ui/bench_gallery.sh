#!/usr/bin/env bash
# Benchmark of the UI library (figures, not a test): the gallery with the test skin under Wine and
# Xvfb — start of the process to its first painted window at 100 % and 200 % (median of RUNS),
# private memory at 200 %, processor time and wake-ups of the idle window (without and with the
# edit's blinking caret), and the size the library and its dependencies add to a program.
#   tests/ui/bench_gallery.sh [RUNS]     (after a build; uses tools/wine-run's prefix)
set -euo pipefail
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=${RAVLO_BUILD_DIR:-$repo/build}
runs=${1:-7}
gallery="$build/tests/ui/ui_gallery.exe"
probe="$build/tests/ui/ui_acc_probe.exe"
skin="Z:$build/tests/ui/skin/skin.zip"
[ -f "$gallery" ] || { echo "bench: build ui_gallery first (bash tools/build.sh ui_gallery)" >&2; exit 1; }

inner() {
  local scale out figures=()
  "$repo/tools/wine-run" wineboot >/dev/null 2>&1 || true
  wineserver -p 2>/dev/null || true  # keep the server: a warm start, as a user's machine has
  for scale in 100 200; do
    figures=()
    for ((i = 0; i < runs; i++)); do
      out=$("$repo/tools/wine-run" "$gallery" "$skin" --scale "$scale" --bench 1 2>/dev/null | grep '^bench startup')
      figures+=("$(sed -n 's/.*startup_ms=\([0-9]*\).*/\1/p' <<<"$out")")
      [ "$scale" = 200 ] && memory=$(sed -n 's/.*private_kb=\([0-9]*\).*/\1/p' <<<"$out")
    done
    printf '%s\n' "${figures[@]}" | sort -n | awk -v s="$scale" -v n="$runs" \
      '{a[NR]=$1} END {printf "start to first paint at %s %%: median %d ms (%d runs; min %d, max %d)\n", s, a[int((NR+1)/2)], n, a[1], a[NR]}'
  done
  echo "private memory at 200 %: ${memory} KB"
  "$repo/tools/wine-run" "$gallery" "$skin" --scale 200 --bench 10 2>/dev/null | grep '^bench idle' \
    | sed 's/^bench /idle window, no focus: /'
  "$repo/tools/wine-run" "$gallery" "$skin" --scale 200 --bench 10 --bench-edit 2>/dev/null | grep '^bench idle' \
    | sed 's/^bench /idle window, edit focused (caret): /'
  wineserver -k 2>/dev/null || true
}

if [ "${1:-}" = "--inner" ]; then shift; runs=${1:-7}; inner; exit; fi
# Text and data the library and its dependencies add: the gallery (library + a small main)
# against the accessibility probe (a small static program of ours without the library).
sizes() { i686-w64-mingw32-size "$1" | awk 'NR==2 {print $1 + $2}'; }
g=$(sizes "$gallery"); p=$(sizes "$probe")
echo "size: gallery $((g / 1024)) KB of code and data, a small program without the library $((p / 1024)) KB: the library and its dependencies add about $(((g - p) / 1024)) KB"
xvfb-run -a -s "-screen 0 1280x1024x24" "$0" --inner "$runs"
