#!/usr/bin/env python3
"""A real installer started from a download folder full of planted DLLs loads none of them.

Runs natively with WINEPREFIX set (tools/wine-suite.sh); every program runs under Wine with
WINEDEBUG=+loaddll, whose lines name the file of every library loaded. Copies of
planted_recorder.dll (which leaves "<its path>.loaded" when a process loads it) lie under the
names of system libraries beside the installer and in its current folder. Checked:
  - the silent install runs to its end, and what its script loaded through DllManager and GLibTab
    by a bare name came from the system folder; a bare product name is not found at all;
  - dep_a.dll, named by full or relative path, finds dep_b.dll beside it;
  - no marker exists and no loaddll line names a planted file;
  - the system's own copies of the planted names were loaded;
  - a static initialiser of ordinary priority already sees the restricted search, whether
    dll_search.cpp is linked before or after it, and a delay-loaded function works.
"""
import argparse
import os
import re
import shutil
import subprocess
import sys

PLANTED = ["version", "winmm", "crypt32", "bcrypt", "secur32", "dwmapi", "uxtheme", "propsys", "cryptbase",
           "profapi", "userenv", "dbghelp", "gdiplus", "shcore", "wtsapi32", "msimg32", "iphlpapi", "netapi32",
           "wininet", "sspicli", "ntmarta", "cryptsp", "apphelp", "comctl32", "oleaut32", "gdi32", "imm32",
           "rpcrt4", "sechost", "ws2_32", "wldap32", "normaliz", "ole32", "shell32", "shlwapi", "advapi32", "user32",
           "windowscodecs", "ravlo_helper"]
# Loaded by the script through the bridge; Wine has no cryptbase or profapi, so these are the ones
# the system's own copy of which must show in the loaddll lines.
SYSTEM_LOADED = ["version", "winmm", "crypt32", "bcrypt", "secur32", "dwmapi", "uxtheme", "propsys", "userenv",
                 "dbghelp", "gdiplus", "shcore", "wtsapi32", "msimg32", "iphlpapi", "netapi32", "wininet"]
SYSTEM_FOLDER = re.compile(r"^c:\\windows\\(system32|syswow64)\\[^\\]+$", re.I)
LOADED = re.compile(r'trace:loaddll:\w+ Loaded L"(.*?)" at')

failures = []


def check(ok, message):
    if not ok:
        failures.append(message)
    return ok


def win_path(unix_path, drive_c):
    return "C:\\" + os.path.relpath(unix_path, drive_c).replace("/", "\\")


def run(args, cwd, env_extra, log):
    env = dict(os.environ, WINEDEBUG="+loaddll", **env_extra)
    with open(log, "wb") as err:
        result = subprocess.run(["wine", *args], cwd=cwd, env=env, stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=err, timeout=180)
    with open(log, encoding="utf-8", errors="replace") as f:
        loaded = [m.group(1).replace("\\\\", "\\") for m in LOADED.finditer(f.read())]
    return result.returncode, result.stdout.decode("utf-8", "replace").replace("\r", ""), loaded


def system_file(path):
    return bool(SYSTEM_FOLDER.match(path))


def main():
    p = argparse.ArgumentParser()
    for name in ("installer", "recorder", "dep-a", "dep-b", "order-first", "order-last"):
        p.add_argument("--" + name, required=True)
    a = p.parse_args()
    drive_c = os.path.join(os.environ["WINEPREFIX"], "drive_c")
    root = os.path.join(drive_c, "planting")
    shutil.rmtree(root, ignore_errors=True)
    download, current, plugin, install = (os.path.join(root, d) for d in ("download", "current", "plugin", "install"))
    for folder in (download, current, plugin, install):
        os.makedirs(folder)
    for folder in (download, current):
        for name in PLANTED:
            shutil.copy(a.recorder, os.path.join(folder, name + ".dll"))
    shutil.copy(a.installer, os.path.join(download, "RavloSetup.exe"))
    shutil.copy(a.dep_a, os.path.join(plugin, "dep_a.dll"))
    shutil.copy(a.dep_b, os.path.join(plugin, "dep_b.dll"))
    for probe in (a.order_first, a.order_last):
        shutil.copy(probe, download)
    record = os.path.join(root, "record.txt")

    # The silent install.
    code, _, loaded = run([win_path(os.path.join(download, "RavloSetup.exe"), drive_c), "/InstallSlience", "true"],
                          current, {"RAVLO_RECORD": win_path(record, drive_c),
                                    "RAVLO_INSTALL_PATH": win_path(install, drive_c),
                                    "RAVLO_DEP_A": win_path(os.path.join(plugin, "dep_a.dll"), drive_c),
                                    "RAVLO_DEP_A_RELATIVE": "..\\plugin\\dep_a.dll"},
                          os.path.join(root, "install.loaddll.txt"))
    check(code == 0, f"the installer ended with {code}")
    lines = open(record, encoding="utf-8").read().replace("\r", "").splitlines() if os.path.exists(record) else []
    check(lines[-1:] == ["done"], f"the script did not run to its end: {lines}")
    seen = {}
    for line in lines:
        key, _, value = line.partition(" ")
        seen.setdefault(key, []).append(value)
    for name in ["kernel32", "User32", "Shlwapi", "Version.dll"] + SYSTEM_LOADED:
        value = seen.get(name, ["(no line)"])[0]
        check(system_file(value), f"the script's {name} came from {value}, not the system folder")
    for name in ("cryptbase", "profapi"):  # absent from Wine: not loaded at all, or the system's
        value = seen.get(name, ["(no line)"])[0]
        check(value.startswith("nil ") or system_file(value), f"the script's {name} came from {value}")
    for name in ("ravlo_helper", "ravlo_helper_glibtab", "nul_name"):
        value = seen.get(name, ["(no line)"])[0]
        check(value.startswith("nil"), f"a name that must find nothing was loaded: {name} -> {value}")
    check(sorted(seen.get("dep_a", [])) == ["full 4242", "glibtab 4242", "relative 4242"],
          f"dep_a loaded by path did not find dep_b beside it: {seen.get('dep_a')}")
    for name in ("Lua_RegVarByCSIDL", "Lua_GetOSVersion", "Lua_CreateDirectory", "Lua_GetTempFileName"):
        check(seen.get(name) == ["true"], f"{name} gave {seen.get(name)}")
    loaded_lower = [path.lower() for path in loaded]
    for name in SYSTEM_LOADED:
        check(any(system_file(path) and path.endswith("\\" + name + ".dll") for path in loaded_lower),
              f"no loaddll line shows the system's {name}.dll")
    check(any(path.endswith("\\plugin\\dep_b.dll") for path in loaded_lower), "dep_b.dll never loaded")
    planted_lines = [path for path in loaded if path.lower().startswith("c:\\planting\\")
                     and not path.lower().endswith(("\\ravlosetup.exe", "\\dep_a.dll", "\\dep_b.dll"))]
    check(not planted_lines, "the installer loaded planted files: " + ", ".join(sorted(set(planted_lines))))

    # The start-up restriction comes before every ordinary static initialiser, in either link order.
    for probe in (a.order_first, a.order_last):
        exe = os.path.basename(probe)
        code, out, loaded = run([win_path(os.path.join(download, exe), drive_c)], current, {},
                                os.path.join(root, exe + ".loaddll.txt"))
        check(code == 0, f"{exe} ended with {code}: {out}")
        userenv = re.search(r"^static-init userenv: (.*)$", out, re.M)
        check(userenv is not None and system_file(userenv.group(1)),
              f"{exe}: a static initialiser loaded userenv.dll from {userenv and userenv.group(1)}")
        check(re.search(r"^delay-loaded version: \S", out, re.M) is not None, f"{exe}: the delay-loaded call failed: {out}")
        version = re.search(r"^version from: (.*)$", out, re.M)
        check(version is not None and system_file(version.group(1)), f"{exe}: version.dll came from {version and version.group(1)}")
        check(re.search(r"^restriction: 0$", out, re.M) is not None, f"{exe}: the search was not restricted: {out}")
        planted_lines = [path for path in loaded if path.lower().startswith("c:\\planting\\")
                         and not path.lower().endswith("\\" + exe.lower())]
        check(not planted_lines, f"{exe} loaded planted files: " + ", ".join(sorted(set(planted_lines))))

    markers = []
    for folder in (download, current):
        for name in sorted(os.listdir(folder)):
            if name.endswith(".loaded"):
                markers.append(f"{name}: " + open(os.path.join(folder, name), encoding="utf-8").read().strip())
    check(not markers, "planted DLLs ran: " + "; ".join(markers))

    for failure in failures:
        print("FAIL:", failure)
    print(f"planting: {'failed' if failures else 'passed'} ({len(failures)} failures)")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
