#!/usr/bin/env python3
"""The UI library seen from outside: the gallery opens the test skin package under Xvfb in the
suite's Wine prefix (WINEPREFIX), at display scales set through Wine's LogPixels, and this driver
checks the window size, the control rectangles, known pixels of a screenshot (the image variant
or sprite cell of the scale, each image format, a damaged image drawing nothing), and that real
clicks reach the gallery as notifications. Damaged packages must end the gallery with an error."""
import argparse
import os
import re
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from gallery_driver import Gallery as _Gallery, pixel, screenshot, win_path  # noqa: E402

parser = argparse.ArgumentParser()
parser.add_argument("--gallery", required=True)
parser.add_argument("--skin", required=True)
parser.add_argument("--probe", required=True)
args = parser.parse_args()
failures = []


def check(condition, what):
    print(("ok   " if condition else "FAIL ") + what, flush=True)
    if not condition:
        failures.append(what)


def wine_reg(*reg_args):
    env = dict(os.environ, LC_ALL="C.UTF-8")  # the value names are Chinese
    subprocess.run(["wine", "reg", *reg_args], check=True, env=env, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)


def set_logpixels(dpi):
    for key in (r"HKCC\Software\Fonts", r"HKCU\Control Panel\Desktop"):
        wine_reg("add", key, "/v", "LogPixels", "/t", "REG_DWORD", "/d", str(dpi), "/f")


def Gallery(package, *extra):
    return _Gallery(args.gallery, package, *extra)


def count_colour(shot, rgb):
    """Pixels of exactly `rgb` in the screenshot."""
    colour = "rgb(%d,%d,%d)" % rgb
    out = subprocess.run(["convert", shot, "-fill", "black", "+opaque", colour, "-fill", "white", "-opaque", colour,
                          "-format", "%[fx:round(mean*w*h)]", "info:"], check=True, capture_output=True, text=True).stdout
    return int(float(out.strip() or 0))


def near(got, want, tolerance):
    return all(abs(g - w) <= tolerance for g, w in zip(got, want))


BLUE, ORANGE, GREEN = (30, 60, 150), (200, 100, 20), (20, 160, 60)
BUTTON, BUTTON_HOT = (50, 100, 200), (50, 200, 100)
CHECK_SELECTED, CHECK_125, CHECK_HOT = (0, 200, 200), (255, 0, 255), (96, 96, 96)
WEBP, JPEG = (180, 40, 122), (255, 255, 0)

# Rectangles at each scale, worked out by hand from the layout (each length scaled and rounded on
# its own, free space shared by the spacers).
EXPECTED = {
    100: dict(size=(600, 460), background=BLUE, check=CHECK_SELECTED, rects={
        "BtnInstall": (192, 125, 408, 163), "CheckLicence": (250, 180, 350, 196),
        "EditInstallPath": (50, 216, 550, 250),
        "LabelWebp": (100, 280, 164, 344), "LabelJpeg": (184, 280, 248, 344), "LabelBroken": (268, 280, 332, 344),
        "LabelBrokenSvg": (352, 280, 416, 344), "HorizCaptionBtn": (0, 10, 600, 34), "minbtn": (540, 10, 564, 34),
        "BtnClose": (566, 10, 590, 34)}),
    125: dict(size=(750, 575), background=BLUE, check=CHECK_125, rects={  # no @125 file: the base image
        "BtnInstall": (240, 156, 510, 204), "CheckLicence": (312, 225, 437, 245),
        "EditInstallPath": (63, 270, 688, 313),
        "LabelWebp": (125, 351, 205, 431), "LabelJpeg": (230, 351, 310, 431), "LabelBroken": (335, 351, 415, 431),
        "LabelBrokenSvg": (440, 351, 520, 431), "HorizCaptionBtn": (0, 13, 750, 43), "minbtn": (674, 13, 704, 43),
        "BtnClose": (707, 13, 737, 43)}),
    150: dict(size=(900, 690), background=ORANGE, check=CHECK_SELECTED, rects={
        "BtnInstall": (288, 188, 612, 245), "CheckLicence": (375, 271, 525, 295),
        "EditInstallPath": (75, 325, 825, 376),
        "LabelWebp": (150, 421, 246, 517), "LabelJpeg": (276, 421, 372, 517), "LabelBroken": (402, 421, 498, 517),
        "LabelBrokenSvg": (528, 421, 624, 517), "HorizCaptionBtn": (0, 15, 900, 51), "minbtn": (810, 15, 846, 51),
        "BtnClose": (849, 15, 885, 51)}),
    200: dict(size=(1200, 920), background=GREEN, check=CHECK_SELECTED, rects={
        "BtnInstall": (384, 250, 816, 326), "CheckLicence": (500, 360, 700, 392),
        "EditInstallPath": (100, 432, 1100, 500),
        "LabelWebp": (200, 560, 328, 688), "LabelJpeg": (368, 560, 496, 688), "LabelBroken": (536, 560, 664, 688),
        "LabelBrokenSvg": (704, 560, 832, 688), "HorizCaptionBtn": (0, 20, 1200, 68), "minbtn": (1080, 20, 1128, 68),
        "BtnClose": (1132, 20, 1180, 68)}),
}


def read_ready(g):
    ready = g.wait_for(r"^ready ")
    if not ready:
        return None, {}
    info = dict(kv.split("=") for kv in ready.split()[1:])
    g.drain(1.0)
    rects = {}
    for line in g.seen:
        m = re.match(r"tree\s+\S+ name=(\S+) rect=(-?\d+),(-?\d+),(-?\d+),(-?\d+) visible=(\d)", line)
        if m:
            rects[m.group(1)] = tuple(int(v) for v in m.groups()[1:5])
    return {k: int(v) for k, v in info.items()}, rects


def centre(rect):
    return ((rect[0] + rect[2]) // 2, (rect[1] + rect[3]) // 2)


def scaled(v, s):
    return (v * s + 50) // 100


skin = os.path.join(args.skin, "skin.zip")
shot = os.path.join(os.environ.get("TMPDIR", "/tmp"), f"ui-gallery-{os.getpid()}.png")
# The skin's face is absent from Wine: it is mapped to a face with Chinese glyphs.
wine_reg("add", r"HKCU\Software\Wine\Fonts\Replacements", "/v", "微软雅黑", "/d", "WenQuanYi Micro Hei", "/f")

# Window size, rectangles and pixels at each scale, the scale taken from the monitor's DPI.
for scale, dpi in ((100, 96), (125, 120), (150, 144), (200, 192)):
    exp = EXPECTED[scale]
    set_logpixels(dpi)
    g = Gallery(skin, "--dump")
    try:
        info, rects = read_ready(g)
        check(info is not None, f"{scale}%: the gallery painted its window")
        if not info:
            continue
        check(info["scale"] == scale, f"{scale}%: LogPixels {dpi} gives scale {info['scale']}")
        check((info["width"], info["height"]) == exp["size"],
              f"{scale}%: window {info['width']}x{info['height']}, expected {exp['size']}")
        # Without an owner the window is centred on the work area (the 1280x1024 screen).
        centred = ((1280 - exp["size"][0]) // 2, (1024 - exp["size"][1]) // 2)
        check((info["x"], info["y"]) == centred, f"{scale}%: window at {info['x']},{info['y']}, centred {centred}")
        for name, want in exp["rects"].items():
            check(rects.get(name) == want, f"{scale}%: {name} at {rects.get(name)}, expected {want}")
        time.sleep(0.5)
        screenshot(shot)
        ox, oy = info["x"], info["y"]

        def at(x, y):
            return pixel(shot, ox + x, oy + y)

        h = exp["size"][1]
        check(near(at(20, h - 20), exp["background"], 2),
              f"{scale}%: background {at(20, h - 20)}, expected {exp['background']} (the scale's variant)")
        b = exp["rects"]["BtnInstall"]
        check(near(at(b[0] + 4, b[1] + 4), BUTTON, 2), f"{scale}%: install button normal cell {at(b[0] + 4, b[1] + 4)}")
        c = exp["rects"]["CheckLicence"]
        cx, cy = c[0] + scaled(7, scale), c[1] + scaled(8, scale)
        check(near(at(cx, cy), exp["check"], 2), f"{scale}%: check box cell {at(cx, cy)}, expected {exp['check']}")
        check(near(at(*centre(exp["rects"]["LabelWebp"])), WEBP, 2), f"{scale}%: WebP image {at(*centre(exp['rects']['LabelWebp']))}")
        check(near(at(*centre(exp["rects"]["LabelJpeg"])), JPEG, 12), f"{scale}%: JPEG image {at(*centre(exp['rects']['LabelJpeg']))}")
        for broken in ("LabelBroken", "LabelBrokenSvg"):
            got = at(*centre(exp["rects"][broken]))
            check(near(got, exp["background"], 2), f"{scale}%: damaged image {broken} draws nothing ({got})")
        errors = [l for l in g.seen if l.startswith("imageerror ")]
        check(any("Image/Broken.png" in l for l in errors) and any("Image/Broken.svg" in l for l in errors),
              f"{scale}%: damaged images reported: {errors}")
        if scale == 150:
            # A real click on the close button at 150 % ends the gallery.
            r = exp["rects"]["BtnClose"]
            subprocess.run(["xdotool", "mousemove", str(ox + centre(r)[0]), str(oy + centre(r)[1]), "click", "1"], check=True)
            check(g.wait_for(r"^notify click BtnClose 0$", 10) is not None, "150%: click on BtnClose notified")
            check(g.wait_for(r"^closed code=2$", 10) is not None, "150%: its handler in the map closed the window with code 2")
            try:
                code = g.proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                code = None
            check(code == 0, f"150%: the gallery closed with exit code {code}")
    finally:
        g.stop()

# A move to a monitor of another DPI (WM_DPICHANGED, sent by the gallery itself: one Xvfb screen has
# one DPI): the window lays itself out again at the new step, where it was.
set_logpixels(96)
g = Gallery(skin, "--scale", "100", "--dump", "--dpichanged", "192")
try:
    info, _ = read_ready(g)
    check(info is not None and info["scale"] == 100, "dpichanged: first painted at 100 %")
    g.drain(2.0)
    later = [i for i, line in enumerate(g.seen) if line.startswith("rescaled ")]
    rescaled = g.seen[later[0]] if later else None
    check(rescaled is not None, f"dpichanged: repainted after WM_DPICHANGED ({rescaled})")
    if info and rescaled:
        after = {k: int(v) for k, v in (kv.split("=") for kv in rescaled.split()[1:])}
        rects = {}
        for line in g.seen[later[0] + 1:]:
            m = re.match(r"tree\s+\S+ name=(\S+) rect=(-?\d+),(-?\d+),(-?\d+),(-?\d+)", line)
            if m:
                rects[m.group(1)] = tuple(int(v) for v in m.groups()[1:5])
        check((after["scale"], after["width"], after["height"]) == (200, 1200, 920),
              f"dpichanged: 192 DPI gives 200 % and 1200x920 ({after})")
        check((after["x"], after["y"]) == (info["x"], info["y"]), "dpichanged: the window stays where it was")
        for name, want in EXPECTED[200]["rects"].items():
            check(rects.get(name) == want, f"dpichanged: {name} at {rects.get(name)}, expected {want}")
finally:
    g.stop()

# Interaction at 100 %: hover and click of a button, toggling an option, a per-control timer, minimise.
set_logpixels(96)
g = Gallery(skin, "--scale", "100", "--timer", "VertInitView:7:150")
try:
    info, _ = read_ready(g)
    check(info is not None, "interaction: the gallery painted its window")
    if info:
        ox, oy = info["x"], info["y"]
        rects = EXPECTED[100]["rects"]

        def move(name, dx=None, dy=None):
            r = rects[name]
            x, y = centre(r) if dx is None else (r[0] + dx, r[1] + dy)
            subprocess.run(["xdotool", "mousemove", str(ox + x), str(oy + y)], check=True)

        def click():
            subprocess.run(["xdotool", "click", "1"], check=True)

        timers = g.wait_for(r"^notify timer VertInitView 7$", 5), g.wait_for(r"^notify timer VertInitView 7$", 5)
        check(all(timers), "a per-control timer fires repeatedly with its id")
        move("BtnInstall", 4, 4)
        time.sleep(0.7)
        screenshot(shot)
        b = rects["BtnInstall"]
        got = pixel(shot, ox + b[0] + 4, oy + b[1] + 4)
        check(near(got, BUTTON_HOT, 2), f"hovered install button shows its hot cell ({got})")
        click()
        check(g.wait_for(r"^notify click BtnInstall 0$", 10) is not None, "click on BtnInstall notified")
        move("CheckLicence", 7, 8)
        click()
        check(g.wait_for(r"^notify selectchanged CheckLicence 0$", 10) is not None, "option toggled off: selectchanged 0")
        check(g.wait_for(r"^notify click CheckLicence 0$", 10) is not None, "option click notified")
        time.sleep(0.7)
        screenshot(shot)
        c = rects["CheckLicence"]
        got = pixel(shot, ox + c[0] + 7, oy + c[1] + 8)
        check(near(got, CHECK_HOT, 2), f"unselected hovered option shows the hot cell ({got})")
        click()
        check(g.wait_for(r"^notify selectchanged CheckLicence 1$", 10) is not None, "option toggled on: selectchanged 1")
        # The tooltip shows in the skin's tooltip colour while the mouse rests on a button with one.
        TOOLTIP = (16, 224, 224)
        check(count_colour(shot, TOOLTIP) == 0, "no tooltip before the mouse rests on the caption buttons")
        move("minbtn", 10, 10)
        time.sleep(0.2)
        move("minbtn", 12, 12)
        time.sleep(1.5)
        screenshot(shot)
        tip = count_colour(shot, TOOLTIP)
        check(tip > 100, f"the minimise button's tooltip shows in the skin's colour ({tip} pixels)")
        move("minbtn")
        click()
        check(g.wait_for(r"^notify click minbtn 0$", 10) is not None, "click on minbtn notified")
        time.sleep(1.0)
        # Without a window manager Wine leaves a minimised window's X window in place, but the
        # skin is no longer drawn where the window was.
        screenshot(shot)
        got = [pixel(shot, ox + x, oy + y) for x, y in ((20, 440), (300, 300), (100, 100))]
        check(not any(near(p, BLUE, 2) for p in got), f"minbtn minimised the window (pixels where it was: {got})")
finally:
    g.stop()

# The keyboard at 100 %: Tab and Shift+Tab move the focus, Enter and Space press the focused
# button or toggle the focused option, text typed into the edit (selection, clipboard, horizontal
# scrolling), Esc clicks the close button.
g = Gallery(skin, "--scale", "100")
try:
    info, _ = read_ready(g)
    check(info is not None, "keyboard: the gallery painted its window")
    if info:
        ox, oy = info["x"], info["y"]

        def key(*keys):
            subprocess.run(["xdotool", "key", "--delay", "60", *keys], check=True)

        def typed(text):
            subprocess.run(["xdotool", "type", "--delay", "30", text], check=True)

        def last_text(timeout=5):
            """The text and scroll of the last "textchanged" once typing has settled."""
            line = None
            while True:
                got = g.wait_for(r"^notify textchanged EditInstallPath ", timeout if line is None else 1.0)
                if got is None:
                    break
                line = got
            if line is None:
                return None, None
            m = re.match(r"notify textchanged EditInstallPath 0 scroll=(\d+) text=(.*)$", line)
            return (m.group(2), int(m.group(1))) if m else (None, None)

        # The window takes the keyboard with a click on its background.
        subprocess.run(["xdotool", "mousemove", str(ox + 20), str(oy + 440), "click", "1"], check=True)
        time.sleep(0.3)
        key("Tab")
        check(g.wait_for(r"^notify setfocus BtnInstall 0$", 5) is not None, "Tab focuses the first button")
        key("Return")
        check(g.wait_for(r"^notify click BtnInstall 0$", 5) is not None, "Enter presses the focused button")
        key("Tab")
        check(g.wait_for(r"^notify setfocus CheckLicence 0$", 5) is not None, "Tab moves to the option")
        key("space")
        check(g.wait_for(r"^notify selectchanged CheckLicence 0$", 5) is not None, "Space toggles the focused option")
        key("Tab")
        check(g.wait_for(r"^notify setfocus EditInstallPath 0$", 5) is not None, "Tab moves to the edit")
        key("shift+Tab")
        check(g.wait_for(r"^notify setfocus CheckLicence 0$", 5) is not None, "Shift+Tab moves back")
        key("Tab")
        check(g.wait_for(r"^notify setfocus EditInstallPath 0$", 5) is not None, "Tab into the edit again")
        typed("C:\\Apps")  # the text was selected by Tab: typing replaces it
        text, _ = last_text()
        check(text == "C:\\Apps", f"typed text replaces the selected one: {text!r}")
        key("ctrl+a", "ctrl+c", "End", "ctrl+v")
        text, _ = last_text()
        check(text == "C:\\AppsC:\\Apps", f"select all, copy, paste at the end: {text!r}")
        key("Home", "shift+End", "BackSpace")
        text, scroll = last_text()
        check(text == "", f"select to the end and delete: {text!r}")
        typed("W" * 70)
        text, scroll = last_text()
        check(text == "W" * 70 and scroll and scroll > 0, f"a long text scrolls to keep the caret shown (scroll {scroll})")
        key("ctrl+a", "BackSpace")
        text, scroll = last_text()
        check(text == "" and scroll == 0, f"emptied: no scroll left ({scroll}, {text!r})")
        # A click in the edit after focus moved elsewhere takes the focus back.
        key("Tab")
        check(g.wait_for(r"^notify setfocus BtnSelectPath 0$", 5) is not None, "Tab from the edit to its folder button")
        time.sleep(0.5)
        screenshot(shot)
        r = EXPECTED[100]["rects"]["EditInstallPath"]
        got = pixel(shot, ox + r[0] + 5, oy + r[1] + 17)
        check(near(got, (240, 240, 240), 2), f"the edit without focus shows its normal frame ({got})")
        r = EXPECTED[100]["rects"]["EditInstallPath"]
        subprocess.run(["xdotool", "mousemove", str(ox + r[0] + 40), str(oy + r[1] + 17), "click", "1"], check=True)
        check(g.wait_for(r"^notify setfocus EditInstallPath 0$", 5) is not None, "a click focuses the edit")
        time.sleep(0.5)
        screenshot(shot)
        got = pixel(shot, ox + r[0] + 5, oy + r[1] + 17)
        check(near(got, (255, 255, 255), 2), f"the focused edit shows its focused frame ({got}; normal is 240,240,240)")
        key("Escape")
        check(g.wait_for(r"^notify click BtnClose 0$", 5) is not None, "Esc clicks the close button")
        check(g.wait_for(r"^closed code=2$", 5) is not None, "Esc: the window closed with code 2")
        try:
            code = g.proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            code = None
        check(code == 0, f"Esc closed the gallery (exit code {code})")
finally:
    g.stop()

# The operations a window's owner performs, driven through the gallery's command mode at 100 %
# over a grey backdrop: title, icon, class, centring, messages, controls, DPI, the shadow, close.
BACKDROP = (200, 200, 200)
PURPLE, TRACK, FILL, BUTTON_DISABLED, CHECK_NORMAL = (128, 48, 128), (64, 64, 64), (224, 32, 32), (128, 128, 128), (64, 64, 64)


def darker(p, than, by=40):
    return sum(than) - sum(p) >= by


def shadow_pixels(shot, x, y, w, h, margin):
    """Pixels 3 px outside the middle of each edge, and just beyond the shadow's reach."""
    near_ = [pixel(shot, x - 3, y + h // 2), pixel(shot, x + w + 2, y + h // 2),
             pixel(shot, x + w // 2, y - 3), pixel(shot, x + w // 2, y + h + 2)]
    far = [pixel(shot, x - margin - 3, y + h // 2), pixel(shot, x + w + margin + 2, y + h // 2),
           pixel(shot, x + w // 2, y - margin - 3), pixel(shot, x + w // 2, y + h + margin + 2)]
    return near_, far


set_logpixels(96)
g = Gallery(skin, "--scale", "100", "--commands", "--backdrop")
try:
    info, _ = read_ready(g)
    check(info is not None, "operations: the gallery painted its window")
    if info:
        ox, oy, w, h = info["x"], info["y"], info["width"], info["height"]
        title = "Ravlo 安装 测试"
        g.command("title " + title)
        g.command("icon 128")
        out = g.command("info")
        line = next((l for l in out or [] if l.startswith("info main")), "")
        check(" class=RavloGallery " in line, f"the window has the class its owner names ({line})")
        check(line.endswith(" title=" + title), f"SetTitle reached the window ({line})")
        check(" icon=32x32,16x16 " in line, f"SetIcon set a big and a small icon from resource 128 ({line})")
        # Seen from outside: the X window carries the title and the icon's pixels.
        xid = subprocess.run(["xdotool", "search", "--name", title], capture_output=True, text=True).stdout.split()
        check(len(xid) == 1, f"one X window titled {title!r}: {xid}")
        if xid:
            raw = subprocess.run(["xprop", "-id", xid[0], "-notype", "-f", "_NET_WM_ICON", "32c", "=$0+",
                                  "_NET_WM_ICON"], capture_output=True, text=True).stdout
            words = [int(v) for v in re.findall(r"\d+", raw.split("=", 1)[-1])]
            check(words[:2] in ([32, 32], [16, 16]) and 0xFF12AB34 in words,
                  f"the X window's icon is the resource's (sizes {words[:2]}, colour 0xFF12AB34 present: {0xFF12AB34 in words})")

        # The shadow: darker than the backdrop just outside every edge, nothing beyond its reach,
        # and below the window (the skin shows inside).
        time.sleep(0.5)
        screenshot(shot)
        near_, far = shadow_pixels(shot, ox, oy, w, h, 12)
        check(all(darker(p, BACKDROP) for p in near_), f"shadow: darker than the backdrop outside each edge {near_}")
        check(all(p == BACKDROP for p in far), f"shadow: the backdrop beyond its reach {far}")
        check(near(pixel(shot, ox + 4, oy + h // 2), BLUE, 2), "shadow: below the window, whose skin shows")
        # It follows a move.
        g.command("move 100 80")
        time.sleep(0.5)
        screenshot(shot)
        near_, far = shadow_pixels(shot, 100, 80, w, h, 12)
        check(all(darker(p, BACKDROP) for p in near_) and all(p == BACKDROP for p in far),
              f"shadow: follows the moved window {near_} {far}")
        old = pixel(shot, ox - 3, oy + h // 2)
        check(old == BACKDROP or near(old, BLUE, 2), f"shadow: gone from the old place ({old})")

        # Messages from another thread, as a worker sends them: posted and sent reach
        # HandleCustomMessage; a sent one returns its result.
        g.send("post 11032 7 9")
        check(g.wait_for(r"^posted 1$", 5) is not None and g.wait_for(r"^custom 11032 7 9 posted$", 5) is not None,
              "a posted message reaches HandleCustomMessage")
        g.send("send 11032 3 4")
        check(g.wait_for(r"^custom 11032 3 4 sent$", 5) is not None and g.wait_for(r"^sent result=7$", 5) is not None,
              "a sent message reaches HandleCustomMessage and returns its result")

        # Controls by name, in the window or below a container; classes; all of a class.
        out = g.command("find ProgressInstall VertInstallView") + g.command("find BtnInstall VertInstallView") + \
            g.command("find BtnInstall") + g.command("find Nothing")
        check("found ProgressInstall in VertInstallView ProgressUI" in out and
              "found BtnInstall in VertInstallView none" in out and "found BtnInstall ButtonUI" in out and
              "found Nothing none" in out, f"find by name, in the window and below a container: {out}")
        out = g.command("class CheckLicence OptionUI") + g.command("class CheckLicence ButtonUI") + \
            g.command("all TabMain ButtonUI") + g.command("all VertInitView OptionUI")
        check("class CheckLicence OptionUI 1" in out and "class CheckLicence ButtonUI 0" in out,
              f"a control's class tested: {out}")
        check("all TabMain ButtonUI BtnInstall BtnSelectPath" in out and "all VertInitView OptionUI CheckLicence" in out,
              f"all controls of a class below a container: {out}")
        out = g.command("get EditInstallPath") + g.command("get VertInstallView")
        check(any("userdata=InstallPath" in l and l.endswith("text=$global_install_path$") for l in out),
              f"an edit's userdata and text: {out}")
        g.command("tag VertInstallView 0")
        out = g.command("get VertInstallView")
        check(any(" tag=0 " in l for l in out or []) and not any(" tag=2000 " in l for l in out or []),
              f"a Tag of 2000 from the markup set to 0: {out}")

        # Visibility, enabled state, background image, focus: seen in the screenshot.
        b = EXPECTED[100]["rects"]["BtnInstall"]
        g.command("move %d %d" % (ox, oy))
        g.command("show BtnInstall 0")
        out = g.command("get BtnInstall")
        time.sleep(0.5)
        screenshot(shot)
        got = pixel(shot, ox + b[0] + 4, oy + b[1] + 4)
        check(any(" visible=0 shown=0 " in l for l in out) and near(got, BLUE, 2), f"a hidden button is not drawn ({got})")
        g.command("show BtnInstall 1")
        g.command("enable BtnInstall 0")
        g.command("bkimage VertInitView Image/Rot.png")
        time.sleep(0.5)
        screenshot(shot)
        got = pixel(shot, ox + b[0] + 4, oy + b[1] + 4)
        check(near(got, BUTTON_DISABLED, 2), f"a disabled button shows its disabled cell ({got})")
        got = pixel(shot, ox + 20, oy + h - 20)
        check(near(got, PURPLE, 2), f"the page's background image set at run time shows ({got})")
        g.command("enable BtnInstall 1")
        g.command("focus BtnInstall")
        check(g.wait_for(r"^notify setfocus BtnInstall 0$", 5) is not None, "a control takes the focus")

        # A control's timer: "timer" notifications with its id until it is stopped.
        g.command("timer BtnInstall 1989 100")
        ticks = g.wait_for(r"^notify timer BtnInstall 1989$", 5), g.wait_for(r"^notify timer BtnInstall 1989$", 5)
        check(all(ticks), "a control's timer fires with its id and the control as sender")
        g.command("stoptimer BtnInstall 1989")
        g.drain(0.3)
        g.seen = [l for l in g.seen if "timer BtnInstall" not in l]
        g.drain(0.6)
        check(not any("timer BtnInstall" in l for l in g.seen), "a stopped timer fires no more")

        # An option set with and without "selectchanged".
        c = EXPECTED[100]["rects"]["CheckLicence"]
        out = g.command("select CheckLicence 0 quiet") + g.command("get CheckLicence")
        time.sleep(0.5)
        screenshot(shot)
        got = pixel(shot, ox + c[0] + 7, oy + c[1] + 8)
        check(not any("selectchanged" in l for l in out) and any(" selected=0 " in l for l in out)
              and near(got, CHECK_NORMAL, 2), f"an option unselected quietly: no notification, normal cell ({got})")
        g.command("select CheckLicence 1 notify")
        check(g.wait_for(r"^notify selectchanged CheckLicence 1$", 5) is not None, "an option selected with selectchanged")

        # The tab layout and the progress bar.
        out = g.command("tab TabMain 1 notify")
        check(g.wait_for(r"^notify tabselect TabMain 1$", 5) is not None, "tab page selected with a notification")
        out = [l for v in ("value ProgressInstall 50", "value ProgressInstall 50", "value ProgressInstall 101",
                           "value ProgressInstall -1", "get ProgressInstall", "get VertInstallView")
               for l in g.command(v)]
        check(out.count("value ProgressInstall 1") == 1 and out.count("value ProgressInstall 0") == 3,
              f"progress: 50 taken; the same value, 101 and -1 ignored: {out}")
        check(any(" value=50 max=100 " in l for l in out) and any("control VertInstallView" in l and " shown=1 " in l
                                                                 for l in out), f"progress value and range read back: {out}")
        time.sleep(0.5)
        screenshot(shot)
        fill, track = pixel(shot, ox + 100, oy + 208), pixel(shot, ox + 500, oy + 208)
        check(near(fill, FILL, 2) and near(track, TRACK, 2), f"progress at 50: fill {fill}, track {track}")
        g.command("tab TabMain 0 quiet")
        out = g.command("get VertInitView")
        g.drain(0.3)
        check(not any("tabselect" in l for l in g.seen) and any(" shown=1 " in l for l in out),
              "tab page selected without a notification")

        # A second window owned by the first is centred on its owner; a DPI applied to the
        # library scales every window.
        g.command("move 100 80")
        g.command("window2")
        out = g.command("info")
        second = next((l for l in out or [] if l.startswith("info second")), "")
        check(" x=100 y=80 width=600 height=460 scale=100 " in second, f"a window with an owner is centred on it ({second})")
        g.command("dpi 144")
        out = g.command("info")
        scaled_ = [l for l in out or [] if l.startswith("info ")]
        check(len(scaled_) == 2 and all(" width=900 height=690 scale=150 " in l for l in scaled_),
              f"ApplyDpi(144) scales both windows to 150 %: {scaled_}")
        g.command("close 7")
        check(g.wait_for(r"^closed code=7$", 10) is not None, "Close(7) closes the window with code 7")
        try:
            code = g.proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            code = None
        check(code == 0, f"closing ended the loop (exit code {code})")
finally:
    g.stop()

# Without `showshadow` nothing is drawn around the window; with it on an opaque (not layered)
# window, the shadow is there too.
for package, shadow in (("noshadow.zip", False), ("opaque-shadow.zip", True)):
    g = Gallery(os.path.join(args.skin, package), "--scale", "100", "--backdrop")
    try:
        info, _ = read_ready(g)
        check(info is not None, f"{package}: the gallery painted its window")
        if info:
            time.sleep(0.7)
            screenshot(shot)
            near_, far = shadow_pixels(shot, info["x"], info["y"], info["width"], info["height"], 12)
            if shadow:
                check(all(darker(p, BACKDROP) for p in near_) and all(p == BACKDROP for p in far),
                      f"{package}: shadow around an opaque window {near_} {far}")
            else:
                check(all(p == BACKDROP for p in near_ + far), f"{package}: nothing around the window {near_}")
    finally:
        g.stop()

# Accessibility read back from another process (acc_probe): names, roles, states, values and
# default actions of the controls; taking the focus and a default action reach the gallery.
ROLE_STATICTEXT, ROLE_PUSHBUTTON, ROLE_CHECKBUTTON, ROLE_TEXT, ROLE_PROGRESSBAR = 41, 43, 44, 42, 48
STATE_CHECKED, STATE_INVISIBLE, STATE_FOCUSABLE, STATE_FOCUSED = 0x10, 0x8000, 0x100000, 0x4


def probe(hwnd, *extra):
    env = dict(os.environ, LC_ALL="C.UTF-8")  # names on the command line are Chinese
    out = subprocess.run(["wine", args.probe, str(hwnd), *extra], capture_output=True, env=env, timeout=30).stdout
    children, results = {}, []
    for line in out.decode("utf-8", "replace").splitlines():
        m = re.match(r"acc child=(\d+) role=(-?\d+) state=0x([0-9a-f]+) name=(.*) value=(.*) action=(.*)$", line.strip())
        if m:
            children[m.group(4) or f"#{m.group(1)}"] = dict(id=int(m.group(1)), role=int(m.group(2)),
                                                             state=int(m.group(3), 16), value=m.group(5),
                                                             action=m.group(6))
        elif line.startswith("acc "):
            results.append(line.strip())
    return children, results


g = Gallery(skin, "--scale", "100")
try:
    info, _ = read_ready(g)
    check(info is not None, "accessibility: the gallery painted its window")
    if info:
        kids, _ = probe(info["hwnd"])
        install, licence = kids.get("快速安装"), kids.get("我已阅读并同意")
        check(install is not None and install["role"] == ROLE_PUSHBUTTON and install["action"] == "Press"
              and install["state"] & STATE_FOCUSABLE, f"accessibility: install button {install}")
        check(licence is not None and licence["role"] == ROLE_CHECKBUTTON and licence["state"] & STATE_CHECKED
              and licence["action"] == "Uncheck", f"accessibility: licence check box {licence}")
        edits = [k for k in kids.values() if k["role"] == ROLE_TEXT]
        check(len(edits) == 1 and edits[0]["value"] == "$global_install_path$", f"accessibility: the edit {edits}")
        bars = [k for k in kids.values() if k["role"] == ROLE_PROGRESSBAR]
        check(len(bars) == 1 and bars[0]["state"] & STATE_INVISIBLE, f"accessibility: the hidden progress bar {bars}")
        check(all(n in kids and kids[n]["role"] == ROLE_PUSHBUTTON for n in ("最小化", "关闭")),
              "accessibility: caption buttons named by their tooltips")
        check(sum(1 for k in kids.values() if k["role"] == ROLE_STATICTEXT) == 4, "accessibility: four labels")
        _, results = probe(info["hwnd"], "--focus", "我已阅读并同意")
        check(any(r.startswith("acc focus 我已阅读并同意 hr=0x0 focus=") and r.endswith(f"focus={licence['id'] if licence else -1}")
                  for r in results), f"accessibility: accSelect takes the focus ({results})")
        check(g.wait_for(r"^notify setfocus CheckLicence 0$", 5) is not None, "accessibility: focus reached the gallery")
        check(f"acc event focus child={licence['id'] if licence else -1}" in results,
              f"accessibility: the focus change raised a focus event for the option ({results})")
        kids, _ = probe(info["hwnd"])
        check(kids.get("我已阅读并同意", {}).get("state", 0) & STATE_FOCUSED, "accessibility: the option reports its focus")
        _, results = probe(info["hwnd"], "--action", "快速安装")
        check("acc action 快速安装 hr=0x0" in results, f"accessibility: accDoDefaultAction on the button ({results})")
        check(g.wait_for(r"^notify click BtnInstall 0$", 5) is not None, "accessibility: the default action clicked the button")
        probe(info["hwnd"], "--action", "我已阅读并同意")
        check(g.wait_for(r"^notify selectchanged CheckLicence 0$", 5) is not None, "accessibility: the option's default action unchecks it")
        kids, _ = probe(info["hwnd"])
        state = kids.get("我已阅读并同意", {}).get("state", STATE_CHECKED)
        check(not state & STATE_CHECKED and kids["我已阅读并同意"]["action"] == "Check",
              f"accessibility: the option reads unchecked afterwards ({kids.get('我已阅读并同意')})")
finally:
    g.stop()

# Damaged packages end the gallery with a clear error and exit code 2, without a window.
for name, message in (("not-a-zip.zip", r"not a ZIP archive"),
                      ("no-layout.zip", r'no entry "Layout/Layout.xml"'),
                      ("broken-xml.zip", r"^error Layout/Layout.xml\(\d+,\d+\): "),
                      ("missing-include.zip", r'^error Layout/Layout.xml\(\d+,\d+\): Include of "font.xml"')):
    g = Gallery(os.path.join(args.skin, name))
    try:
        line = g.wait_for(r"^error ", 20)
        check(line is not None and re.search(message, line) is not None, f"{name}: {line}")
        try:
            code = g.proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            code = None
        check(code == 2, f"{name}: exit code {code}")
    finally:
        g.stop()

if os.path.exists(shot):
    os.remove(shot)
print(f"{len(failures)} failure(s)")
sys.exit(1 if failures else 0)
