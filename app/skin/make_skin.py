#!/usr/bin/env python3
"""Stages the installer's skin folder and its ZIP from app/skin at build time:

    make_skin.py SOURCE_DIR STAGED_DIR ZIP_PATH

Layout, font table and SVG sprites are copied as they are (the UI library draws SVG at any scale).
Raster images are made here and never kept in the source tree: each page background of art/ is
rasterised with rsvg-convert at every scale step (Name.png, Name@125.png ... Name@200.png), and
QuickMark.jpg is a QR code from qrencode, also at every step so it stays sharp enough to scan.
The ZIP is made exactly as vellpack packs a --skin folder."""
import shutil
import struct
import subprocess
import sys
from pathlib import Path

src, staged, zip_path = Path(sys.argv[1]), Path(sys.argv[2]), Path(sys.argv[3])
sys.path.insert(0, str(src.parents[1] / "tools"))
from vellpack_lib import skin  # noqa: E402  (the packer's own ZIP writer)

SCALES = (100, 125, 150, 175, 200)
QR_URL = "https://www.ravlo.example.com/follow"
QR_SIZE = 156


def scaled(length, scale):
    return (length * scale + 50) // 100


def variant(name, scale, ext):
    return f"{name}{'' if scale == 100 else '@' + str(scale)}.{ext}"


def png_size(path):
    data = path.read_bytes()[:24]
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        sys.exit(f"make_skin: {path} is not a PNG")
    return struct.unpack(">II", data[16:24])


def run(*args):
    subprocess.run([str(a) for a in args], check=True)


if staged.exists():
    shutil.rmtree(staged)  # a sprite removed from the sources must not linger in the package
images = staged / "Image"
images.mkdir(parents=True)
shutil.copytree(src / "Layout", staged / "Layout")
shutil.copy2(src / "font.xml", staged / "font.xml")
for svg in sorted((src / "Image").glob("*.svg")):
    shutil.copy2(svg, images / svg.name)

for art in sorted((src / "art").glob("*.svg")):
    for scale in SCALES:
        out = images / variant(art.stem, scale, "png")
        want = (scaled(600, scale), scaled(460, scale))
        run("rsvg-convert", "--width", want[0], "--height", want[1], "--format", "png", "--output", out, art)
        if png_size(out) != want:
            sys.exit(f"make_skin: {out} is {png_size(out)}, not {want}")

# One pixel a module, then enlarged without smoothing so the modules keep hard edges.
modules = staged.parent / (staged.name + "-qr.png")
run("qrencode", "--type=PNG", "--size=1", "--margin=2", "--level=M", "--output", modules, QR_URL)
for scale in SCALES:
    side = scaled(QR_SIZE, scale)
    run("convert", modules, "-filter", "point", "-resize", f"{side}x{side}!", "-colorspace", "sRGB", "-type",
        "TrueColor", "-quality", "95", images / variant("QuickMark", scale, "jpg"))
modules.unlink()

zip_path.write_bytes(skin.zip_folder(str(staged)))
