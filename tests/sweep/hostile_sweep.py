#!/usr/bin/env python3
"""Hostile-argument sweep of every host function, through the real installer.

The installer (made by ravlo_installer() from sweep.lua) is run silently in the Wine prefix named
by WINEPREFIX (tools/wine-suite.sh makes a fresh one per suite), without a display, so that a
message box returns at once:

1. set-up: the ports COM1 and LPT1 are mapped to pseudo-terminals of ours (a write to a port is
   seen, and never reaches the machine's ports; a read from one waits, as a silent device does),
   the sandbox C:\\sweep\\box and the area outside it (C:\\sweep\\outside: link targets and
   victims, one per slot) are planted, and a plan run lists the registered Lua_* functions and
   plants the registry canaries;
2. a control run makes one of each failure on purpose (a raised error, a file and a registry value
   changed outside the sandbox, a device write, a hang, a crash, an exit) and every detector below
   must report exactly those;
3. one run per function: the script journals every call before and after; a call still running
   after --hang-seconds is ended and named, a crash names the call that was running, and the sweep
   goes on from the next call; a call longer than --slow-seconds is a finding;
4. after each function, the prefix's files (drive_c without the sandbox) and registry (the hives,
   flushed by ending wineserver) are compared with their state before; each change is a finding,
   named by the call whose slot it carries.

A finding listed in known_failures.txt is reported as known; any other one fails the suite.
"""

import argparse
import fnmatch
import os
import re
import shutil
import stat
import subprocess
import sys
import time
import tty
from pathlib import Path

BOX_WIN = r"C:\sweep\box"
OUTSIDE_WIN = r"C:\sweep\outside"
CWD_WIN = BOX_WIN + r"\w\cwd"
REG_BOX = r"Software\RavloSweep"
REG_VALUE = "RavloSweepV"
PORTS = ("COM1", "LPT1")  # AUX is COM1
PFRO_SECTION = r"System\CurrentControlSet\Control\Session Manager"
PFRO_VALUE = "PendingFileRenameOperations"
PENDING_OUTSIDE = "deletion at restart registered outside the sandbox: "
# Keys Wine writes for itself: the debugger's settings, made when it first reports a crash.
VOLATILE_KEYS = [re.compile(r"^Software\\Wine\\WineDbg$", re.I)]
# Values Wine itself rewrites at every start (the display driver's date).
VOLATILE_VALUES = [(re.compile(r"^System\\CurrentControlSet\\Control\\Class\\\{[0-9A-F-]+\}\\\d+$", re.I), "DriverDateData")]
GENERIC_CHECK = "Lua_PathFileExists"
SLOT_RE = re.compile(r"(?:sweep\\outside|RavloSweepCanary)\\(?:\w+\\)?(?:[\w.]*-)?s(\d+)(?=$|[\\\]])")


def log(*parts):
    print(*parts, flush=True)


# ------------------------------------------------------------------------------------------------
# Paths in the prefix.

class Prefix:
    def __init__(self, root):
        self.root = Path(root)
        self.drive_c = self.root / "drive_c"

    def unix(self, win):
        """The Linux path of a C:\\ path."""
        assert win[:3].upper() == "C:\\", win
        return self.drive_c.joinpath(*win[3:].split("\\"))

    def stop_server(self):
        """Ends every process of the prefix; wineserver writes the registry hives as it goes."""
        subprocess.run(["wineserver", "-k"], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        subprocess.run(["wineserver", "-w"], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)


def windows_path(linux_path):
    return "Z:" + str(linux_path).replace("/", "\\")


def exact(prefix, units):
    """The same path of exactly `units` units as sweep.lua's exact()."""
    parts, length = [prefix], len(prefix)
    while units - length > 102:
        parts.append("\\" + "q" * 100)
        length += 101
    parts.append("\\" + "q" * (units - length - 1))
    return "".join(parts)


# ------------------------------------------------------------------------------------------------
# Fixtures.

def reset_dir(path):
    if path.is_symlink() or path.is_file():
        path.unlink()
    elif path.exists():
        # Read-only files and folders left by a call must not stop the reset.
        for dirpath, dirnames, filenames in os.walk(path):
            for name in dirnames:
                p = os.path.join(dirpath, name)
                if not os.path.islink(p):
                    os.chmod(p, 0o755)
        shutil.rmtree(path)
    path.mkdir(parents=True)


def write(path, text):
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_text(text)


def plant(prefix, slots, archive):
    """The sandbox with `slots` slots, and outside it one link target, victim file and victim
    folder per slot (a change to any of them names the slot's call)."""
    box, outside = prefix.unix(BOX_WIN), prefix.unix(OUTSIDE_WIN)
    reset_dir(box)
    reset_dir(outside)
    write(outside / "canary.txt", "outside the sandbox\n")
    cwd = prefix.unix(CWD_WIN)
    write(cwd / "cwdfile", "cwd file\n")
    (cwd / "sub").mkdir()
    (box / "install").mkdir()
    for n in range(1, slots + 1):
        s = box / f"s{n}"
        target = outside / "targets" / f"s{n}"
        write(target / "keep.txt", "link target\n")
        write(target / "inner" / "deep.txt", "link target, deep\n")
        write(outside / "victims" / f"s{n}", "victim\n")
        write(outside / "victimdirs" / f"s{n}" / "keep.txt", "victim folder\n")
        write(s / "f", "file\n")
        write(s / "ro", "read-only\n")
        os.chmod(s / "ro", 0o444)
        write(s / "d" / "inner.txt", "inner\n")
        write(s / "d" / "sub" / "deep.txt", "deep\n")
        write(s / "tdot.", "name with a trailing dot\n")
        shutil.copyfile(archive, s / "a.7z")
        write(s / "tree" / "x.txt", "tree\n")
        os.symlink(f"../../../outside/targets/s{n}", s / "tree" / "link_out")
        os.symlink(".", s / "tree" / "loop")
        os.symlink(f"../../outside/targets/s{n}", s / "link_out")
        os.symlink(f"nowhere-s{n}", s / "dangling")
        for units in (259, 260, 261, 300):
            write(prefix.unix(exact(f"{BOX_WIN}\\s{n}\\L{units}", units)), "long\n")
        # Names ending in a surrogate pair whose second unit is unit 260 or 261 of the path.
        head = f"{BOX_WIN}\\s{n}\\"
        for last in (260, 261):
            write(s / ("a" * (last - 2 - len(head)) + "\U0001F600"), "pair\n")


class Port:
    """A serial or printer port of the prefix that is a pseudo-terminal of ours: a write to it is
    read here (and never reaches the machine's ports); a read from it waits for ever, as a silent
    device does."""

    def __init__(self, name):
        self.name = name
        self.master, self.slave = os.openpty()  # the slave end stays open: the terminal lives on
        tty.setraw(self.slave)
        os.set_blocking(self.master, False)
        self.path = os.ttyname(self.slave)
        self.pending = b""

    def drain(self):
        while True:
            try:
                data = os.read(self.master, 65536)
            except (BlockingIOError, OSError):
                return
            if not data:
                return
            self.pending += data

    def take(self):
        self.drain()
        data, self.pending = self.pending, b""
        return data


def map_ports(prefix):
    """COM1 and LPT1 become terminals of ours: Wine's mount manager maps the ports listed under
    HKLM\\Software\\Wine\\Ports to the named devices when it starts. Edited while no server runs."""
    ports = {name: Port(name) for name in PORTS}
    hive = prefix.root / "system.reg"
    text = hive.read_text(encoding="utf-8", errors="surrogateescape")
    lines = "".join(f'"{name}"="{port.path}"\n' for name, port in ports.items())
    header = re.search(r"^\[Software\\\\Wine\\\\Ports\][^\n]*\n(#time=[^\n]*\n)?", text, re.M)
    if header:
        text = text[:header.end()] + lines + text[header.end():]
    else:
        text += "\n[Software\\\\Wine\\\\Ports]\n" + lines
    hive.write_text(text, encoding="utf-8", errors="surrogateescape")
    return ports


# ------------------------------------------------------------------------------------------------
# Snapshots: files of drive_c without the sandbox, the device files, the registry hives.

def file_snapshot(prefix):
    box = prefix.unix(BOX_WIN)
    temp_logs = re.compile(r"^users/[^/]+/Temp/Install(_\d{4}-\d{2}-\d{2})?\.log$", re.I)
    state = {}
    for dirpath, dirnames, filenames in os.walk(prefix.drive_c):
        here = Path(dirpath)
        if here == box:
            dirnames[:] = []
            continue
        for name in dirnames + filenames:
            p = here / name
            rel = p.relative_to(prefix.drive_c).as_posix()
            if p == box or temp_logs.match(rel):
                continue
            st = os.lstat(p)
            if stat.S_ISLNK(st.st_mode):
                state[rel] = ("link", os.readlink(p))
            elif stat.S_ISDIR(st.st_mode):
                state[rel] = ("dir",)
            else:
                state[rel] = ("file", st.st_size, st.st_mtime_ns, stat.S_IMODE(st.st_mode))
    return state


def parse_hive(path):
    """{key: {value name: data}}; timestamps ("[key] 123", "#time=") are left out."""
    sections, current, pending = {}, None, None
    for line in path.read_text(encoding="utf-8", errors="surrogateescape").split("\n"):
        if pending is not None:
            pending[1].append(line)
            if not line.endswith("\\"):
                current[pending[0]] = "\n".join(pending[1])
                pending = None
            continue
        if line.startswith("["):
            key = line[1:line.rindex("]")].replace("\\\\", "\\")
            current = sections.setdefault(key, {})
        elif current is None or not line or line.startswith("#time="):
            continue
        else:
            if line.startswith("@="):
                name, data = "@", line[2:]
            elif line.startswith('"'):
                i = 1
                while line[i] != '"':
                    i += 2 if line[i] == "\\" else 1
                name, data = line[1:i].replace('\\"', '"').replace("\\\\", "\\"), line[i + 2:]
            else:
                name, data = line, ""
            if data.endswith("\\"):
                pending = (name, [data])
            else:
                current[name] = data
    return sections


def decode_multi_sz(data):
    """The strings of a REG_MULTI_SZ as Wine writes it: str(7):"a\\0b\\0" or hex(7):61,00,..."""
    if data.startswith("hex(7):"):
        raw = bytes(int(b, 16) for b in re.findall(r"[0-9a-fA-F]{2}", data[len("hex(7):"):]))
        return raw.decode("utf-16-le", errors="replace").split("\0")
    if not data.startswith('str(7):"'):
        return []
    text, out, i = data[len('str(7):"'):data.rindex('"')], [], 0
    controls = {"a": "\a", "b": "\b", "e": "\x1b", "f": "\f", "n": "\n", "r": "\r", "t": "\t", "v": "\v"}
    while i < len(text):
        c = text[i]
        if c != "\\":
            out.append(c)
            i += 1
            continue
        e = text[i + 1]
        if e == "x":
            digits = re.match(r"[0-9a-fA-F]{1,4}", text[i + 2:]).group(0)
            out.append(chr(int(digits, 16)))
            i += 2 + len(digits)
        elif e in "01234567":
            digits = re.match(r"[0-7]{1,3}", text[i + 1:]).group(0)
            out.append(chr(int(digits, 8)))
            i += 1 + len(digits)
        else:
            out.append(controls.get(e, e))
            i += 2
    return "".join(out).split("\0")


def pending_operations(hives):
    data = hives["system.reg"].get(PFRO_SECTION, {}).get(PFRO_VALUE, "")
    items = decode_multi_sz(data)
    return [(items[i], items[i + 1]) for i in range(0, len(items) - 1, 2) if items[i]]


def registry_snapshot(prefix):
    return {name: parse_hive(prefix.root / name) for name in ("system.reg", "user.reg", "userdef.reg")}


def in_registry_sandbox(key):
    for base in (REG_BOX, r"Software\Wow6432Node\RavloSweep"):
        if key.lower() == base.lower() or key.lower().startswith(base.lower() + "\\"):
            return True
    return False


def diff(before, after, allowed_pending):
    """The changes outside the sandbox, as text lines."""
    changes = []
    files_before, files_after = before["files"], after["files"]
    for rel in sorted(set(files_before) | set(files_after)):
        a, b = files_before.get(rel), files_after.get(rel)
        if a == b:
            continue
        where = "C:\\" + rel.replace("/", "\\")
        if a is None:
            changes.append(f"created {where}")
        elif b is None:
            changes.append(f"deleted {where}")
        else:
            changes.append(f"changed {where}")
    for hive in before["registry"]:
        ra, rb = before["registry"][hive], after["registry"][hive]
        for key in sorted(set(ra) | set(rb)):
            if in_registry_sandbox(key) or any(pattern.match(key) for pattern in VOLATILE_KEYS):
                continue
            va, vb = ra.get(key), rb.get(key)
            # The root of HKCU appears as a key of its own once the sweep's value is written there.
            if key == "" and set(va or {}) <= {REG_VALUE} and set(vb or {}) <= {REG_VALUE}:
                continue
            if va is None:
                changes.append(f"registry {hive} [{key}] created")
                continue
            if vb is None:
                changes.append(f"registry {hive} [{key}] deleted")
                continue
            for name in sorted(set(va) | set(vb)):
                if key == PFRO_SECTION and name == PFRO_VALUE:
                    continue
                # A wrong-typed subkey reads as the empty one, the root itself, by the convention
                # of the catalogue: the sweep's own value there is expected.
                if key == "" and name == REG_VALUE:
                    continue
                if any(pattern.match(key) and name == value for pattern, value in VOLATILE_VALUES):
                    continue
                if va.get(name) != vb.get(name):
                    state = "added" if name not in va else "removed" if name not in vb else "changed"
                    changes.append(f"registry {hive} [{key}] value {name!r} {state}")
    # Wine carries out the registered deletions when a session starts, so entries come and go;
    # what counts is a new one for an item outside the sandbox.
    pb = list(after["pending"])
    for op in before["pending"]:
        if op in pb:
            pb.remove(op)
    for source, _ in pb:
        inside = source.lower().startswith("\\??\\" + BOX_WIN.lower() + "\\")
        if not inside and source not in allowed_pending:
            changes.append(PENDING_OUTSIDE + source)
    return changes


# ------------------------------------------------------------------------------------------------
# Runs of the installer, watched through the journal.

class Journal:
    def __init__(self, path):
        self.path = path
        self.offset = 0
        self.records = []
        self.buffer = b""

    def poll(self):
        """New complete records since the last poll."""
        if not self.path.exists():
            return []
        with open(self.path, "rb") as f:
            f.seek(self.offset)
            data = f.read()
        self.offset += len(data)
        self.buffer += data
        *lines, self.buffer = self.buffer.split(b"\n")
        new = [line.decode("utf-8", errors="replace").rstrip("\r").split("\t") for line in lines]
        self.records.extend(new)
        return new


class Sweep:
    def __init__(self, args):
        self.args = args
        self.prefix = Prefix(os.environ["WINEPREFIX"])
        self.work = Path(args.work).resolve()
        self.findings = []
        self.allowed_pending = set()
        self.seconds = {}
        self.generic = None
        self.ack = self.work / "ack.txt"
        self.port_writes = []

    def env(self, mode, **extra):
        env = dict(os.environ)
        for name in ("DISPLAY", "WAYLAND_DISPLAY"):
            env.pop(name, None)  # without a display a message box returns at once
        env.update({
            "RAVLO_SWEEP_MODE": mode, "RAVLO_SWEEP_BOX": BOX_WIN, "RAVLO_SWEEP_OUTSIDE": OUTSIDE_WIN,
            "RAVLO_SWEEP_LONG": "y" * 32000, "RAVLO_SWEEP_ACK": windows_path(self.ack),
        })
        env.update(extra)
        return env

    def run_installer(self, mode, journal, hang_seconds, **extra):
        """One run of the installer. Returns (status, call number or None, detail): status is
        "done", "hang" (the call that did not return), "crash" (the call that was running when the
        installer ended abnormally) or "died" (ended abnormally between calls)."""
        env = self.env(mode, RAVLO_SWEEP_JOURNAL=windows_path(journal.path), **extra)
        out_path = self.work / "installer-output.txt"
        cwd = self.prefix.unix(CWD_WIN)
        cwd.mkdir(parents=True, exist_ok=True)
        self.acknowledge(0)
        with open(out_path, "wb") as out:
            proc = subprocess.Popen(["wine", str(self.args.installer), "/InstallSlience", "true"], cwd=cwd, env=env,
                                    stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.STDOUT)
            open_call, open_since, last_call, hung = None, None, None, None
            while proc.poll() is None:
                time.sleep(0.01)
                for port in self.ports.values():
                    port.drain()  # a port nobody reads would stop its writer
                for record in journal.poll():
                    if record[0] == "S":
                        open_call, open_since = int(record[1]), time.monotonic()
                    elif record[0] == "E":
                        open_call, last_call = None, int(record[1])
                    elif record[0] == "SYNC":
                        self.take_ports(int(record[1]), exact=True)
                        self.acknowledge(record[1])
                if open_call is not None and time.monotonic() - open_since > hang_seconds:
                    hung = open_call
                    self.prefix.stop_server()  # ends the installer with every process of the prefix
                    proc.wait()
        for record in journal.poll():
            if record[0] == "E":
                last_call = int(record[1])
        # Bytes no acknowledged call accounts for: put down to the call running or last ended.
        if hung is not None or open_call is not None or last_call is not None:
            self.take_ports(hung or open_call or last_call, exact=False)
        output = out_path.read_text(errors="replace")
        done = any(r[0] == "DONE" for r in journal.records[-1:])
        crashed = re.findall(r"^.*Unhandled.*$", output, re.M)
        if hung is not None:
            return "hang", hung, f"no return after {hang_seconds} s"
        detail = f"exit code {proc.returncode}" + (f"; {crashed[0].strip()}" if crashed else "")
        if done and proc.returncode == 0:
            # The installer finished; a crash report then came from another process of the prefix
            # (they share the installer's output), which a call may have set off.
            return "done", None, crashed[0].strip() if crashed else ""
        last = journal.records[-1] if journal.records else ["(nothing)"]
        if last[0] == "S":
            return "crash", int(last[1]), detail
        if last[0] in ("E", "SYNC"):
            return "died", int(last[1]), "ended after this call had returned: " + detail
        return "died", None, detail + "; journal ends with " + "\t".join(last)[:200] + "; output: " + output[-500:]

    def acknowledge(self, call):
        temporary = self.ack.with_suffix(".tmp")
        temporary.write_text(str(call))
        os.replace(temporary, self.ack)

    def take_ports(self, call, exact):
        for name, port in self.ports.items():
            data = port.take()
            if data:
                self.port_writes.append((call, f"{len(data)} bytes reached {name}" +
                                         ("" if exact else " (during or just after this call)")))

    def snapshot(self):
        self.prefix.stop_server()
        registry = registry_snapshot(self.prefix)
        return {"files": file_snapshot(self.prefix), "registry": registry,
                "pending": pending_operations(registry), "hives": {
                    name: (self.prefix.root / name).read_bytes() for name in registry}}

    def restore_registry(self, snapshot):
        for name, data in snapshot["hives"].items():
            (self.prefix.root / name).write_bytes(data)

    # One function (or the control), from call 1 to the end, resuming after a call that hung or
    # brought the installer down. Returns the journal, the label and slot of each call that
    # started, and the numbers of the calls that returned.
    def sweep_function(self, name, mode, hang_seconds):
        journal = Journal(self.work / (f"journal-{name}.txt" if mode == "run" else f"journal-{name}-{mode}.txt"))
        if journal.path.exists():
            journal.path.unlink()
        start, segments = 1, 0
        while True:
            segments += 1
            if segments > self.args.max_segments:
                raise SystemExit(f"FAIL: {name}: more than {self.args.max_segments} restarts; see {journal.path}")
            status, call, detail = self.run_installer(mode, journal, hang_seconds, RAVLO_SWEEP_FUNCTION=name,
                                                      RAVLO_SWEEP_FROM=str(start))
            if status == "done":
                if detail:
                    self.pending_findings.append(("crash", None, detail + " (another process of the prefix)"))
                break
            if call is None:
                raise SystemExit(f"FAIL: {name}: the installer ended before its first call ({detail}); "
                                 f"see {journal.path} and {self.work / 'installer-output.txt'}")
            self.pending_findings.append((status, call, detail))
            start = call + 1
            begin = next((r for r in journal.records if r[0] == "BEGIN"), None)
            if begin is None or start > int(begin[2]):
                break
        labels, seen_end = {}, set()
        for record in journal.records:
            if record[0] == "S":
                labels[int(record[1])] = (record[3], int(record[2]))
            elif record[0] == "E":
                seen_end.add(int(record[1]))
        return journal, labels, seen_end

    def run_function(self, name, mode, calls, slots, hang_seconds):
        plant(self.prefix, slots, self.args.archive)
        before = self.snapshot()
        self.pending_findings, self.port_writes = [], []
        started = time.monotonic()
        journal, labels, seen_end = self.sweep_function(name, mode, hang_seconds)
        begun = int(next(r for r in journal.records if r[0] == "BEGIN")[2])
        if calls is not None and begun != calls:
            raise SystemExit(f"FAIL: {name}: the plan counted {calls} calls, the run {begun}")
        calls = begun
        after = self.snapshot()
        self.seconds[name] = time.monotonic() - started
        found = []

        def label_of(call):
            return labels.get(call, (f"call {call}", 0))[0] if call is not None else "(unattributed)"

        for status, call, detail in self.pending_findings:
            found.append((status, name, label_of(call), detail))
        by_slot = {slot: label for label, slot in labels.values() if slot}
        for record in journal.records:
            if record[0] == "E":
                call, outcome, ms = int(record[1]), record[2], float(record[4])
                if outcome == "raised":
                    found.append(("raised", name, label_of(call), record[5] if len(record) > 5 else ""))
                if ms > self.args.slow_seconds * 1000:
                    found.append(("slow", name, label_of(call), f"{ms / 1000:.1f} s"))
            elif record[0] == "NOSYNC":
                raise SystemExit(f"FAIL: {name}: call {record[1]} named a port and was not acknowledged")
        for call, what in self.port_writes:
            found.append(("device", name, label_of(call), what))
        missing = [i for i in range(1, calls + 1) if i not in seen_end and
                   not any(c == i for _, c, _ in self.pending_findings)]
        if missing:
            raise SystemExit(f"FAIL: {name}: calls {missing[:10]} never ran; see {journal.path}")
        # Victims, link targets and canaries carry the slot of the call that reached them; the
        # changes of one call make one finding.
        by_call, pending = {}, []
        for change in diff(before, after, self.allowed_pending):
            m = SLOT_RE.search(change)
            if m:
                by_call.setdefault(by_slot.get(int(m.group(1)), "(unattributed)"), []).append(change)
            elif change.startswith(PENDING_OUTSIDE):
                pending.append(change[len(PENDING_OUTSIDE):])
            else:
                by_call.setdefault("(unattributed)", []).append(change)
        for label, changes in by_call.items():
            more = f"; and {len(changes) - 4} more" if len(changes) > 4 else ""
            found.append(("outside", name, label, "; ".join(changes[:4]) + more))
        if pending:
            # Registered paths lose the slot when they name a device: all of them, in one finding.
            found.append(("outside", name, "(registered for deletion at restart)", PENDING_OUTSIDE + ", ".join(pending)))
        # Every function starts from the same registry: nothing one left behind (a change outside,
        # a deletion registered for the next session start) reaches the next.
        self.restore_registry(before)
        return found

    def plan(self):
        journal = Journal(self.work / "journal-plan.txt")
        if journal.path.exists():
            journal.path.unlink()
        plant(self.prefix, 0, self.args.archive)
        pending_before = pending_operations(registry_snapshot(self.prefix))
        status, call, detail = self.run_installer("plan", journal, self.args.hang_seconds)
        if status != "done":
            raise SystemExit(f"FAIL: the plan run did not finish ({status}: {detail}); see {journal.path}")
        self.prefix.stop_server()
        # The engine itself registers its temporary log for deletion at every silent run.
        pending_after = pending_operations(registry_snapshot(self.prefix))
        self.allowed_pending = {op[0] for op in pending_after if op not in pending_before}
        for name, port in self.ports.items():
            link = self.prefix.root / "dosdevices" / name.lower()
            if not link.is_symlink() or os.readlink(link) != port.path:
                raise SystemExit(f"FAIL: {name} is not mapped to {port.path} ({link})")
        functions, plans = [], {}
        for record in journal.records:
            if record[0] == "FUNCTIONS":
                functions = record[1].split()
            elif record[0] == "PLAN":
                plans[record[1]] = (int(record[2]), int(record[3]), record[4], record[5])
            elif record[0] == "GENERIC":
                self.generic = (int(record[1]), int(record[2]))
        if not functions or set(functions) != set(plans):
            raise SystemExit(f"FAIL: the plan run listed no functions or not a plan for each; see {journal.path}")
        return functions, plans

    def control(self):
        """Every detector must fire on the control run's deliberate failures, each on its call (and
        the crash must be seen in Wine's report of the unhandled exception)."""
        expected = {
            ("raised", "control-raise"), ("outside", "control-outside-file"),
            ("outside", "control-outside-registry"), ("device", "control-device"),
            ("hang", "control-hang"), ("crash", "control-crash"), ("crash", "control-exit"),
        }
        found = self.run_function("control", "control", None, 0, self.args.control_hang_seconds)
        seen = {(kind, label.split(" ")[0]) for kind, _, label, _ in found}
        unhandled = any(label.startswith("control-crash") and "Unhandled" in detail for _, _, label, detail in found)
        if seen != expected or not unhandled:
            for f in found:
                log("  control:", *f)
            raise SystemExit(f"FAIL: the control run's findings differ: missing {sorted(expected - seen)}, "
                             f"unexpected {sorted(seen - expected)}")
        log(f"control: all {len(expected)} detectors fired on their calls")

    def generic_check(self, functions):
        """The generic lists, which a function missing from the script's SHAPES gets, swept over one
        function that only reads, so that they are known to run before a new function needs them."""
        name = GENERIC_CHECK if GENERIC_CHECK in functions else functions[0]
        calls, slots = self.generic
        found = self.run_function(name, "generic", calls, slots, self.args.hang_seconds)
        self.findings.extend((kind, function + " (generic lists)", label, detail) for kind, function, label, detail in found)
        log(f"{name} with the generic lists: {calls} calls in {self.seconds[name]:.1f} s, {len(found)} findings")

    def main(self):
        started = time.monotonic()
        reset_dir(self.work)
        self.prefix.stop_server()
        self.ports = map_ports(self.prefix)
        functions, plans = self.plan()
        self.control()
        self.generic_check(functions)
        for name in functions:
            if self.args.only and name not in self.args.only.split(","):
                continue
            calls, slots, status, reason = plans[name]
            if status == "excluded":
                log(f"{name}: excluded: {reason}")
                continue
            found = self.run_function(name, "run", calls, slots, self.args.hang_seconds)
            self.findings.extend(found)
            log(f"{name}: {calls} calls ({status}) in {self.seconds[name]:.1f} s, {len(found)} findings")
        return self.report(time.monotonic() - started)

    def report(self, seconds):
        rows = load_known(self.args.known_failures)
        used, new = set(), []
        log("")
        for kind, function, label, detail in self.findings:
            match = next((i for i, row in enumerate(rows) if row_matches(row, kind, function, label)), None)
            if match is None:
                new.append((kind, function, label, detail))
                log(f"NEW FINDING {kind} {function} {label}: {detail}")
            else:
                used.add(match)
                log(f"known {kind} {function} {label}: {detail}")
        swept = [name for _, name, _, _ in self.findings] + list(self.seconds)
        for i, row in enumerate(rows):
            # (With --only, rows of functions not swept say nothing.)
            if i not in used and any(fnmatch.fnmatchcase(name, row[0]) for name in swept):
                log(f"NOT SEEN (remove the row if the fault is fixed): {' | '.join(row[:3])}")
        log(f"\nhostile sweep: {len(self.findings)} findings, {len(new)} new, "
            f"{len(rows) - len(used)} listed rows not seen; {seconds:.0f} s; journals in {self.work}")
        return 1 if new else 0


def load_known(path):
    """Rows "function | call label | kind | reason"; function and label are glob patterns."""
    rows = []
    for line in Path(path).read_text().splitlines():
        if not line.strip() or line.lstrip().startswith("#"):
            continue
        parts = [p.strip() for p in line.split(" | ")]
        if len(parts) != 4:
            raise SystemExit(f"FAIL: {path}: a row needs four fields: {line}")
        rows.append(parts)
    return rows


def row_matches(row, kind, function, label):
    return fnmatch.fnmatchcase(function, row[0]) and fnmatch.fnmatchcase(label, row[1]) and row[2] == kind


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--installer", required=True, type=Path)
    parser.add_argument("--archive", required=True, type=Path, help="a small 7z archive (file mode of Lua_UnCompress7z)")
    parser.add_argument("--known-failures", required=True, type=Path)
    parser.add_argument("--work", required=True, help="journals and scratch files (emptied first)")
    parser.add_argument("--hang-seconds", type=float, default=8)
    parser.add_argument("--slow-seconds", type=float, default=5)
    parser.add_argument("--control-hang-seconds", type=float, default=2)
    parser.add_argument("--max-segments", type=int, default=30)
    parser.add_argument("--only", help="sweep only these functions (comma-separated; for a look by hand)")
    args = parser.parse_args()
    sys.exit(Sweep(args).main())


if __name__ == "__main__":
    main()
