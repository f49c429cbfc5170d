#!/usr/bin/env python3
"""Tests of tools/vellpack: packs small test engines built here and inspects the installers
under Wine with resdump (resources through the Windows API, version through
GetFileVersionInfoW/VerQueryValueW, checksum through MapFileAndCheckSumW).

    python3 tests/tools/test_vellpack.py [--resdump resdump.exe] [unittest options]

Without --resdump, resdump.c is compiled here. Windows programs run through tools/wine-run,
in the prefix named by RAVLO_WINEPREFIX.
"""
import argparse
import hashlib
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))
VELLPACK = os.path.join(REPO, "tools", "vellpack")
WINE_RUN = os.path.join(REPO, "tools", "wine-run")
CC = "i686-w64-mingw32-gcc-posix"
WINDRES = "i686-w64-mingw32-windres"
STRIP = "i686-w64-mingw32-strip"
OBJDUMP = "i686-w64-mingw32-objdump"

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(REPO, "tools"))
from vellpack_lib import lua_chunks, version_info  # noqa: E402
from vellpack_lib.errors import PackError  # noqa: E402

RESDUMP = None  # path of resdump.exe, set in main()
WORK = None  # the fixture folder, made in setUpModule()

# ---------------------------------------------------------------------------------------------
# Fixture: test engines, scripts, payload and skin folders.

ENGINE_C = r"""
#include <windows.h>
#include <stdio.h>
/* Shows what the engine would find: the size of each part it reads from its own image. */
static void show(const char *label, const char *type, const char *name)
{
    HRSRC r = FindResourceA(NULL, name, type);
    printf("%s=%lu\n", label, r ? (unsigned long)SizeofResource(NULL, r) : 0ul);
}
int main(void)
{
    puts("engine running");
    show("LUA/GLOBAL_VAR.LUAC", "LUA", "GLOBAL_VAR.LUAC");
    show("LUA/INSTSCRIPT.LUAC", "LUA", "instscript.luac");
    show("LUA/UNINSTSCRIPT.LUAC", "LUA", "UNINSTSCRIPT.LUAC");
    show("_7Z/APP.7Z", "_7Z", "APP.7Z");
    show("ZIP/#249", "ZIP", MAKEINTRESOURCEA(249));
    return 0;
}
"""

# Version strings of odd and even lengths so that the 32-bit padding rules matter; the German
# table has no ProductVersion, which --version must add.
ENGINE_RC = r"""
128 ICON "app.ico"
1 24 "app.manifest"
1 VERSIONINFO
FILEVERSION 1,0,0,1
PRODUCTVERSION 1,0,0,1
FILEFLAGSMASK 0x3f
FILEOS 0x40004
FILETYPE 0x1
BEGIN
  BLOCK "StringFileInfo"
  BEGIN
    BLOCK "040904b0"
    BEGIN
      VALUE "CompanyName", "Test Co."
      VALUE "FileDescription", "Test engine"
      VALUE "FileVersion", "1.0.0.1"
      VALUE "ProductName", "Ravlo test"
      VALUE "ProductVersion", "1.0.0.1"
    END
    BLOCK "040704b0"
    BEGIN
      VALUE "CompanyName", "Testfirma"
      VALUE "FileVersion", "1.0.0.1"
    END
  END
  BLOCK "VarFileInfo"
  BEGIN
    VALUE "Translation", 0x409, 1200, 0x407, 1200
  END
END
LANGUAGE 9, 1
"INSTSCRIPT.LUAC" LUA "old.bin"
LANGUAGE 0, 0
ALPHA_1 ZEBRA "z.bin"
ALPHA ZEBRA "z.bin"
7 ZEBRA "z.bin"
"""

MANIFEST = """<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<assembly xmlns="urn:schemas-microsoft-com:asm.v1" manifestVersion="1.0">
  <assemblyIdentity type="win32" name="Ravlo.TestEngine" version="1.0.0.0"/>
</assembly>
"""

LUA_SOURCES = {
    "config.lua": 'product = "Ravlo test"\nversion = { 2, 3 }\n',
    "install.lua": 'local n = 0\nfor i = 1, 3 do n = n + i end\nprint("install", n)\n',
    "install2.lua": 'print("second install script")\n',
    "uninstall.lua": 'print("uninstall")\n',
    "broken.lua": "if ready then\n  go()\n",
}

PAYLOAD_FILES = {
    "app.exe": bytes(range(256)) * 40,
    "readme.txt": b"Read me.\n",
    "docs/guide.txt": b"guide\n" * 500,
    "docs/deep/nested/n.bin": b"\0\1\2",
    ".hidden": b"dot file\n",
    "\u00fcbersicht.txt": "non-ASCII name\n".encode(),
}
PAYLOAD_EMPTY_DIRS = ["empty", "docs/deep/empty-too"]

SKIN_FILES = {
    "skin.css": b"body { color: red }\n",
    "img/logo.png": b"\x89PNG fake" * 30,
    "img/icons/x.ico": b"icon",
}

# A chunk with another machine's header (sizeof(size_t) == 8) that must be embedded untouched.
FOREIGN_CHUNK = b"\x1bLuaR\x00\x01\x04\x08\x04\x08\x00\x19\x93\r\n\x1a\n" + b"not checked" * 3

VERSION = "10.20.300.4000"


def run(command, cwd=None, check=True):
    done = subprocess.run(command, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if check and done.returncode != 0:
        raise AssertionError(f"{command} failed ({done.returncode}):\n{done.stdout.decode(errors='replace')}"
                             f"{done.stderr.decode(errors='replace')}")
    return done


def path(*parts):
    return os.path.join(WORK, *parts)


def write(file, data):
    os.makedirs(os.path.dirname(file), exist_ok=True)
    with open(file, "wb") as f:
        f.write(data.encode() if isinstance(data, str) else data)


def read(file):
    with open(file, "rb") as f:
        return f.read()


def icon_file():
    """A 16x16 32-bit icon: ICONDIR, one entry, BITMAPINFOHEADER, pixels, AND mask."""
    w = h = 16
    image = struct.pack("<IiiHHIIiiII", 40, w, 2 * h, 1, 32, 0, w * h * 4 + h * 4, 0, 0, 0, 0)
    image += bytes([0, 128, 255, 255]) * (w * h) + b"\0" * (h * 4)
    return struct.pack("<HHH", 0, 1, 1) + struct.pack("<BBBBHHII", w, h, 0, 0, 1, 32, len(image), 22) + image


def build_fixture():
    build = path("build")
    write(os.path.join(build, "app.c"), ENGINE_C)
    write(os.path.join(build, "app.rc"), ENGINE_RC)
    write(os.path.join(build, "app.ico"), icon_file())
    write(os.path.join(build, "app.manifest"), MANIFEST)
    write(os.path.join(build, "old.bin"), b"old install script")
    write(os.path.join(build, "z.bin"), b"zebra")
    run([WINDRES, "app.rc", "-O", "coff", "-o", "app.res.o"], cwd=build)
    run([CC, "-O2", "-Wl,--build-id", "-o", path("engine-symbols.exe"), "app.c", "app.res.o"], cwd=build)
    run([STRIP, "-o", path("engine-stripped.exe"), path("engine-symbols.exe")])
    run([CC, "-O2", "-s", "-o", path("engine-bare.exe"), "app.c"], cwd=build)
    for name, text in LUA_SOURCES.items():
        write(path("lua", name), text)
    write(path("lua", "foreign.luac"), FOREIGN_CHUNK)
    for name, data in PAYLOAD_FILES.items():
        write(path("payload", name), data)
    for name in PAYLOAD_EMPTY_DIRS:
        os.makedirs(path("payload", name))
    for name, data in SKIN_FILES.items():
        write(path("skin", name), data)
    os.makedirs(path("out"))


def build_resdump():
    out = path("resdump.exe")
    run([CC, "-municode", "-DUNICODE", "-D_UNICODE", "-O2", "-static", "-o", out,
         os.path.join(HERE, "resdump.c"), "-lversion", "-limagehlp"])
    return out


def setUpModule():
    global WORK, RESDUMP
    WORK = tempfile.mkdtemp(prefix="vellpack-test-")
    build_fixture()
    if RESDUMP is None:
        RESDUMP = build_resdump()


def tearDownModule():
    if WORK and not os.environ.get("VELLPACK_TEST_KEEP"):
        shutil.rmtree(WORK, ignore_errors=True)


# ---------------------------------------------------------------------------------------------
# Running the tools.

def vellpack(*args, cwd=None, env=None):
    return subprocess.run([sys.executable, VELLPACK, *args], cwd=cwd, env=env,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)


def pack(out, engine="engine-symbols.exe", **options):
    """Runs vellpack with the full set of parts unless options say otherwise; returns OUT."""
    args = {"config": path("lua", "config.lua"), "script": path("lua", "install.lua"),
            "uninstall-script": path("lua", "uninstall.lua"), "payload": path("payload"),
            "skin": path("skin"), "version": VERSION}
    args.update({k.replace("_", "-"): v for k, v in options.items()})
    argv = ["--engine", path(engine), "--out", path("out", out)]
    for key, value in args.items():
        if value is not None:
            argv += [f"--{key}", value]
    done = vellpack(*argv)
    if done.returncode != 0:
        raise AssertionError(f"vellpack failed: {done.stderr}")
    return path("out", out)


def windows_path(p):
    return "Z:" + os.path.abspath(p).replace("/", "\\")


def wine(*command):
    return run([WINE_RUN, *command])


def luac(source):
    """What luac5.2 makes of a script compiled in its own folder under its bare name."""
    out = path("expected.luac")
    run(["luac5.2", "-o", out, os.path.basename(source)], cwd=os.path.dirname(source))
    return read(out)


def fnv1a(data):
    h = 2166136261
    for b in data:
        h = ((h ^ b) * 16777619) & 0xFFFFFFFF
    return h


class Dump:
    """resdump's view of an executable; resources maps (type, name, lang) to the bytes, rvas
    to where the loader mapped them."""

    def __init__(self, exe):
        # resdump fails (and so does this) when an entry cannot be found again by name.
        saved = tempfile.mkdtemp(dir=WORK, prefix="dump-")
        done = wine(RESDUMP, windows_path(exe), "--save", windows_path(saved))
        self.text = done.stdout.decode()
        self.resources, self.rvas, self.strings = {}, {}, {}
        for line in self.text.splitlines():
            words = line.split(" ")
            if words[0] == "res":
                type_, name, lang, size, digest, rva = words[1:]
                data = read(os.path.join(saved, re.sub(r"[^A-Za-z0-9#._-]", "_", f"{type_}.{name}.{lang}.bin")))
                if len(data) != int(size) or fnv1a(data) != int(digest, 16):
                    raise AssertionError(f"saved bytes differ from the listed size/checksum: {line}")
                self.resources[type_, name, lang] = data
                self.rvas[type_, name, lang] = int(rva, 16)
            elif words[:2] == ["version", "fixed"]:
                self.fixed = dict(w.split("=") for w in words[2:])
            elif words[:2] == ["version", "string"]:
                key, value = " ".join(words[3:]).split("=", 1)
                self.strings[words[2], key] = value
            elif words[0] == "checksum":
                self.checksum = dict(w.split("=") for w in words[1:])


_dumps = {}


def dump(exe):
    if exe not in _dumps:
        _dumps[exe] = Dump(exe)
    return _dumps[exe]


def sha256(file):
    return hashlib.sha256(read(file)).hexdigest()


def section_count(exe):
    data = read(exe)
    (pe,) = struct.unpack_from("<I", data, 0x3C)
    return struct.unpack_from("<H", data, pe + 6)[0]


def align(value, alignment):
    return (value + alignment - 1) // alignment * alignment


def pe_headers(exe):
    """The header fields that packing changes, read straight from the file."""
    data = read(exe)
    (pe,) = struct.unpack_from("<I", data, 0x3C)
    count, = struct.unpack_from("<H", data, pe + 6)
    optional_size, = struct.unpack_from("<H", data, pe + 20)
    opt = pe + 24
    h = type("Headers", (), {})()
    h.init_data, = struct.unpack_from("<I", data, opt + 8)
    h.section_alignment, h.file_alignment = struct.unpack_from("<II", data, opt + 32)
    h.size_of_image, = struct.unpack_from("<I", data, opt + 56)
    h.symbols, = struct.unpack_from("<I", data, pe + 12)
    h.resource = struct.unpack_from("<II", data, opt + 96 + 8 * 2)
    h.debug = struct.unpack_from("<II", data, opt + 96 + 8 * 6)
    # name, virtual size, virtual address, raw size, raw pointer, characteristics
    h.sections = [struct.unpack_from("<8sIIII12xI", data, opt + optional_size + 40 * i) for i in range(count)]
    return h


def file_offset(headers, rva):
    for name, virtual_size, va, raw_size, raw_pointer, characteristics in headers.sections:
        if va <= rva < va + raw_size:
            return raw_pointer + rva - va
    raise AssertionError(f"rva {rva:#x} is in no section")


def tree(folder):
    """{relative path: bytes or None for a folder}."""
    found = {}
    for root, dirs, files in os.walk(folder):
        for d in dirs:
            found[os.path.relpath(os.path.join(root, d), folder)] = None
        for f in files:
            found[os.path.relpath(os.path.join(root, f), folder)] = read(os.path.join(root, f))
    return found


NEW_KEYS = {
    ("LUA", "GLOBAL_VAR.LUAC", "0000"),
    ("LUA", "UNINSTSCRIPT.LUAC", "0000"),
    ("ZIP", "#249", "0000"),
    ("_7Z", "APP.7Z", "0000"),
}
REPLACED_SCRIPT = ("LUA", "INSTSCRIPT.LUAC", "0409")  # the engine's own entry keeps its language
VERSION_KEY = ("#16", "#1", "0409")

# The engines that the full packing runs on: one keeps its COFF symbol table (trailing data
# after the sections), one is stripped.
ENGINES = ["engine-symbols.exe", "engine-stripped.exe"]


# ---------------------------------------------------------------------------------------------

class PackedEngineTest(unittest.TestCase):
    """Full packing of each test engine, checked through the Windows API under Wine."""

    @classmethod
    def setUpClass(cls):
        cls.engine_hash = {e: sha256(path(e)) for e in ENGINES}
        cls.out = {e: pack("full-" + e, engine=e) for e in ENGINES}

    def each(self):
        for engine in ENGINES:
            with self.subTest(engine=engine):
                yield engine, dump(path(engine)), dump(self.out[engine])

    def test_old_resources_are_kept_and_new_ones_added(self):
        for engine, before, after in self.each():
            self.assertEqual(set(after.resources), set(before.resources) | NEW_KEYS)
            for key, data in before.resources.items():
                if key not in (REPLACED_SCRIPT, VERSION_KEY):
                    self.assertEqual(after.resources[key], data, key)

    def test_scripts_are_luac_output_without_machine_paths(self):
        for engine, before, after in self.each():
            for key, source in [(("LUA", "GLOBAL_VAR.LUAC", "0000"), "config.lua"),
                                (REPLACED_SCRIPT, "install.lua"),
                                (("LUA", "UNINSTSCRIPT.LUAC", "0000"), "uninstall.lua")]:
                chunk = after.resources[key]
                self.assertEqual(chunk, luac(path("lua", source)), key)
                self.assertIn(b"@" + source.encode(), chunk)
            self.assertNotIn(WORK.encode(), read(self.out[engine]))

    def test_payload_swapped_back_is_the_payload_tree(self):
        for engine, before, after in self.each():
            stored = after.resources["_7Z", "APP.7Z", "0000"]
            archive = path(f"payload-{engine}.7z")
            write(archive, stored[1:2] + stored[0:1] + stored[2:])
            self.assertNotEqual(stored[:2], b"7z")
            run(["7zz", "t", archive])
            listing = run(["7zz", "l", "-slt", archive]).stdout.decode()
            self.assertIn("Solid = +", listing)
            self.assertRegex(listing, r"Method = LZMA2")
            restored = path(f"restored-{engine}")
            run(["7zz", "x", "-y", f"-o{restored}", archive])
            self.assertEqual(tree(restored), tree(path("payload")))

    def test_skin_zip_holds_the_folder_files(self):
        for engine, before, after in self.each():
            archive = path(f"skin-{engine}.zip")
            write(archive, after.resources["ZIP", "#249", "0000"])
            with zipfile.ZipFile(archive) as z:
                self.assertIsNone(z.testzip())
                self.assertEqual(sorted(z.namelist()), sorted(SKIN_FILES))
                for info in z.infolist():
                    self.assertEqual(info.compress_type, zipfile.ZIP_DEFLATED)
                    self.assertEqual(z.read(info), SKIN_FILES[info.filename])

    def test_version_numbers_change_and_other_strings_stay(self):
        for engine, before, after in self.each():
            self.assertEqual(before.fixed, {"file": "1.0.0.1", "product": "1.0.0.1"})
            self.assertEqual(after.fixed, {"file": VERSION, "product": VERSION})
            expected = dict(before.strings)
            for table in ("040904b0", "040704b0"):
                expected[table, "FileVersion"] = VERSION
                expected[table, "ProductVersion"] = VERSION
            self.assertEqual(after.strings, expected)
            self.assertEqual(after.strings["040904b0", "CompanyName"], "Test Co.")

    def test_checksum_is_what_windows_computes(self):
        for engine, before, after in self.each():
            self.assertEqual(after.checksum["header"], after.checksum["computed"])
            self.assertNotEqual(after.checksum["header"], before.checksum["header"])

    def test_packed_engine_runs_and_finds_its_parts(self):
        for engine, before, after in self.each():
            output = wine(self.out[engine]).stdout.decode().split()
            self.assertEqual(output[:2], ["engine", "running"])
            sizes = dict(line.split("=") for line in output[2:])
            self.assertEqual(sizes, {
                "LUA/GLOBAL_VAR.LUAC": str(len(after.resources["LUA", "GLOBAL_VAR.LUAC", "0000"])),
                "LUA/INSTSCRIPT.LUAC": str(len(luac(path("lua", "install.lua")))),
                "LUA/UNINSTSCRIPT.LUAC": str(len(after.resources["LUA", "UNINSTSCRIPT.LUAC", "0000"])),
                "_7Z/APP.7Z": str(len(after.resources["_7Z", "APP.7Z", "0000"])),
                "ZIP/#249": str(len(after.resources["ZIP", "#249", "0000"])),
            })

    def test_headers_describe_the_new_section(self):
        for engine, before, after in self.each():
            old, new = pe_headers(path(engine)), pe_headers(self.out[engine])
            self.assertEqual(new.sections[:-1], old.sections)
            name, virtual_size, va, raw_size, raw_pointer, characteristics = new.sections[-1]
            self.assertEqual((name, characteristics), (b".rsrc2\0\0", 0x40000040))
            self.assertEqual(va, align(max(s[2] + max(s[1], s[3]) for s in old.sections), old.section_alignment))
            self.assertGreaterEqual(raw_pointer, max(s[4] + s[3] for s in old.sections))
            self.assertEqual((raw_pointer % old.file_alignment, raw_size % old.file_alignment), (0, 0))
            # On a page of the file, so the loader maps the payload instead of reading it.
            self.assertEqual(raw_pointer % 4096, 0, engine)
            self.assertEqual(new.resource, (va, virtual_size))
            self.assertEqual(new.size_of_image, align(va + virtual_size, old.section_alignment))
            self.assertEqual(new.init_data, old.init_data + raw_size)
            for key, rva in after.rvas.items():
                self.assertEqual(rva % 8, 0, key)
                self.assertTrue(va <= rva < va + virtual_size, key)

    def test_engine_file_is_not_changed(self):
        for engine in ENGINES:
            self.assertEqual(sha256(path(engine)), self.engine_hash[engine], engine)

    def test_coff_symbol_table_is_kept(self):
        def symbols(exe):
            return run([OBJDUMP, "-t", exe]).stdout.decode().split("SYMBOL TABLE:")[1]
        engine = "engine-symbols.exe"
        self.assertGreater(len(symbols(path(engine)).splitlines()), 100)
        self.assertEqual(symbols(self.out[engine]), symbols(path(engine)))

    def test_one_section_is_added(self):
        for engine in ENGINES:
            self.assertEqual(section_count(self.out[engine]), section_count(path(engine)) + 1)
            self.assertRegex(run([OBJDUMP, "-h", self.out[engine]]).stdout.decode(), r"\.rsrc2 ")


class TrailingDataTest(unittest.TestCase):
    """Bytes after the last section (here a COFF symbol table) move behind the new section, and
    file offsets into them follow."""

    def test_debug_data_after_the_sections_is_followed(self):
        engine = bytearray(read(path("engine-symbols.exe")))
        old = pe_headers(path("engine-symbols.exe"))
        self.assertTrue(old.debug[1] and old.symbols)
        # Pretend the build-id debug entry keeps its data in the trailing bytes.
        entry = file_offset(old, old.debug[0])
        struct.pack_into("<I", engine, entry + 24, old.symbols + 8)
        write(path("debug-trailing.exe"), bytes(engine))
        out = read(pack("debug-trailing-out.exe", engine="debug-trailing.exe"))
        new = pe_headers(path("out", "debug-trailing-out.exe"))
        name, virtual_size, va, raw_size, raw_pointer, characteristics = new.sections[-1]
        self.assertEqual(new.symbols, raw_pointer + raw_size)
        self.assertEqual(out[new.symbols:], bytes(engine[old.symbols:]))
        (moved,) = struct.unpack_from("<I", out, file_offset(new, new.debug[0]) + 24)
        self.assertEqual(moved, new.symbols + 8)


class RepackTest(unittest.TestCase):
    """An installer given as --engine: its own section is rebuilt, not stacked."""

    @classmethod
    def setUpClass(cls):
        cls.first = pack("first.exe")

    def test_same_parts_give_the_same_file(self):
        again = pack("again.exe", engine=os.path.relpath(self.first, WORK))
        self.assertEqual(read(again), read(self.first))

    def test_new_script_replaces_the_old_one(self):
        second = pack("second.exe", engine=os.path.relpath(self.first, WORK),
                      script=path("lua", "install2.lua"), version=None,
                      uninstall_script=None, payload=None, skin=None)
        self.assertEqual(section_count(second), section_count(self.first))
        before, after = dump(self.first), dump(second)
        self.assertEqual(set(after.resources), set(before.resources))
        for key, data in before.resources.items():
            expected = luac(path("lua", "install2.lua")) if key == REPLACED_SCRIPT else data
            self.assertEqual(after.resources[key], expected, key)
        self.assertNotEqual(before.resources[REPLACED_SCRIPT], after.resources[REPLACED_SCRIPT])
        self.assertEqual(after.fixed, {"file": VERSION, "product": VERSION})
        self.assertEqual(after.checksum["header"], after.checksum["computed"])


class OtherInputsTest(unittest.TestCase):
    """Precompiled chunks, an existing payload archive, an engine without resources, and the
    parts left out."""

    @classmethod
    def setUpClass(cls):
        cls.archive = path("given.7z")
        run(["7zz", "a", "-t7z", "-bd", cls.archive, path("skin")])
        cls.out = pack("other.exe", engine="engine-bare.exe", config=path("lua", "foreign.luac"),
                       uninstall_script=None, payload=None, payload_archive=cls.archive,
                       skin=None, version=None)

    def test_parts_are_stored_as_given(self):
        found = dump(self.out).resources
        given = read(self.archive)
        self.assertEqual(found, {
            ("LUA", "GLOBAL_VAR.LUAC", "0000"): FOREIGN_CHUNK,
            ("LUA", "INSTSCRIPT.LUAC", "0000"): luac(path("lua", "install.lua")),
            ("_7Z", "APP.7Z", "0000"): given[1:2] + given[0:1] + given[2:],
        })
        self.assertIn("version none", dump(self.out).text)

    def test_version_resource_is_untouched_without_version_option(self):
        out = pack("same-version.exe", version=None)
        self.assertEqual(dump(out).resources[VERSION_KEY], dump(path("engine-symbols.exe")).resources[VERSION_KEY])

    def test_runs(self):
        self.assertIn("LUA/UNINSTSCRIPT.LUAC=0", wine(self.out).stdout.decode().split())


def patched_engine(name, patch):
    """A copy of the stripped engine with patch(data, pe_offset) applied to its headers."""
    data = bytearray(read(path("engine-stripped.exe")))
    patch(data, struct.unpack_from("<I", data, 0x3C)[0])
    write(path(name), bytes(data))
    return name


def section_table_end(data, pe):
    count, size_of_optional = struct.unpack_from("<H", data, pe + 6)[0], struct.unpack_from("<H", data, pe + 20)[0]
    return pe + 24 + size_of_optional + 40 * count


def no_header_room(data, pe):
    struct.pack_into("<I", data, pe + 24 + 60, section_table_end(data, pe))  # SizeOfHeaders


def header_slot_in_use(data, pe):
    data[section_table_end(data, pe) + 3] = 1


def signed(data, pe):
    struct.pack_into("<II", data, pe + 24 + 96 + 8 * 4, 0x100, 0x20)  # certificate table


class ErrorTest(unittest.TestCase):
    """Each error: exit status 1, a message naming the problem, no OUT and no temporary file."""

    CASES = [
        # (label, options changed, message pattern)
        ("syntax error in script", {"script": "lua/broken.lua"},
         r"^vellpack: error: lua/broken\.lua:3: 'end' expected \(to close 'if' at line 1\) near <eof>$"),
        ("syntax error in config", {"config": "lua/broken.lua"}, r"^vellpack: error: lua/broken\.lua:3: "),
        ("missing engine", {"engine": "nothing.exe"}, r"cannot read nothing\.exe: No such file"),
        ("missing script", {"script": "lua/nothing.lua"}, r"cannot read lua/nothing\.lua: No such file"),
        ("missing payload folder", {"payload": "nothing"}, r"payload folder nothing does not exist"),
        ("missing skin folder", {"skin": "nothing"}, r"skin folder nothing does not exist"),
        ("payload archive not 7z", {"payload": None, "payload-archive": "lua/config.lua"},
         r"lua/config\.lua: not a 7z archive"),
        ("three-part version", {"version": "1.2.3"}, r'--version "1\.2\.3" is not A\.B\.C\.D'),
        ("version part too big", {"version": "1.2.3.65536"}, r"numbers 0\.\.65535"),
        ("version with a letter", {"version": "1.2.3.x"}, r"numbers 0\.\.65535"),
        ("engine is not a PE", {"engine": "lua/config.lua"}, r"lua/config\.lua: not a Windows executable"),
        ("no version resource", {"engine": "engine-bare.exe"}, r"has no version resource"),
        ("out is the engine", {"out": "engine-stripped.exe"}, r"--out must not be the engine"),
        ("no room for a section header", {"engine": ("no-room.exe", no_header_room)},
         r"no room for another section header"),
        ("section header slot in use", {"engine": ("slot-used.exe", header_slot_in_use)},
         r"no free slot for another section header"),
        ("signed engine", {"engine": ("signed.exe", signed)}, r"is signed"),
    ]

    def test_errors(self):
        for label, changes, pattern in self.CASES:
            with self.subTest(label):
                out_dir = tempfile.mkdtemp(dir=WORK, prefix="err-")
                options = {"engine": "engine-stripped.exe", "config": "lua/config.lua",
                           "script": "lua/install.lua", "payload": "payload", "skin": "skin",
                           "version": "1.2.3.4", "out": os.path.join(out_dir, "out.exe")}
                options.update(changes)
                if isinstance(options["engine"], tuple):
                    options["engine"] = patched_engine(*options["engine"])
                argv = [a for k, v in options.items() if v is not None for a in (f"--{k}", v)]
                before = sha256(path("engine-stripped.exe"))
                done = vellpack(*argv, cwd=WORK)
                self.assertEqual(done.returncode, 1, done.stderr)
                self.assertRegex(done.stderr.strip(), pattern)
                self.assertEqual(done.stdout, "")
                self.assertEqual(os.listdir(out_dir), [])
                self.assertEqual(sha256(path("engine-stripped.exe")), before)

    def test_luac_output_for_another_machine_is_refused(self):
        fake = path("fake-bin", "luac5.2")
        write(fake, "#!/usr/bin/env python3\n# Writes a chunk with an 8-byte size_t, as a 64-bit luac would.\n"
                    "import sys\nopen(sys.argv[2], 'wb').write(%r)\n" % FOREIGN_CHUNK)
        os.chmod(fake, 0o755)
        env = dict(os.environ, PATH=os.path.dirname(fake) + os.pathsep + os.environ["PATH"])
        out = path("out", "from-fake-luac.exe")
        done = vellpack("--engine", path("engine-stripped.exe"), "--config", "lua/config.lua",
                        "--script", "lua/install.lua", "--out", out, cwd=WORK, env=env)
        self.assertEqual(done.returncode, 1)
        self.assertEqual(done.stderr.strip(),
                         "vellpack: error: lua/config.lua: bytecode has sizeof(size_t) = 8, the engine needs 4")
        self.assertFalse(os.path.exists(out))

    def test_failure_leaves_an_existing_out_as_it_was(self):
        out = path("out", "kept.exe")
        write(out, b"previous installer")
        done = vellpack("--engine", path("engine-stripped.exe"), "--config", path("lua", "config.lua"),
                        "--script", path("lua", "broken.lua"), "--out", out)
        self.assertEqual(done.returncode, 1)
        self.assertEqual(read(out), b"previous installer")
        self.assertFalse([f for f in os.listdir(path("out")) if f.endswith(".tmp")])

    def test_help_names_every_option(self):
        done = vellpack("--help")
        self.assertEqual(done.returncode, 0)
        for option in ("--engine", "--config", "--script", "--uninstall-script", "--payload",
                       "--payload-archive", "--payload-level", "--skin", "--version", "--out"):
            self.assertIn(option, done.stdout)


class ChunkHeaderTest(unittest.TestCase):
    """The header check on luac's output: only 32-bit little-endian Lua 5.2 is accepted."""

    def test_headers(self):
        good = luac(path("lua", "config.lua"))
        lua_chunks.check_header(good, "config.lua")

        def changed(offset, value):
            return good[:offset] + bytes([value]) + good[offset + 1:]

        cases = [
            ("64-bit size_t", changed(8, 8), r"sizeof\(size_t\) = 8, the engine needs 4"),
            ("Lua 5.1", changed(4, 0x51), r"Lua version .* = 81"),
            ("big-endian", changed(6, 0), r"byte order"),
            ("float numbers", changed(10, 4), r"sizeof\(lua_Number\) = 4"),
            ("damaged tail", good[:13] + b"\n" + good[14:], r"tail is damaged"),
            ("truncated", good[:10], r"not Lua bytecode"),
            ("not bytecode", b"print(1)" * 4, r"not Lua bytecode"),
        ]
        for label, chunk, pattern in cases:
            with self.subTest(label):
                with self.assertRaisesRegex(PackError, pattern):
                    lua_chunks.check_header(chunk, "config.lua")


class VersionInfoTest(unittest.TestCase):
    """The version resource as windres writes it survives parsing and re-serialising."""

    def test_windres_layout_round_trips(self):
        data = dump(path("engine-stripped.exe")).resources[VERSION_KEY]
        self.assertEqual(version_info.serialise(version_info.parse(data)), data)

    def test_lengths_follow_the_new_strings(self):
        data = dump(path("engine-stripped.exe")).resources[VERSION_KEY]
        for version in [(1, 2, 3, 4), (65535, 65535, 65535, 65535), (10, 0, 0, 0)]:
            with self.subTest(version=version):
                changed = version_info.set_version(data, version)
                (length,) = struct.unpack_from("<H", changed)
                self.assertEqual(length, len(changed))
                text = ".".join(map(str, version))
                root = version_info.parse(changed)
                for table in version_info.string_tables(root):
                    values = {s.key: s.value for s in table.children}
                    self.assertEqual((values["FileVersion"], values["ProductVersion"]), (text, text))


def main():
    global RESDUMP
    parser = argparse.ArgumentParser(add_help=False)
    parser.add_argument("--resdump")
    known, rest = parser.parse_known_args()
    if known.resdump:
        RESDUMP = os.path.abspath(known.resdump)
    unittest.main(argv=[sys.argv[0], *rest])


if __name__ == "__main__":
    main()
