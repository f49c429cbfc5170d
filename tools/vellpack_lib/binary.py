"""Small byte-layout helpers shared by the PE, resource and version modules."""


def align(value: int, alignment: int) -> int:
    """Rounds value up to a multiple of alignment (a power of two)."""
    return (value + alignment - 1) & ~(alignment - 1)


def pad_to(buf: bytearray, alignment: int) -> None:
    """Appends zero bytes until len(buf) is a multiple of alignment."""
    buf.extend(b"\0" * (align(len(buf), alignment) - len(buf)))
