#!/usr/bin/env python3
"""Private memory of real installers (made by vellpack at test time) while they start and while
they unpack their payload, sampled from outside under Wine (memory_probe.py).

- At the first hook, an installer with a 48 MiB payload holds no more private memory than one
  with a payload of a few bytes: the payload is mapped from the file, not read into memory.
- Unpacking a 48 MiB payload of 1 MiB blocks adds a few MiB, not the archive: the archive is
  read where it lies in the mapped image.
- A payload of 1 GiB packed by vellpack (at its fastest level: the memory does not depend on it)
  unpacks in a 32-bit prefix with its peak private memory under 64 MiB: blocks stream through a
  bounded window, whatever their size.

    payload_memory.py --engine vellse_engine.exe     (WINEPREFIX: a fresh prefix)
"""
import argparse
import hashlib
import os
import random
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))
VELLPACK = os.path.join(REPO, "tools", "vellpack")
sys.dont_write_bytecode = True
sys.path.insert(0, HERE)
import memory_probe  # noqa: E402

ENGINE = None
MIB = 1 << 20

CONFIG = """\
global_install_basepath = "Ravlo"
global_app_id = 171
global_install_path = "C:\\\\ravlo-memory"
global_main_app_name = "Ravlo.exe"
"""

# The first hook either waits (so the sampler sees the process settled at its first hook) or
# unpacks the payload into RAVLO_MEMORY_DEST and records the result in RAVLO_MEMORY_RESULT.
SCRIPT = """\
function VELLSE_BeforeInit()
  if os.getenv("RAVLO_MEMORY_MODE") == "wait" then
    require("DllManager").Load("kernel32.dll"):Get("Sleep")(700)
  else
    -- 10 ms after every file, so that the sampler sees the process throughout the unpacking.
    local sleep = require("DllManager").Load("kernel32.dll"):Get("Sleep")
    local result = Lua_UnCompress7z("APP.7Z", os.getenv("RAVLO_MEMORY_DEST"), false, function() sleep(10) end)
    local f = assert(io.open(os.getenv("RAVLO_MEMORY_RESULT"), "wb"))
    f:write(tostring(result))
    f:close()
  end
  os.exit(0)
end
"""


def windows_path(path):
    """A Linux path inside the prefix's drive C as Windows names it."""
    drive_c = os.path.join(os.environ["WINEPREFIX"], "drive_c")
    rel = os.path.relpath(path, drive_c)
    return "C:\\" + rel.replace("/", "\\")


def make_tree(root, files, size):
    os.makedirs(root)
    for i in range(files):
        with open(os.path.join(root, f"part{i:03d}.bin"), "wb") as f:
            f.write(os.urandom(size))


def pack(work, name, archive):
    for file_name, text in (("config.lua", CONFIG), ("script.lua", SCRIPT)):
        with open(os.path.join(work, file_name), "w") as f:
            f.write(text)
    out = os.path.join(work, name + ".exe")
    subprocess.run([sys.executable, VELLPACK, "--engine", ENGINE, "--config", os.path.join(work, "config.lua"),
                    "--script", os.path.join(work, "script.lua"), "--payload-archive", archive, "--out", out],
                   check=True)
    return out


def store(tree, archive):
    """A 7z archive of tree with every file a block of its own, stored (no decoder memory)."""
    subprocess.run(["7zz", "a", "-mx=0", "-bd", "-y", archive, "."], cwd=tree, check=True,
                   stdout=subprocess.DEVNULL)


class PayloadMemoryTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="ravlo-memory-", dir=os.path.join(os.environ["WINEPREFIX"], "drive_c"))
        make_tree(os.path.join(cls.work, "small"), 1, 16)
        make_tree(os.path.join(cls.work, "large"), 48, MIB)
        cls.installers = {}
        for name in ("small", "large"):
            archive = os.path.join(cls.work, name + ".7z")
            store(os.path.join(cls.work, name), archive)
            cls.installers[name] = pack(cls.work, name, archive)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work, ignore_errors=True)

    def run_installer(self, name, mode, dest=None):
        env = dict(os.environ, RAVLO_MEMORY_MODE=mode)
        result = os.path.join(self.work, f"{name}-{mode}.result")
        if dest is not None:
            os.makedirs(dest)
            env.update(RAVLO_MEMORY_DEST=windows_path(dest), RAVLO_MEMORY_RESULT=windows_path(result))
        run = memory_probe.run_sampled(self.installers[name], ["/InstallSlience", "true"], timeout=120, env=env)
        self.assertEqual(run.returncode, 0, run.output)
        self.assertIsNotNone(run.peak_kib, f"{name}: the installer's process was never seen")
        print(f"{name} {mode}: peak private memory {run.peak_mib:.1f} MiB ({run.samples} samples)", flush=True)
        if dest is not None:
            with open(result) as f:
                self.assertEqual(f.read(), "true")
        return run

    def test_payload_costs_no_private_memory_at_the_first_hook(self):
        small = self.run_installer("small", "wait")
        large = self.run_installer("large", "wait")
        # The large payload is 48 MiB; read into memory it would show whole.
        self.assertLess(large.peak_mib - small.peak_mib, 8, "the payload was read into private memory")

    def test_unpacking_reads_the_payload_where_it_lies(self):
        small = self.run_installer("small", "wait")  # settled at its first hook: the baseline
        dest = os.path.join(self.work, "dest-large")
        large = self.run_installer("large", "unpack", dest)
        for i in range(48):
            name = f"part{i:03d}.bin"
            with open(os.path.join(dest, name), "rb") as a, open(os.path.join(self.work, "large", name), "rb") as b:
                self.assertTrue(a.read() == b.read(), name)
        # A copy of the archive would add 48 MiB; one stored block of 1 MiB and the buffers do not.
        self.assertLess(large.peak_mib - small.peak_mib, 12, "the archive was copied into private memory")


def make_large_tree(root, total):
    """total bytes in files of 4 MiB (packed into small blocks, which are decoded whole ahead of
    the writer) with one of 96 MiB after every seven (a block of its own, larger than the limit,
    which streams): 4 KiB patterns that vary every 64 KiB, so the tree packs fast and small."""
    rng = random.Random(7)
    piece = bytes(rng.getrandbits(8) for _ in range(4096))
    os.makedirs(root)
    done = index = 0
    while done < total:
        size = min((96 if index % 8 == 7 else 4) * MIB, total - done)
        with open(os.path.join(root, f"part{index:03d}.bin"), "wb") as f:
            for offset in range(0, size, 65536):
                turn = (offset // 65536) % 4096
                f.write(((piece[turn:] + piece[:turn]) * 16)[:min(65536, size - offset)])
        done += size
        index += 1


def digest_tree(root):
    digests = {}
    for base, _, files in os.walk(root):
        for name in files:
            with open(os.path.join(base, name), "rb") as f:
                digests[os.path.relpath(os.path.join(base, name), root)] = hashlib.sha256(f.read()).hexdigest()
    return digests


class LargePayloadTest(unittest.TestCase):
    LIMIT_MIB = 64

    def test_a_payload_of_a_gibibyte_unpacks_in_bounded_memory(self):
        drive_c = os.path.join(os.environ["WINEPREFIX"], "drive_c")
        work = tempfile.mkdtemp(prefix="ravlo-large-", dir=drive_c)
        try:
            tree = os.path.join(work, "tree")
            make_large_tree(tree, 1 << 30)
            for file_name, text in (("config.lua", CONFIG), ("script.lua", SCRIPT)):
                with open(os.path.join(work, file_name), "w") as f:
                    f.write(text)
            installer = os.path.join(work, "large.exe")
            subprocess.run([sys.executable, VELLPACK, "--engine", ENGINE, "--config", os.path.join(work, "config.lua"),
                            "--script", os.path.join(work, "script.lua"), "--payload", tree, "--payload-level", "1",
                            "--out", installer], check=True, stderr=subprocess.DEVNULL)
            dest, result = os.path.join(work, "dest"), os.path.join(work, "result.txt")
            os.makedirs(dest)
            env = dict(os.environ, RAVLO_MEMORY_MODE="unpack", RAVLO_MEMORY_DEST=windows_path(dest),
                       RAVLO_MEMORY_RESULT=windows_path(result))
            run = memory_probe.run_sampled(installer, ["/InstallSlience", "true"], timeout=300, env=env)
            self.assertEqual(run.returncode, 0, run.output)
            with open(result) as f:
                self.assertEqual(f.read(), "true")
            print(f"1 GiB payload ({os.path.getsize(installer) >> 20} MiB installer): peak private memory "
                  f"{run.peak_mib:.1f} MiB ({run.samples} samples)", flush=True)
            self.assertGreater(run.samples, 10, "too few samples to tell the peak")
            self.assertLess(run.peak_mib, self.LIMIT_MIB)
            self.assertEqual(digest_tree(dest), digest_tree(tree))
        finally:
            shutil.rmtree(work, ignore_errors=True)


def main():
    global ENGINE
    ap = argparse.ArgumentParser()
    ap.add_argument("--engine", required=True)
    args, rest = ap.parse_known_args()
    ENGINE = os.path.abspath(args.engine)
    unittest.main(argv=[sys.argv[0], *rest], verbosity=2)


if __name__ == "__main__":
    main()
