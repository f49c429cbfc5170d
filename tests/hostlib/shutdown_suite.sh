#!/usr/bin/env bash
# The end of the session, in a prefix of its own: the test program switches privileges of its
# token and asks for a restart, and a window of a program it started must see the session end.
# usage: shutdown_suite.sh TEST_EXE
set -euo pipefail
exe=$1
out=$(wine "$exe" --gtest_color=no --gtest_also_run_disabled_tests \
  --gtest_filter='Privileges.*:Processes.DISABLED_ExitWindowsEndsTheSession' </dev/null 2>&1) \
  || { printf '%s\n' "$out"; echo "FAIL: the test program failed"; exit 1; }
printf '%s\n' "$out"
grep -q '^\[  PASSED  \] 3 tests' <<<"$out" || { echo "FAIL: not every case ran (or the program was ended)"; exit 1; }
echo "shutdown suite: 3 passed, 0 failed"
