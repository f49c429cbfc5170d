#!/usr/bin/env bash
# Recursive deletion must remove a directory link itself and never the target's contents.
# Links are planted from the Linux side (Wine sees a symlinked directory as a reparse point).
set -euo pipefail
exe=$1
base="$WINEPREFIX/drive_c/linktest"
rm -rf "$base"; mkdir -p "$base/tree/sub" "$base/outside"
mkdir -p "$base/outside/inner"
echo keep > "$base/outside/keep.txt"
echo deep > "$base/outside/inner/deep.txt"
echo x > "$base/tree/sub/x.txt"
ln -s ../outside "$base/tree/link"
ln -s outside "$base/rootlink"
RAVLO_LINK_TREE='C:\linktest' wine "$exe" --gtest_filter='DirectoryLinks.*' --gtest_color=no </dev/null
[ -f "$base/outside/keep.txt" ] && [ -f "$base/outside/inner/deep.txt" ] \
  || { echo "FAIL: the link's target lost its contents"; exit 1; }
[ ! -e "$base/tree/sub" ] || { echo "FAIL: the tree's own contents were not removed"; exit 1; }
echo "directory links: 1 passed, 0 failed"
