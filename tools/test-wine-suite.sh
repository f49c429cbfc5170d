#!/usr/bin/env bash
# Test of tools/wine-suite.sh itself (not part of ctest: it runs the driver that ctest runs).
#   tools/test-wine-suite.sh            about a minute; needs the set-up (tools/setup.sh) done
# 1. The retry rule, with a GoogleTest program whose ending is chosen per case (wine-suite-fake.cpp):
#    only Wine's crash status 139 after a fully passed run of a program run under Wine is run once
#    more (with a "FLAKY:" line and the first prefix kept as PREFIX.attempt1); everything else
#    counts at once.
# 2. Window suites started together each get an X server of their own, reachable only with the
#    suite's cookie, and gone when the suite ends.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(dirname "$here")
build=${RAVLO_BUILD_DIR:-$repo/build}
# shellcheck source=tools/deps-env.sh
. "$here/deps-env.sh"

work=$(mktemp -d "${TMPDIR:-/tmp}/ravlo-suite-test.XXXXXX")
trap 'rm -rf "$work"' EXIT
template="$build/wine/template-win32"
"$here/wine-prefix.sh" ensure "$template" win32 >/dev/null
fake="$work/fake_suite.exe"
i686-w64-mingw32-g++-posix -std=c++17 -O1 -static -I"$deps_prefix/include" "$here/wine-suite-fake.cpp" \
  -L"$deps_prefix/lib" -lgtest -o "$fake"
win() { echo "Z:${1//\//\\}"; }  # Wine's name of a Linux path

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# A driver script, as the native suites are: it runs the program under Wine and ends with its status.
driver="$work/driver.sh"
cat > "$driver" <<'EOF'
#!/usr/bin/env bash
set -euo pipefail
wine "$@" </dev/null
EOF
chmod +x "$driver"

# case NAME KIND STATUS RUNS FLAKY KEPT ENV...
#   KIND exe (run by wine-suite under Wine) or driver; STATUS the suite's exit status; RUNS how often
#   the program ran; FLAKY the number of "FLAKY:" lines; KEPT which prefixes are left
#   (none, prefix, attempt1, both); ENV the program's settings.
check_case() {
  local name=$1 kind=$2 want_status=$3 want_runs=$4 want_flaky=$5 want_kept=$6
  shift 6
  local dir="$work/$name" prefix status=0 out runs flaky kept
  mkdir -p "$dir"; prefix="$dir/prefix"
  local cmd=("$fake" --gtest_color=no)
  [ "$kind" = exe ] || cmd=("$driver" "$fake" --gtest_color=no)
  out=$(env FAKE_RUNS="$(win "$dir/runs")" FAKE_ONCE="$(win "$dir/once")" "$@" \
    "$here/wine-suite.sh" --name "$name" --prefix "$prefix" --template "$template" -- "${cmd[@]}" 2>&1) || status=$?
  runs=$(grep -c . "$dir/runs" 2>/dev/null || true)
  flaky=$(grep -c '^FLAKY:' <<<"$out" || true)
  kept=none
  if [ -d "$prefix" ] && [ -d "$prefix.attempt1" ]; then kept=both
  elif [ -d "$prefix" ]; then kept=prefix
  elif [ -d "$prefix.attempt1" ]; then kept=attempt1; fi
  local got="status $status, runs ${runs:-0}, FLAKY lines $flaky, kept $kept"
  local want="status $want_status, runs $want_runs, FLAKY lines $want_flaky, kept $want_kept"
  if [ "$got" = "$want" ]; then
    echo "ok   $name: $got"
  else
    fail "$name: got $got; want $want"
    printf '%s\n' "$out" | sed 's/^/     | /'
  fi
  if [ "$flaky" -gt 0 ] && ! grep -q "^FLAKY: $name: Wine exited with status 139 (signal 11) after all [0-9]* cases had passed" <<<"$out"; then
    fail "$name: the FLAKY line does not name the suite and the signature"
  fi
  # The suite's own prefix is removed when it passes; a kept one is removed here.
  rm -rf "$prefix" "$prefix.attempt1"
}

echo "== retry rule"
#          name                    kind   status runs flaky kept      settings
check_case passes                  exe    0      1    0     none      FAKE_CASES=pass
check_case crash-after-pass-once   exe    0      2    1     attempt1  FAKE_CASES=pass FAKE_EXIT=139
check_case crash-after-skip-once   exe    0      2    1     attempt1  FAKE_CASES=skip FAKE_EXIT=139
check_case crash-after-pass-twice  exe    139    2    1     both      FAKE_CASES=pass FAKE_EXIT=139 FAKE_ONCE=
check_case crash-after-failure     exe    139    1    0     prefix    FAKE_CASES=fail FAKE_EXIT=139
check_case crash-before-summary    exe    139    1    0     prefix    FAKE_CASES=die FAKE_EXIT=139
check_case other-status-after-pass exe    1      1    0     prefix    FAKE_CASES=pass FAKE_EXIT=1
check_case status-134-after-pass    exe    134    1    0     prefix    FAKE_CASES=pass FAKE_EXIT=134
check_case real-failure            exe    1      1    0     prefix    FAKE_CASES=fail
check_case driver-crash-after-pass driver 139    1    0     prefix    FAKE_CASES=pass FAKE_EXIT=139

echo "== displays of window suites started together"
screen="$work/screen.sh"
cat > "$screen" <<'EOF'
#!/usr/bin/env bash
# Records the suite's display, what Wine sees of it, and whether it refuses a client without the cookie.
set -euo pipefail
out=$1; shift
echo "display $DISPLAY" > "$out"
wine "$@" </dev/null | tr -d '\r' | grep '^DISPLAY=' >> "$out"
echo "with cookie $(xdotool getdisplaygeometry 2>&1)" >> "$out"
if XAUTHORITY=/dev/null xdotool getdisplaygeometry >/dev/null 2>&1; then echo "open to anyone" >> "$out"; fi
sleep 2  # the suites overlap for sure
EOF
chmod +x "$screen"
n=4 pids=()
for i in $(seq "$n"); do
  FAKE_SCREEN=1 "$here/wine-suite.sh" --name "xvfb$i" --xvfb --prefix "$work/xvfb$i/prefix" --template "$template" \
    -- "$screen" "$work/screen$i" "$fake" --gtest_color=no >"$work/xvfb$i.log" 2>&1 &
  pids+=($!)
done
displays=()
for i in $(seq "$n"); do
  if ! wait "${pids[$((i - 1))]}"; then fail "window suite $i failed"; sed 's/^/     | /' "$work/xvfb$i.log"; fi
  d=$(sed -n 's/^display //p' "$work/screen$i" 2>/dev/null || true)
  seen=$(sed -n 's/^DISPLAY=//p' "$work/screen$i" 2>/dev/null || true)
  echo "suite $i: display ${d:-none}, Wine saw: ${seen:-nothing}"
  [ -n "$d" ] && [ "$seen" = "$d width=1280" ] || fail "suite $i: Wine did not use the suite's 1280-wide display"
  grep -qx "with cookie 1280 1024" "$work/screen$i" 2>/dev/null || fail "suite $i: an X client with the cookie could not connect"
  if grep -q "open to anyone" "$work/screen$i" 2>/dev/null; then fail "suite $i: the display let in a client without the cookie"; fi
  [ -z "$d" ] || [ ! -e "/tmp/.X11-unix/X${d#:}" ] || fail "suite $i: the X server of $d is still there"
  displays+=("$d")
done
distinct=$(printf '%s\n' "${displays[@]}" | sort -u | grep -c . || true)
[ "$distinct" -eq "$n" ] || fail "$n window suites shared displays: ${displays[*]}"
echo "$n suites, $distinct distinct displays"

echo "== a ctest run: each suite once, the FLAKY lines counted afterwards"
ct="$work/ctest"
mkdir -p "$ct"
# suite NAME SETTINGS...: one ctest entry running the program through wine-suite.sh.
suite() {
  local name=$1; shift
  local envs
  envs=$(IFS=';'; echo "FAKE_RUNS=$(win "$ct/$name.runs");FAKE_ONCE=$(win "$ct/$name.once");$*")
  printf 'add_test(%s "%s" --name %s --prefix "%s" --template "%s" -- "%s" --gtest_color=no)\n' \
    "$name" "$here/wine-suite.sh" "$name" "$ct/wine/$name" "$template" "$fake"
  printf 'set_tests_properties(%s PROPERTIES ENVIRONMENT "%s")\n' "$name" "${envs//\\/\\\\}"
}
{
  suite crash_after_pass FAKE_EXIT=139
  suite real_failure FAKE_CASES=fail
  suite passes FAKE_CASES=pass
} > "$ct/CTestTestfile.cmake"
ct_status=0
(cd "$ct" && ctest -j 2 >"$ct/ctest.out" 2>&1) || ct_status=$?
counted=$("$here/count-flaky.sh" "$ct")
printf '%s\n' "$counted" | sed 's/^/     | /'
[ "$ct_status" -ne 0 ] || fail "ctest passed although one suite fails"
grep -q 'real_failure (Failed)' "$ct/ctest.out" || fail "ctest did not report real_failure as failed"
[ "$(grep -c . "$ct/real_failure.runs" 2>/dev/null || true)" -eq 1 ] || fail "real_failure did not run exactly once"
[ "$(grep -c . "$ct/crash_after_pass.runs" 2>/dev/null || true)" -eq 2 ] || fail "crash_after_pass did not run twice"
grep -q '^FLAKY: crash_after_pass: ' <<<"$counted" || fail "the count does not list crash_after_pass's FLAKY line"
[ "$(tail -n 1 <<<"$counted")" = "FLAKY suites this run: 1" ] || fail "the FLAKY count is not 1"
touch "$ct/after"
sleep 0.05
[ "$("$here/count-flaky.sh" "$ct" "$ct/after")" = "FLAKY suites this run: none counted (no ctest log written by this run)" ] \
  || fail "a ctest log older than the run was counted"

if [ "$failures" -gt 0 ]; then echo "wine-suite test: $failures failure(s)"; exit 1; fi
echo "wine-suite test: all passed"
