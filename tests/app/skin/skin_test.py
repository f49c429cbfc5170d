#!/usr/bin/env python3
"""The shipped skin package seen through the UI library: the gallery opens the generated skin.zip
under Xvfb at 100 % and 200 % and this driver checks that the markup and every image load, that
the controls the window code relies on are there with their classes, pages, userdata, Tag and
texts, the window's size at each scale, the first page's geometry, and pixels of each page's
background in a screenshot. The package's entries are checked too: every image the layout names,
every background variant at its exact size, and the QR code's pixels."""
import argparse
import io
import os
import re
import struct
import subprocess
import sys
import time
import zipfile
from xml.etree import ElementTree

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "ui"))
import gallery_driver  # noqa: E402
from gallery_driver import pixel, screenshot  # noqa: E402

parser = argparse.ArgumentParser()
parser.add_argument("--gallery", required=True)
parser.add_argument("--skin", required=True, help="the generated skin.zip")
args = parser.parse_args()
failures = []


def check(condition, what):
    print(("ok   " if condition else "FAIL ") + what, flush=True)
    if not condition:
        failures.append(what)


# What the window code finds by name: (name, class, page it must sit in or None, userdata, tag, text).
CONTROLS = [
    ("TabMain", "TabLayoutUI", None, "-", None, None),
    ("VertInitView", "VerticalLayoutUI", "TabMain", "-", None, None),
    ("VertInstallView", "VerticalLayoutUI", "TabMain", "-", 2000, None),
    ("VertCompleteView", "VerticalLayoutUI", "TabMain", "-", None, None),
    ("HorizCaptionBtn", "HorizontalLayoutUI", None, "-", None, None),
    ("minbtn", "ButtonUI", "HorizCaptionBtn", "-", None, None),
    ("BtnClose", "ButtonUI", "HorizCaptionBtn", "-", None, None),
    ("BtnInstall", "ButtonUI", "VertInitView", "-", None, "快速安装"),
    ("CheckLicence", "OptionUI", "VertInitView", "LicenceChk", None, "我已阅读并同意"),
    ("BtnLicenceLink", "ButtonUI", "VertInitView", "-", None, "《安装许可协议》"),
    ("EditInstallPath", "RichEditUI", "VertInitView", "InstallPath", None, "$global_install_path$"),
    ("BtnSelectPath", "ButtonUI", "VertInitView", "SelectDirBtn", None, None),
    ("FileAssoChk", "OptionUI", "VertInitView", "FileAssoChk", None, "设置为默认压缩并保护"),
    ("StartMenuShortcutChk", "OptionUI", "VertInitView", "StartMenuShortcutChk", None, "创建开始菜单快捷方式"),
    ("ProgressInstall", "ProgressUI", "VertInstallView", "-", None, None),
    ("LabelInstallValue", "LabelUI", "VertInstallView", "-", None, "安装中...  (75%)"),
    ("BtnStart", "ButtonUI", "VertCompleteView", "-", None, "立即体验"),
]
# Options the window treats as optional and the shipped package leaves out (their defaults then
# come from the install script).
ABSENT = ("CheckDesktopLaunch", "CheckAutoStartup", "InstallSearchServer", "QuickLaunchChk", "DesktopShortcutChk")
SELECTED_AT_START = ("CheckLicence", "FileAssoChk", "StartMenuShortcutChk")
# The first page at 100 %: rectangles inside the window that follow from the layout's sizes.
RECTS_100 = {
    "BtnInstall": (192, 125, 408, 163), "EditInstallPath": (50, 226, 550, 260), "BtnSelectPath": (512, 226, 550, 260),
    "FileAssoChk": (52, 278, 232, 294), "StartMenuShortcutChk": (332, 278, 512, 294),
    "HorizCaptionBtn": (0, 10, 600, 34), "minbtn": (540, 10, 564, 34), "BtnClose": (566, 10, 590, 34),
}
# Background pixels (at 100 %) that only the skin's own pages have: the first page's band of
# promises, the install page's first slide, the completion page's check mark.
PAGE_PIXELS = [(0, (20, 440), (0xF5, 0xF8, 0xFA)), (1, (300, 80), (0x2B, 0xB6, 0x73)),
               (2, (246, 76), (0x2B, 0xB6, 0x73))]
SCALES = (100, 125, 150, 175, 200)


def scaled(v, s):
    return (v * s + 50) // 100


def Gallery(package, *extra):
    return gallery_driver.Gallery(args.gallery, package, *extra)


def near(got, want, tolerance):
    return all(abs(g - w) <= tolerance for g, w in zip(got, want))


def settled_pixel(shot, x, y, want, timeout=6):
    """The pixel once it shows `want`, or its last value after `timeout` seconds: a layered
    window reaches the X screen a little after its first paint under Wine."""
    deadline = time.time() + timeout
    while True:
        time.sleep(0.3)
        screenshot(shot)
        got = pixel(shot, x, y)
        if near(got, want, 3) or time.time() > deadline:
            return got


def png_size(data):
    return struct.unpack(">II", data[16:24]) if data[:8] == b"\x89PNG\r\n\x1a\n" else None


# The package itself.
with zipfile.ZipFile(args.skin) as z:
    entries = {i.filename: z.read(i) for i in z.infolist()}
    check(all(i.compress_type in (zipfile.ZIP_DEFLATED, zipfile.ZIP_STORED) and not i.flag_bits & 1
              for i in z.infolist()), "entries are plain deflated, unencrypted")
layout = entries.get("Layout/Layout.xml", b"").decode("utf-8")
check("font.xml" in entries and '<Include source="font.xml"' in layout, "the layout includes font.xml")
named = set(re.findall(r"Image/[A-Za-z0-9_]+\.(?:png|svg|jpg)", layout))
check(len(named) >= 13 and all(n in entries for n in named),
      f"every image the layout names is in the package (missing: {sorted(n for n in named if n not in entries)})")
for base in ("BkViewInit", "InstallBk0", "InstallBk1", "InstallBk2", "BkViewComplete"):
    sizes = {s: png_size(entries.get(f"Image/{base}{'' if s == 100 else '@%d' % s}.png", b"")) for s in SCALES}
    check(all(sizes[s] == (scaled(600, s), scaled(460, s)) for s in SCALES), f"{base}: every scale variant, sized {sizes}")
check(all(n.endswith((".xml", ".png", ".svg", ".jpg")) for n in entries), f"nothing else in the package: {sorted(entries)}")
unreadable = []
for n in entries:
    if n.endswith((".xml", ".svg")):
        try:
            ElementTree.fromstring(entries[n])
        except ElementTree.ParseError as e:
            unreadable.append(f"{n}: {e}")
check(not unreadable, f"every markup and SVG entry is well-formed XML {unreadable}")

shot = os.path.join(os.environ.get("TMPDIR", "/tmp"), f"app-skin-{os.getpid()}.png")
# The skin's face is not in Wine: mapped, as on a user's machine without it, to a face with Chinese glyphs.
env = dict(os.environ, LC_ALL="C.UTF-8")
subprocess.run(["wine", "reg", "add", r"HKCU\Software\Wine\Fonts\Replacements", "/v", "微软雅黑", "/d",
                "WenQuanYi Micro Hei", "/f"], check=True, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

for scale in (100, 200):
    g = Gallery(args.skin, "--scale", str(scale), "--dump", "--commands")
    try:
        ready = g.wait_for(r"^ready ", 30)
        check(ready is not None, f"{scale} %: the window painted (lines: {g.seen[-5:]})")
        if not ready:
            continue
        info = {k: int(v) for k, v in (kv.split("=") for kv in ready.split()[1:])}
        # The first page before any command: the gallery takes commands once its window is on the
        # screen (a command sent in the first instants after the first paint left the layered
        # window undrawn on the X screen).
        (x, y), colour = PAGE_PIXELS[0][1], PAGE_PIXELS[0][2]
        got = settled_pixel(shot, info["x"] + scaled(x, scale), info["y"] + scaled(y, scale), colour)
        check(near(got, colour, 3), f"{scale} %: first page background at {x},{y}: {got}, want {colour}")
        # The install button's sprite, left of its text.
        got = pixel(shot, info["x"] + scaled(200, scale), info["y"] + scaled(144, scale))
        check(near(got, (0x2D, 0xB5, 0x72), 8), f"{scale} %: the install button's sprite is drawn ({got})")
        g.command("info")  # the tree and any image error come before this answer
        check((info["width"], info["height"]) == (scaled(600, scale), scaled(460, scale)) and info["scale"] == scale,
              f"{scale} %: window {info['width']}x{info['height']} at scale {info['scale']}")
        errors = [l for l in g.seen if l.startswith(("imageerror", "error"))]
        check(not errors, f"{scale} %: no markup or image error {errors}")
        tree = {}
        for line in g.seen:
            m = re.match(r"tree\s+(\S+) name=(\S+) rect=(-?\d+),(-?\d+),(-?\d+),(-?\d+)", line)
            if m:
                tree[m.group(2)] = (m.group(1), tuple(int(v) for v in m.groups()[2:]))
        for name, rect in RECTS_100.items():
            want = tuple(scaled(v, scale) for v in rect)
            check(tree.get(name, (None, None))[1] == want, f"{scale} %: {name} at {want} ({tree.get(name)})")

        for name, cls, within, userdata, tag, text in CONTROLS:
            out = " ".join(g.command(f"get {name}"))
            m = re.search(r"control \S+ class=(\S+) .* selected=(\d) tag=(-?\d+) .* userdata=(\S+) bkimage=\S+ text=(.*?)(?: ok get)?$",
                          out)
            got = m.groups() if m else None
            ok = got is not None and got[0] == cls and got[3] == userdata
            ok = ok and (tag is None or int(got[2]) == tag) and (text is None or got[4] == text)
            ok = ok and (name not in SELECTED_AT_START or got[1] == "1")
            if within:
                found = " ".join(g.command(f"find {name} {within}"))
                ok = ok and f"found {name} in {within} {cls}" in found
            check(ok, f"{scale} %: {name} {cls} in {within} userdata={userdata} tag={tag} text={text} (got {got})")

        for name in ABSENT:
            out = " ".join(g.command(f"get {name}"))
            check(f"control {name} none" in out, f"{scale} %: no {name} in the package ({out})")

        # Each page shows its own background.
        for page, (x, y), colour in PAGE_PIXELS[1:]:
            g.command(f"tab TabMain {page} quiet")
            got = settled_pixel(shot, info["x"] + scaled(x, scale), info["y"] + scaled(y, scale), colour)
            check(near(got, colour, 3), f"{scale} %: page {page} background at {x},{y}: {got}, want {colour}")
        # The QR code: dark and light modules inside its label, on the completion page.
        crop = f"{scaled(120, scale)}x{scaled(120, scale)}+{info['x'] + scaled(240, scale)}+{info['y'] + scaled(168, scale)}"
        out = subprocess.run(["convert", shot, "-crop", crop, "-colorspace", "gray", "-format", "%[min] %[max] %[mean]",
                              "info:"], check=True, capture_output=True, text=True).stdout.split()
        low, high, mean = (float(v) / 65535 * 255 for v in out) if len(out) == 3 else (255, 0, 0)
        check(low < 40 and high > 215 and 50 < mean < 205, f"{scale} %: the QR code shows dark and light modules ({out})")
    finally:
        g.stop()

if os.path.exists(shot):
    os.remove(shot)
print(f"{len(failures)} failure(s)")
sys.exit(1 if failures else 0)
