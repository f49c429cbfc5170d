#!/usr/bin/env python3
"""Runs a command (a GoogleTest program under tools/wine-run) beside a loopback collector.

    with_collector.py --work DIR -- COMMAND ARGS...

The collector (tests/support/collector.py) is started first; the command gets its ports as
RAVLO_COLLECTOR_HTTP, RAVLO_COLLECTOR_HTTPS, RAVLO_COLLECTOR_UDP and RAVLO_COLLECTOR_CLOSED, and
the request log's Windows path as RAVLO_COLLECTOR_LOG. The collector is stopped afterwards; the
command's exit status is the driver's.
"""

import argparse
import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import collector  # noqa: E402


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--work", required=True)
    ap.add_argument("--lifetime", type=float, default=300.0)
    ap.add_argument("command", nargs=argparse.REMAINDER)
    args = ap.parse_args()
    command = args.command[1:] if args.command[:1] == ["--"] else args.command
    if not command:
        ap.error("no command")
    with collector.Running(args.work, lifetime=args.lifetime) as c:
        env = dict(os.environ)
        for name in ("http", "https", "udp", "closed"):
            env["RAVLO_COLLECTOR_" + name.upper()] = str(c.ports[name])
        env["RAVLO_COLLECTOR_LOG"] = windows_path(c.log)
        return subprocess.call(command, env=env, stdin=subprocess.DEVNULL)


if __name__ == "__main__":
    sys.exit(main())
