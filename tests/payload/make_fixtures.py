#!/usr/bin/env python3
"""Build-time fixtures of the payload tests: a small tree, 7z archives of it made by 7zz in every
coder arrangement the extractor handles, a few special archives, and the resource script that
embeds them (payload resources stored with their first two bytes exchanged, as the packer stores
them; the same archives also stay on disk for extraction from a file).

    make_fixtures.py OUT_DIR
"""
import os
import random
import shutil
import subprocess
import sys

# Resource name -> 7zz switches; each archives the whole tree. The filter arrangements use a 4 KiB
# dictionary, far smaller than the block, so the filter stage runs while the block is decoded.
MODES = {
    "APP.7Z": ["-m0=LZMA2", "-ms=on"],
    "MODE_LZMA.7Z": ["-m0=LZMA"],
    "MODE_BCJ.7Z": ["-m0=BCJ", "-m1=LZMA2:d4k"],
    "MODE_BCJ2.7Z": ["-m0=BCJ2", "-m1=LZMA2", "-m2=LZMA", "-m3=LZMA", "-mb0:1", "-mb0s1:2", "-mb0s2:3"],
    "MODE_DELTA.7Z": ["-m0=Delta:4", "-m1=LZMA:d4k"],
    "MODE_ARM64.7Z": ["-m0=ARM64", "-m1=LZMA2:d4k"],
    "MODE_COPY.7Z": ["-m0=Copy"],
    "MODE_NONSOLID.7Z": ["-m0=LZMA2", "-ms=off"],
    "MODE_SMALLBLOCKS.7Z": ["-m0=LZMA2", "-ms=3f"],
    "MODE_PPMD.7Z": ["-m0=PPMd"],
    "MODE_BZIP2.7Z": ["-m0=BZip2"],
    "MODE_DEFLATE.7Z": ["-m0=Deflate"],
    "MODE_PPC.7Z": ["-m0=PPC", "-m1=LZMA2:d4k"],
    "MODE_SPARC.7Z": ["-m0=SPARC", "-m1=LZMA2:d4k"],
    "MODE_IA64.7Z": ["-m0=IA64", "-m1=LZMA2:d4k"],
    "MODE_ARM.7Z": ["-m0=ARM", "-m1=LZMA2:d4k"],
    "MODE_ARMT.7Z": ["-m0=ARMT", "-m1=LZMA2:d4k"],
    "MODE_RISCV.7Z": ["-m0=RISCV", "-m1=LZMA2:d4k"],
    "MODE_BCJ_DEFLATE.7Z": ["-m0=BCJ", "-m1=Deflate"],
}
# What `7zz l -slt` must show for each, so a changed 7zz default cannot silently test less.
EXPECTED_METHOD = {
    "APP.7Z": "LZMA2", "MODE_LZMA.7Z": "LZMA:", "MODE_BCJ.7Z": "BCJ LZMA2:12", "MODE_BCJ2.7Z": "BCJ2",
    "MODE_DELTA.7Z": "Delta:4 LZMA:12", "MODE_ARM64.7Z": "ARM64 LZMA2:12", "MODE_COPY.7Z": "Copy",
    "MODE_NONSOLID.7Z": "LZMA2", "MODE_SMALLBLOCKS.7Z": "LZMA2", "MODE_PPMD.7Z": "PPMD", "MODE_BZIP2.7Z": "BZip2",
    "MODE_DEFLATE.7Z": "Deflate", "MODE_PPC.7Z": "PPC LZMA2", "MODE_SPARC.7Z": "SPARC LZMA2",
    "MODE_IA64.7Z": "IA64 LZMA2", "MODE_ARM.7Z": "ARM LZMA2", "MODE_ARMT.7Z": "ARMT LZMA2",
    "MODE_RISCV.7Z": "RISCV LZMA2", "MODE_BCJ_DEFLATE.7Z": "BCJ Deflate",
}

FIXED_TIME = 981173106  # 2001-02-03 04:05:06 UTC


def write(path, data, mtime=None, readonly=False):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)
    if mtime is not None:
        os.utime(path, ns=(mtime, mtime))
    if readonly:
        os.chmod(path, 0o444)


def x86_like(rng, size):
    """Bytes with many near calls and jumps (E8/E9 rel32), so the x86 filters change them."""
    out = bytearray()
    while len(out) < size:
        out += bytes([rng.choice([0xE8, 0xE9, 0x8B, 0x55, 0x90])]) + rng.randrange(1 << 16).to_bytes(4, "little")
    return bytes(out[:size])


def make_tree(root, rng):
    shutil.rmtree(root, ignore_errors=True)
    os.makedirs(root)
    write(f"{root}/a/b/c/deep.txt", b"three folders down\r\n" * 40, mtime=FIXED_TIME * 10**9)
    write(f"{root}/a/b/sibling.txt", b"next to c\r\n")
    os.makedirs(f"{root}/a/empty_sub")
    os.makedirs(f"{root}/empty_dir")
    write(f"{root}/empty.bin", b"")
    write(f"{root}/a/empty_too.txt", b"")
    write(f"{root}/readonly.txt", b"read only\r\n", readonly=True)
    write(f"{root}/timed.txt", b"time with a fraction\r\n", mtime=(FIXED_TIME + 86400) * 10**9 + 1234567 * 100)
    write(f"{root}/数据/文件一.txt", "中文内容\r\n".encode("utf-8") * 20)
    write(f"{root}/数据/설정.ini", b"[x]\r\nkey=value\r\n")
    write(f"{root}/code.bin", x86_like(rng, 48 * 1024))
    write(f"{root}/noise.bin", rng.randbytes(24 * 1024))
    for i in range(12):
        write(f"{root}/many/item{i:02d}.txt", f"item {i}\r\n".encode() * (i * 7 + 1))


def make_tree_archive(sevenzip, tree, archive, switches):
    if os.path.exists(archive):
        os.remove(archive)
    subprocess.run([sevenzip, "a", "-t7z", "-bd", "-bso0", "-mx=5", "-mtm=on", *switches, archive, "."],
                   cwd=tree, check=True)


def make_archive(sevenzip, workdir, archive, files, dirs=(), switches=()):
    """An archive of exactly `files` (name -> bytes, (bytes, readonly), or a str: a symbolic link
    to that target, stored as a link with -snl) and `dirs`."""
    shutil.rmtree(workdir, ignore_errors=True)
    os.makedirs(workdir)
    for d in dirs:
        os.makedirs(os.path.join(workdir, d), exist_ok=True)
    for name, content in files.items():
        if isinstance(content, str):
            os.symlink(content, os.path.join(workdir, name))
            continue
        data, readonly = content if isinstance(content, tuple) else (content, False)
        write(os.path.join(workdir, name), data, readonly=readonly)
    if os.path.exists(archive):
        os.remove(archive)
    names = sorted(list(files) + list(dirs))
    subprocess.run([sevenzip, "a", "-t7z", "-bd", "-bso0", *switches, archive, *names], cwd=workdir, check=True)
    shutil.rmtree(workdir)


def methods_of(sevenzip, archive):
    listing = subprocess.run([sevenzip, "l", "-slt", archive], capture_output=True, text=True, check=True).stdout
    return [line for line in listing.splitlines() if line.startswith("Method = ")]


def archive_path(out, name):
    return f"{out}/archives/{name.lower().removesuffix('.7z')}.7z"


def stored(archive, resource):
    data = bytearray(open(archive, "rb").read())
    data[0], data[1] = data[1], data[0]
    with open(resource, "wb") as f:
        f.write(data)


def main():
    out = os.path.abspath(sys.argv[1])
    sevenzip = shutil.which("7zz") or sys.exit("make_fixtures: 7zz not found")
    rng = random.Random(7)
    os.makedirs(f"{out}/archives", exist_ok=True)
    os.makedirs(f"{out}/stored", exist_ok=True)
    tree = f"{out}/tree"
    make_tree(tree, rng)

    archives = {}
    for name, switches in MODES.items():
        archive = archive_path(out, name)
        make_tree_archive(sevenzip, tree, archive, switches)
        if not any(EXPECTED_METHOD[name] in line for line in methods_of(sevenzip, archive)):
            sys.exit(f"make_fixtures: {name} was not made with {EXPECTED_METHOD[name]}")
        archives[name] = archive

    work = f"{out}/work"
    special = {
        "101": ({"id101.txt": b"resource 101\r\n"}, (), ()),
        "LOCK.7Z": ({"1_first.txt": b"first\r\n", "2_locked.txt": b"new content\r\n", "3_later.txt": b"later\r\n"},
                    (), ("-ms=off",)),
        "LASTLOCK.7Z": ({"1_first.txt": b"first\r\n", "2_locked.txt": b"new content\r\n"}, (), ()),
        "DIRS.7Z": ({}, ("d1", "d1/d2", "d3"), ()),
        "READONLY.7Z": ({"ro.txt": (b"archived read-only\r\n", True), "rw.txt": b"archived writable\r\n"}, (), ()),
        # Deflate64 is a method the extractor does not decode: refused before anything is written.
        "UNKNOWN.7Z": ({"1_first.txt": b"first\r\n" * 10, "2_second.txt": b"second\r\n" * 10}, (),
                       ("-m0=Deflate64", "-ms=off")),
        "LINK.7Z": ({"1_plain.txt": b"plain\r\n", "2_link": "../outside", "3_after.txt": b"after\r\n"}, (),
                    ("-snl",)),
        "ALT.7Z": ({"alt.txt": b"from the file on disk\r\n"}, (), ()),
        # One solid LZMA2 block and a plain header: the block's packed bytes end where the header
        # starts. The second file is large and incompressible, so it is being written over many
        # decoder steps when damage near the block's end shows.
        "TAIL.7Z": ({"1_first.bin": b"first\r\n" * 100, "2_large.bin": rng.randbytes(3 << 20)}, (),
                    ("-m0=LZMA2", "-ms=on", "-mhc=off")),
    }
    for name, (files, dirs, switches) in special.items():
        archive = archive_path(out, name)
        make_archive(sevenzip, work, archive, files, dirs, switches)
        archives[name] = archive
    junk = archive_path(out, "JUNK.7Z")
    with open(junk, "wb") as f:
        f.write(rng.randbytes(4096))
    archives["JUNK.7Z"] = junk

    lines = []
    for name, archive in archives.items():
        resource = f"{out}/stored/{os.path.basename(archive)}"
        stored(archive, resource)
        lines.append(f'{name} _7Z "{resource}"')
    # The archive bytes as they are, in a resource of another type, to compare the image against.
    lines.append(f'APP.7Z FIXTURE "{archives["APP.7Z"]}"')
    with open(f"{out}/payload_fixtures.rc", "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
