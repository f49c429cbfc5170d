#!/usr/bin/env python3
"""The gallery's test skin package, made at build time from tests/ui/skin and from raster images
ImageMagick draws here: each background variant in its own colour (Bk.png blue, Bk@150.png
orange, Bk@200.png green, no @125 or @175 so those scales fall back to the base file), a WebP and
a JPEG picture, and a damaged PNG. Also the damaged packages the robustness checks open."""
import subprocess
import sys
import zipfile
from pathlib import Path

src = Path(sys.argv[1])
out = Path(sys.argv[2])
out.mkdir(parents=True, exist_ok=True)
images = out / "images"
images.mkdir(exist_ok=True)


def convert(*args):
    subprocess.run(["convert", *map(str, args)], check=True)


for name, size, colour in [("Bk.png", "600x460", "#1E3C96"), ("Bk@150.png", "900x690", "#C86414"),
                           ("Bk@200.png", "1200x920", "#14A03C")]:
    convert("-size", size, "xc:" + colour, "PNG24:" + str(images / name))
# A second background (set by the tests at run time) and the progress bar's track and fill.
convert("-size", "600x460", "xc:#803080", "PNG24:" + str(images / "Rot.png"))
convert("-size", "490x16", "xc:#404040", "PNG24:" + str(images / "Track.png"))
convert("-size", "490x16", "xc:#E02020", "PNG24:" + str(images / "Fore.png"))
convert("-size", "64x64", "xc:#B4287A", "-define", "webp:lossless=true", images / "Photo.webp")
convert("-size", "64x64", "xc:#FFFF00", "-quality", "95", images / "QuickMark.jpg")
good_png = (images / "Bk.png").read_bytes()
(images / "Broken.png").write_bytes(good_png[: len(good_png) // 3])


def package(path, entries):
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for name, data in entries:
            z.writestr(name, data)


files = []
for f in sorted(src.rglob("*")):
    if f.is_file():
        files.append((f.relative_to(src).as_posix(), f.read_bytes()))
for f in sorted(images.iterdir()):
    files.append(("Image/" + f.name, f.read_bytes()))
package(out / "skin.zip", files)

layout = dict(files)["Layout/Layout.xml"]
others = [(n, d) for n, d in files if n != "Layout/Layout.xml"]
(out / "not-a-zip.zip").write_bytes(b"this is a text file, not a package\n" * 20)
package(out / "no-layout.zip", others)
package(out / "broken-xml.zip", others + [("Layout/Layout.xml", layout.replace(b"</TabLayout>", b"", 1))])
package(out / "missing-include.zip", [(n, d) for n, d in files if n != "font.xml"])

# The gallery's window icon (resource 128): one distinctive colour at the system's sizes.
convert("-size", "48x48", "xc:#12AB34", "-define", "icon:auto-resize=48,32,16", out / "gallery.ico")
# The same skin without a shadow, and one whose layout asks for it on an opaque window.
layout_noshadow = layout.replace(b'showshadow="true"', b'showshadow="false"', 1)
assert layout_noshadow != layout
package(out / "noshadow.zip", others + [("Layout/Layout.xml", layout_noshadow)])
layout_opaque = layout.replace(b'bktrans="true"', b'bktrans="false"', 1)
assert layout_opaque != layout
package(out / "opaque-shadow.zip", others + [("Layout/Layout.xml", layout_opaque)])
