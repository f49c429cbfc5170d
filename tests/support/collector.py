#!/usr/bin/env python3
"""Loopback collector: an HTTP, HTTPS and UDP endpoint on 127.0.0.1 that records what it receives.

Usage:
    collector.py --log REQUESTS.jsonl --ports PORTS.json [--lifetime SECONDS] [--workdir DIR]

When every listener is up it writes PORTS.json (atomically, by rename):
    {"http": N, "https": N, "udp": N, "closed": N, "pid": N}
"closed" is a TCP port that was bound and released again: nothing listens there.

Each request (HTTP or HTTPS) is appended to REQUESTS.jsonl as one JSON line, written and flushed
before the answer is sent:
    {"seq": 1, "kind": "http"|"https", "method": "POST", "path": "/x", "version": "HTTP/1.1",
     "headers": [["Host", "127.0.0.1:N"], ...],          (in the order received, names as sent)
     "body_len": 5, "body_hex": "68656c6c6f", "body_utf8": "hello", "time": 1700000000.123}
and each UDP datagram as
    {"seq": 2, "kind": "udp", "peer_port": N, "body_len": 3, "body_hex": "...", "body_utf8": "...",
     "time": ...}
body_utf8 is the body decoded as UTF-8 with undecodable bytes replaced (U+FFFD); body_hex is exact.

Answers, by path (any method):
    /status/<code>   that status, body {"status": <code>}, with Content-Length
    /chunked/<n>     200, Transfer-Encoding: chunked, n chunks "part-1;" ... "part-n;" sent apart
                     (/chunked alone: 3)
    /slow/<seconds>  waits that long (a decimal number), then 200 as the default
    /slow/never      never answers; the connection is held until the collector stops
    /close           closes the connection without an answer
    /big/<bytes>     200 with a body of that many bytes ("0123456789" repeated), Content-Length
    anything else    200, body {"ok":true}, with Content-Length

The collector stops by itself after --lifetime seconds (default 300), on SIGTERM or SIGINT.
The HTTPS certificate is self-signed for 127.0.0.1 and made at start with `openssl`.
"""

import argparse
import json
import os
import re
import shutil
import signal
import socket
import socketserver
import ssl
import subprocess
import sys
import tempfile
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

STOP = threading.Event()
LOG_LOCK = threading.Lock()
SEQ = [0]
LOG_FILE = None


def record(entry):
    with LOG_LOCK:
        SEQ[0] += 1
        entry = {"seq": SEQ[0], **entry, "time": time.time()}
        LOG_FILE.write(json.dumps(entry, ensure_ascii=True) + "\n")
        LOG_FILE.flush()


def body_fields(data):
    return {"body_len": len(data), "body_hex": data.hex(), "body_utf8": data.decode("utf-8", "replace")}


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    timeout = 60  # an idle connection is dropped after a minute
    kind = "http"

    def log_message(self, *args):  # quiet: the JSON lines are the record
        pass

    def read_body(self):
        if self.headers.get("Transfer-Encoding", "").lower() == "chunked":
            data = b""
            while True:
                size = int(self.rfile.readline().split(b";")[0].strip() or b"0", 16)
                if size == 0:
                    while self.rfile.readline() not in (b"\r\n", b"\n", b""):
                        pass
                    return data
                data += self.rfile.read(size)
                self.rfile.readline()
        length = int(self.headers.get("Content-Length", "0") or 0)
        return self.rfile.read(length) if length > 0 else b""

    def handle_one(self):
        body = self.read_body()
        record({"kind": self.kind, "method": self.command, "path": self.path,
                "version": self.request_version,
                "headers": [[name, value] for name, value in self.headers.items()],
                **body_fields(body)})
        self.answer(self.path.split("?")[0])

    def send_whole(self, status, body, content_type="application/json"):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.write(body)
        self.wfile.flush()
        self.close_connection = True

    def answer(self, path):
        m = re.fullmatch(r"/status/(\d{3})", path)
        if m:
            code = int(m.group(1))
            return self.send_whole(code, json.dumps({"status": code}).encode())
        m = re.fullmatch(r"/chunked(?:/(\d+))?", path)
        if m:
            count = int(m.group(1) or 3)
            self.send_response(200)
            self.send_header("Content-Type", "text/plain")
            self.send_header("Transfer-Encoding", "chunked")
            self.send_header("Connection", "close")
            self.end_headers()
            for i in range(1, count + 1):
                part = f"part-{i};".encode()
                self.wfile.write(b"%x\r\n%s\r\n" % (len(part), part))
                self.wfile.flush()
                time.sleep(0.02)  # apart, so the client sees them in separate reads
            self.wfile.write(b"0\r\n\r\n")
            self.wfile.flush()
            self.close_connection = True
            return None
        m = re.fullmatch(r"/slow/(never|\d+(?:\.\d+)?)", path)
        if m:
            if m.group(1) == "never":
                STOP.wait()
                self.close_connection = True
                return None
            if STOP.wait(float(m.group(1))):
                return None
            return self.send_whole(200, b'{"ok":true}')
        if path == "/close":
            self.close_connection = True
            return None
        m = re.fullmatch(r"/big/(\d+)", path)
        if m:
            size = int(m.group(1))
            body = (b"0123456789" * (size // 10 + 1))[:size]
            return self.send_whole(200, body, "text/plain")
        return self.send_whole(200, b'{"ok":true}')

    do_GET = do_POST = do_PUT = do_DELETE = do_PATCH = do_HEAD = do_OPTIONS = handle_one


class TlsHandler(Handler):
    kind = "https"


class Server(ThreadingHTTPServer):
    daemon_threads = True
    block_on_close = False
    allow_reuse_address = False
    tls = None

    def finish_request(self, request, client_address):
        # The handshake happens here, on the connection's own thread, so a client that never
        # completes it holds only its own thread.
        if self.tls is not None:
            request.settimeout(Handler.timeout)
            try:
                request = self.tls.wrap_socket(request, server_side=True)
            except (ssl.SSLError, OSError):
                return
        super().finish_request(request, client_address)

    def handle_error(self, request, client_address):
        pass  # a client that went away is not the collector's failure


class UdpHandler(socketserver.BaseRequestHandler):
    def handle(self):
        data, _sock = self.request
        record({"kind": "udp", "peer_port": self.client_address[1], **body_fields(data)})


class UdpServer(socketserver.ThreadingUDPServer):
    daemon_threads = True
    block_on_close = False


def make_certificate(folder):
    cert, key = os.path.join(folder, "cert.pem"), os.path.join(folder, "key.pem")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
                    "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1",
                    "-keyout", key, "-out", cert],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return cert, key


def closed_port():
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


class Running:
    """A collector started by a test driver (import this file): ports, records, stop."""

    def __init__(self, folder, lifetime=300.0):
        os.makedirs(folder, exist_ok=True)
        self.log = os.path.join(folder, "requests.jsonl")
        ports_file = os.path.join(folder, "ports.json")
        for f in (self.log, ports_file):
            if os.path.exists(f):
                os.remove(f)
        self.process = subprocess.Popen([sys.executable, os.path.abspath(__file__), "--log", self.log,
                                         "--ports", ports_file, "--lifetime", str(lifetime),
                                         "--workdir", os.path.join(folder, "tls")])
        deadline = time.time() + 30
        while not os.path.exists(ports_file):
            if self.process.poll() is not None or time.time() > deadline:
                self.stop()
                raise RuntimeError("the collector did not start")
            time.sleep(0.05)
        with open(ports_file, encoding="ascii") as f:
            self.ports = json.load(f)

    def records(self):
        if not os.path.exists(self.log):
            return []
        with open(self.log, encoding="ascii") as f:
            return [json.loads(line) for line in f if line.strip()]

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()


def main():
    global LOG_FILE
    ap = argparse.ArgumentParser(description="loopback HTTP/HTTPS/UDP collector for tests")
    ap.add_argument("--log", required=True, help="JSON lines file the requests are appended to")
    ap.add_argument("--ports", required=True, help="JSON file written with the ports when ready")
    ap.add_argument("--lifetime", type=float, default=300.0, help="seconds before it stops by itself")
    ap.add_argument("--workdir", help="folder for the certificate (default: a temporary one)")
    args = ap.parse_args()

    signal.signal(signal.SIGTERM, lambda *_: STOP.set())
    signal.signal(signal.SIGINT, lambda *_: STOP.set())

    own_workdir = args.workdir is None
    workdir = tempfile.mkdtemp(prefix="collector-") if own_workdir else args.workdir
    os.makedirs(workdir, exist_ok=True)
    LOG_FILE = open(args.log, "a", encoding="ascii")
    try:
        cert, key = make_certificate(workdir)
        tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        tls.load_cert_chain(cert, key)

        http = Server(("127.0.0.1", 0), Handler)
        https = Server(("127.0.0.1", 0), TlsHandler)
        https.tls = tls
        udp = UdpServer(("127.0.0.1", 0), UdpHandler)
        servers = [http, https, udp]
        for s in servers:
            threading.Thread(target=s.serve_forever, kwargs={"poll_interval": 0.2}, daemon=True).start()

        ports = {"http": http.server_address[1], "https": https.server_address[1],
                 "udp": udp.server_address[1], "closed": closed_port(), "pid": os.getpid()}
        tmp = args.ports + ".tmp"
        with open(tmp, "w", encoding="ascii") as f:
            json.dump(ports, f)
        os.replace(tmp, args.ports)

        STOP.wait(args.lifetime)
        STOP.set()
        for s in servers:
            s.shutdown()
            s.server_close()
    finally:
        LOG_FILE.close()
        if own_workdir:
            shutil.rmtree(workdir, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
