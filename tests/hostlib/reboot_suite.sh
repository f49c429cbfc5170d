#!/usr/bin/env bash
# Deletion at the next start: the test program registers a file and an empty folder, then a
# simulated restart (wineboot -r) must remove them and nothing else.
# usage: reboot_suite.sh TEST_EXE
set -euo pipefail
exe=$1
dir="$WINEPREFIX/drive_c/ravlo-reboot"
rm -rf "$dir"; mkdir -p "$dir/emptydir"
echo victim > "$dir/victim.txt"
echo bystander > "$dir/bystander.txt"

out=$(RAVLO_REBOOT_DIR='C:\ravlo-reboot' wine "$exe" --gtest_color=no --gtest_also_run_disabled_tests \
  --gtest_filter='Reboot.DISABLED_ScheduleDeletion' </dev/null 2>&1) || { printf '%s\n' "$out"; echo "FAIL: the test program failed"; exit 1; }
printf '%s\n' "$out"
grep -q '^\[  PASSED  \] 1 test' <<<"$out" || { echo "FAIL: the scheduling case did not run"; exit 1; }
[ -f "$dir/victim.txt" ] && [ -d "$dir/emptydir" ] || { echo "FAIL: deleted before the restart"; exit 1; }

wine wineboot -r >/dev/null 2>&1 </dev/null
[ ! -e "$dir/victim.txt" ] || { echo "FAIL: the file survived the restart"; exit 1; }
[ ! -e "$dir/emptydir" ] || { echo "FAIL: the empty folder survived the restart"; exit 1; }
[ -f "$dir/bystander.txt" ] || { echo "FAIL: an unregistered file went too"; exit 1; }
echo "reboot suite: 1 passed, 0 failed"
