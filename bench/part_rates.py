#!/usr/bin/env python3
"""Watches a download folder while a tool fetches a package's parts, and
prints each part's transfer rate as the client wrote it to disk: the part's
size over the time from its first byte on disk to its last.

    part_rates.py FOLDER PACKAGE_JSON READY_FILE   (stops on SIGTERM, then prints)

READY_FILE is created once the watcher scans, so the caller can start the
download only then.

Bytes on disk of a part: the sizes of the engine's range files "<part><n>"
(written in order), or the allocated blocks of the part file itself (other
tools write pieces at their offsets into a sparse file). The server's own log
cannot tell this: on loopback the kernel buffers megabytes per connection, so
the server finishes long before a rate-limited client has read everything.

Output: one line "<mean MiB/s> <slowest MiB/s>" over the parts seen whole,
or "- -" when none was."""
import signal

stop = False


def on_term(*_):
    global stop
    stop = True


signal.signal(signal.SIGTERM, on_term)

import json  # noqa: E402 (the handler goes first: the caller may stop us at once)
import os  # noqa: E402
import re  # noqa: E402
import sys  # noqa: E402
import time  # noqa: E402

folder, package, ready = sys.argv[1], sys.argv[2], sys.argv[3]
listed = json.load(open(package))["parts"]
parts = {p["file"]: p["size"] for p in listed}
# The engine keeps part n as "<n>.part" in a folder of the download's own
# ("<base>.parts"), its range files beside it.
own_names = {f"{n}.part": p["file"] for n, p in enumerate(listed, 1)}
first, full = {}, {}

range_file = re.compile(r"^(.*?)(\d)$")
while not stop:
    now = time.monotonic()
    seen = {}
    entries = []  # (name as the package lists it, entry)
    try:
        top = list(os.scandir(folder))
    except FileNotFoundError:
        top = []
    for entry in top:
        entries.append((entry.name, entry))
        if entry.name.endswith(".parts"):
            try:
                entries += [(own_names.get(e.name, e.name), e) for e in os.scandir(entry.path)]
            except (FileNotFoundError, NotADirectoryError):
                pass
    for name, entry in entries:
        try:
            info = entry.stat()
        except FileNotFoundError:
            continue
        if name in parts:
            seen[name] = max(seen.get(name, 0), info.st_blocks * 512)
        else:
            match = range_file.match(entry.name)
            base = match and own_names.get(match.group(1), match.group(1))
            if match and base in parts:
                seen[("ranges", base)] = seen.get(("ranges", base), 0) + info.st_size
    for name, size in parts.items():
        # The engine's range files count first: its part file grows by the
        # later join, which is not transfer.
        got = seen.get(("ranges", name)) if ("ranges", name) in seen else seen.get(name, 0)
        if name in full or not got:
            continue
        first.setdefault(name, now)
        if got >= size:
            full[name] = now
    if ready:
        open(ready, "w").close()
        ready = None
    time.sleep(0.01)

rates = [parts[n] / (full[n] - first[n]) / 1048576 for n in full if full[n] > first[n]]
print(f"{sum(rates) / len(rates):.2f} {min(rates):.2f}" if rates else "- -")
