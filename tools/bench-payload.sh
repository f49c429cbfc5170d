#!/usr/bin/env bash
# Payload extraction benchmark (a measurement, not a test).
#
#   tools/bench-payload.sh [--runs N] [--build DIR] [--files N]
#
# Makes a payload tree of realistic shape (tools/bench-payload-tree.py: about 150 MB in 3000 files
# of mixed compressibility), packs it once as vellpack packed it before (one solid LZMA2 block,
# 7zz -mx=9) for the size only, and once with vellpack into a real installer whose install script
# unpacks the payload. Then, alternating run by run so that a busy machine hurts all alike:
#   ours        the installer end to end under Wine (start to exit, Wine start included); its
#               resident anonymous memory is sampled every 50 ms from outside in one more run
#               (sampling slows the process, so the timed runs are not sampled)
#   7zz -mmt1   native 7zz x, one thread, of the same archive bytes
#   7zz         native 7zz x, all threads
# It prints the medians, the ratios (above 1.0: ours is faster), both archive sizes, the packing
# time and our peak private memory.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(dirname "$here")
build="$repo/build"
runs=5
files=3000
while [ $# -gt 0 ]; do
  case "$1" in
    --runs) runs=$2; shift 2;;
    --build) build=$2; shift 2;;
    --files) files=$2; shift 2;;
    *) echo "usage: bench-payload.sh [--runs N] [--build DIR] [--files N]" >&2; exit 2;;
  esac
done

work=$(mktemp -d /tmp/ravlo-bench-XXXXXX)
export WINEPREFIX="$work/prefix" WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=
cleanup() {
  wineserver -k >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

now() { date +%s.%N; }
elapsed() { awk -v a="$1" -v b="$(now)" 'BEGIN { printf "%.3f", b - a }'; }

echo "building the engine" >&2
ninja -C "$build" -j2 app/vellse_engine.exe >/dev/null
echo "making the payload tree" >&2
python3 "$here/bench-payload-tree.py" "$work/tree" --files "$files" >&2

echo "packing as before (one solid block, 7zz -mx=9)" >&2
start=$(now)
(cd "$work/tree" && 7zz a -t7z -bd -bso0 -bsp0 -m0=lzma2 -mx=9 -ms=on "$work/before.7z" "*")
echo "pack-before seconds=$(elapsed "$start")" > "$work/results.txt"

cat > "$work/config.lua" <<'EOF'
global_install_basepath = "Ravlo"
global_app_id = 171
global_install_path = "C:\\ravlo-bench"
global_main_app_name = "Ravlo.exe"
EOF
cat > "$work/script.lua" <<'EOF'
function VELLSE_BeforeInit()
  local result = Lua_UnCompress7z("APP.7Z", os.getenv("RAVLO_BENCH_DEST"), false)
  if not result then os.exit(3) end
  os.exit(0)
end
EOF
echo "packing with vellpack" >&2
start=$(now)
python3 "$here/vellpack" --engine "$build/app/vellse_engine.exe" --config "$work/config.lua" \
  --script "$work/script.lua" --payload "$work/tree" --out "$work/installer.exe"
echo "pack-vellpack seconds=$(elapsed "$start")" >> "$work/results.txt"
# The archive bytes the installer carries, for the native runs.
python3 - "$here" "$work/installer.exe" "$work/payload.7z" <<'EOF'
import sys
sys.path.insert(0, sys.argv[1])
from vellpack_lib.pe_image import PeImage
from vellpack_lib.resource_tree import ResourceTable
table = ResourceTable.from_image(PeImage(open(sys.argv[2], "rb").read()))
data = next(iter(table.languages("_7Z", "APP.7Z").values())).data
open(sys.argv[3], "wb").write(data[1:2] + data[0:1] + data[2:])
EOF

"$here/wine-prefix.sh" fresh "$WINEPREFIX" "$build/wine/template-win32"
wineserver -p >/dev/null 2>&1 </dev/null || true
wine wineboot >/dev/null 2>&1 </dev/null
dest="$WINEPREFIX/drive_c/out"

for run in $(seq 1 "$runs"); do
  echo "run $run of $runs" >&2
  rm -rf "$dest" && mkdir "$dest"
  sync  # every run starts with the previous one's files on disk, not in the writeback queue
  # Timed on its own: sampling the process's memory from outside slows it down (each read of its
  # /proc entries contends with its page faults), so the peak comes from a separate run below.
  start=$(now)
  RAVLO_BENCH_DEST='C:\out' WINEDEBUG=-all wine "$work/installer.exe" /InstallSlience true </dev/null >/dev/null 2>&1 \
    || { echo "the installer failed ($?)" >&2; exit 1; }
  echo "ours seconds=$(elapsed "$start")" >> "$work/results.txt"
  if [ "$run" = 1 ]; then
    diff -r "$work/tree" "$dest" >/dev/null || { echo "extraction differs from the tree" >&2; exit 1; }
  fi
  for mode in -mmt1 -mmt; do
    rm -rf "$work/native" && mkdir "$work/native"
    sync
    start=$(now)
    7zz x "$mode" -bd -bso0 -o"$work/native" "$work/payload.7z"
    echo "native$mode seconds=$(elapsed "$start")" >> "$work/results.txt"
  done
done
# Our peak private memory, from one more run sampled from outside.
rm -rf "$dest" && mkdir "$dest" && sync
RAVLO_BENCH_DEST='C:\out' python3 - "$repo/tests/payload" "$work/installer.exe" >> "$work/results.txt" <<'EOF'
import sys
sys.path.insert(0, sys.argv[1])
import memory_probe
run = memory_probe.run_sampled(sys.argv[2], ["/InstallSlience", "true"])
if run.returncode != 0:
    sys.exit(f"the installer failed ({run.returncode}): {run.output}")
print(f"peak kib={run.peak_kib}")
EOF
rm -rf "$dest" "$work/native"

python3 - "$work/results.txt" "$work/before.7z" "$work/payload.7z" "$(du -sb "$work/tree" | cut -f1)" "$files" \
  "$(7zz l -slt "$work/payload.7z" | grep -c '^Block = [0-9]' || true)" \
  "$(7zz l -slt "$work/payload.7z" | grep '^Block = ' | sort -u | grep -c '[0-9]' || true)" <<'EOF'
import os, statistics, sys
results, before, after, unpacked, files, _, blocks = sys.argv[1:8]
rows = {}
for line in open(results):
    kind, *fields = line.split()
    rows.setdefault(kind, []).append(dict(f.split("=", 1) for f in fields))
median = lambda kind: statistics.median(float(r["seconds"]) for r in rows[kind])
ours, single, multi = median("ours"), median("native-mmt1"), median("native-mmt")
peak = int(rows["peak"][0]["kib"]) / 1024
size_before, size_after = os.path.getsize(before), os.path.getsize(after)
mb = lambda b: b / 1e6
print(f"payload: {files} files, {mb(int(unpacked)):.1f} MB unpacked; {len(rows['ours'])} runs, medians, "
      f"{os.cpu_count()} cores")
print("| | seconds | ratio (theirs/ours) |")
print("|---|---|---|")
print(f"| ours: installer end to end under Wine | {ours:.2f} | |")
print(f"| native `7zz x -mmt1` | {single:.2f} | {single / ours:.2f} |")
print(f"| native `7zz x` (all threads) | {multi:.2f} | {multi / ours:.2f} |")
print(f"| archive before (one solid block, `-mx=9`) | {mb(size_before):.2f} MB | packed in "
      f"{float(rows['pack-before'][0]['seconds']):.1f} s |")
print(f"| archive now (vellpack, {blocks} blocks) | {mb(size_after):.2f} MB ({100 * (size_after / size_before - 1):+.2f} %) "
      f"| packed in {float(rows['pack-vellpack'][0]['seconds']):.1f} s (whole vellpack run) |")
print(f"| our peak private memory | {peak:.1f} MiB | |")
EOF
