#!/usr/bin/env python3
"""Times a close request to kestrow's exit in one stage of a download: starts
kestrow (lines front-end) RUNS times, presses Start, and once the window's
Stage caption begins with STAGE (and AFTER_MS more have passed) sends "close",
then times until the window is gone (its "window hide" line) and until the
process has ended: after the window, the process still delivers the reports
it has queued. Before each run the download folder is emptied.

    close_driver.py KESTROW DOWNLOADS STAGE AFTER_MS RUNS

Output: a line of samples in ms to the window's end, one to the process's
end, then "median <ms> worst <ms> median <ms> worst <ms>" (window, process).
A run whose
stage never came, or whose kestrow did not end within 60 s, fails the whole
measurement (exit status 1), saying which."""
import os
import shutil
import statistics
import subprocess
import sys
import threading
import time

# The default skin's script window; the dialog shown before it is not used.
START = "ButtonStart"
GIVE_UP_SECONDS = 120


def empty(folder):
    for name in os.listdir(folder):
        path = os.path.join(folder, name)
        if os.path.isdir(path) and not os.path.islink(path):
            shutil.rmtree(path)
        else:
            os.remove(path)


def one_run(kestrow, stage, after_ms):
    process = subprocess.Popen([kestrow], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                               text=True, encoding="utf-8", bufsize=1,
                               env=dict(os.environ, KESTROW_UI="lines"))
    asked = None
    hidden = None
    started = False
    deadline = threading.Timer(GIVE_UP_SECONDS, process.kill)
    deadline.start()
    try:
        for raw in process.stdout:
            words = raw.rstrip("\n").split(" ", 2)
            if (not started and len(words) == 3 and words[0] == START
                    and words[1] == "enabled" and words[2] == "1"):
                process.stdin.write(f"click {words[0]}\n")
                process.stdin.flush()
                started = True
            elif (asked is None and len(words) == 3 and words[0] == "Stage"
                  and words[1] == "caption" and words[2].startswith(stage)):
                time.sleep(after_ms / 1000)
                asked = time.monotonic()
                process.stdin.write("close\n")
                process.stdin.flush()
            elif asked is not None and hidden is None and words[:2] == ["window", "hide"]:
                hidden = time.monotonic()
        process.wait()
        ended = time.monotonic()
    finally:
        deadline.cancel()
    if asked is None:
        raise RuntimeError(f"the stage '{stage}' never came (exit status {process.returncode})")
    if ended - asked > 60:
        raise RuntimeError(f"kestrow took {ended - asked:.1f} s to end")
    if hidden is None:
        raise RuntimeError("the window never said it was gone")
    return (hidden - asked) * 1000, (ended - asked) * 1000


def main():
    kestrow, downloads, stage, after_ms, runs = sys.argv[1:6]
    window, process = [], []
    for _ in range(int(runs)):
        empty(downloads)
        gone, ended = one_run(kestrow, stage, int(after_ms))
        window.append(gone)
        process.append(ended)
    print(" ".join(f"{ms:.1f}" for ms in window))
    print(" ".join(f"{ms:.1f}" for ms in process))
    print(f"median {statistics.median(window):.1f} worst {max(window):.1f} "
          f"median {statistics.median(process):.1f} worst {max(process):.1f}")


if __name__ == "__main__":
    try:
        main()
    except RuntimeError as error:
        print(f"close_driver: {error}", file=sys.stderr)
        sys.exit(1)
