"""The PE header checksum: 16-bit one's-complement sum of the file plus its length."""


def pe_checksum(image: bytes, checksum_offset: int) -> int:
    """Checksum of image, with the 4-byte checksum field at checksum_offset counted as zero."""
    data = bytearray(image)
    data[checksum_offset:checksum_offset + 4] = b"\0\0\0\0"
    if len(data) % 2:
        data.append(0)
    # Adding 16-bit words with end-around carry is arithmetic modulo 0xFFFF, and 2**16 is 1
    # modulo 0xFFFF, so the little-endian number made of all the bytes has the same remainder.
    # This is exact and fast even for large payloads.
    folded = int.from_bytes(data, "little") % 0xFFFF
    if folded == 0 and any(data):
        folded = 0xFFFF
    return (folded + len(image)) & 0xFFFFFFFF
