#!/usr/bin/env python3
"""7z archives as other common writers make them (libarchive's bsdtar, py7zr, 7zz with the
arrangements its own options bring), generated here at test time and extracted by the real host
function under Wine (payload_corpus_runner.exe, file mode).

Each archive either gives back the tree it was made from, byte for byte, or (encrypted, or a
method the extractor does not decode) is refused with nothing written and a trace line that
names the method id.

    other_writers.py --runner payload_corpus_runner.exe     (WINEPREFIX: a fresh prefix)
"""
import argparse
import os
import random
import shutil
import subprocess
import sys
import tempfile
import unittest

RUNNER = None
# py7zr is Debian's python3-py7zr, installed for the system's own interpreter.
SYSTEM_PYTHON = "/usr/bin/python3"

PY7ZR_SCRIPT = r"""
import sys, py7zr
out, tree, kind = sys.argv[1:4]
filters = {
    "lzma2": [{"id": py7zr.FILTER_LZMA2}],
    "bcj_lzma": [{"id": py7zr.FILTER_X86}, {"id": py7zr.FILTER_LZMA}],
    "copy": [{"id": py7zr.FILTER_COPY}],
    "delta_lzma2": [{"id": py7zr.FILTER_DELTA}, {"id": py7zr.FILTER_LZMA2}],
    "deflate": [{"id": py7zr.FILTER_DEFLATE}],
    "bzip2": [{"id": py7zr.FILTER_BZIP2}],
    "password": None,
}[kind]
options = {"password": "secret"} if kind == "password" else {"filters": filters}
with py7zr.SevenZipFile(out, "w", **options) as archive:
    archive.writeall(tree, "tree")
"""


def make_tree(root, rng, executable):
    """Text, random and repetitive files in nested folders, an empty file and an empty folder,
    a name outside ASCII, and (for the 7zz cases) a real x86 executable."""
    files = {
        "readme.txt": b"A tree for archives made by other writers.\r\n" * 30,
        "sub/random.bin": bytes(rng.getrandbits(8) for _ in range(70000)),
        "sub/deeper/table.csv": "".join(f"{i},{i * i},{i % 7}\n" for i in range(4000)).encode(),
        "sub/deeper/empty.dat": b"",
        "\u6570\u636e/\u6587\u4ef6.txt": "\u4e2d\u6587\u5185\u5bb9\r\n".encode("utf-8") * 50,
        "bin/tool.exe": executable,
    }
    for name, data in files.items():
        path = os.path.join(root, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
    os.makedirs(os.path.join(root, "empty-folder"))


def tree_of(folder):
    items = {}
    for base, dirs, files in os.walk(folder):
        for d in dirs:
            items[os.path.relpath(os.path.join(base, d), folder)] = None
        for f in files:
            with open(os.path.join(base, f), "rb") as fh:
                items[os.path.relpath(os.path.join(base, f), folder)] = fh.read()
    return items


def windows_path(linux_path):
    drive_c = os.path.join(os.environ["WINEPREFIX"], "drive_c")
    return "C:\\" + os.path.relpath(linux_path, drive_c).replace("/", "\\")


def bsdtar(kind):
    def make(archive, tree):
        subprocess.run(["bsdtar", "--format", "7zip", "--options", "7zip:compression=" + kind, "-cf", archive, "."],
                       cwd=tree, check=True)
        return ""  # names start with "./": the tree is the archive's root
    return make


def py7zr(kind):
    def make(archive, tree):
        subprocess.run([SYSTEM_PYTHON, "-c", PY7ZR_SCRIPT, archive, tree, kind], check=True)
        return "tree"
    return make


def sevenzip(*switches):
    def make(archive, tree):
        subprocess.run(["7zz", "a", "-t7z", *switches, "-bd", "-y", archive, "."], cwd=tree, check=True,
                       stdout=subprocess.DEVNULL)
        return ""
    return make


# name -> (maker, method text 7zz must list for the archive, expected outcome). The method text
# makes sure each writer really used the arrangement the case is for.
CASES = {
    "bsdtar_store": (bsdtar("store"), "Copy", "tree"),
    "bsdtar_lzma1": (bsdtar("lzma1"), "LZMA:", "tree"),
    "bsdtar_lzma2": (bsdtar("lzma2"), "LZMA2:", "tree"),
    "bsdtar_bzip2": (bsdtar("bzip2"), "BZip2", "tree"),
    "bsdtar_deflate": (bsdtar("deflate"), "Deflate", "tree"),
    "bsdtar_ppmd": (bsdtar("ppmd"), "PPMD", "tree"),
    "py7zr_lzma2": (py7zr("lzma2"), "LZMA2:", "tree"),
    "py7zr_bcj_lzma": (py7zr("bcj_lzma"), "BCJ", "tree"),
    "py7zr_copy": (py7zr("copy"), "Copy", "tree"),
    "py7zr_delta_lzma2": (py7zr("delta_lzma2"), "Delta", "tree"),
    "py7zr_deflate": (py7zr("deflate"), "Deflate", "tree"),
    "py7zr_bzip2": (py7zr("bzip2"), "BZip2", "tree"),
    "py7zr_password": (py7zr("password"), "7zAES", "encrypted"),
    "7zz_mx9_executables": (sevenzip("-mx=9"), "BCJ2", "tree"),
    "7zz_arm64": (sevenzip("-mf=ARM64", "-m0=LZMA2"), "ARM64", "tree"),
    "7zz_ppmd": (sevenzip("-m0=PPMd"), "PPMD", "tree"),
    "7zz_multiblock_mt2": (sevenzip("-m0=LZMA2:d=64k", "-mmt=2", "-ms=on"), "LZMA2:", "tree"),
    # Names and all encrypted: the archive cannot even be listed, so the method is not named.
    "7zz_encrypted_header": (sevenzip("-psecret", "-mhe=on"), "7zAES", "unreadable"),
}

# 7zAES, as the trace names it.
ENCRYPTION_METHOD = "06F10701"


class OtherWritersTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        drive_c = os.path.join(os.environ["WINEPREFIX"], "drive_c")
        cls.work = tempfile.mkdtemp(prefix="ravlo-writers-", dir=drive_c)
        cls.tree = os.path.join(cls.work, "tree")
        with open(RUNNER, "rb") as f:
            executable = f.read()
        make_tree(cls.tree, random.Random(11), executable)
        cls.expected = tree_of(cls.tree)
        cls.roots = {}
        listing = os.path.join(cls.work, "list.txt")
        with open(listing, "w", encoding="utf-8", newline="\n") as f:
            for name, (make, _, _) in CASES.items():
                archive = os.path.join(cls.work, name + ".7z")
                cls.roots[name] = make(archive, cls.tree)
                os.makedirs(os.path.join(cls.work, "dest", name))
                f.write(f"{name}\t{windows_path(archive)}\t{windows_path(os.path.join(cls.work, 'dest', name))}\n")
        run = subprocess.run(["wine", RUNNER, windows_path(listing)], capture_output=True, timeout=300)
        cls.results, cls.traces, current = {}, {}, None
        for line in run.stdout.decode("utf-8", "replace").splitlines():
            if line.startswith("begin "):
                current = line[6:]
                cls.traces[current] = []
            elif line.startswith("trace ") and current:
                cls.traces[current].append(line[6:])
            elif line.startswith("result "):
                name, value = line[7:].rsplit(" ", 1)
                cls.results[name] = value

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work, ignore_errors=True)

    def test_writers_used_the_arrangement_of_their_case(self):
        for name, (_, method, _) in CASES.items():
            with self.subTest(name):
                listing = subprocess.run(["7zz", "l", "-slt", "-psecret", os.path.join(self.work, name + ".7z")],
                                         capture_output=True).stdout.decode("utf-8", "replace")
                self.assertIn(method, listing)

    def test_archives_give_back_the_tree_or_are_refused_whole(self):
        for name, (_, _, outcome) in CASES.items():
            with self.subTest(name):
                self.assertIn(name, self.results, "no result (crash or hang)")
                dest = os.path.join(self.work, "dest", name)
                if outcome == "tree":
                    self.assertEqual(self.results[name], "true", self.traces[name])
                    got = tree_of(os.path.join(dest, self.roots[name]))
                    self.assertEqual(sorted(got), sorted(self.expected))
                    for item, data in self.expected.items():
                        self.assertTrue(got[item] == data, item)
                else:
                    self.assertEqual(self.results[name], "false")
                    self.assertEqual(tree_of(dest), {}, "nothing may be written")
                    expected = ENCRYPTION_METHOD if outcome == "encrypted" else "header is packed with a method"
                    self.assertTrue(any(expected in line for line in self.traces[name]), self.traces[name])


def main():
    global RUNNER
    ap = argparse.ArgumentParser()
    ap.add_argument("--runner", required=True)
    args, rest = ap.parse_known_args()
    RUNNER = os.path.abspath(args.runner)
    unittest.main(argv=[sys.argv[0], *rest], verbosity=2)


if __name__ == "__main__":
    main()
