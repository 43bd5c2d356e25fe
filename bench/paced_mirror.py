#!/usr/bin/env python3
"""A file server paced as a whole, standing for one mirror of a package: all
its answers together send at most RATE bytes per second, however many
connections share them (a server's own uplink, not a per-connection limit).
Answers GET and HEAD with one byte range, on 127.0.0.1 only.

    paced_mirror.py ROOT RATE PORT_FILE [CORRUPT_AT SENT_FILE]   (stops on SIGTERM)

The port it took is written to PORT_FILE once it listens. RATE 0: unpaced.
With CORRUPT_AT, the first answer that carries that byte of a part file
(a name holding ".part") sends it changed, as a network or disk fault
would, and the body bytes it sent of part files in all are written to
SENT_FILE when it stops."""
import http.server
import os
import signal
import sys
import threading
import time

root, rate, port_file = sys.argv[1], int(sys.argv[2]), sys.argv[3]
corrupt_at = int(sys.argv[4]) if len(sys.argv) > 4 else -1
sent_file = sys.argv[5] if len(sys.argv) > 5 else None
CHUNK = 64 * 1024
state = {"corrupt_left": 1 if corrupt_at >= 0 else 0, "part_bytes": 0}
state_lock = threading.Lock()


class Pace:
    """One budget for every answer: each chunk waits for its own slot."""

    def __init__(self, rate):
        self.rate = rate
        self.lock = threading.Lock()
        self.next_free = time.monotonic()

    def take(self, size):
        if self.rate <= 0:
            return
        with self.lock:
            now = time.monotonic()
            start = max(now, self.next_free)
            self.next_free = start + size / self.rate
        if start > now:
            time.sleep(start - now)


pace = Pace(rate)


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def answer(self, body):
        path = os.path.join(root, os.path.normpath(self.path.split("?")[0]).lstrip("/"))
        if not os.path.isfile(path):
            self.send_error(404)
            return
        size = os.path.getsize(path)
        first, last, status = 0, size - 1, 200
        wanted = self.headers.get("Range", "")
        if wanted.startswith("bytes=") and "," not in wanted:
            a, _, b = wanted[6:].partition("-")
            if a:
                first, last = int(a), min(int(b) if b else size - 1, size - 1)
            elif b:
                first = max(size - int(b), 0)
            if first > last:
                self.send_response(416)
                self.send_header("Content-Range", f"bytes */{size}")
                self.send_header("Content-Length", "0")
                self.end_headers()
                return
            status = 206
        self.send_response(status)
        self.send_header("Content-Length", str(last - first + 1))
        if status == 206:
            self.send_header("Content-Range", f"bytes {first}-{last}/{size}")
        self.end_headers()
        if not body:
            return
        is_part = ".part" in os.path.basename(path)
        corrupt = -1
        if is_part and first <= corrupt_at <= last:
            with state_lock:
                if state["corrupt_left"] > 0:
                    state["corrupt_left"] -= 1
                    corrupt = corrupt_at
        with open(path, "rb") as data:
            data.seek(first)
            at = first
            left = last - first + 1
            while left > 0:
                block = data.read(min(CHUNK, left))
                if not block:
                    break
                if at <= corrupt < at + len(block):
                    changed = bytearray(block)
                    changed[corrupt - at] ^= 0xFF
                    block = bytes(changed)
                pace.take(len(block))
                self.wfile.write(block)
                if is_part:
                    with state_lock:
                        state["part_bytes"] += len(block)
                at += len(block)
                left -= len(block)

    def do_GET(self):
        try:
            self.answer(True)
        except (BrokenPipeError, ConnectionResetError):
            pass

    def do_HEAD(self):
        self.answer(False)


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
server.daemon_threads = True
signal.signal(signal.SIGTERM, lambda *_: threading.Thread(target=server.shutdown).start())
with open(port_file + ".tmp", "w") as out:
    out.write(str(server.server_address[1]))
os.replace(port_file + ".tmp", port_file)
server.serve_forever()
if sent_file:
    with open(sent_file, "w") as out:
        out.write(str(state["part_bytes"]))
