#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Find in the Receive window of the real Bytepane under Xvfb and openbox, driven with
xdotool, while a python3-serial far end on a socat pair sends a pattern and then
300 KB of other bytes:

    /usr/bin/python3 tests/desktop/findcheck.py [--bytepane build/app/bytepane]

- the Receive window's ring is made 1 MB ("Resize buffer"), so it holds it all;
- its first row is taken while it shows the pattern and the bytes after it;
- after the 300 KB the view is at the end, far from that row;
- Ctrl+F, the pattern typed as hex, Enter: the row with the match is in view again
  (the bytes after the match show as they did; the match itself may be drawn marked);
- the match is the selection: Esc, then Ctrl+C puts it on the clipboard (read with
  xclip, where installed).
Prints one line per check and exits 1 if any failed, 77 when a tool is missing.
"""
import argparse
import os
import random
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desk import ROOT, Desktop, Session, click, find_window, key, require, xdo  # noqa: E402
from usercheck import RESULTS, check  # noqa: E402

PATTERN = bytes.fromhex("7E A5 46 49 4E 44 5A 7E")
AFTER = bytes(range(0x11, 0x19))  # what follows the pattern on its row
CHAR_WIDTH = 8  # "Courier New" 13 px, the window's font, resolves to an 8-pixel face


def grab(wid, env):
    """The window's client area as (width, height, RGB bytes)."""
    data = subprocess.run(["import", "-window", wid, "-depth", "8", "ppm:-"], env=env, capture_output=True,
                          check=True).stdout
    # P6, width, height, maximum, then the pixels.
    fields, pos = [], 0
    while len(fields) < 4:
        while data[pos:pos + 1].isspace():
            pos += 1
        start = pos
        while not data[pos:pos + 1].isspace():
            pos += 1
        fields.append(data[start:pos])
    width, height = int(fields[1]), int(fields[2])
    if int(fields[3]) != 255:  # crop reads three bytes a pixel
        raise RuntimeError("the screenshot is not 8 bits a channel")
    return width, height, data[pos + 1:]


def crop(image, x0, y0, x1, y1):
    width, _, pixels = image
    return b"".join(pixels[(y * width + x0) * 3:(y * width + x1) * 3] for y in range(y0, y1))


def after_cells(image, columns):
    """The hex digits of the cells after the pattern on the first row."""
    first = len(PATTERN)
    last = min(columns, first + len(AFTER))
    # A cell's digits start 5 half-characters apart and are 2 characters wide.
    x0, x1 = first * 5 * CHAR_WIDTH // 2, (last - 1) * 5 * CHAR_WIDTH // 2 + 2 * CHAR_WIDTH
    return crop(image, x0, 1, x1, 13)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bytepane", default=os.path.join(ROOT, "build", "app", "bytepane"))
    args = ap.parse_args()
    require("Xvfb", "openbox", "xdotool", "socat", "import", pyserial=True)
    import serial  # python3-serial, present once require has passed
    desk = Desktop()
    s = None
    try:
        s = Session(desk, os.path.abspath(args.bytepane))
        env = s.env
        receive = find_window("Bytepane Receive", env)
        if not receive:
            raise RuntimeError("the Receive window did not appear")
        # "Resize buffer", the second item of the popup menu: 1024 KB.
        click(receive, 60, 60, env, button=3)
        time.sleep(0.3)
        key(env, "Down", "Down", "Return")
        if not find_window("Buffer size", env, timeout=5):
            raise RuntimeError("the Buffer size dialog did not appear")
        key(env, "ctrl+a")
        xdo("type", "1024", env=env)
        key(env, "Return")

        out = subprocess.run(["xdotool", "getwindowgeometry", "--shell", receive], env=env, capture_output=True,
                             text=True).stdout
        width = int(dict(line.split("=", 1) for line in out.splitlines() if "=" in line)["WIDTH"])
        columns = (2 * width - 33) // (7 * CHAR_WIDTH)
        far = serial.Serial(s.b, 115200, timeout=1)
        far.write(PATTERN + AFTER)
        far.flush()
        time.sleep(1.0)
        shown = after_cells(grab(receive, env), columns)

        rng = random.Random(21)
        other = bytes(rng.getrandbits(8) for _ in range(300 * 1024))
        assert PATTERN not in other
        for i in range(0, len(other), 4096):
            far.write(other[i:i + 4096])
        far.flush()
        time.sleep(2.0)
        before = after_cells(grab(receive, env), columns)
        check("300 KB later the pattern's row is out of view", before != shown)

        xdo("windowactivate", "--sync", receive, env=env)
        time.sleep(0.3)
        # PageUp scrolls back a page; a plain click, with no byte arriving, leaves the view there.
        height = int(dict(line.split("=", 1) for line in out.splitlines() if "=" in line)["HEIGHT"])
        rows = lambda: crop(grab(receive, env), 0, 0, columns * 5 * CHAR_WIDTH // 2, height - 20)  # noqa: E731
        at_end = rows()
        key(env, "Prior")
        time.sleep(0.5)
        paged = rows()
        check("PageUp scrolls the Receive window back", paged != at_end)
        click(receive, 30, 30, env)
        time.sleep(1.0)
        check("a plain click leaves the view where PageUp put it", rows() == paged)

        key(env, "ctrl+f")
        xdo("type", "--delay", "20", PATTERN.hex(" ").upper(), env=env)
        key(env, "Return")
        time.sleep(1.0)
        found = after_cells(grab(receive, env), columns)
        check("Ctrl+F, the pattern, Enter: the match's row is scrolled into view", found == shown)

        if shutil.which("xclip"):
            key(env, "Escape")
            key(env, "ctrl+c")
            clip = subprocess.run(["xclip", "-o", "-selection", "clipboard"], env=env, capture_output=True,
                                  text=True, timeout=5).stdout.strip()
            # As hex pairs, or as text where the character column was the last one used.
            check("the match is selected: Ctrl+C copies it",
                  clip.upper() == PATTERN.hex(" ").upper() or clip == PATTERN.decode("cp1252"), repr(clip))
            # Shift+Right grows the match from its start by the byte after it.
            key(env, "shift+Right")
            key(env, "ctrl+c")
            clip = subprocess.run(["xclip", "-o", "-selection", "clipboard"], env=env, capture_output=True,
                                  text=True, timeout=5).stdout.strip()
            grown = PATTERN + AFTER[:1]
            check("after a find, Shift+Right adds the next byte: Ctrl+C copies the match and it",
                  clip.upper() == grown.hex(" ").upper() or clip == grown.decode("cp1252"), repr(clip))
        else:
            print("skipped: the selection is read through the clipboard, and xclip is missing")
        far.close()
    except Exception as e:  # the check that cannot run fails
        check("runs", False, str(e))
    finally:
        if s:
            s.end()
        desk.close()
    sys.exit(0 if RESULTS and all(RESULTS) else 1)


if __name__ == "__main__":
    main()
