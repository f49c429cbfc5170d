"""Writes the product's icon: one 32x32 true-colour image, a blue square with a light band."""
import struct
import sys

SIZE = 32
pixels = bytearray()
for y in range(SIZE):  # bottom-up rows, BGRA
    for x in range(SIZE):
        band = 12 <= y < 20
        pixels += bytes((0xE8, 0xE8, 0xE8, 0xFF) if band else (0xB5, 0x6D, 0x2F, 0xFF))
mask = bytes(SIZE * SIZE // 8)
header = struct.pack("<IiiHHIIiiII", 40, SIZE, SIZE * 2, 1, 32, 0, len(pixels) + len(mask), 0, 0, 0, 0)
image = header + bytes(pixels) + mask
icon = struct.pack("<HHH", 0, 1, 1) + struct.pack("<BBBBHHII", SIZE, SIZE, 0, 0, 1, 32, len(image), 6 + 16) + image
with open(sys.argv[1], "wb") as out:
    out.write(icon)
