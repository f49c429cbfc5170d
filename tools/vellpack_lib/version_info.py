"""Version resources (VS_VERSIONINFO): parse into blocks, change the version, serialise.

Every block is: WORD wLength, WORD wValueLength, WORD wType, the key as a NUL-terminated
UTF-16 string, padding to 32 bits, the value, then child blocks each starting on a 32-bit
boundary. wLength covers the block and its children but not the padding after the last one.
wValueLength counts bytes for binary values (wType 0) and UTF-16 units, NUL included, for
text (wType 1). The strings of a StringTable are leaf text blocks; their value simply runs to
the end of the block, which copes with files whose wValueLength is off by the NUL.
"""
import struct
from dataclasses import dataclass, field
from typing import List, Tuple, Union

from .binary import align, pad_to
from .errors import PackError

FIXED_INFO_SIGNATURE = 0xFEEF04BD
FIXED_INFO_SIZE = 52
TEXT = 1
BINARY = 0


@dataclass
class Block:
    key: str
    value: Union[bytes, str] = b""
    value_type: int = BINARY
    children: List["Block"] = field(default_factory=list)


def _read_key(buf: bytes, at: int, end: int) -> Tuple[str, int]:
    stop = at
    while stop + 1 < end and buf[stop:stop + 2] != b"\0\0":
        stop += 2
    if stop + 1 >= end:
        raise PackError("version resource: block key is not terminated")
    return buf[at:stop].decode("utf-16-le", errors="surrogatepass"), stop + 2


def _parse(buf: bytes, at: int, limit: int, depth: int, in_string_info: bool) -> Tuple[Block, int]:
    """One block at `at`; depth 0 is VS_VERSIONINFO. Returns the block and its end offset."""
    if at + 6 > limit:
        raise PackError("version resource: truncated block")
    length, value_length, value_type = struct.unpack_from("<HHH", buf, at)
    end = at + length
    if length < 6 or end > limit:
        raise PackError(f"version resource: block at {at} has a bad length {length}")
    key, pos = _read_key(buf, at + 6, end)
    pos = align(pos, 4)
    block = Block(key, value_type=value_type)
    if in_string_info and depth == 3:
        raw = buf[pos:end] if pos < end else b""
        text = raw.decode("utf-16-le", errors="surrogatepass")
        block.value = text.split("\0", 1)[0]
        return block, end
    size = value_length * 2 if value_type == TEXT else value_length
    if pos + size > end:
        raise PackError(f'version resource: value of "{key}" runs past its block')
    block.value = buf[pos:pos + size]
    pos = align(pos + size, 4)
    child_in_string_info = in_string_info or (depth == 1 and key == "StringFileInfo")
    while pos < end:
        child, child_end = _parse(buf, pos, end, depth + 1, child_in_string_info)
        block.children.append(child)
        pos = align(child_end, 4)
    return block, end


def parse(data: bytes) -> Block:
    root, _ = _parse(data, 0, len(data), 0, False)
    if root.key != "VS_VERSION_INFO":
        raise PackError(f'version resource: root key is "{root.key}", not "VS_VERSION_INFO"')
    if len(root.value) != FIXED_INFO_SIZE or struct.unpack_from("<I", root.value)[0] != FIXED_INFO_SIGNATURE:
        raise PackError("version resource: no valid fixed file info")
    return root


def serialise(block: Block) -> bytes:
    out = bytearray(6)
    out += (block.key + "\0").encode("utf-16-le", errors="surrogatepass")
    pad_to(out, 4)
    if isinstance(block.value, str):
        value = (block.value + "\0").encode("utf-16-le", errors="surrogatepass")
        value_length = len(value) // 2
    else:
        value = block.value
        value_length = len(value) // 2 if block.value_type == TEXT else len(value)
    out += value
    for child in block.children:
        pad_to(out, 4)
        out += serialise(child)
    if len(out) > 0xFFFF:
        raise PackError(f'version resource: block "{block.key}" is larger than 65535 bytes')
    struct.pack_into("<HHH", out, 0, len(out), value_length, block.value_type)
    return bytes(out)


def string_tables(root: Block) -> List[Block]:
    return [table for info in root.children if info.key == "StringFileInfo" for table in info.children]


def set_version(data: bytes, version: Tuple[int, int, int, int]) -> bytes:
    """The version resource `data` with its fixed file/product versions and the FileVersion and
    ProductVersion strings of every string table set to `version`; all else is kept."""
    root = parse(data)
    a, b, c, d = version
    most, least = (a << 16) | b, (c << 16) | d
    fixed = bytearray(root.value)
    struct.pack_into("<IIII", fixed, 8, most, least, most, least)
    root.value = bytes(fixed)
    text = f"{a}.{b}.{c}.{d}"
    for table in string_tables(root):
        for key in ("FileVersion", "ProductVersion"):
            entry = next((s for s in table.children if s.key == key), None)
            if entry is None:
                table.children.append(Block(key, text, TEXT))
            else:
                entry.value = text
    return serialise(root)


def parse_version_number(text: str) -> Tuple[int, int, int, int]:
    """'A.B.C.D' with four numbers 0..65535."""
    parts = text.split(".")
    if len(parts) != 4 or not all(p.isascii() and p.isdigit() for p in parts) or \
            any(int(p) > 0xFFFF for p in parts):
        raise PackError(f'--version "{text}" is not A.B.C.D with four numbers 0..65535')
    return tuple(int(p) for p in parts)
