"""PE32 images: reading headers and sections, and adding one section at the end.

The input bytes are never changed; with_last_section() returns a new image.
"""
import struct
from dataclasses import dataclass

from .binary import align
from .errors import PackError
from .pe_checksum import pe_checksum

PE32_MAGIC = 0x10B
SECTION_HEADER_SIZE = 40
DIR_RESOURCE = 2
DIR_SECURITY = 4
DIR_DEBUG = 6
DEBUG_ENTRY_SIZE = 28

# Offsets inside the PE32 optional header.
OPT_SIZE_OF_INITIALIZED_DATA = 8
OPT_SECTION_ALIGNMENT = 32
OPT_FILE_ALIGNMENT = 36
OPT_SIZE_OF_IMAGE = 56
OPT_SIZE_OF_HEADERS = 60
OPT_CHECKSUM = 64
OPT_NUMBER_OF_RVA_AND_SIZES = 92
OPT_DATA_DIRECTORIES = 96


@dataclass
class Section:
    name: bytes
    virtual_size: int
    virtual_address: int
    raw_size: int
    raw_pointer: int
    characteristics: int
    header_offset: int

    @property
    def virtual_end(self) -> int:
        return self.virtual_address + max(self.virtual_size, self.raw_size)

    @property
    def raw_end(self) -> int:
        return self.raw_pointer + self.raw_size if self.raw_size else 0


class PeImage:
    """A parsed PE32 file; `data` is the file content."""

    def __init__(self, data: bytes, label: str = "engine"):
        self.data = bytes(data)
        self.label = label
        self._parse()

    def _fail(self, why: str) -> PackError:
        return PackError(f"{self.label}: {why}")

    def _u16(self, offset: int) -> int:
        return struct.unpack_from("<H", self.data, offset)[0]

    def _u32(self, offset: int) -> int:
        return struct.unpack_from("<I", self.data, offset)[0]

    def _parse(self) -> None:
        d = self.data
        if len(d) < 64 or d[:2] != b"MZ":
            raise self._fail("not a Windows executable (no MZ header)")
        pe = self._u32(0x3C)
        if pe + 24 > len(d) or d[pe:pe + 4] != b"PE\0\0":
            raise self._fail("not a PE file (no PE signature)")
        self.coff = pe + 4
        self.number_of_sections = self._u16(self.coff + 2)
        self.symbol_table_pointer = self._u32(self.coff + 8)
        size_of_optional = self._u16(self.coff + 16)
        self.opt = self.coff + 20
        if self.opt + OPT_DATA_DIRECTORIES > len(d):
            raise self._fail("truncated optional header")
        magic = self._u16(self.opt)
        if magic != PE32_MAGIC:
            raise self._fail(f"not a 32-bit PE32 image (optional header magic {magic:#x})")
        self.section_alignment = self._u32(self.opt + OPT_SECTION_ALIGNMENT)
        self.file_alignment = self._u32(self.opt + OPT_FILE_ALIGNMENT)
        for name, value in (("file", self.file_alignment), ("section", self.section_alignment)):
            if value == 0 or value & (value - 1):
                raise self._fail(f"{name} alignment {value} is not a power of two")
        self.size_of_headers = self._u32(self.opt + OPT_SIZE_OF_HEADERS)
        self.number_of_directories = self._u32(self.opt + OPT_NUMBER_OF_RVA_AND_SIZES)
        if self.number_of_directories <= DIR_RESOURCE:
            raise self._fail("optional header has no resource directory slot")
        self.section_table = self.opt + size_of_optional
        table_end = self.section_table + self.number_of_sections * SECTION_HEADER_SIZE
        if table_end > len(d):
            raise self._fail("truncated section table")
        self.sections = []
        for i in range(self.number_of_sections):
            at = self.section_table + i * SECTION_HEADER_SIZE
            name = d[at:at + 8].rstrip(b"\0")
            vsize, va, rsize, rptr = struct.unpack_from("<IIII", d, at + 8)
            chars = self._u32(at + 36)
            section = Section(name, vsize, va, rsize, rptr, chars, at)
            if section.raw_end > len(d):
                raise self._fail(f"section {name.decode('latin-1')} extends past the end of the file")
            self.sections.append(section)
        if not self.sections:
            raise self._fail("has no sections")

    def directory(self, index: int) -> tuple:
        """(rva, size) of a data directory, (0, 0) when the header has no such slot."""
        if index >= self.number_of_directories:
            return 0, 0
        return struct.unpack_from("<II", self.data, self.opt + OPT_DATA_DIRECTORIES + 8 * index)

    def read_rva(self, rva: int, size: int) -> bytes:
        """Bytes as the loader maps them at rva (zeros past a section's raw data)."""
        if rva + size <= self.size_of_headers:
            return self.data[rva:rva + size]
        for s in self.sections:
            if s.virtual_address <= rva and rva + size <= s.virtual_end:
                start = rva - s.virtual_address
                raw = self.data[s.raw_pointer + min(start, s.raw_size):
                                s.raw_pointer + min(start + size, s.raw_size)]
                return raw + b"\0" * (size - len(raw))
        raise self._fail(f"address range {rva:#x}+{size:#x} lies outside every section")

    def _rva_to_offset(self, rva: int, sections) -> int:
        for s in sections:
            if s.virtual_address <= rva < s.virtual_address + s.raw_size:
                return s.raw_pointer + rva - s.virtual_address
        return -1

    def with_last_section(self, name: bytes, characteristics: int, build, replaces=None,
                          raw_alignment: int = 0) -> bytes:
        """A new image with one more section, made by build(rva) -> bytes, as the last one.

        The section's data starts at a file offset that is a multiple of both the file alignment
        and raw_alignment (a power of two, or 0 for none).

        When `replaces` is given (this image's last section), that section's header slot and
        place are reused instead, so packing a packed file does not pile up sections.
        Data after the last section (a COFF symbol table, other trailing bytes) is kept and
        moved behind the new section; pointers to it are adjusted.
        """
        if self.directory(DIR_SECURITY)[1]:
            raise self._fail("is signed (has a certificate table); sign the installer after packing")
        kept = [s for s in self.sections if s is not replaces]
        if replaces is not None:
            if not kept or replaces is not self.sections[-1] or \
                    any(s.virtual_end > replaces.virtual_address for s in kept):
                raise self._fail("the section to replace is not the last one")
            slot = replaces.header_offset
        else:
            slot = self.section_table + len(self.sections) * SECTION_HEADER_SIZE
            self._check_header_room(slot)

        raw_end_all = max([self.size_of_headers] + [s.raw_end for s in self.sections])
        kept_raw_end = max([self.size_of_headers] + [s.raw_end for s in kept])
        trailing = self.data[raw_end_all:]

        va = align(max(s.virtual_end for s in kept), self.section_alignment)
        body = build(va)
        raw_pointer = align(kept_raw_end, max(self.file_alignment, raw_alignment))
        raw_size = align(len(body), self.file_alignment)
        trailing_at = raw_pointer + raw_size
        shift = trailing_at - raw_end_all

        out = bytearray(self.data[:kept_raw_end])
        out += b"\0" * (raw_pointer - kept_raw_end)
        out += body + b"\0" * (raw_size - len(body))
        out += trailing

        struct.pack_into("<8sIIIIIIHHI", out, slot, name, len(body), va, raw_size, raw_pointer,
                         0, 0, 0, 0, characteristics)
        struct.pack_into("<H", out, self.coff + 2, len(kept) + 1)
        if trailing and self.symbol_table_pointer >= raw_end_all:
            struct.pack_into("<I", out, self.coff + 8, self.symbol_table_pointer + shift)
        if trailing:
            self._shift_debug_data(out, kept, raw_end_all, shift)
        init = self._u32(self.opt + OPT_SIZE_OF_INITIALIZED_DATA)
        if replaces is not None:
            init = max(0, init - replaces.raw_size)
        struct.pack_into("<I", out, self.opt + OPT_SIZE_OF_INITIALIZED_DATA, (init + raw_size) & 0xFFFFFFFF)
        struct.pack_into("<I", out, self.opt + OPT_SIZE_OF_IMAGE, align(va + len(body), self.section_alignment))
        struct.pack_into("<II", out, self.opt + OPT_DATA_DIRECTORIES + 8 * DIR_RESOURCE, va, len(body))
        struct.pack_into("<I", out, self.opt + OPT_CHECKSUM, pe_checksum(out, self.opt + OPT_CHECKSUM))
        return bytes(out)

    def _check_header_room(self, slot: int) -> None:
        first_raw = min([s.raw_pointer for s in self.sections if s.raw_size] + [self.size_of_headers])
        if slot + SECTION_HEADER_SIZE > first_raw:
            raise self._fail("no room for another section header before the first section's data "
                             f"(section table ends at {slot:#x}, first section data at {first_raw:#x})")
        if any(self.data[slot:slot + SECTION_HEADER_SIZE]):
            raise self._fail(f"the bytes after the section table (at {slot:#x}) are in use; "
                             "no free slot for another section header")

    def _shift_debug_data(self, out: bytearray, kept, trailing_start: int, shift: int) -> None:
        """Debug directory entries address their data by file offset: follow trailing data."""
        rva, size = self.directory(DIR_DEBUG)
        if not size:
            return
        at = self._rva_to_offset(rva, kept)
        if at < 0:
            return
        for entry in range(at, at + size - DEBUG_ENTRY_SIZE + 1, DEBUG_ENTRY_SIZE):
            pointer = struct.unpack_from("<I", out, entry + 24)[0]
            if pointer >= trailing_start:
                struct.pack_into("<I", out, entry + 24, pointer + shift)
