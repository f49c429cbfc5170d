#!/usr/bin/env bash
# The main job: set up the machine if needed, build, make the shipped installer with vellpack,
# install it silently in a fresh Wine prefix and show what it installed.
set -euo pipefail
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${RAVLO_BUILD_DIR:-$repo/build}
"$repo/tools/setup.sh"
"$repo/tools/build.sh"

prefix="$build/wine/main"
"$repo/tools/wine-prefix.sh" ensure "$build/wine/template-win32" win32
"$repo/tools/wine-prefix.sh" fresh "$prefix" "$build/wine/template-win32"
export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=

echo "== installing $build/RavloSetup.exe silently (/InstallSlience true) in $prefix"
set +e
wine "$build/RavloSetup.exe" /InstallSlience true </dev/null
code=$?
set -e
wineserver -w
echo "exit code: $code"

# The user's temporary folder as Wine maps it (GetTempPathW of the installer).
temp=$(WINEPREFIX="$prefix" wine cmd /c echo %TEMP% 2>/dev/null </dev/null | tr -d '\r')
temp=$(WINEPREFIX="$prefix" winepath -u "$temp" 2>/dev/null)
echo "== daily log files in the temporary folder"
ls -l "$temp"/Install_*.log 2>/dev/null || echo "(none)"
for f in "$temp"/Install_*.log; do [ -f "$f" ] && { echo "--- $(basename "$f")"; cat "$f"; }; done
echo "== install folder C:\\Program Files\\Ravlo"
if [ -d "$prefix/drive_c/Program Files/Ravlo" ]; then
  find "$prefix/drive_c/Program Files/Ravlo" -mindepth 1 -printf '%P  %s bytes\n' | sort
  echo "== the installed application says"
  wine 'C:\Program Files\Ravlo\Ravlo.exe' --version </dev/null | tr -d '\r'
else
  echo "(not created)"
  code=1
fi
exit "$code"
