#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Selection and copy in the Receive window of the real Bytepane under Xvfb and openbox,
driven with xdotool, with a python3-serial far end on a socat pair sending the bytes:

    /usr/bin/python3 tests/desktop/selectcheck.py [--bytepane build/app/bytepane]

- a mouse drag over four bytes in the hex column and Ctrl+C put them on the clipboard as
  hex pairs (read back with `xclip -o -selection clipboard`);
- a drag in the character column and Ctrl+C copy them as text;
- Ctrl+A selects every byte, and Shift+F10 opens the popup menu from the keyboard, where
  the letter of "Copy as C array" copies them as a C array; the Menu key opens it too.
Prints one line per check and exits 1 if any failed, 77 when a tool is missing.
"""
import argparse
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desk import ROOT, Desktop, Session, find_window, key, require, visible_windows, xdo  # noqa: E402
from usercheck import RESULTS, check  # noqa: E402

SENT = b"AB\r\n\x00\x7ehex"
CHAR_WIDTH = 8  # the designed font, Courier New 13 px, as Liberation Mono


def clipboard(env):
    out = subprocess.run(["xclip", "-o", "-selection", "clipboard"], env=env, capture_output=True, timeout=5)
    return out.stdout


def columns(wid, env):
    """The Receive window's bytes per line, from its client width as its layout counts them."""
    out = xdo("getwindowgeometry", "--shell", wid, env=env)
    width = int(dict(line.split("=", 1) for line in out.splitlines() if "=" in line)["WIDTH"])
    return (2 * width - 33) // (7 * CHAR_WIDTH)


def drag(wid, env, x0, x1, y=5):
    xdo("mousemove", "--window", wid, str(x0), str(y), env=env)
    time.sleep(0.1)
    xdo("mousedown", "1", env=env)
    time.sleep(0.1)
    xdo("mousemove", "--window", wid, str((x0 + x1) // 2), str(y), env=env)
    time.sleep(0.1)
    xdo("mousemove", "--window", wid, str(x1), str(y), env=env)
    time.sleep(0.1)
    xdo("mouseup", "1", env=env)
    time.sleep(0.2)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bytepane", default=os.path.join(ROOT, "build", "app", "bytepane"))
    args = ap.parse_args()
    require("Xvfb", "openbox", "xdotool", "socat", "xclip", pyserial=True)
    import serial  # python3-serial, present once require has passed
    desk = Desktop()
    s = None
    try:
        s = Session(desk, os.path.abspath(args.bytepane))
        env = s.env
        far = serial.Serial(s.b, 115200, timeout=1)
        far.write(SENT)
        far.flush()
        receive = find_window("Bytepane Receive", env, timeout=5)
        if not receive:
            check("the Receive window is shown", False)
            return
        time.sleep(0.5)
        hex_cell = 5 * CHAR_WIDTH // 2  # a hex cell's width in pixels
        chars_at = columns(receive, env) * hex_cell

        # The first four bytes in the hex column: from inside cell 0 to inside cell 3.
        drag(receive, env, 3, 3 * hex_cell + 3)
        key(env, "ctrl+c")
        got = clipboard(env)
        check("a drag in the hex column copies hex pairs", got == b"41 42 0D 0A", repr(got))

        # Bytes 2 .. 5 in the character column: CR LF, NUL and "~".
        drag(receive, env, chars_at + 2 * CHAR_WIDTH + 2, chars_at + 5 * CHAR_WIDTH + 2)
        key(env, "ctrl+c")
        got = clipboard(env)
        check("a drag in the character column copies text", got == b"\r\n\\x00~", repr(got))

        key(env, "ctrl+a")
        before = visible_windows(env)
        key(env, "shift+F10")
        opened = bool(visible_windows(env) - before)
        check("Shift+F10 opens the popup menu", opened)
        key(env, "y")  # "Cop&y as C array"
        got = clipboard(env)
        want = ("unsigned char bytes[%d] = {\n    %s\n};\n" %
                (len(SENT), ", ".join("0x%02X" % b for b in SENT))).encode()
        check("Ctrl+A and the menu's letter copy all as a C array", got == want, repr(got))

        # The Menu key, which the window system also turns into a context menu
        # request: one menu, which one Escape closes.
        before = visible_windows(env)
        key(env, "Menu")
        opened = bool(visible_windows(env) - before)
        key(env, "Escape")
        closed = not (visible_windows(env) - before)
        check("the Menu key opens the popup menu and Escape closes it", opened and closed,
              f"opened {opened}, closed {closed}")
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
