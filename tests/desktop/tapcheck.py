#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""A tapped line in the real Bytepane under Xvfb and openbox: port 3 and, started
with --tap 4 --capture, port 4 on two socat pairs; one far end writes "A1" on the
first pair, 20 ms later the other "B1" on the second, and so on for 200 frames each:

    /usr/bin/python3 tests/desktop/tapcheck.py [--bytepane build/app/bytepane] [--frames 200]
                                               [--screenshot FILE]

- the capture's log holds all 400 frames in the order written, the port's labelled
  A and the tap's B, with gaps within 2 ms of the written ones at the median;
- the Frames window (its rows copied) shows the same.
Prints one line per check and exits 1 if any failed, 77 when a tool is missing.
"""
import argparse
import os
import re
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desk import ROOT, Desktop, Session, click, find_window, require, xdo  # noqa: E402
from framescheck import copied_rows  # noqa: E402
from usercheck import RESULTS, check  # noqa: E402

# "09:41:07.330  +    20.123  A   41 31  A1": a frame of either side of the tap.
ROW = re.compile(r"^\d\d:\d\d:\d\d\.\d{3}  \+\s*([-\d.]+)  (A |B )  ([0-9A-F ]+?)\s+\S+$")
GAP_S = 0.020


def far_end(path):
    import termios
    import tty
    fd = os.open(path, os.O_RDWR | os.O_NOCTTY)
    tty.setraw(fd, termios.TCSANOW)
    return fd


def frames_of(lines):
    """(label, text, gap ms) of the A and B frames among the lines."""
    out = []
    for line in lines:
        m = ROW.match(line)
        if m:
            gap = None if m.group(1) == "-" else float(m.group(1))
            out.append((m.group(2).strip(), bytes.fromhex(m.group(3)).decode("ascii", "replace"), gap))
    return out


def judge(where, frames, written, gaps):
    seen = [f"{d}:{t}" for d, t, _ in frames]
    want = [f"{t[0]}:{t}" for t in written]
    if os.environ.get("TAPCHECK_VERBOSE"):
        print(where, " ".join(seen))
    first = next((i for i, (a, b) in enumerate(zip(seen, want)) if a != b), min(len(seen), len(want)))
    check(f"{where}: all {len(want)} frames, labelled by direction, in the written order", seen == want,
          "" if seen == want else
          f"{len(seen)} frames; first difference at {first}: {seen[first:first + 4]} for {want[first:first + 4]}")
    # The gaps of the frames seen whole, each after the frame written before it.
    at = {t: i for i, t in enumerate(written)}
    errors = [abs(g - gaps[at[t] - 1] * 1000) for (d, t, g), (_, p, _) in zip(frames[1:], frames)
              if g is not None and t in at and at[t] > 0 and written[at[t] - 1] == p]
    if errors:
        med = statistics.median(errors)
        p99 = sorted(errors)[min(len(errors) - 1, int(len(errors) * 0.99))]
        check(f"{where}: gaps within 2 ms of the written ones at the median", med <= 2.0,
              f"median error {med:.3f} ms, 99th percentile {p99:.3f} ms over {len(errors)} gaps")
    else:
        check(f"{where}: gaps within 2 ms of the written ones at the median", False, "no gap to compare")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bytepane", default=os.path.join(ROOT, "build", "app", "bytepane"))
    ap.add_argument("--frames", type=int, default=200)
    ap.add_argument("--screenshot", help="PNG of the Frames window after the conversation")
    args = ap.parse_args()
    require("Xvfb", "openbox", "xdotool", "socat", "xclip")
    work = tempfile.mkdtemp(prefix="bp-tap-")
    c, d = os.path.join(work, "c"), os.path.join(work, "d")
    tap_pair = subprocess.Popen(["socat", f"pty,raw,echo=0,link={c}", f"pty,raw,echo=0,link={d}"],
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    for _ in range(100):
        if os.path.exists(c) and os.path.exists(d):
            break
        time.sleep(0.05)
    capture = os.path.join(work, "tap.bin")
    desk = Desktop(size="1920x1080")
    s = None
    try:
        s = Session(desk, os.path.abspath(args.bytepane), baud=115200,
                    args=["--tap", "4", "--capture", capture], links={4: c})
        env = s.env
        receive = find_window("Bytepane Receive.*", env)  # its title shows the capture
        click(receive, 60, 60, env, button=3)
        time.sleep(0.3)
        xdo("key", "m", env=env)  # "Fra&mes..."
        frames = find_window("Bytepane Frames", env, timeout=5)
        check("the Frames window opens", bool(frames))
        time.sleep(0.5)
        if frames and args.screenshot:
            # Short rows, so that the picture shows every column.
            xdo("windowsize", "--sync", frames, "900", "420", env=env)
            time.sleep(0.3)
            click(frames, 220, 17, env)  # "Longest row"
            xdo("key", "ctrl+a", env=env)
            xdo("type", "8", env=env)
            xdo("key", "Tab", env=env)
            time.sleep(0.3)
        a, b = far_end(s.b), far_end(d)
        written, stamps = [], []
        for i in range(1, args.frames + 1):
            for fd, label in ((a, "A"), (b, "B")):
                # Each write 20 ms after the one before: a writer held up by a
                # busy machine never writes two frames at once to catch up.
                due = stamps[-1] + GAP_S if stamps else time.monotonic()
                while time.monotonic() < due:
                    time.sleep(min(0.002, max(0.0, due - time.monotonic())))
                text = f"{label}{i}"
                os.write(fd, text.encode())
                stamps.append(time.monotonic())
                written.append(text)
        gaps = [y - x for x, y in zip(stamps, stamps[1:])]
        time.sleep(1.5)  # the last frames' silence runs out; the log writes them
        if frames:
            if args.screenshot:
                xdo("mousemove", "0", "0", env=env)
                time.sleep(0.5)
                subprocess.run(["import", "-window", frames, args.screenshot], env=env, check=True)
            judge("the Frames window", frames_of(copied_rows(frames, env)), written, gaps)
        os.close(a)
        os.close(b)
        s.end()
        s = None
        log = capture[:-4] + ".txt"
        with open(log, encoding="utf-8", errors="replace") as f:
            lines = f.read().splitlines()
        judge("the capture's log", frames_of(lines), written, gaps)
        check("the log marks the tap's opening", any("-- tap opened" in line for line in lines))
    except Exception as e:  # the check that cannot run fails
        import traceback
        traceback.print_exc()
        check("runs", False, str(e))
    finally:
        if s:
            s.end()
        desk.close()
        tap_pair.terminate()
        tap_pair.wait()
    sys.exit(0 if RESULTS and all(RESULTS) else 1)


if __name__ == "__main__":
    main()
