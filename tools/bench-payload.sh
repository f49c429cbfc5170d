#!/usr/bin/env bash
# Payload extraction benchmark (a measurement, not a test).
#
#   tools/bench-payload.sh [--runs N] [--build DIR] [--files N]
#
# Packs a payload of realistic shape (tools/bench-payload-tree.py: about 150 MB in 3000 files of
# mixed compressibility) as LZMA2 solid with 7zz, embeds it as the _7Z/APP.7Z resource of the
# benchmark program, and then, alternating run by run so that a busy machine hurts both alike:
#   ours     Lua_UnCompress7z("APP.7Z", dest) under Wine, timed inside the process
#   native   7zz x -mmt1 of the same archive into a fresh folder
#   write    the same files written under Wine without decoding (the file system's share)
#   decode   every block decoded in memory under Wine, nothing written (the decoder's share)
#   native-decode  7zz t -mmt1 (the native decoder's share)
# It prints the medians, the ratio native/ours (above 1.0: ours is faster) and the peak memory of
# our extraction next to archive size + largest solid block.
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
win() { echo "Z:${1//\//\\}"; }

echo "building payload_bench" >&2
ninja -C "$build" -j2 payload_bench >/dev/null
echo "making the payload tree and archive" >&2
python3 "$here/bench-payload-tree.py" "$work/tree" --files "$files" >&2
(cd "$work/tree" && 7zz a -t7z -bd -bso0 -m0=LZMA2 -ms=on -mx=5 "$work/payload.7z" .)

"$here/wine-prefix.sh" fresh "$WINEPREFIX" "$build/wine/template-win32"
wineserver -p >/dev/null 2>&1 </dev/null || true
wine wineboot >/dev/null 2>&1 </dev/null
mkdir -p "$WINEPREFIX/drive_c/bench"
cp "$work/payload.7z" "$WINEPREFIX/drive_c/bench/payload.7z"
wine "$build/tests/payload/payload_bench.exe" embed 'C:\bench\payload.7z' 'C:\bench\app.exe' </dev/null

results="$work/results.txt"
: > "$results"
for run in $(seq 1 "$runs"); do
  echo "run $run of $runs" >&2
  rm -rf "$work/native" && mkdir "$work/native"
  start=$(now)
  7zz x -mmt1 -bd -bso0 -o"$work/native" "$work/payload.7z"
  echo "native seconds=$(elapsed "$start")" >> "$results"
  start=$(now)
  7zz t -mmt1 -bd -bso0 "$work/payload.7z"
  echo "native-decode seconds=$(elapsed "$start")" >> "$results"

  rm -rf "$WINEPREFIX/drive_c/out" && mkdir "$WINEPREFIX/drive_c/out"
  start=$(now)
  line=$(wine 'C:\bench\app.exe' extract 'C:\out' </dev/null | tr -d '\r')
  echo "ours $line process_seconds=$(elapsed "$start")" >> "$results"
  if [ "$run" = 1 ]; then
    diff -r "$work/tree" "$WINEPREFIX/drive_c/out" >/dev/null || { echo "extraction differs from the tree" >&2; exit 1; }
  fi

  rm -rf "$WINEPREFIX/drive_c/out" && mkdir "$WINEPREFIX/drive_c/out"
  wine 'C:\bench\app.exe' write "$(win "$work/tree")" 'C:\out' </dev/null | tr -d '\r' | sed 's/^/write /' >> "$results"
  wine 'C:\bench\app.exe' decode 'C:\bench\payload.7z' </dev/null | tr -d '\r' | sed 's/^/decode /' >> "$results"
done
rm -rf "$WINEPREFIX/drive_c/out" "$work/native"

7zz l -slt "$work/payload.7z" > "$work/listing.txt"
python3 - "$results" "$work/payload.7z" "$work/listing.txt" "$(du -sb "$work/tree" | cut -f1)" "$files" <<'EOF'
import os, statistics, sys
results, archive, listing, unpacked, files = sys.argv[1:6]
rows = {}
for line in open(results):
    kind, *fields = line.split()
    rows.setdefault(kind, []).append(dict(f.split("=", 1) for f in fields))
def median(kind, key):
    return statistics.median(float(r[key]) for r in rows[kind])
blocks, block, size = {}, None, None
for line in open(listing):
    if line.startswith("Size = "):
        size = int(line.split("=")[1])
    elif line.startswith("Block = ") and line.split("=")[1].strip():
        block = int(line.split("=")[1])
        blocks[block] = blocks.get(block, 0) + size
archive_size = os.path.getsize(archive)
largest = max(blocks.values())
ours, native = median("ours", "seconds"), median("native", "seconds")
peak_ws = max(int(r["peak_working_set"]) for r in rows["ours"])
peak_pf = max(int(r["peak_pagefile"]) for r in rows["ours"])
start_ws = min(int(r["start_working_set"]) for r in rows["ours"])
mb = lambda b: b / 1e6
print(f"payload: {files} files, {mb(int(unpacked)):.1f} MB unpacked, archive {mb(archive_size):.1f} MB "
      f"(LZMA2 solid, {len(blocks)} block(s), largest {mb(largest):.1f} MB)")
print(f"runs: {len(rows['ours'])} (medians)")
print(f"ours   Lua_UnCompress7z under Wine: {ours:.2f} s in process (cpu {median('ours', 'cpu'):.2f} s, "
      f"{median('ours', 'process_seconds'):.2f} s with Wine start-up)")
print(f"native 7zz x -mmt1:                 {native:.2f} s")
print(f"ratio native/ours:                  {native / ours:.2f}")
print(f"write only under Wine:              {median('write', 'seconds'):.2f} s (cpu {median('write', 'cpu'):.2f} s)")
print(f"decode only under Wine:             {median('decode', 'seconds'):.2f} s (cpu {median('decode', 'cpu'):.2f} s)")
print(f"decode only native (7zz t -mmt1):   {median('native-decode', 'seconds'):.2f} s")
print(f"peak memory of ours: working set {mb(peak_ws):.1f} MB (before extraction {mb(start_ws):.1f} MB), "
      f"pagefile {mb(peak_pf):.1f} MB; archive + largest block = {mb(archive_size + largest):.1f} MB")
EOF
