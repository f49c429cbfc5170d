#!/usr/bin/env python3
"""Fails when a program imports, at start-up, a DLL that is not one of the system's known DLLs.

  check-imports.py --known cmake/known_dlls.txt [--list] PROGRAM.exe...

The DLLs of a program's import table are loaded by the system before the program runs, searched
in the program's own folder first unless they are known DLLs. An installer started from a
download folder would run a planted copy found there, so each such DLL must be delay-loaded
(ravlo_delay_load) or loaded at run time from the system folder. Delay-loaded DLLs are not in the
import table and pass. --list prints each program's import table. Exit status 1 names every
offending import, 2 a file that cannot be read as a 32-bit Windows program.
"""
import argparse
import os
import struct
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.realpath(__file__)))

from vellpack_lib.errors import PackError  # noqa: E402
from vellpack_lib.pe_image import PeImage  # noqa: E402

DIR_IMPORT = 1
IMPORT_DESCRIPTOR_SIZE = 20


def base_name(dll):
    name = dll.strip().lower()
    return name[:-4] if name.endswith(".dll") else name


def read_known(path):
    known = set()
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.split("#", 1)[0].strip()
            if line:
                known.add(base_name(line))
    return known


def c_string(image, rva):
    text = b""
    while b"\0" not in text:
        text += image.read_rva(rva + len(text), 1)
        if len(text) > 260:
            raise PackError(f"{image.label}: unterminated DLL name at {rva:#x}")
    return text.split(b"\0", 1)[0].decode("latin-1")


def direct_imports(path):
    with open(path, "rb") as f:
        image = PeImage(f.read(), label=path)
    rva, size = image.directory(DIR_IMPORT)
    names = []
    if rva == 0:
        return names
    at = rva
    while True:
        entry = image.read_rva(at, IMPORT_DESCRIPTOR_SIZE)
        if not any(entry):
            return names
        names.append(c_string(image, struct.unpack_from("<5I", entry)[3]))
        at += IMPORT_DESCRIPTOR_SIZE


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--known", required=True, help="the list of the system's known DLLs")
    p.add_argument("--list", action="store_true", help="print each program's import table")
    p.add_argument("programs", nargs="+")
    a = p.parse_args()
    known = read_known(a.known)
    problems = []
    for program in a.programs:
        try:
            imports = direct_imports(program)
        except (OSError, PackError) as e:
            print(f"check-imports: {e}", file=sys.stderr)
            return 2
        if a.list:
            print(f"{program}: {' '.join(imports)}")
        for dll in imports:
            if base_name(dll) not in known:
                problems.append(f"check-imports: {program} imports {dll} at start-up, which is not one of the "
                                f"system's known DLLs ({a.known}): a copy beside the program would be loaded "
                                f"instead; delay-load it (ravlo_delay_load) or load it from the system folder")
    for problem in problems:
        print(problem, file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
