"""The private memory of a Windows program under Wine, measured from outside while it runs.

Wine's own counters do not keep a peak (its PeakPagefileUsage is the current value), so the
Linux process that runs the program is found in /proc and its resident anonymous memory
(RssAnon: what the program allocated or copied, not the pages mapped from its files) is sampled
at a fixed interval until it ends.
"""
import os
import subprocess
import time

INTERVAL = 0.05


def _read(path, mode="rb"):
    try:
        with open(path, mode) as f:
            return f.read()
    except OSError:
        return None


def _find_process(exe, prefix):
    """The pid whose command line starts with exe and whose WINEPREFIX is prefix, or None."""
    wanted_env = b"WINEPREFIX=" + os.fsencode(prefix)
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        cmdline = _read(f"/proc/{name}/cmdline")
        if not cmdline or cmdline.split(b"\0")[0] != os.fsencode(exe):
            continue
        environ = _read(f"/proc/{name}/environ") or b""
        if wanted_env in environ.split(b"\0"):
            return int(name)
    return None


def _rss_anon_kib(pid):
    status = _read(f"/proc/{pid}/status", "r")
    if status is None:
        return None
    for line in status.splitlines():
        if line.startswith("RssAnon:"):
            return int(line.split()[1])
    return None


class Run:
    def __init__(self, returncode, peak_kib, samples, output):
        self.returncode = returncode
        self.peak_kib = peak_kib  # None when the process was never seen
        self.samples = samples
        self.output = output

    @property
    def peak_mib(self):
        return None if self.peak_kib is None else self.peak_kib / 1024.0


def run_sampled(exe, args=(), timeout=600, env=None):
    """Runs exe (a Linux path) under Wine in $WINEPREFIX and samples its RssAnon every 50 ms."""
    env = dict(os.environ if env is None else env)
    prefix = env["WINEPREFIX"]
    exe = os.path.abspath(exe)
    child = subprocess.Popen(["wine", exe, *args], env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    peak, samples, pid = None, 0, None
    deadline = time.monotonic() + timeout
    try:
        while child.poll() is None:
            if time.monotonic() > deadline:
                child.kill()
                break
            if pid is None:
                pid = _find_process(exe, prefix)
            if pid is not None:
                value = _rss_anon_kib(pid)
                if value is not None:
                    samples += 1
                    peak = value if peak is None else max(peak, value)
            time.sleep(INTERVAL)
        output = child.communicate()[0].decode("utf-8", "replace")
    finally:
        if child.poll() is None:
            child.kill()
            child.wait()
    return Run(child.returncode, peak, samples, output)
