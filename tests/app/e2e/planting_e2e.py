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
  - recording programs named explorer.exe, regsvr32.exe and cmd.exe beside the installer and in
    its current folder never run, while the system's own do the script's work (the shell-level
    launch opens its target, regsvr32 and the in-process registration register a COM server,
    cmd.exe writes its files);
  - a static initialiser of ordinary priority already sees the restricted search, whether
    dll_search.cpp is linked before or after it, and a delay-loaded function works.
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import time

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

# Recording programs (the shell tests' probe: it appends its command line to "<its path>.ran").
PLANTED_PROGRAMS = ["explorer.exe", "regsvr32.exe", "cmd.exe"]
CLSID_KEY = r"HKCU\Software\Classes\CLSID\{6F1C2B7E-5A3D-4C8B-9E21-7D4F0A6B3C52}\InprocServer32"

failures = []


def wait_for(condition, seconds=20):
    end = time.monotonic() + seconds
    while not condition():
        if time.monotonic() > end:
            return False
        time.sleep(0.2)
    return True


def registered_server(drive_c):
    """The path the test COM server registered as its in-process server, lower case; "" if none."""
    out = subprocess.run(["wine", "reg", "query", CLSID_KEY, "/ve"], stdin=subprocess.DEVNULL,
                         capture_output=True, env=dict(os.environ, WINEDEBUG="-all"), timeout=60).stdout
    m = re.search(r"REG_SZ\s+(.+?)\s*$", out.decode("utf-8", "replace"), re.M)
    return m.group(1).strip().lower() if m else ""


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
    for name in ("installer", "recorder", "dep-a", "dep-b", "order-first", "order-last", "probe", "com-dll"):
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
        for name in PLANTED_PROGRAMS:
            shutil.copy(a.probe, os.path.join(folder, name))
    # What the system's programs are given: a program the shell opens (it records that it ran)
    # and a COM server that regsvr32 and the in-process registration register.
    target = os.path.join(plugin, "shell target.exe")
    shutil.copy(a.probe, target)
    com_dll = os.path.join(plugin, "com server.dll")
    shutil.copy(a.com_dll, com_dll)
    cmd_output = os.path.join(plugin, "cmd output")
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
                                    "RAVLO_DEP_A_RELATIVE": "..\\plugin\\dep_a.dll",
                                    "RAVLO_SHELL_TARGET": win_path(target, drive_c),
                                    "RAVLO_COM_DLL": win_path(com_dll, drive_c),
                                    "RAVLO_CMD_OUTPUT": win_path(cmd_output, drive_c)},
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
    for name in ("Lua_CreateShortcut", "Lua_ExplorerExec", "Lua_Exec_shell_level", "Lua_RegSvr32", "Lua_RegSvr32_unregister",
                 "Lua_RegistDll",
                 "Lua_Exec_waited_cmd", "Lua_ShellExec_cmd"):
        check(seen.get(name) == ["true"], f"{name} gave {seen.get(name)}")
    # The system's programs did the work (regsvr32 and the shell's launches run on after the script).
    check(wait_for(lambda: os.path.exists(target + ".ran")), "the system's explorer did not open the target")
    check(os.path.exists(cmd_output + ".waited"), "the waited cmd.exe had not written its file when Lua_Exec returned")
    check(wait_for(lambda: os.path.exists(cmd_output + ".shell")), "the system's cmd.exe did not write its file")
    check(wait_for(lambda: registered_server(drive_c) == win_path(com_dll, drive_c).lower()),
          f"the COM server is not registered: {registered_server(drive_c)}")
    for folder in (download, current):
        for name in PLANTED_PROGRAMS:
            ran = os.path.join(folder, name + ".ran")
            check(not os.path.exists(ran), f"a planted {name} ran: " +
                  (open(ran, encoding="utf-8", errors="replace").read().strip() if os.path.exists(ran) else ""))
    loaded_lower = [path.lower() for path in loaded]
    for name in SYSTEM_LOADED:
        check(any(system_file(path) and path.endswith("\\" + name + ".dll") for path in loaded_lower),
              f"no loaddll line shows the system's {name}.dll")
    check(any(path.endswith("\\plugin\\dep_b.dll") for path in loaded_lower), "dep_b.dll never loaded")
    planted_lines = [path for path in loaded if path.lower().startswith("c:\\planting\\")
                     and not path.lower().endswith(("\\ravlosetup.exe", "\\dep_a.dll", "\\dep_b.dll",
                                                    "\\shell target.exe", "\\com server.dll"))]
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
