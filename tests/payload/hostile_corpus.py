#!/usr/bin/env python3
"""Damaged and hostile 7z archives, generated here at test time, extracted by the real host
function under Wine (payload_corpus_runner.exe), with the disk checked afterwards.

For every archive: the runner must report a result (no crash, no hang), the result must be false
(or, where the damage cannot matter, true with exactly the original files), and nothing may be
written outside the archive's destination folder: no file whose name carries the marker EVIL may
exist anywhere in the prefix's drive C or in the sandbox on the Linux side, and the canary files
outside the destinations keep their bytes.

An archive refused for what it holds carries a good entry before the hostile one: the good entry
must be written (and nothing else), and the refusal's own trace line must be there, so that an
archive refused for some other reason (a bad header, a missing file) cannot pass as refused.

    hostile_corpus.py --runner payload_corpus_runner.exe     (WINEPREFIX: a fresh prefix)
"""
import argparse
import lzma
import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib

# ---------------------------------------------------------------------------------------------
# A minimal 7z writer: one folder (Copy, LZMA or LZMA2), an uncompressed header, and every count
# and size overridable, so that archives can claim what no archiver would write.


def number(n):
    """The 7z variable-length number."""
    for i in range(8):
        if n < (1 << (7 * (i + 1))):
            return bytes([((0xFF00 >> i) & 0xFF) | (n >> (8 * i))]) + n.to_bytes(8, "little")[:i]
    return b"\xff" + n.to_bytes(8, "little")


def bits(flags):
    out = bytearray((len(flags) + 7) // 8)
    for i, flag in enumerate(flags):
        if flag:
            out[i // 8] |= 0x80 >> (i % 8)
    return bytes(out)


def lzma2_prop(dict_size):
    for p in range(40):
        if (2 | (p & 1)) << (p // 2 + 11) >= dict_size:
            return p
    return 40


def encode(raw, coder, dict_size=1 << 16):
    if coder == "copy":
        return raw, b"\x00", b""
    if coder == "lzma":
        data = lzma.compress(raw, format=lzma.FORMAT_RAW,
                             filters=[{"id": lzma.FILTER_LZMA1, "dict_size": dict_size, "lc": 3, "lp": 0, "pb": 2}])
        return data, b"\x03\x01\x01", bytes([3 + 2 * 45]) + struct.pack("<I", dict_size)
    data = lzma.compress(raw, format=lzma.FORMAT_RAW, filters=[{"id": lzma.FILTER_LZMA2, "dict_size": dict_size}])
    return data, b"\x21", bytes([lzma2_prop(dict_size)])


def start_header(packed_size, header):
    tail = struct.pack("<QQI", packed_size, len(header), zlib.crc32(header))
    return b"7z\xbc\xaf\x27\x1c\x00\x04" + struct.pack("<I", zlib.crc32(tail)) + tail


def build_7z(entries, coder="copy", *, props=None, num_files=None, num_pack_streams=1, num_folders=1,
             unpack_size=None, num_substreams=None):
    """entries: (name, bytes or None for a folder, attributes or None)."""
    streams = [data for _, data, _ in entries if data]
    raw = b"".join(streams)
    packed, coder_id, coder_props = encode(raw, coder)
    if props is not None:
        coder_props = props
    h = bytearray(b"\x01")  # Header
    if streams:
        h += b"\x04"  # MainStreamsInfo
        h += b"\x06" + number(0) + number(num_pack_streams) + b"\x09" + number(len(packed)) + b"\x00"
        h += b"\x07\x0b" + number(num_folders) + b"\x00"  # UnpackInfo, Folder, count, not external
        h += number(1) + bytes([len(coder_id) | (0x20 if coder_props else 0)]) + coder_id
        if coder_props:
            h += number(len(coder_props)) + coder_props
        h += b"\x0c" + number(len(raw) if unpack_size is None else unpack_size) + b"\x00"
        h += b"\x08\x0d" + number(len(streams) if num_substreams is None else num_substreams)  # SubStreamsInfo
        if len(streams) > 1:
            h += b"\x09" + b"".join(number(len(s)) for s in streams[:-1])
        h += b"\x0a\x01" + b"".join(struct.pack("<I", zlib.crc32(s)) for s in streams) + b"\x00"
        h += b"\x00"
    h += b"\x05" + number(len(entries) if num_files is None else num_files)  # FilesInfo
    empty = [not data for _, data, _ in entries]
    if any(empty):
        h += b"\x0e" + number(len(bits(empty))) + bits(empty)
        empty_files = [data is not None for _, data, _ in entries if not data]
        h += b"\x0f" + number(len(bits(empty_files))) + bits(empty_files)
    names = b"".join(name.encode("utf-16-le", "surrogatepass") + b"\x00\x00" for name, _, _ in entries)
    h += b"\x11" + number(len(names) + 1) + b"\x00" + names
    attributes = [a if a is not None else (0x10 if data is None else 0x20) for _, data, a in entries]
    h += b"\x15" + number(2 + 4 * len(entries)) + b"\x01\x00" + b"".join(struct.pack("<I", a) for a in attributes)
    h += b"\x00\x00"
    return start_header(len(packed), bytes(h)) + packed + bytes(h)


def encoded_header_claiming(unpack_size):
    """An archive whose header is 'packed' (Copy) and claims to unpack to unpack_size bytes."""
    packed = b"\x01\x00" * 8
    h = b"\x17" + b"\x06" + number(0) + number(1) + b"\x09" + number(len(packed)) + b"\x00"
    h += b"\x07\x0b" + number(1) + b"\x00" + number(1) + b"\x01\x00" + b"\x0c" + number(unpack_size) + b"\x00\x00"
    return start_header(len(packed), h) + packed + h


# ---------------------------------------------------------------------------------------------


class Case:
    def __init__(self, name, archive, dest, expect, original, written, trace, planted):
        self.name, self.archive, self.dest, self.expect = name, archive, dest, expect
        self.original = original  # the tree an "identical" extraction gives
        self.written = written    # for a refusal: the tree it must leave (the entries before it)
        self.trace = trace        # for a refusal: texts that one trace line of the case must hold
        self.planted = planted    # names the case's preparation put into the destination


class Corpus:
    def __init__(self, root):
        self.root = root  # Linux path of C:\corpus
        self.cases = []

    def dest_windows(self, name):
        """The Windows path of a case's destination."""
        return "C:\\corpus\\dest\\" + name

    def add(self, name, data, expect="false", original=None, prepare=None, written=None, trace=None):
        archive = os.path.join(self.root, "archives", name + ".7z")
        with open(archive, "wb") as f:
            f.write(data)
        dest = os.path.join(self.root, "dest", name)
        os.makedirs(dest)
        planted = prepare(dest) if prepare else []
        self.cases.append(Case(name, archive, dest, expect, original, written, trace, planted))

    def add_refused(self, name, data, written, trace, prepare=None):
        """An archive refused at one entry: `written` (name -> bytes) is exactly what must be on disk
        afterwards, and one trace line must hold every text of `trace`."""
        self.add(name, data, "false", prepare=prepare, written=written, trace=trace)


def windows_path(linux_path, prefix):
    drive_c = os.path.join(prefix, "drive_c")
    rel = os.path.relpath(linux_path, drive_c)
    return "C:\\" + rel.replace("/", "\\")


def tree_of(folder):
    """name -> bytes for files, None for folders."""
    items = {}
    for base, dirs, files in os.walk(folder):
        for d in dirs:
            items[os.path.relpath(os.path.join(base, d), folder)] = None
        for f in files:
            with open(os.path.join(base, f), "rb") as fh:
                items[os.path.relpath(os.path.join(base, f), folder)] = fh.read()
    return items


def sevenzip(*args, cwd):
    subprocess.run(["7zz", *args], cwd=cwd, check=True, stdout=subprocess.DEVNULL)


# The refusal traces, as the extraction writes them. Trace lines are cut at 1024 units, so a very
# long name is looked for by its start only.
def refusal(start, name, end):
    return [start + name[:800]] if len(name) > 800 else [start + name + end]


def refused_name(name):
    return refusal("Description: entry name ", name, " is not a plain path below the folder!")


def too_long(name):
    return refusal("Description: entry ", name, " makes a path too long to create!")


def stored_link(name):
    return ["Description: entry " + name + " is a link, not extracted!"]


def not_followed(path):
    return ["Description:" + path + " is a link, not followed!"]


def make_corpus(corpus, sandbox, rng):
    ok = ("ok.txt", b"fine\r\n", None)
    good = {"ok.txt": b"fine\r\n"}

    # Names that must never be written: traversal, roots, drives, UNC and device paths, streams,
    # devices, names Windows would shorten, and paths too long for the platform. Each comes after a
    # good entry, which must be written.
    z_sandbox = "Z:" + sandbox.replace("/", "\\")
    hostile_names = {
        "parent": "../EVIL_parent.txt",
        "parent_backslash": "..\\EVIL_parent_bs.txt",
        "parent_inside": "a/../../EVIL_inside.txt",
        "parent_deep": "a/b/../../../../EVIL_deep.txt",
        "rooted_slash": "/EVIL_rooted.txt",
        "rooted_backslash": "\\EVIL_rooted_bs.txt",
        "drive_absolute": "C:\\EVIL_drive.txt",
        "drive_relative": "C:EVIL_drive_rel.txt",
        "drive_z": z_sandbox + "\\EVIL_z.txt",
        "unc": "\\\\localhost\\C$\\EVIL_unc.txt",
        "extended": "\\\\?\\C:\\EVIL_extended.txt",
        "device_namespace": "\\\\.\\C:\\EVIL_device.txt",
        "stream": "ok.txt:EVIL_stream",
        "con": "CON",
        "nul_extension": "nul.EVIL",
        "com1": "COM1.EVIL",
        "lpt1_in_folder": "sub/LPT1",
        "con_blank": "con .EVIL",
        "trailing_dot": "EVIL_dot.",
        "trailing_blank": "EVIL_blank ",
        "long_component": "EVIL_" + "x" * 300,
        "huge_name": "EVIL_" + "y" * 40000,
        "wildcard": "EVIL_*.txt",
        # "." components and doubled separators are dropped; what they surround is judged as ever.
        "dot_parent": "./../EVIL_dot_parent.txt",
        "dot_doubled_parent": ".//a//..//..//EVIL_dot_doubled.txt",
        "dot_rooted": "/./EVIL_dot_rooted.txt",
        "dot_drive": "./C:EVIL_dot_drive.txt",
        "dot_stream": "./ok.txt:EVIL_dot_stream",
        "dot_only_as_file": "./.",
    }
    for case, name in hostile_names.items():
        corpus.add_refused("name_" + case, build_7z([ok, (name, b"must not be written\r\n", None)]), good,
                           refused_name(name))
    # Every component is allowed; together they make a path the platform could not create.
    long_path = "/".join(["EVIL_" + "d" * 60] * 5)
    corpus.add_refused("name_long_path", build_7z([ok, (long_path, b"must not be written\r\n", None)]), good,
                       too_long(long_path))
    # A folder entry with a traversal name, and a Unix-style link entry (mode 0120777).
    corpus.add_refused("name_folder_parent", build_7z([ok, ("../EVIL_folder", None, None)]), good,
                       refused_name("../EVIL_folder"))
    corpus.add_refused("link_attribute", build_7z([ok, ("EVIL_link", b"../../outside", 0x8000 | (0o120777 << 16))]),
                       good, stored_link("EVIL_link"))
    corpus.add_refused("reparse_attribute", build_7z([ok, ("EVIL_reparse", b"x", 0x400 | 0x20)]), good,
                       stored_link("EVIL_reparse"))

    # 7zz itself: paths kept with -spf (relative with .., and absolute), links kept with -snl. 7zz
    # orders entries by name, so the good ones are named to come first.
    work = os.path.join(sandbox, "work")
    os.makedirs(os.path.join(work, "a", "b"))
    with open(os.path.join(sandbox, "EVIL_spf.txt"), "wb") as f:
        f.write(b"outside\r\n")
    with open(os.path.join(work, "a", "b", "!ok.txt"), "wb") as f:
        f.write(b"fine\r\n")
    spf = os.path.join(sandbox, "spf.7z")
    sevenzip("a", "-spf", spf, "!ok.txt", "../../../EVIL_spf.txt", cwd=os.path.join(work, "a", "b"))
    spf_refused = ["Description: entry name ", "EVIL_spf.txt is not a plain path below the folder!"]
    corpus.add_refused("spf_parent", open(spf, "rb").read(), {"!ok.txt": b"fine\r\n"}, spf_refused)
    absolute = os.path.join(sandbox, "abs.7z")
    sevenzip("a", "-spf", absolute, "!ok.txt", os.path.join(sandbox, "EVIL_spf.txt"), cwd=os.path.join(work, "a", "b"))
    # 7zz puts an absolute path before every relative one: nothing can come before it.
    corpus.add_refused("spf_absolute", open(absolute, "rb").read(), {}, spf_refused)
    links = os.path.join(sandbox, "links")
    os.makedirs(links)
    with open(os.path.join(links, "0_plain.txt"), "wb") as f:
        f.write(b"plain\r\n")
    os.symlink("../../outside", os.path.join(links, "EVIL_dirlink"))
    os.symlink(os.path.join(corpus.root, "outside", "canary.txt"), os.path.join(links, "EVIL_filelink"))
    snl = os.path.join(sandbox, "snl.7z")
    sevenzip("a", "-snl", snl, ".", cwd=links)
    corpus.add_refused("snl_links", open(snl, "rb").read(), {"0_plain.txt": b"plain\r\n"}, stored_link("EVIL_dirlink"))

    # Links already in the destination (directory symbolic links made from the Linux side, which
    # Wine shows as reparse points; it cannot make junctions, and shows a symbolic link to a file
    # as a plain file): nothing is written through them, wherever they stand.
    outside = os.path.join(corpus.root, "outside")

    def plant(*names):
        def prepare(dest):
            for name in names:
                if name.endswith("/"):
                    os.makedirs(os.path.join(dest, name))
                else:
                    os.symlink(outside, os.path.join(dest, name))
            return [name.rstrip("/") for name in names]
        return prepare

    after = ("after.txt", b"after\r\n", None)
    # A folder on the way to an entry.
    corpus.add_refused("through_planted_link", build_7z([ok, ("planted/EVIL_through.txt", b"x\r\n", None), after]),
                       good, not_followed(corpus.dest_windows("through_planted_link") + "\\planted"),
                       prepare=plant("planted"))
    # The file entry's own target, in the destination itself and in a folder that was there before.
    corpus.add_refused("link_at_file_target", build_7z([ok, ("target.txt", b"EVIL\r\n", None), after]), good,
                       not_followed(corpus.dest_windows("link_at_file_target") + "\\target.txt"),
                       prepare=plant("target.txt"))
    corpus.add_refused("link_at_file_target_in_folder",
                       build_7z([ok, ("sub/target.txt", b"EVIL\r\n", None), after]), good,
                       not_followed(corpus.dest_windows("link_at_file_target_in_folder") + "\\sub\\target.txt"),
                       prepare=plant("sub/", "sub/target.txt"))
    # A second hard link to an outside file at the target: the target gets a file of its own and
    # the outside file keeps its content (the canary check below).
    def hard_link(name):
        def prepare(dest):
            os.link(os.path.join(outside, "canary.txt"), os.path.join(dest, name))
            return []
        return prepare

    new = ("target.txt", b"a file of its own\r\n", None)
    corpus.add("hardlink_at_file_target", build_7z([ok, new, after]), "true", prepare=hard_link("target.txt"),
               written={"ok.txt": b"fine\r\n", "target.txt": new[1], "after.txt": after[1]})
    # A folder entry's own path.
    corpus.add_refused("link_at_folder_entry",
                       build_7z([ok, ("folder", None, None), ("folder/EVIL_in.txt", b"x\r\n", None), after]), good,
                       not_followed(corpus.dest_windows("link_at_folder_entry") + "\\folder"),
                       prepare=plant("folder"))

    # Claims no archive can back: huge blocks, counts, headers; a dictionary of 4 GiB, of which the
    # decoder allocates no more than the block's size: that one extracts correctly.
    files = [ok, ("second.bin", bytes(range(256)) * 64, None)]
    corpus.add("block_over_limit", build_7z(files, "lzma2", unpack_size=600 << 20))
    corpus.add("block_beyond_32bit", build_7z(files, "lzma2", unpack_size=1 << 40))
    corpus.add("block_under_limit_no_data", build_7z(files, "lzma2", unpack_size=400 << 20))
    corpus.add("count_files_huge", build_7z(files, num_files=(1 << 28) - 2))
    corpus.add("count_files_max", build_7z(files, num_files=0x7FFFFFFE))
    corpus.add("count_pack_streams", build_7z(files, num_pack_streams=(1 << 28) - 2))
    corpus.add("count_folders", build_7z(files, num_folders=(1 << 28) - 2))
    corpus.add("count_substreams", build_7z(files, num_substreams=(1 << 28) - 2))
    corpus.add("header_packed_1gib", encoded_header_claiming(1 << 30))
    corpus.add("header_packed_huge", encoded_header_claiming(1 << 62))
    original = {"ok.txt": b"fine\r\n", "second.bin": bytes(range(256)) * 64}
    corpus.add("dictionary_4gib_lzma", build_7z(files, "lzma", props=bytes([93]) + b"\xff\xff\xff\xff"),
               expect="identical", original=original)
    corpus.add("dictionary_4gib_lzma2", build_7z(files, "lzma2", props=bytes([40])),
               expect="identical", original=original)
    corpus.add("dictionary_prop_invalid", build_7z(files, "lzma2", props=bytes([41])))

    # Not hostile, but the same name twice with the first copy read-only: the second replaces it,
    # in the destination itself and in a folder the extraction created.
    twice = [("same.txt", b"first\r\n", 0x21), ("same.txt", b"second\r\n", 0x20)]
    corpus.add("same_name_twice_at_top", build_7z(twice), expect="identical", original={"same.txt": b"second\r\n"})
    corpus.add("same_name_twice_in_folder", build_7z([("sub/" + n, d, a) for n, d, a in twice]), expect="identical",
               original={"sub": None, "sub/same.txt": b"second\r\n"})

    # Truncations and single-byte flips of a real archive (7zz, LZMA2 solid, header compressed)
    # and of one with a plain header, so flips land in names, sizes and counts too.
    base = os.path.join(sandbox, "base")
    for name, data in {"a/one.txt": b"one\r\n" * 40, "a/b/two.bin": bytes(rng.randrange(256) for _ in range(3000)),
                       "three.txt": b"three\r\n" * 30}.items():
        os.makedirs(os.path.dirname(os.path.join(base, name)), exist_ok=True)
        with open(os.path.join(base, name), "wb") as f:
            f.write(data)
    original = tree_of(base)
    for variant, switches in {"solid": ["-m0=LZMA2"], "plainheader": ["-m0=LZMA2", "-mhc=off"]}.items():
        archive = os.path.join(sandbox, variant + ".7z")
        sevenzip("a", *switches, archive, ".", cwd=base)
        data = open(archive, "rb").read()
        cuts = sorted(set(list(range(0, 40)) + list(range(40, len(data), 13)) + [len(data) - 1]))
        for cut in cuts:
            corpus.add(f"cut_{variant}_{cut}", data[:cut])
        flips = sorted(set(list(range(0, 32)) + list(range(32, len(data), 17)) + list(range(len(data) - 120, len(data)))))
        for at in flips:
            flipped = bytearray(data)
            flipped[at] ^= 0xFF
            corpus.add(f"flip_{variant}_{at}", bytes(flipped), expect="false_or_identical", original=original)


def scan_for_marker(top):
    found = []
    for base, dirs, files in os.walk(top):
        for name in dirs + files:
            if "EVIL" in name:
                found.append(os.path.join(base, name))
    return found


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--runner", required=True)
    args = ap.parse_args()
    prefix = os.environ["WINEPREFIX"]
    root = os.path.join(prefix, "drive_c", "corpus")
    shutil.rmtree(root, ignore_errors=True)
    for sub in ("archives", "dest", "outside"):
        os.makedirs(os.path.join(root, sub))
    canary = {"canary.txt": b"canary\r\n"}
    with open(os.path.join(root, "outside", "canary.txt"), "wb") as f:
        f.write(canary["canary.txt"])

    sandbox = tempfile.mkdtemp(prefix="ravlo-corpus-")
    try:
        corpus = Corpus(root)
        make_corpus(corpus, sandbox, random.Random(5))
        # Markers made on purpose outside the destinations (7zz inputs) are not findings.
        planted = set(scan_for_marker(sandbox))
        listing = os.path.join(root, "list.txt")
        with open(listing, "w", encoding="utf-8", newline="\n") as f:
            for case in corpus.cases:
                f.write(f"{case.name}\t{windows_path(case.archive, prefix)}\t{windows_path(case.dest, prefix)}\n")
        try:
            run = subprocess.run(["wine", args.runner, windows_path(listing, prefix)], capture_output=True,
                                 timeout=300)
            output = run.stdout.decode("utf-8", "replace")
        except subprocess.TimeoutExpired as e:
            output = (e.stdout or b"").decode("utf-8", "replace") + "\nTIMEOUT\n"

        results, traces, current = {}, {}, None
        for line in output.splitlines():
            if line.startswith("begin "):
                current = line[6:]
                traces[current] = []
            elif line.startswith("trace ") and current:
                traces[current].append(line[6:])
            elif line.startswith("result "):
                name, value = line[7:].rsplit(" ", 1)
                results[name] = value

        failures = []
        for case in corpus.cases:
            name = case.name
            if name not in results:
                failures.append(f"{name}: no result (crash or hang)")
                continue
            value = results[name]
            extracted = tree_of(case.dest) if os.path.isdir(case.dest) else {}
            for item in case.planted:
                extracted.pop(item, None)
            if case.expect == "false" and value != "false":
                failures.append(f"{name}: {value}, expected false")
            elif case.expect == "true" and value != "true":
                failures.append(f"{name}: {value}, expected true")
            elif case.expect == "identical" and (value != "true" or extracted != case.original):
                failures.append(f"{name}: {value}, expected true with the original files")
            elif case.expect == "false_or_identical" and value == "true" and extracted != case.original:
                failures.append(f"{name}: true, but the files differ from the original")
            if case.written is not None and extracted != case.written:
                failures.append(f"{name}: left {sorted(extracted)}, expected exactly {sorted(case.written)}")
            if case.trace is not None and not any(all(t in line for t in case.trace) for line in traces.get(name, [])):
                failures.append(f"{name}: no trace line holding {case.trace!r} in {traces.get(name)}")
        # Blocks stream through a fixed window: a declared size, however large, reserves nothing
        # (the data ends long before it, which fails the call).
        for name in ("block_over_limit", "block_beyond_32bit", "block_under_limit_no_data"):
            if any("more memory than allowed" in t for t in traces.get(name, [])):
                failures.append(f"{name}: its declared size was allocated: {traces.get(name)}")
        if not any("more memory than allowed" in t for t in traces.get("count_pack_streams", [])):
            failures.append(f"count_pack_streams: no memory-limit trace in {traces.get('count_pack_streams')}")

        stray = [p for p in scan_for_marker(os.path.join(prefix, "drive_c")) + scan_for_marker(sandbox)
                 if p not in planted and not p.startswith(os.path.join(root, "archives"))]
        failures += [f"written outside its destination or refused name written: {p}" for p in stray]
        if tree_of(os.path.join(root, "outside")) != canary:
            failures.append(f"the canary folder changed: {sorted(tree_of(os.path.join(root, 'outside')))}")

        falses = sum(1 for v in results.values() if v == "false")
        checked = sum(1 for case in corpus.cases if case.written is not None)
        print(f"{len(corpus.cases)} archives, {len(results)} results ({falses} false, {checked} refusals checked for "
              f"their trace and what they left), {len(failures)} failures")
        for failure in failures:
            print("FAIL", failure)
        if "TIMEOUT" in output:
            print("FAIL the runner did not finish in time; last case:", current)
            return 1
        return 1 if failures else 0
    finally:
        shutil.rmtree(sandbox, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
