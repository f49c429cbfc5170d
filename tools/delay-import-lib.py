#!/usr/bin/env python3
"""Makes a delay-load import library for one system DLL from the toolchain's import library.

  delay-import-lib.py --import-lib libversion.a --out DIR/libversion.a --work DIR
                      [--cc CC] [--ar AR] [--nm NM] [--objdump OBJDUMP]

A program linked with the result (found first on the library path under the usual name) imports
nothing from the DLL at start: the DLL is loaded by the first call of one of its functions, through
the CRT's __delayLoadHelper2, with the process's DLL search rules of that moment.

Why not dlltool --output-delaylib: with binutils 2.40 the linker drops the lazy stub of every
function that code calls through its __imp_ pointer (all of Windows' headers do), which leaves
that function's slot null. The library made here has no .idata sections, so the linker treats it
as ordinary code: one object per function (jump stub, lazy stub, slot, name; written here as
COFF directly, thousands of them, so no assembler runs per function), one head per DLL (the
delay descriptor, assembled). Slots and name entries are ordered by their section names, so the
i-th slot and the i-th name always belong together, as the helper expects. Data exports are left
out (they cannot be delay-loaded; a program that uses one fails to link). Members of the import
library that are ordinary objects (no import sections: e.g. the data some libraries' header
inline code refers to) are carried over as they are.
"""
import argparse
import os
import re
import struct
import subprocess
import sys


def run(args):
    return subprocess.run(args, check=True, capture_output=True, text=True).stdout


def dll_name(objdump, import_lib):
    """The DLL's file name as the import library records it (its .idata$7 string)."""
    out = run([objdump, "-s", "-j", ".idata$7", import_lib])
    for block in re.split(r"\n(?=\S+\.o:)", out):
        data = bytearray()
        for line in block.splitlines():
            m = re.match(r"^ [0-9a-f]{4} ((?:[0-9a-f]{2,8} ?){1,4})", line)
            if m:
                data += bytes.fromhex(m.group(1).replace(" ", ""))
        text = bytes(data).split(b"\0", 1)[0]
        if re.fullmatch(rb"[\w.\-]+\.dll", text, re.I):
            return text.decode("ascii")
    raise SystemExit(f"{import_lib}: no DLL name found")


def import_names(objdump, import_lib):
    """member -> the name the member imports (its .idata$6 hint/name entry)."""
    out = run([objdump, "-s", "-j", ".idata$6", import_lib])
    names = {}
    for block in re.split(r"\n(?=\S+\.o:)", out):
        head = re.match(r"(\S+\.o):", block)
        if not head:
            continue
        data = bytearray()
        for line in block.splitlines():
            m = re.match(r"^ [0-9a-f]{4} ((?:[0-9a-f]{2,8} ?){1,4})", line)
            if m:
                data += bytes.fromhex(m.group(1).replace(" ", ""))
        if len(data) > 2:
            names[head.group(1)] = bytes(data[2:]).split(b"\0", 1)[0].decode("ascii")
    return names


def functions(nm, objdump, import_lib):
    """[(code symbol, __imp_ symbol, imported name)] of every function the library imports."""
    symbols = {}
    for line in run([nm, "-A", import_lib]).splitlines():
        parts = line.rsplit(" ", 2)
        if len(parts) != 3:
            continue
        where, kind, symbol = parts
        member = where.split(":")[-2] if where.count(":") >= 2 else where
        symbols.setdefault(member, {}).setdefault(kind, []).append(symbol)
    names = import_names(objdump, import_lib)
    found = []
    for member, kinds in sorted(symbols.items()):
        code = [s for s in kinds.get("T", []) if not s.startswith("__head_")]
        pointers = [s for s in kinds.get("I", []) if s.startswith("__imp_")]
        if len(code) == 1 and len(pointers) == 1 and member in names:
            found.append((code[0], pointers[0], names[member]))
    return found


def ordinary_members(objdump, import_lib):
    """The members that are ordinary objects: no .idata section of an import."""
    out = run([objdump, "-h", import_lib])
    members, current = {}, None
    for line in out.splitlines():
        m = re.match(r"^(\S+\.o):\s+file format", line)
        if m:
            current = m.group(1)
            members[current] = False
        elif current and ".idata" in line:
            members[current] = True
    return [member for member, imports in members.items() if not imports]


def head_source(tag, dll):
    return f"""\
	.section .data$dlyh_{tag},"w"
	.p2align 2
__dlyhmod_{tag}:
	.long 0
	.section .rdata$dlys_{tag},"dr"
__dlyname_{tag}:
	.asciz "{dll}"
	.section .rdata$dlyd_{tag},"dr"
	.p2align 2
	.globl __dlydesc_{tag}
__dlydesc_{tag}:
	.long 1
	.rva __dlyname_{tag}
	.rva __dlyhmod_{tag}
	.rva __dlyiat_{tag}
	.rva __dlyint_{tag}
	.long 0, 0, 0
	.section .data$dlyi_{tag}_a,"w"
	.p2align 2
	.globl __dlyiat_{tag}
__dlyiat_{tag}:
	.section .data$dlyi_{tag}_z,"w"
	.long 0
	.section .rdata$dlyn_{tag}_a,"dr"
	.p2align 2
	.globl __dlyint_{tag}
__dlyint_{tag}:
	.section .rdata$dlyn_{tag}_z,"dr"
	.long 0
"""


# i386 COFF: relocation types and section characteristics.
REL_DIR32, REL_DIR32NB = 6, 7
TEXT = 0x60300020   # code, execute, read, align 4
DATA = 0xC0300040   # initialised data, read, write, align 4
RDATA = 0x40300040  # initialised data, read, align 4
RDATA2 = 0x40200040  # the same, align 2


def function_object(tag, index, code, pointer, name):
    """The object of one function: its jump stub and lazy stub, its slot, its name entry.

    _Foo@4:      jmp  *__imp__Foo@4
    lazy:        push ecx; push edx; push offset __imp__Foo@4; push offset __dlydesc_<tag>
                 mov  eax, offset ___delayLoadHelper2@8; call eax; pop edx; pop ecx; jmp eax
    __imp__Foo@4 (slot): lazy, replaced by the function's address at the first call
    name entry:  the RVA of the hint/name (hint 0, then the name)
    """
    text = (b"\xff\x25" + bytes(4) + b"\x51\x52" + b"\x68" + bytes(4) + b"\x68" + bytes(4) + b"\xb8" + bytes(4)
            + b"\xff\xd0\x5a\x59\xff\xe0")
    hint = b"\0\0" + name.encode("ascii") + b"\0"
    hint += b"\0" * (len(hint) % 2)
    # Symbols: 0 code, 1 slot, 2 lazy stub, 3 hint/name, 4 descriptor, 5 helper.
    sections = [(".text", TEXT, text, [(2, 1, REL_DIR32), (9, 1, REL_DIR32), (14, 4, REL_DIR32), (19, 5, REL_DIR32)]),
                (f".data$dlyi_{tag}_b{index:05d}", DATA, bytes(4), [(0, 2, REL_DIR32)]),
                (f".rdata$dlyn_{tag}_b{index:05d}", RDATA, bytes(4), [(0, 3, REL_DIR32NB)]),
                (f".rdata$dlyt_{tag}", RDATA2, hint, [])]
    symbols = [(code, 0, 1, 0x20, 2), (pointer, 0, 2, 0, 2), (f"__dlylazy_{tag}_{index}", 6, 1, 0x20, 3),
               (f"__dlyhint_{tag}_{index}", 0, 4, 0, 3), (f"__dlydesc_{tag}", 0, 0, 0, 2),
               ("___delayLoadHelper2@8", 0, 0, 0x20, 2)]
    strings = bytearray()

    def name_field(text):
        raw = text.encode("ascii")
        if len(raw) <= 8:
            return raw.ljust(8, b"\0")
        offset = 4 + len(strings)
        strings.extend(raw + b"\0")
        return raw, offset

    headers, body = [], bytearray()
    offset = 20 + 40 * len(sections)
    for section_name, flags, data, relocs in sections:
        field = name_field(section_name)
        field = field if isinstance(field, bytes) else f"/{field[1]}".encode("ascii").ljust(8, b"\0")
        raw_at = offset + len(body)
        body += data
        reloc_at = offset + len(body) if relocs else 0
        for at, symbol, kind in relocs:
            body += struct.pack("<IIH", at, symbol, kind)
        headers.append(struct.pack("<8sIIIIIIHHI", field, 0, 0, len(data), raw_at, reloc_at, 0, len(relocs), 0, flags))
    symbol_table = bytearray()
    for symbol_name, value, section, kind, storage in symbols:
        field = name_field(symbol_name)
        field = field if isinstance(field, bytes) else struct.pack("<II", 0, field[1])
        symbol_table += struct.pack("<8sIhHBB", field, value, section, kind, storage, 0)
    symbol_at = offset + len(body)
    header = struct.pack("<HHIIIHH", 0x14C, len(sections), 0, symbol_at, len(symbols), 0, 0)
    return header + b"".join(headers) + bytes(body) + bytes(symbol_table) + struct.pack("<I", 4 + len(strings)) + bytes(strings)


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--import-lib", required=True)
    p.add_argument("--out", required=True)
    p.add_argument("--work", required=True)
    p.add_argument("--cc", default="i686-w64-mingw32-gcc")
    p.add_argument("--ar", default="i686-w64-mingw32-ar")
    p.add_argument("--nm", default="i686-w64-mingw32-nm")
    p.add_argument("--objdump", default="i686-w64-mingw32-objdump")
    a = p.parse_args()

    dll = dll_name(a.objdump, a.import_lib)
    tag = re.sub(r"\W", "_", dll.rsplit(".", 1)[0].lower())
    funcs = functions(a.nm, a.objdump, a.import_lib)
    if not funcs:
        raise SystemExit(f"{a.import_lib}: no functions found")
    os.makedirs(a.work, exist_ok=True)
    os.makedirs(os.path.dirname(os.path.abspath(a.out)), exist_ok=True)
    head = os.path.join(a.work, "head.s")
    with open(head, "w") as f:
        f.write(head_source(tag, dll))
    subprocess.run([a.cc, "-c", head, "-o", head[:-2] + ".o"], check=True)
    objects = [head[:-2] + ".o"]
    for index, (code, pointer, name) in enumerate(funcs):
        objects.append(os.path.join(a.work, f"f{index:05d}.o"))
        with open(objects[-1], "wb") as f:
            f.write(function_object(tag, index, code, pointer, name))
    for index, member in enumerate(ordinary_members(a.objdump, a.import_lib)):
        objects.append(os.path.join(a.work, f"ordinary{index:03d}.o"))
        with open(objects[-1], "wb") as f:
            f.write(subprocess.run([a.ar, "p", a.import_lib, member], check=True, capture_output=True).stdout)
    tmp = a.out + ".tmp"
    if os.path.exists(tmp):
        os.remove(tmp)
    for start in range(0, len(objects), 500):
        subprocess.run([a.ar, "qc", tmp, *objects[start:start + 500]], check=True)
    subprocess.run([a.ar, "s", tmp], check=True)
    os.replace(tmp, a.out)
    print(f"delay-import-lib: {os.path.basename(a.out)}: {dll}, {len(funcs)} functions")
    return 0


if __name__ == "__main__":
    sys.exit(main())
