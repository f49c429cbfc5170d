#!/usr/bin/env bash
# Drive-dependent cases of the host-function tests, with drive letters made for them:
#   1. C: as the only fixed drive (Z:, Wine's view of /, is declared a network drive);
#   2. D: on another file system than C: (rename across volumes) and E: on a scratch folder
#      (further fixed drives; volume roots that must never be deleted).
# usage: drives_suite.sh TEST_EXE
set -euo pipefail
exe=$1
devices="$WINEPREFIX/dosdevices"
drive_d= drive_e=
cleanup() { rm -rf "$drive_d" "$drive_e"; }
trap cleanup EXIT

# Drive letters and types are read when the prefix's services start: restart them.
restart_wine() {
  wineserver -k >/dev/null 2>&1 || true
  wineserver -w
  wine wineboot >/dev/null 2>&1 </dev/null
  wineserver -p >/dev/null 2>&1 </dev/null || true
}

# run_cases FILTER COUNT: runs the disabled cases of FILTER and checks that COUNT of them passed.
run_cases() {
  local out status=0
  out=$(wine "$exe" --gtest_color=no --gtest_also_run_disabled_tests --gtest_filter="$1" </dev/null 2>&1) || status=$?
  printf '%s\n' "$out"
  [ "$status" -eq 0 ] || { echo "FAIL: $1 exited with $status"; exit 1; }
  grep -q "^\[  PASSED  \] $2 test" <<<"$out" || { echo "FAIL: $1 did not pass $2 cases"; exit 1; }
}

# The drive table lives in the native (64-bit) view of a 64-bit prefix.
wine reg add 'HKLM\Software\Wine\Drives' /v 'z:' /d network /f /reg:64 >/dev/null 2>&1 </dev/null
restart_wine
run_cases 'Drives.DISABLED_OneFixedDrive*' 1

# D: must lie on another device than drive_c, or a rename would not cross volumes.
c_device=$(stat -c %d "$WINEPREFIX/drive_c")
for base in /dev/shm /run/shm /tmp /var/tmp; do
  if [ -d "$base" ] && [ -w "$base" ] && [ "$(stat -c %d "$base")" != "$c_device" ]; then
    drive_d=$(mktemp -d "$base/ravlo-drive-d.XXXXXX")
    break
  fi
done
[ -n "$drive_d" ] || { echo "FAIL: no writable file system other than the prefix's for drive D:"; exit 1; }
drive_e=$(mktemp -d "$WINEPREFIX/drive-e.XXXXXX")
ln -s "$drive_d" "$devices/d:"
ln -s "$drive_e" "$devices/e:"
restart_wine
run_cases 'Drives.DISABLED_FurtherFixedDrive*:Drives.DISABLED_Rename*:Drives.DISABLED_VolumeRoots*' 3
echo "drives suite: 4 passed, 0 failed"
