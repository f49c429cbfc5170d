#!/usr/bin/env python3
"""tools/check-layers.py against small trees: every kind of violation is caught, and a tree that
keeps to its table passes (so a checker that always fails cannot pass either)."""
import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
CHECKER = os.path.join(HERE, "..", "..", "tools", "check-layers.py")
CC = os.environ.get("RAVLO_CROSS_CC", "i686-w64-mingw32-gcc")
AR = os.environ.get("RAVLO_CROSS_AR", "i686-w64-mingw32-ar")
NM = os.environ.get("RAVLO_CROSS_NM", "i686-w64-mingw32-nm")

TABLE = "common:\nscript: common\nhostlib: common script\n"


class Tree:
    def __init__(self, root, table=TABLE):
        self.root = root
        self.write("cmake/layers.txt", table)

    def write(self, relative, text):
        path = os.path.join(self.root, relative)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            f.write(text)

    def library(self, folder, code):
        """libravlo_<folder>.a from one C source."""
        source = os.path.join(self.root, "obj", folder + ".c")
        self.write(os.path.relpath(source, self.root), code)
        obj = source[:-2] + ".o"
        subprocess.run([CC, "-c", source, "-o", obj], check=True)
        lib = os.path.join(self.root, "obj", f"libravlo_{folder}.a")
        subprocess.run([AR, "rcs", lib, obj], check=True)
        return lib

    def check(self, *libraries):
        return subprocess.run([sys.executable, CHECKER, "--source", self.root, "--nm", NM, *libraries],
                              capture_output=True, text=True)


class CheckLayers(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.tree = Tree(self.tmp.name)

    def tearDown(self):
        self.tmp.cleanup()

    def test_a_tree_that_keeps_to_the_table_passes(self):
        self.tree.write("script/engine.c", '#include "common/text.h"\n')
        self.tree.write("hostlib/files.c", '#include "script/engine.h"\n#include "common/text.h"\n')
        libs = [self.tree.library("script", "int script_fn(void) { return 1; }\n"),
                self.tree.library("hostlib", "int script_fn(void);\nint host_fn(void) { return script_fn(); }\n")]
        result = self.tree.check(*libs)
        self.assertEqual(result.returncode, 0, result.stderr)

    def test_upward_includes_are_named_with_file_and_line(self):
        cases = [("script/engine.c", '#include <stdio.h>\n#include "hostlib/catalogue.h"\n', "script/engine.c:2"),
                 ("common/text.h", '#pragma once\n#include "script/engine.h"\n', "common/text.h:2")]
        for path, text, where in cases:
            with self.subTest(path=path):
                tree = Tree(tempfile.mkdtemp(dir=self.tmp.name))
                tree.write(path, text)
                result = tree.check()
                self.assertEqual(result.returncode, 1)
                self.assertIn(where, result.stderr)

    def test_an_upward_call_is_found_in_the_object_code(self):
        # No include betrays it: the declaration is written by hand.
        libs = [self.tree.library("script", "int host_fn(void);\nint script_fn(void) { return host_fn(); }\n"),
                self.tree.library("hostlib", "int host_fn(void) { return 2; }\n")]
        result = self.tree.check(*libs)
        self.assertEqual(result.returncode, 1)
        self.assertIn("libravlo_script.a refers to", result.stderr)
        self.assertIn("host_fn", result.stderr)

    def test_a_cycle_or_unknown_folder_in_the_table_fails(self):
        for table, words in [("common: script\nscript: common\n", "cycle"),
                             ("common:\nscript: common net\n", "net")]:
            with self.subTest(table=table):
                tree = Tree(tempfile.mkdtemp(dir=self.tmp.name), table)
                result = tree.check()
                self.assertEqual(result.returncode, 1)
                self.assertIn(words, result.stderr)


if __name__ == "__main__":
    unittest.main(verbosity=2)
