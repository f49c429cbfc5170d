#!/usr/bin/env bash
# Runs one test suite in a fresh Wine prefix copied from a template, optionally under Xvfb.
#   wine-suite.sh --prefix DIR --template DIR [--xvfb] [--lang LOCALE] -- COMMAND...
# A COMMAND ending in .exe runs under Wine; anything else runs natively with WINEPREFIX and
# RAVLO_WINEPREFIX pointing at the fresh prefix (so it can start Windows programs itself).
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
prefix= template= xvfb= lang=
while [ $# -gt 0 ]; do
  case "$1" in
    --prefix) prefix=$2; shift 2;;
    --template) template=$2; shift 2;;
    --xvfb) xvfb=1; shift;;
    --lang) lang=$2; shift 2;;
    --) shift; break;;
    *) echo "wine-suite: unknown option $1" >&2; exit 2;;
  esac
done
[ -n "$prefix" ] && [ -n "$template" ] && [ $# -gt 0 ] || { echo "wine-suite: missing arguments" >&2; exit 2; }

if [ -n "$xvfb" ] && [ -z "${RAVLO_IN_XVFB:-}" ]; then
  export RAVLO_IN_XVFB=1
  exec xvfb-run -a -s "-screen 0 1280x1024x24" "$0" --prefix "$prefix" --template "$template" \
    ${lang:+--lang "$lang"} -- "$@"
fi
if [ -n "$lang" ]; then export LANG="$lang" LC_ALL="$lang"; fi

export WINEPREFIX="$prefix" RAVLO_WINEPREFIX="$prefix"
export WINEDEBUG=${WINEDEBUG:--all} WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
"$here/wine-prefix.sh" fresh "$prefix" "$template"
wineserver -p >/dev/null 2>&1 </dev/null || true
# A prefix takes 0.6 to 1.3 GB: it is removed when the suite passes and kept for a look when it
# fails (RAVLO_KEEP_PREFIX=1 keeps it either way).
status=0
cleanup() {
  wineserver -k >/dev/null 2>&1 || true
  if [ "$status" -eq 0 ] && [ -z "${RAVLO_KEEP_PREFIX:-}" ]; then rm -rf "$prefix"; fi
}
trap cleanup EXIT
case "$1" in
  *.exe|*.EXE) wine "$@" </dev/null || status=$?;;
  *) "$@" </dev/null || status=$?;;
esac
exit "$status"
