#!/usr/bin/env python3
"""A part server for the stop and close benchmarks on 127.0.0.1 that either
never answers (MODE silent), answers a part's size and the first twelve
bytes of each range and then sends nothing more (MODE stall), or answers a
part's size but never the range probes, the requests for its first twelve
bytes (MODE probes). Every path is the same part of SIZE bytes of zeros.

    stalling_server.py PORT MODE SIZE"""
import http.server
import sys
import time

port, mode, size = int(sys.argv[1]), sys.argv[2], int(sys.argv[3])


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_HEAD(self):
        if mode == "silent":
            time.sleep(3600)
        self.send_response(200)
        self.send_header("Content-Length", str(size))
        self.send_header("Accept-Ranges", "bytes")
        self.end_headers()

    def do_GET(self):
        asked = self.headers.get("Range", "")
        if mode == "silent" or (mode == "probes" and asked == "bytes=0-11"):
            time.sleep(3600)
        first, last = 0, size - 1
        if asked.startswith("bytes="):
            a, b = asked[6:].split("-")
            first, last = int(a), int(b or size - 1)
        self.send_response(206)
        self.send_header("Content-Length", str(last - first + 1))
        self.send_header("Content-Range", "bytes %d-%d/%d" % (first, last, size))
        self.end_headers()
        if mode == "probes":
            self.wfile.write(b"\0" * (last - first + 1))
            return
        self.wfile.write(b"\0" * min(12, last - first + 1))
        self.wfile.flush()
        if last - first + 1 > 12:
            time.sleep(3600)


http.server.ThreadingHTTPServer.daemon_threads = True
http.server.ThreadingHTTPServer(("127.0.0.1", port), Handler).serve_forever()
