#!/usr/bin/env python3
"""Test images for the decoders, made at build time: a 16x16 picture of four 8x8 quadrants
(red, green, blue, and white or half-transparent red) written as PAM and converted by ImageMagick
into PNG, JPEG, GIF, BMP and WebP (lossless and lossy)."""
import subprocess
import sys
from pathlib import Path

out = Path(sys.argv[1])
out.mkdir(parents=True, exist_ok=True)


def quadrants(fourth):
    colours = [(255, 0, 0, 255), (0, 255, 0, 255), (0, 0, 255, 255), fourth]
    rows = []
    for y in range(16):
        row = b""
        for x in range(16):
            row += bytes(colours[(y // 8) * 2 + (x // 8)])
        rows.append(row)
    return b"".join(rows)


def write_pam(path, pixels):
    header = b"P7\nWIDTH 16\nHEIGHT 16\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n"
    path.write_bytes(header + pixels)


opaque = out / "opaque.pam"
alpha = out / "alpha.pam"
write_pam(opaque, quadrants((255, 255, 255, 255)))
write_pam(alpha, quadrants((255, 0, 0, 128)))


def convert(*args):
    subprocess.run(["convert", *map(str, args)], check=True)


convert(alpha, "PNG32:" + str(out / "quad.png"))
convert(opaque, "-alpha", "off", "-quality", "95", out / "quad.jpg")
convert(opaque, "-alpha", "off", out / "quad.gif")
convert(opaque, "-alpha", "off", "BMP3:" + str(out / "quad.bmp"))
convert(alpha, "-define", "webp:lossless=true", out / "quad.webp")
convert(opaque, "-alpha", "off", "-quality", "90", out / "quad-lossy.webp")
for f in (opaque, alpha):
    f.unlink()
