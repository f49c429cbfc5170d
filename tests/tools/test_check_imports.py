#!/usr/bin/env python3
"""tools/check-imports.py and tools/delay-import-lib.py against tiny programs: version.dll imported
directly fails the check, the same program linked with the delay-load library passes and still
works (under Wine, when the suite gives a prefix), a program importing only known DLLs passes, and
a file that is no program is an error of its own."""
import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
TOOLS = os.path.join(HERE, "..", "..", "tools")
CHECKER = os.path.join(TOOLS, "check-imports.py")
DELAY_LIB = os.path.join(TOOLS, "delay-import-lib.py")
KNOWN = os.path.join(HERE, "..", "..", "cmake", "known_dlls.txt")
CC = os.environ.get("RAVLO_CROSS_CC", "i686-w64-mingw32-gcc")
AR = os.environ.get("RAVLO_CROSS_AR", "i686-w64-mingw32-ar")
NM = os.environ.get("RAVLO_CROSS_NM", "i686-w64-mingw32-nm")
OBJDUMP = os.environ.get("RAVLO_CROSS_OBJDUMP", "i686-w64-mingw32-objdump")

# Says whether version.dll is loaded before and after its first call, and what the call gave.
VERSION_USER = r"""
#include <windows.h>
#include <stdio.h>
int main(void) {
    int before = GetModuleHandleW(L"version.dll") != NULL;
    wchar_t name[128] = L"";
    DWORD n = VerLanguageNameW(0x0409, name, 128);
    int after = GetModuleHandleW(L"version.dll") != NULL;
    printf("before=%d after=%d length=%lu\n", before, after, n);
    return 0;
}
"""
KNOWN_USER = r"""
#include <windows.h>
int main(void) { return GetSystemMetrics(SM_CXSCREEN) < 0 && CharUpperW(NULL) != NULL; }
"""


def check(*programs, known=KNOWN):
    return subprocess.run([sys.executable, CHECKER, "--known", known, "--list", *programs],
                          capture_output=True, text=True)


class CheckImports(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        d = cls.tmp.name
        cls.source = os.path.join(d, "version_user.c")
        with open(cls.source, "w") as f:
            f.write(VERSION_USER)
        cls.delay_dir = os.path.join(d, "delayload")
        subprocess.run([sys.executable, DELAY_LIB, "--import-lib", cls.import_lib("version"),
                        "--out", os.path.join(cls.delay_dir, "libversion.a"), "--work", os.path.join(d, "objects"),
                        "--cc", CC, "--ar", AR, "--nm", NM, "--objdump", OBJDUMP], check=True, capture_output=True)
        cls.direct = cls.link("direct.exe", cls.source)
        cls.delayed = cls.link("delayed.exe", cls.source, "-L" + cls.delay_dir)

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    @staticmethod
    def import_lib(dll):
        return subprocess.run([CC, f"-print-file-name=lib{dll}.a"], check=True, capture_output=True,
                              text=True).stdout.strip()

    @classmethod
    def link(cls, name, source, *flags):
        out = os.path.join(cls.tmp.name, name)
        subprocess.run([CC, "-static", "-o", out, source, *flags, "-lversion"], check=True)
        return out

    def test_a_direct_import_outside_the_list_fails_and_is_named(self):
        result = check(self.direct)
        self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
        self.assertIn("VERSION.dll", result.stdout)
        self.assertIn("imports VERSION.dll at start-up", result.stderr)
        self.assertIn("delay-load it", result.stderr)

    def test_the_delay_loaded_program_passes_and_imports_no_version_dll(self):
        result = check(self.delayed)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertNotIn("version", result.stdout.lower())
        self.assertIn("KERNEL32.dll", result.stdout)

    def test_only_imports_outside_the_list_are_reported(self):
        known_user = os.path.join(self.tmp.name, "known_user.c")
        with open(known_user, "w") as f:
            f.write(KNOWN_USER)
        program = self.link("known.exe", known_user)
        result = check(program)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn("USER32.dll", result.stdout)
        # The same program with user32 taken off the list fails: the list is what decides.
        narrow = os.path.join(self.tmp.name, "narrow.txt")
        with open(narrow, "w") as f:
            f.write("# only these\nKERNEL32.DLL\nmsvcrt\n")
        result = check(program, known=narrow)
        self.assertEqual(result.returncode, 1)
        self.assertIn("imports USER32.dll", result.stderr)
        self.assertNotIn("KERNEL32", result.stderr)

    def test_a_file_that_is_no_program_is_an_error(self):
        result = check(self.source)
        self.assertEqual(result.returncode, 2)
        self.assertIn("not a Windows executable", result.stderr)

    @unittest.skipUnless(os.environ.get("WINEPREFIX"), "runs the programs under Wine")
    def test_the_delay_loaded_call_loads_the_dll_at_its_first_call(self):
        outputs = {}
        for name, program in (("direct", self.direct), ("delayed", self.delayed)):
            run = subprocess.run(["wine", program], capture_output=True, text=True, timeout=120,
                                 env=dict(os.environ, WINEDEBUG="-all"))
            self.assertEqual(run.returncode, 0, run.stderr)
            outputs[name] = run.stdout.strip()
        self.assertRegex(outputs["delayed"], r"^before=0 after=1 length=[1-9]")
        self.assertRegex(outputs["direct"], r"^before=1 after=1 length=[1-9]")


if __name__ == "__main__":
    unittest.main(verbosity=2)
