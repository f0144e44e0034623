#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""The three windows as a window manager frames them: under Xvfb with openbox at
1366 x 768 and 1920 x 1080, open a port and read each window's outer frame (its client
rectangle from xwininfo widened by _NET_FRAME_EXTENTS). The frames must lie inside the
screen's available area (_NET_WORKAREA), overlap nowhere, and touch: the Receive
window's bottom on the panel's top, the panel's bottom on the Transmit window's top.

    /usr/bin/python3 tests/desktop/arrangement.py [--bytepane build/app/bytepane] [--screenshot FILE]

Exits 1 when a check fails.
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desk import ROOT, Desktop, Session, find_window  # noqa: E402

FAILED = []


def check(name, ok, detail=""):
    if not ok:
        FAILED.append(name)
    print(f"{'ok  ' if ok else 'FAIL'} {name}{': ' + detail if detail else ''}", flush=True)


def outer_frame(wid, env):
    info = subprocess.run(["xwininfo", "-id", wid], env=env, capture_output=True, text=True).stdout
    get = lambda key: int(re.search(rf"{key}:\s+(-?\d+)", info).group(1))  # noqa: E731
    x, y, w, h = get("Absolute upper-left X"), get("Absolute upper-left Y"), get("Width"), get("Height")
    prop = subprocess.run(["xprop", "-id", wid, "_NET_FRAME_EXTENTS"], env=env, capture_output=True,
                          text=True).stdout
    m = re.search(r"=\s*(\d+),\s*(\d+),\s*(\d+),\s*(\d+)", prop)
    left, right, top, bottom = (int(v) for v in m.groups()) if m else (0, 0, 0, 0)
    return (x - left, y - top, x + w + right, y + h + bottom)  # x0, y0, x1, y1 (exclusive)


def work_area(env):
    prop = subprocess.run(["xprop", "-root", "_NET_WORKAREA"], env=env, capture_output=True, text=True).stdout
    x, y, w, h = (int(v) for v in re.search(r"=\s*(\d+),\s*(\d+),\s*(\d+),\s*(\d+)", prop).groups())
    return (x, y, x + w, y + h)


def overlap(a, b):
    return a[0] < b[2] and b[0] < a[2] and a[1] < b[3] and b[1] < a[3]


def main():
    missing = [tool for tool in ("Xvfb", "openbox", "xwininfo", "xprop", "xdotool", "socat")
               if not shutil.which(tool)]
    if missing:
        print(f"SKIP: not installed: {', '.join(missing)} (scripts/setup.sh installs them)")
        sys.exit(77)
    ap = argparse.ArgumentParser()
    ap.add_argument("--bytepane", default=os.path.join(ROOT, "build", "app", "bytepane"))
    ap.add_argument("--screenshot", help="PNG of the 1366 x 768 screen after Open")
    args = ap.parse_args()
    for size in ["1366x768", "1920x1080"]:
        desk = Desktop(size)
        try:
            s = Session(desk, os.path.abspath(args.bytepane))
            try:
                time.sleep(1.5)  # the window manager's frames have arrived and been answered
                wins = {"Receive": find_window("Bytepane Receive", desk.env),
                        "panel": s.panel, "Transmit": s.transmit}
                frames = {name: outer_frame(wid, desk.env) for name, wid in wins.items()}
                area = work_area(desk.env)
                for name, f in frames.items():
                    inside = area[0] <= f[0] and area[1] <= f[1] and f[2] <= area[2] and f[3] <= area[3]
                    check(f"{size}: the {name} frame lies inside the available area", inside, f"{f} in {area}")
                names = list(frames)
                for i in range(len(names)):
                    for j in range(i + 1, len(names)):
                        a, b = frames[names[i]], frames[names[j]]
                        check(f"{size}: the {names[i]} and {names[j]} frames do not overlap", not overlap(a, b),
                              f"{a} / {b}")
                r, p, t = frames["Receive"], frames["panel"], frames["Transmit"]
                check(f"{size}: the Receive window's bottom touches the panel's top", r[3] == p[1],
                      f"{r[3]} / {p[1]}")
                check(f"{size}: the panel's bottom touches the Transmit window's top", p[3] == t[1],
                      f"{p[3]} / {t[1]}")
                if args.screenshot and size == "1366x768":
                    subprocess.run(["import", "-window", "root", args.screenshot], env=desk.env, check=True)
            finally:
                s.end()
        finally:
            desk.close()
    sys.exit(1 if FAILED else 0)


if __name__ == "__main__":
    main()
