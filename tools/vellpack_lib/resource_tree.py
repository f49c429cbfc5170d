"""Resource tables: read an image's resource directory, change entries, lay out a new one.

A key (type, name) is an int id or a string. Windows upper-cases a string name before looking
it up and binary-searches each directory level, so string keys are matched case-insensitively,
new ones are stored upper-case, and every level is written sorted: strings first (by their
upper-cased UTF-16 code units), then ids ascending.
"""
import struct
from dataclasses import dataclass
from typing import Dict, Iterator, Tuple, Union

from .binary import pad_to
from .errors import PackError
from .pe_image import DIR_RESOURCE

Key = Union[int, str]
DIRECTORY_HEADER_SIZE = 16
DIRECTORY_ENTRY_SIZE = 8
DATA_ENTRY_SIZE = 16
DATA_ALIGNMENT = 8
SUBDIRECTORY_FLAG = 0x80000000
NAME_FLAG = 0x80000000
NEUTRAL_LANGUAGE = 0


@dataclass
class Resource:
    data: bytes
    codepage: int = 0


def upper_name(name: str) -> str:
    """Upper-cases one character at a time, as Windows does (no length-changing mappings)."""
    return "".join(c.upper() if len(c.upper()) == 1 else c for c in name)


def sort_key(key: Key) -> tuple:
    if isinstance(key, int):
        return (1, key)
    encoded = upper_name(key).encode("utf-16-le")
    return (0, struct.unpack(f"<{len(encoded) // 2}H", encoded))


def describe(key: Key) -> str:
    return f"#{key}" if isinstance(key, int) else f'"{key}"'


class ResourceTable:
    """type -> name -> language -> Resource; string keys keep the spelling they were stored with."""

    def __init__(self):
        self._types: Dict[Key, Dict[Key, Dict[int, Resource]]] = {}

    # -- lookups -----------------------------------------------------------------------------

    @staticmethod
    def _find(level: dict, key: Key):
        wanted = sort_key(key)
        return next((k for k in level if sort_key(k) == wanted), None)

    def languages(self, type_key: Key, name_key: Key) -> Dict[int, Resource]:
        """The entries of one type/name by language (empty when absent)."""
        t = self._find(self._types, type_key)
        if t is None:
            return {}
        n = self._find(self._types[t], name_key)
        return self._types[t][n] if n is not None else {}

    def entries(self) -> Iterator[Tuple[Key, Key, int, Resource]]:
        """Every entry, in directory order."""
        for t in sorted(self._types, key=sort_key):
            for n in sorted(self._types[t], key=sort_key):
                for lang in sorted(self._types[t][n]):
                    yield t, n, lang, self._types[t][n][lang]

    # -- changes -----------------------------------------------------------------------------

    def add(self, type_key: Key, name_key: Key, lang: int, resource: Resource) -> None:
        t = self._find(self._types, type_key)
        if t is None:
            t = type_key
            self._types[t] = {}
        names = self._types[t]
        n = self._find(names, name_key)
        if n is None:
            n = name_key
            names[n] = {}
        names[n][lang] = resource

    def put(self, type_key: Key, name_key: Key, data: bytes) -> int:
        """Sets the one entry of type/name, replacing all languages there were; returns its language.

        An existing entry's language is kept (the lowest, if it had several); a new one is neutral.
        """
        if isinstance(type_key, str):
            type_key = upper_name(type_key)
        if isinstance(name_key, str):
            name_key = upper_name(name_key)
        # Store the keys upper-case even if an old entry spelled them otherwise.
        names = self._types.pop(self._find(self._types, type_key), {})
        self._types[type_key] = names
        old = names.pop(self._find(names, name_key), {})
        lang = min(old) if old else NEUTRAL_LANGUAGE
        names[name_key] = {lang: Resource(data)}
        return lang

    # -- reading -----------------------------------------------------------------------------

    @classmethod
    def from_image(cls, image) -> "ResourceTable":
        """Reads the resource directory of a PeImage (empty table when it has none)."""
        table = cls()
        rva, size = image.directory(DIR_RESOURCE)
        if rva and size:
            _DirectoryReader(image, rva).read_into(table)
        return table

    # -- writing -----------------------------------------------------------------------------

    def build(self, section_rva: int) -> bytes:
        """The resource directory and all data, laid out to be mapped at section_rva."""
        types = sorted(self._types, key=sort_key)
        names = {t: sorted(self._types[t], key=sort_key) for t in types}
        langs = {(t, n): sorted(self._types[t][n]) for t in types for n in names[t]}

        def table_size(count):
            return DIRECTORY_HEADER_SIZE + count * DIRECTORY_ENTRY_SIZE

        # Directory tables: root, one per type, one per type/name; then the data entries.
        offset = table_size(len(types))
        type_dir, name_dir = {}, {}
        for t in types:
            type_dir[t] = offset
            offset += table_size(len(names[t]))
        for t in types:
            for n in names[t]:
                name_dir[t, n] = offset
                offset += table_size(len(langs[t, n]))
        data_entry = {}
        for t in types:
            for n in names[t]:
                for lang in langs[t, n]:
                    data_entry[t, n, lang] = offset
                    offset += DATA_ENTRY_SIZE

        out = bytearray(offset)
        string_at = {}
        for key in [*types, *(n for t in types for n in names[t])]:
            if isinstance(key, str) and key not in string_at:
                string_at[key] = len(out)
                encoded = key.encode("utf-16-le")
                out += struct.pack("<H", len(encoded) // 2) + encoded
        data_at = {}
        for t, n, lang, resource in self.entries():
            pad_to(out, DATA_ALIGNMENT)
            data_at[t, n, lang] = len(out)
            out += resource.data

        def write_table(at, keys, child_offset):
            named = sum(isinstance(k, str) for k in keys)
            struct.pack_into("<IIHHHH", out, at, 0, 0, 0, 0, named, len(keys) - named)
            for i, key in enumerate(keys):
                ident = NAME_FLAG | string_at[key] if isinstance(key, str) else key
                struct.pack_into("<II", out, at + DIRECTORY_HEADER_SIZE + i * DIRECTORY_ENTRY_SIZE,
                                 ident, child_offset(key))

        write_table(0, types, lambda t: SUBDIRECTORY_FLAG | type_dir[t])
        for t in types:
            write_table(type_dir[t], names[t], lambda n, t=t: SUBDIRECTORY_FLAG | name_dir[t, n])
            for n in names[t]:
                write_table(name_dir[t, n], langs[t, n], lambda lang, t=t, n=n: data_entry[t, n, lang])
                for lang in langs[t, n]:
                    resource = self._types[t][n][lang]
                    struct.pack_into("<IIII", out, data_entry[t, n, lang],
                                     section_rva + data_at[t, n, lang], len(resource.data),
                                     resource.codepage, 0)
        return bytes(out)


class _DirectoryReader:
    """Walks the three directory levels (type, name, language) of an image's resources."""

    def __init__(self, image, rva: int):
        self.image = image
        self.rva = rva
        self.seen = set()

    def _fail(self, why: str) -> PackError:
        return PackError(f"{self.image.label}: malformed resource directory: {why}")

    def _read(self, offset: int, size: int) -> bytes:
        # Bounded by the section, not by the directory size in the header, which some tools
        # set to less than the tree really spans.
        return self.image.read_rva(self.rva + offset, size)

    def _name(self, ident: int) -> Key:
        if not ident & NAME_FLAG:
            return ident & 0xFFFF
        at = ident & ~NAME_FLAG
        (length,) = struct.unpack("<H", self._read(at, 2))
        return self._read(at + 2, 2 * length).decode("utf-16-le", errors="surrogatepass")

    def _table(self, offset: int):
        if offset in self.seen:
            raise self._fail(f"directory at {offset:#x} is referenced twice")
        self.seen.add(offset)
        named, ids = struct.unpack("<HH", self._read(offset + 12, 4))
        count = named + ids
        raw = self._read(offset + DIRECTORY_HEADER_SIZE, count * DIRECTORY_ENTRY_SIZE)
        for i in range(count):
            ident, child = struct.unpack_from("<II", raw, i * DIRECTORY_ENTRY_SIZE)
            yield self._name(ident), child

    def _subdirectory(self, child: int, where: str) -> int:
        if not child & SUBDIRECTORY_FLAG:
            raise self._fail(f"{where} points to data instead of a directory")
        return child & ~SUBDIRECTORY_FLAG

    def read_into(self, table: ResourceTable) -> None:
        for type_key, type_child in self._table(0):
            where = f"type {describe(type_key)}"
            for name_key, name_child in self._table(self._subdirectory(type_child, where)):
                where = f"type {describe(type_key)} name {describe(name_key)}"
                for lang, entry in self._table(self._subdirectory(name_child, where)):
                    if not isinstance(lang, int) or entry & SUBDIRECTORY_FLAG:
                        raise self._fail(f"{where} has a malformed language level")
                    data_rva, data_size, codepage, _ = struct.unpack("<IIII", self._read(entry, DATA_ENTRY_SIZE))
                    data = self.image.read_rva(data_rva, data_size)
                    table.add(type_key, name_key, lang, Resource(data, codepage))
