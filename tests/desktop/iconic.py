#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Open shows both windows restored, under openbox, whatever the user did to them
while the port was open: minimized with the close box, restored by the window
manager (as a task bar click does), or left alone. Each case: Close, Open, then the
windows' WM_STATE must be Normal.
Prints one line per case and exits 1 if any failed, 77 when a tool is missing."""
import argparse
import os
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import desk  # noqa: E402


def wm_state(wid, env):
    out = subprocess.run(["xprop", "-id", wid, "WM_STATE"], env=env, capture_output=True, text=True).stdout
    return "Iconic" if "Iconic" in out else "Normal" if "Normal" in out else "none"


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bytepane", default=os.path.join(desk.ROOT, "build", "app", "bytepane"))
    args = ap.parse_args()
    for tool in ("Xvfb", "openbox", "xdotool", "xprop", "socat"):
        if not shutil.which(tool):
            print(f"skipped: {tool} is missing")
            sys.exit(77)
    failed = False
    d = desk.Desktop("1366x768")
    s = None
    try:
        s = desk.Session(d, args.bytepane)
        env = s.env
        receive = desk.find_window("Bytepane Receive", env)

        def close_box(wid):
            desk.xdo("windowactivate", "--sync", wid, env=env)
            time.sleep(0.3)
            desk.xdo("key", "alt+F4", env=env)
            time.sleep(0.7)

        def close_and_open():
            desk.click(s.panel, 204, 164, env)  # Close
            time.sleep(0.7)
            desk.click(s.panel, 204, 164, env)  # Open
            time.sleep(1.0)

        def restored_by_the_window_manager():
            close_box(receive)
            desk.xdo("windowactivate", receive, env=env)
            time.sleep(0.7)

        cases = [
            ("left alone", lambda: None),
            ("minimized with the close box", lambda: close_box(receive)),
            ("minimized, then restored by the window manager", restored_by_the_window_manager),
        ]
        for name, gesture in cases:
            gesture()
            close_and_open()
            shown = {title: wm_state(desk.find_window(title, env) or receive, env)
                     for title in ("Bytepane Receive", "Bytepane Transmit")}
            ok = all(v == "Normal" for v in shown.values())
            failed |= not ok
            print(f"{'ok' if ok else 'FAILED'}: {name}: after Close and Open {shown}")
    finally:
        if s:
            s.end()
        d.close()
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
