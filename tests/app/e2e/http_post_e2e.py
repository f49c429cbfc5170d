#!/usr/bin/env python3
"""Lua_HttpPost through the real installer, against the loopback collector.

    http_post_e2e.py --installer e2e_http_post.exe --work DIR

The installer (made from http_post.lua) runs silently in the suite's Wine prefix (WINEPREFIX) and
posts its cases to the collector from its completion hook. Checked here: what the collector
received (method, path, the headers in order, the body byte for byte), what Lua_HttpPost answered
the script, the "Post Url code" trace of each case, the retry of the unresolvable name, and how
long the refused and the unanswered requests took (Wine's timestamps of the trace lines).
"""

import argparse
import os
import re
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.abspath(os.path.join(HERE, "..", "..", ".."))
sys.path.insert(0, os.path.join(REPO, "tests", "support"))
import collector  # noqa: E402

FAILURES = []


def check(condition, message):
    if not condition:
        FAILURES.append(message)
        print("FAIL:", message, flush=True)
    return condition


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


# 1234.567:0024:warn:seh:OutputDebugStringA "qv case report begins"
TRACE = re.compile(r'^(\d+\.\d+):[0-9a-f]+:warn:seh:OutputDebugStringA "(.*)"$')


def traces(stderr):
    lines = []
    for line in stderr.splitlines():
        m = TRACE.match(line.strip())
        if m:
            text = m.group(2).replace("\\r", "").replace("\\n", "")
            lines.append((float(m.group(1)), text))
    return lines


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--installer", required=True)
    ap.add_argument("--work", required=True)
    args = ap.parse_args()
    os.makedirs(args.work, exist_ok=True)
    record = os.path.join(args.work, "record.txt")
    if os.path.exists(record):
        os.remove(record)

    with collector.Running(os.path.join(args.work, "collector"), lifetime=180) as c:
        env = dict(os.environ)
        env.update({"RAVLO_RECORD": windows_path(record),
                    "RAVLO_COLLECTOR_HTTP": str(c.ports["http"]),
                    "RAVLO_COLLECTOR_HTTPS": str(c.ports["https"]),
                    "RAVLO_COLLECTOR_CLOSED": str(c.ports["closed"]),
                    # Wine copies every debug-output line to stderr with its time.
                    "WINEDEBUG": "warn+seh,+timestamp"})
        started = time.time()
        run = subprocess.run([os.path.join(REPO, "tools", "wine-run"), args.installer, "/InstallSlience", "true"],
                             env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                             timeout=150, text=True, errors="replace")
        took = time.time() - started
        records = c.records()

    print(f"installer ran {took:.1f} s, exit code {run.returncode}", flush=True)
    check(run.returncode == 0, f"exit code {run.returncode}")

    # What the script saw.
    results = {}
    if check(os.path.exists(record), "the script wrote no record"):
        with open(record, encoding="ascii") as f:
            for line in f:
                parts = line.split()
                if len(parts) >= 2:
                    results[parts[0]] = (parts[1], parts[2] if len(parts) > 2 else "")
    expected = {"report": "true", "status500": "true", "https": "true", "closed": "false",
                "unresolvable": "false", "empty_url": "false", "never": "false"}
    for name, answer in expected.items():
        check(results.get(name, ("missing",))[0] == answer,
              f"Lua_HttpPost for {name}: {results.get(name, ('missing',))[0]}, expected {answer}")

    # What the collector received: the report byte for byte with exactly the client's headers.
    by_path = {}
    for r in records:
        by_path.setdefault(r["path"], []).append(r)
    report = by_path.get("/e2e/report?from=script", [])
    if check(len(report) == 1, f"report requests received: {len(report)}"):
        r = report[0]
        body = bytes.fromhex(results.get("report", ("", ""))[1])
        check(r["kind"] == "http" and r["method"] == "POST", f"report: {r['kind']} {r['method']}")
        check(r["body_hex"] == body.hex(), f"report body {r['body_hex']} != sent {body.hex()}")
        check("名字" in body.decode("utf-8") and "✓ü" in body.decode("utf-8"), "the sent body lost its UTF-8 text")
        expected_headers = [["Host", f"127.0.0.1:{c.ports['http']}"], ["Accept", "application/json"],
                            ["Content-Type", "application/json"], ["charsets", "utf-8"],
                            ["Content-Length", str(len(body))]]
        check(r["headers"] == expected_headers, f"report headers {r['headers']}")
    check(len(by_path.get("/status/500", [])) == 1, "the 500 request was not received once")
    tls = by_path.get("/e2e/tls", [])
    check(len(tls) == 1 and tls[0]["kind"] == "https" and tls[0]["body_utf8"] == '{"tls":true}',
          f"HTTPS request: {tls}")
    check(len(by_path.get("/slow/never", [])) == 1, "the unanswered request was not received once")
    check(not any(r.get("body_utf8") == '{"e":1}' for r in records), "an empty URL made a request")

    # The trace: one "Post Url code" per request, the retry inside the unresolvable case only.
    lines = traces(run.stderr)
    codes = [int(t.split(": ")[1]) for _, t in lines if t.startswith("qv Post Url code: ")]
    check(codes == [0, 0, 0, 7, 6, 28], f"Post Url codes {codes}")
    spans = {}
    for when, text in lines:
        m = re.match(r"qv case (\w+) (begins|ends)$", text)
        if m:
            spans.setdefault(m.group(1), {})[m.group(2)] = when
    retries = [when for when, text in lines if "once more with the fallback name servers" in text]
    dns = spans.get("unresolvable", {})
    check(len(retries) == 1 and dns.get("begins", 1e12) < retries[0] < dns.get("ends", 0),
          f"retry lines {retries} for the unresolvable case {dns}")

    def duration(name):
        span = spans.get(name, {})
        return span["ends"] - span["begins"] if "begins" in span and "ends" in span else None

    closed, never = duration("closed"), duration("never")
    print(f"closed port: {closed} s, unanswered: {never} s, unresolvable: {duration('unresolvable')} s")
    check(closed is not None and closed < 2.0, f"the closed port took {closed} s")
    # 15 s for the whole transfer (the connection itself is made at once).
    check(never is not None and 14.5 <= never <= 17.0, f"the unanswered request took {never} s")

    if FAILURES:
        print(f"{len(FAILURES)} failure(s)")
        if run.returncode != 0 or not lines:
            print(run.stderr[-4000:])
        return 1
    print("all checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
