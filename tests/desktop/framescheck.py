#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""The Frames window of the real Bytepane under Xvfb and openbox, driven with xdotool
against a python3-serial far end on a socat pair, as a user would watch a conversation:

    /usr/bin/python3 tests/desktop/framescheck.py [--bytepane build/app/bytepane] [--screenshot FILE]

- "Frames..." in the Receive window's popup menu opens "Bytepane Frames";
- the far end asks (one frame), the user answers with a key in the Transmit window;
- the rows copied from the window (Ctrl+A, Ctrl+C) show the question as an RX frame,
  then the answer as a TX frame, with times in order, and the TX frame's gap is the
  silence the far end saw between its question and the answer (less the pty's own
  delays, never more).
Prints one line per check and exits 1 if any failed, 77 when a tool is missing.
"""
import argparse
import os
import re
import select
import subprocess
import sys
import time

import serial  # python3-serial

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desk import ROOT, Desktop, Session, click, find_window, require, xdo  # noqa: E402
from usercheck import RESULTS, check  # noqa: E402

# "09:41:07.330  +    12.345  RX  50 49 4E 47  PING"; a continuation has "..." for its gap.
ROW = re.compile(r"^(\d\d):(\d\d):(\d\d)\.(\d{3})  (?:\+\s*([-\d.]+)|\s*\.\.\.)  (RX|TX)  ([0-9A-F ]+?)  ")


def copied_rows(frames, env):
    """The Frames window's rows as the log's lines: all selected and copied."""
    xdo("windowactivate", "--sync", frames, env=env)
    click(frames, 200, 150, env)  # a row of the table
    xdo("key", "ctrl+a", env=env)
    xdo("key", "ctrl+c", env=env)
    time.sleep(0.3)
    out = subprocess.run(["xclip", "-o", "-selection", "clipboard"], env=env, capture_output=True, text=True,
                         timeout=5).stdout
    return out.splitlines()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bytepane", default=os.path.join(ROOT, "build", "app", "bytepane"))
    ap.add_argument("--screenshot", help="PNG of the Frames window after the conversation")
    args = ap.parse_args()
    require("Xvfb", "openbox", "xdotool", "socat", "xclip")
    desk = Desktop(size="1920x1080")
    s = None
    try:
        s = Session(desk, os.path.abspath(args.bytepane))
        env = s.env
        receive = find_window("Bytepane Receive", env)
        click(receive, 60, 60, env, button=3)
        time.sleep(0.3)
        xdo("key", "m", env=env)  # "Fra&mes..."
        frames = find_window("Bytepane Frames", env, timeout=5)
        check("Frames... in the Receive window's menu opens the Frames window", bool(frames))
        if frames:
            converse(s, frames, args.screenshot)
    except Exception as e:  # the check that cannot run fails
        check("runs", False, str(e))
    finally:
        if s:
            s.end()
        desk.close()
    sys.exit(0 if RESULTS and all(RESULTS) else 1)


def converse(s, frames, screenshot):
    """The far end asks, the user answers; the rows the window shows are checked."""
    env = s.env
    time.sleep(0.5)
    peer = serial.Serial(s.b, 9600, timeout=0)
    peer.reset_input_buffer()
    click(s.transmit, 250, 60, env)  # the character column, ready for the answer
    time.sleep(0.3)
    question = b"PING\r\n"
    peer.write(question)
    asked = time.monotonic()
    time.sleep(0.4)
    xdo("type", "K", env=env)
    ready, _, _ = select.select([peer.fileno()], [], [], 3.0)
    answered = time.monotonic()
    got = peer.read(64) if ready else b""
    check("the answer typed in the Transmit window reaches the far end", got == b"K", repr(got))
    time.sleep(0.5)  # the frame's silence runs out and the window shows it
    lines = copied_rows(frames, env)
    rows = [m for m in map(ROW.match, lines) if m]
    rx = [i for i, m in enumerate(rows) if m.group(6) == "RX" and m.group(7) == question.hex(" ").upper()]
    tx = [i for i, m in enumerate(rows) if m.group(6) == "TX" and m.group(7) == "4B"]
    check("the question shows as one RX frame", len(rx) == 1, " | ".join(lines[-6:]))
    check("the answer shows as a TX frame right after it", len(tx) == 1 and rx and tx[0] == rx[0] + 1,
          " | ".join(lines[-6:]))
    if len(rx) == 1 and len(tx) == 1:
        def ms(m):
            h, mi, se, milli = (int(m.group(k)) for k in range(1, 5))
            return ((h * 60 + mi) * 60 + se) * 1000 + milli
        check("their times are in order", ms(rows[rx[0]]) <= ms(rows[tx[0]]))
        gap = float(rows[tx[0]].group(5))
        silence = (answered - asked) * 1000
        # Bytepane read the question after the far end wrote it, and wrote
        # the answer before the far end read it: its gap is within the
        # silence the far end saw, short of it by the pty's delays only.
        check("the TX frame's gap is the silence between question and answer",
              silence - 100 <= gap <= silence + 1, f"gap {gap:.3f} ms, far end saw {silence:.3f} ms")
    if screenshot:
        xdo("mousemove", "0", "0", env=env)
        time.sleep(0.3)
        subprocess.run(["import", "-window", frames, screenshot], env=env, check=True)
    peer.close()


if __name__ == "__main__":
    main()
