#!/usr/bin/env bash
# Runs one test suite in a fresh Wine prefix copied from a template, optionally under its own Xvfb.
#   wine-suite.sh --prefix DIR --template DIR [--name NAME] [--xvfb] [--lang LOCALE] -- COMMAND...
# A COMMAND ending in .exe runs under Wine; anything else runs natively with WINEPREFIX and
# RAVLO_WINEPREFIX pointing at the fresh prefix (so it can start Windows programs itself).
#
# A failed suite counts as failed, with one exception that is run a second time: Wine's own 32-bit
# process crashing (signal 11, exit status 139) after a GoogleTest program that this script ran
# under Wine had passed every case (seen about once in thirty runs in a 64-bit prefix). That run
# prints one line "FLAKY: NAME: ...", its prefix is kept as DIR.attempt1 and the suite runs again
# in a fresh DIR; the second run's result is the suite's result. Native commands (driver scripts)
# are never run twice: their exit status is their own verdict, and a crash inside them leaves
# their later checks undone.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
prefix= template= name= xvfb= lang=
while [ $# -gt 0 ]; do
  case "$1" in
    --prefix) prefix=$2; shift 2;;
    --template) template=$2; shift 2;;
    --name) name=$2; shift 2;;
    --xvfb) xvfb=1; shift;;
    --lang) lang=$2; shift 2;;
    --) shift; break;;
    *) echo "wine-suite: unknown option $1" >&2; exit 2;;
  esac
done
[ -n "$prefix" ] && [ -n "$template" ] && [ $# -gt 0 ] || { echo "wine-suite: missing arguments" >&2; exit 2; }
name=${name:-$(basename "$prefix")}
case "$1" in *.exe|*.EXE) under_wine=1;; *) under_wine=;; esac

if [ -n "$lang" ]; then export LANG="$lang" LC_ALL="$lang"; fi
export WINEPREFIX="$prefix" RAVLO_WINEPREFIX="$prefix"
export WINEDEBUG=${WINEDEBUG:--all} WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}

# A prefix takes 0.6 to 1.3 GB: it is removed when the suite passes and kept for a look when it
# fails (RAVLO_KEEP_PREFIX=1 keeps it either way).
work=$(mktemp -d "${TMPDIR:-/tmp}/ravlo-suite.XXXXXX")
status=1 xvfb_pid=''
cleanup() {
  set +e
  wineserver -k >/dev/null 2>&1
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null; wait "$xvfb_pid" 2>/dev/null; fi
  rm -rf "$work"
  if [ "$status" -eq 0 ] && [ -z "${RAVLO_KEEP_PREFIX:-}" ]; then rm -rf "$prefix"; fi
}
trap cleanup EXIT
trap 'exit 143' TERM
trap 'exit 130' INT

# Every suite gets an X server of its own: -displayfd lets the server take the first display
# number no other server holds (the socket is claimed atomically) and tell us which one, so suites
# started together never share or fight over a display. Access needs the cookie in XAUTHORITY.
start_xvfb() {
  local auth="$work/Xauthority" cookie display="" i
  cookie=$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')
  : > "$auth"
  # The server takes every cookie of the file whatever display it is filed under; clients look
  # it up under their display, added below once the number is known.
  xauth -q -f "$auth" add :0 . "$cookie"
  Xvfb -displayfd 3 -nolisten tcp -auth "$auth" -screen 0 1280x1024x24 \
    3>"$work/display" >"$work/xvfb.log" 2>&1 </dev/null &
  xvfb_pid=$!
  for ((i = 0; i < 600; i++)); do  # 30 s
    if read -r display < "$work/display" && [[ $display =~ ^[0-9]+$ ]]; then break; fi
    display=
    kill -0 "$xvfb_pid" 2>/dev/null || break
    sleep 0.05
  done
  if [ -z "$display" ]; then
    echo "wine-suite: Xvfb did not start:" >&2; cat "$work/xvfb.log" >&2
    exit 1
  fi
  xauth -q -f "$auth" add ":$display" . "$cookie"
  export DISPLAY=":$display" XAUTHORITY="$auth"
}

# run_once: one run of the suite in a fresh $prefix; sets status. A Windows program's output goes
# to a file (read afterwards for the crash signature) and is shown as it comes.
run_once() {
  "$here/wine-prefix.sh" fresh "$prefix" "$template"
  wineserver -p >/dev/null 2>&1 </dev/null || true
  status=0
  if [ -z "$under_wine" ]; then
    "$@" </dev/null || status=$?
    return 0
  fi
  local pid tail_pid
  wine "$@" </dev/null >"$work/output" 2>&1 &
  pid=$!
  tail -s 0.2 -n +1 -f --pid="$pid" "$work/output" &
  tail_pid=$!
  wait "$pid" || status=$?
  wait "$tail_pid" || true
}

# crashed_after_passing: the run just made ended with the one known Wine crash after all of its
# cases had passed. Anything that is not clearly that (no complete GoogleTest summary, a failed
# case, fewer passed and skipped cases than ran) is a real failure.
crashed_after_passing() {
  [ -n "$under_wine" ] && [ "$status" -eq 139 ] || return 1
  local out ran passed skipped
  out=$(tr -d '\r' < "$work/output")
  grep -q '^\[  FAILED  \]' <<<"$out" && return 1
  [ "$(grep -c '^\[==========\] [0-9]* tests\? from [0-9]* test suites\? ran\.' <<<"$out")" -eq 1 ] || return 1
  [ "$(grep -c '^\[  PASSED  \] [0-9]* tests\?\.' <<<"$out")" -eq 1 ] || return 1
  ran=$(sed -n 's/^\[==========\] \([0-9]*\) tests\? from .* ran\..*/\1/p' <<<"$out")
  passed=$(sed -n 's/^\[  PASSED  \] \([0-9]*\) tests\?\..*/\1/p' <<<"$out")
  skipped=$(sed -n 's/^\[  SKIPPED \] \([0-9]*\) tests\?, listed below:.*/\1/p' <<<"$out")
  passed_cases=$passed
  [ "$ran" -gt 0 ] && [ $((passed + ${skipped:-0})) -eq "$ran" ]
}

[ -z "$xvfb" ] || start_xvfb
rm -rf "$prefix.attempt1"  # left by an earlier run of the suite
run_once "$@"
if [ "$status" -ne 0 ] && crashed_after_passing; then
  wineserver -k >/dev/null 2>&1 || true
  rm -rf "$prefix.attempt1"
  mv "$prefix" "$prefix.attempt1"
  echo "FLAKY: $name: Wine exited with status 139 (signal 11) after all $passed_cases cases had passed;" \
    "that run's prefix is kept in $prefix.attempt1; running the suite once more in a fresh prefix"
  run_once "$@"
fi
exit "$status"
