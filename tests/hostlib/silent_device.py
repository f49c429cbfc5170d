#!/usr/bin/env python3
"""A device that exists and never answers: a pseudo-terminal, planted from the Linux side as the
serial port COM9 of the prefix, whose other end stays open and silent. Copy, move and extraction
must refuse it at once; code that read it would wait for ever, which the time limit here turns
into a failure.

    silent_device.py TEST_EXE       (WINEPREFIX names the suite's prefix)
"""
import os
import subprocess
import sys

LIMIT = 60  # seconds; the cases take well under one

exe = sys.argv[1]
link = os.path.join(os.environ["WINEPREFIX"], "dosdevices", "com9")
master, slave = os.openpty()  # both ends stay open: a read of the port waits for the master
if os.path.lexists(link):
    os.remove(link)
os.symlink(os.ttyname(slave), link)
try:
    run = subprocess.run(
        ["wine", exe, "--gtest_color=no", "--gtest_also_run_disabled_tests",
         "--gtest_filter=Devices.DISABLED_*"],
        env=dict(os.environ, RAVLO_SILENT_DEVICE="COM9"), stdin=subprocess.DEVNULL,
        stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, errors="replace", timeout=LIMIT)
except subprocess.TimeoutExpired as expired:
    out = expired.stdout or ""
    print(out if isinstance(out, str) else out.decode("utf-8", "replace"))
    print(f"FAIL: no answer within {LIMIT} s: the silent device was read")
    sys.exit(1)
finally:
    os.remove(link)
print(run.stdout)
if run.returncode != 0:
    print(f"FAIL: the test program exited with {run.returncode}")
    sys.exit(1)
if "[  PASSED  ] 1 test" not in run.stdout or "[  SKIPPED ]" in run.stdout:
    print("FAIL: the device case did not run and pass")
    sys.exit(1)
print("silent device: 1 passed, 0 failed")
