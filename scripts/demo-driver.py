#!/usr/bin/env python3
"""Drives kestrow's lines front-end for scripts/demo, as a user would press
the buttons: the start button once the window shows it enabled, the setup
button once the package is extracted. Every line the window prints is echoed.
Works with whichever window kestrow shows: the dialog (buttons 1000 and 1005)
or the script window (ButtonStart and ButtonSetup).

    demo-driver.py KESTROW [ARGUMENTS...]     (KESTROW_UI=lines in the environment)

Exit status: kestrow's.
"""
import subprocess
import sys
import threading

START = ("ButtonStart", "1000")
SETUP = ("ButtonSetup", "1005")
# A download that fails leaves the buttons as they are: give up then.
GIVE_UP_SECONDS = 300


def main():
    kestrow = subprocess.Popen(sys.argv[1:], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                               text=True, encoding="utf-8", bufsize=1)
    lock = threading.Lock()

    def say(line):
        with lock:
            if kestrow.poll() is None:
                print(f"demo> {line}", flush=True)
                kestrow.stdin.write(line + "\n")
                kestrow.stdin.flush()

    timer = threading.Timer(GIVE_UP_SECONDS, lambda: say("close"))
    timer.daemon = True
    timer.start()

    enabled = {}          # control -> enabled, in the user's window
    pressed = set()       # the buttons pressed (start, then setup)
    for raw in kestrow.stdout:
        line = raw.rstrip("\n")
        print(f"kestrow| {line}", flush=True)
        words = line.split(" ", 2)
        if words[0] == "window" and len(words) > 1 and words[1] in ("show", "hide"):
            enabled.clear()
        elif words[0] == "input" and len(words) > 2 and words[1] == "ignored":
            # Pressed too early (e.g. before the window it belongs to was up):
            # press it again when it shows enabled.
            pressed.discard(words[2].removeprefix("click "))
        elif len(words) == 3 and words[1] == "enabled":
            enabled[words[0]] = words[2] == "1"
        for names, after in ((START, None), (SETUP, START)):
            for name in names:
                if (enabled.get(name) and name not in pressed
                        and not any(other in pressed for other in names)
                        and (after is None or any(a in pressed for a in after))):
                    pressed.add(name)
                    say(f"click {name}")
    timer.cancel()
    with lock:
        try:
            kestrow.stdin.close()
        except BrokenPipeError:
            pass
    return kestrow.wait()


if __name__ == "__main__":
    sys.exit(main())
