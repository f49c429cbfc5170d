#!/usr/bin/env bash
# The shipped installer, installed silently: the demo product lands byte for byte in the install
# folder, every hook ran, and the installed program starts.
set -euo pipefail
installer=$1 payload=$2
wine "$installer" /InstallSlience true </dev/null
wineserver -w
target="$WINEPREFIX/drive_c/Program Files/Ravlo"
diff -r "$payload" "$target" || { echo "FAIL: installed files differ from the payload"; exit 1; }
log=$(cat "$WINEPREFIX"/drive_c/users/*/Temp/Install_*.log)
for hook in VELLSE_BeforeInit VELLSE_BeforeInstall VELLSE_OnInstall VELLSE_BeforeComplete VELLSE_AfterComplete; do
  grep -q "log:$hook " <<<"$log" || { echo "FAIL: $hook missing from the log"; exit 1; }
done
out=$(wine 'C:\Program Files\Ravlo\Ravlo.exe' --version </dev/null | tr -d '\r')
[ "$out" = 'Ravlo demo 3.0.0.20, installed at C:\Program Files\Ravlo\Ravlo.exe' ] \
  || { echo "FAIL: the installed program said: $out"; exit 1; }
echo "shipped installer: 1 passed, 0 failed"
