"""The gallery program driven from outside: started under Wine with a skin package, its printed
lines read on a thread, commands of its command mode sent and answered; screenshots and pixels
of the X screen. Shared by the UI library's gallery suite and the installer skin's suite."""
import os
import queue
import re
import subprocess
import threading
import time


def win_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


class Gallery:
    def __init__(self, gallery, package, *extra):
        self.proc = subprocess.Popen(["wine", gallery, win_path(package), *extra], stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL,
                                     stdin=subprocess.PIPE if "--commands" in extra else subprocess.DEVNULL)
        self.lines = queue.Queue()
        self.seen = []
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for raw in self.proc.stdout:
            self.lines.put(raw.decode("utf-8", "replace").rstrip("\r\n"))
        self.lines.put(None)

    def wait_for(self, pattern, timeout=20):
        """The first line (seen or to come) matching `pattern`, or None."""
        rx = re.compile(pattern)
        for line in self.seen:
            if rx.search(line):
                self.seen.remove(line)
                return line
        deadline = time.time() + timeout
        while time.time() < deadline:
            try:
                line = self.lines.get(timeout=max(0.05, deadline - time.time()))
            except queue.Empty:
                break
            if line is None:
                self.lines.put(None)
                break
            if rx.search(line):
                return line
            self.seen.append(line)
        return None

    def drain(self, seconds):
        end = time.time() + seconds
        while time.time() < end:
            try:
                line = self.lines.get(timeout=0.05)
            except queue.Empty:
                continue
            if line is None:
                self.lines.put(None)
                break
            self.seen.append(line)

    def send(self, line):
        """One command of the gallery's command mode (performed on the window's thread)."""
        self.proc.stdin.write((line + "\n").encode("utf-8"))
        self.proc.stdin.flush()

    def command(self, line, timeout=10):
        """A command and the lines it printed up to its "ok <verb>"; None when it never ended."""
        verb = line.split()[0]
        before = len(self.seen)
        self.send(line)
        if self.wait_for(r"^ok " + re.escape(verb) + r"$", timeout) is None:
            return None
        return self.seen[before:]

    def stop(self):
        if self.proc.poll() is None:
            self.proc.kill()
        self.proc.wait()


def screenshot(path):
    subprocess.run(["import", "-window", "root", path], check=True)


def pixel(shot, x, y):
    out = subprocess.run(["convert", f"{shot}[1x1+{x}+{y}]", "-depth", "8", "txt:-"], check=True,
                         capture_output=True, text=True).stdout
    m = re.search(r"\((\d+),(\d+),(\d+)", out.splitlines()[-1])
    return tuple(int(v) for v in m.groups())
