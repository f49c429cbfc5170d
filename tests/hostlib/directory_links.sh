#!/usr/bin/env bash
# Deletions must remove a directory link itself and never the target's contents: the recursive
# deletion and the shell deletions of Lua_DeleteFile and Lua_DeleteFileEx. Links are planted from
# the Linux side (Wine sees a symlinked directory as a reparse point and cannot make one itself).
set -euo pipefail
exe=$1
base="$WINEPREFIX/drive_c/linktest"
rm -rf "$base"; mkdir -p "$base/tree/sub" "$base/outside" "$base/emptytarget"
mkdir -p "$base/outside/inner"
echo keep > "$base/outside/keep.txt"
echo deep > "$base/outside/inner/deep.txt"
echo x > "$base/tree/sub/x.txt"
ln -s ../outside "$base/tree/link"
ln -s ../emptytarget "$base/tree/emptylink"  # Wine's RemoveDirectoryW on this removes the target
ln -s outside "$base/rootlink"
# For each shell deletion: a tree with a link two levels down, and a path that is itself a link.
for f in Lua_DeleteFile Lua_DeleteFileEx; do
  mkdir -p "$base/$f/tree/sub" "$base/$f/tree/deeper"
  echo x > "$base/$f/tree/sub/x.txt"
  ln -s ../../../outside "$base/$f/tree/deeper/link"
  ln -s ../../emptytarget "$base/$f/tree/emptylink"
  ln -s ../outside "$base/$f/rootlink"
done
# Other spellings and uses of a link: with a trailing backslash for each deletion, and as the
# source of a move or rename.
for f in Lua_DeleteFile Lua_DeleteFileEx Lua_DelFileRecursive Lua_DelFileRecursiveEx; do
  mkdir -p "$base/spelling/$f"
  ln -s ../../outside "$base/spelling/$f/link"
done
ln -s ../outside "$base/spelling/movelink"
ln -s ../outside "$base/spelling/renamelink"
out=$(RAVLO_LINK_TREE='C:\linktest' wine "$exe" --gtest_color=no --gtest_also_run_disabled_tests \
  --gtest_filter='DirectoryLinks.DISABLED_*' </dev/null 2>&1) || { printf '%s\n' "$out"; echo "FAIL: the test program failed"; exit 1; }
printf '%s\n' "$out"
grep -q '^\[  PASSED  \] 3 tests' <<<"$out" || { echo "FAIL: the three link cases did not run and pass"; exit 1; }
grep -q '^\[  SKIPPED \]' <<<"$out" && { echo "FAIL: a link case was skipped"; exit 1; }
[ -f "$base/outside/keep.txt" ] && [ -f "$base/outside/inner/deep.txt" ] \
  || { echo "FAIL: the links' target lost its contents"; exit 1; }
[ -d "$base/emptytarget" ] || { echo "FAIL: the empty target of a link was removed"; exit 1; }
[ ! -e "$base/tree/sub" ] || { echo "FAIL: the tree's own contents were not removed"; exit 1; }
echo "directory links: 3 passed, 0 failed"
