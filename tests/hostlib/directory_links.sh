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
out=$(RAVLO_LINK_TREE='C:\linktest' wine "$exe" --gtest_color=no --gtest_also_run_disabled_tests \
  --gtest_filter='DirectoryLinks.DISABLED_*' </dev/null 2>&1) || { printf '%s\n' "$out"; echo "FAIL: the test program failed"; exit 1; }
printf '%s\n' "$out"
grep -q '^\[  PASSED  \] 1 test' <<<"$out" || { echo "FAIL: the link case did not run and pass"; exit 1; }
grep -q '^\[  SKIPPED \]' <<<"$out" && { echo "FAIL: the link case was skipped"; exit 1; }
[ -f "$base/outside/keep.txt" ] && [ -f "$base/outside/inner/deep.txt" ] \
  || { echo "FAIL: the link's target lost its contents"; exit 1; }
[ ! -e "$base/tree/sub" ] || { echo "FAIL: the tree's own contents were not removed"; exit 1; }
echo "directory links: 1 passed, 0 failed"
