#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Replay of a capture log by the real Bytepane under Xvfb and openbox, started with
--replay, toward a far end on a socat pair:

    /usr/bin/python3 tests/desktop/replaycheck.py [--bytepane build/app/bytepane]

- once the port opens, the log's TX frames (the first at once, the others 2 s later) arrive at the far end whole and in order;
- with the log's gaps between them (within 20 ms on a desktop; the session's
  benchmark-grade timing is the replayer's own test);
- the log's RX frames and events are not sent;
- the same log replayed from the Frames window's "Replay…" (its menu by the
  keyboard, the log named in the Replay window, Enter) arrives whole with its gaps
  (BYTEPANE_REPLAY_SHOT=FILE keeps a screenshot of it).
Prints one line per check and exits 1 if any failed, 77 when a tool is missing.
"""
import argparse
import os
import select
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desk import ROOT, Desktop, Session, click, find_window, require, xdo  # noqa: E402
from usercheck import RESULTS, check  # noqa: E402

LOG = """# Bytepane capture of port 3; started 2026-12-18 12:00:00.000 +0000 (UTC)
12:00:05.000  +         -  TX  7E  ~
12:00:07.000  +  1999.000  TX  01 03 00 00 00 02 C4 0B  ........
12:00:07.012  +    11.000  RX  01 03 04 00 2A 00 2B 9B E4  .....*.+..
12:00:07.100  -- modem lines: DSR on
12:00:07.300  +   287.000  TX  01 03 00 01 00 02 95 CB  ........
12:00:07.450  +   149.000  TX  41 54 0D  AT.
"""
# The first frame goes out as the port opens, before the check can be there to
# date it; the next ones come 2 s later, live.
FRAMES = [b"~", bytes.fromhex("010300000002C40B"), bytes.fromhex("01030001000295CB"), b"AT\r"]
GAPS = [0.300, 0.150]


def far_end(path):
    """The far end, raw, keeping what already came (the first frame)."""
    import termios
    import tty
    fd = os.open(path, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
    tty.setraw(fd, termios.TCSANOW)
    return fd


def read_frames(fd, seconds, first_live=False):
    """The bytes of FRAMES as the far end reads them, and the time of each frame's first
    byte (the first frame's too when first_live: it comes while the check looks)."""
    got, times = b"", []
    starts = [sum(map(len, FRAMES[:i])) for i in range(0 if first_live else 1, len(FRAMES))]
    end = time.monotonic() + seconds
    while len(got) < sum(map(len, FRAMES)) and time.monotonic() < end:
        ready, _, _ = select.select([fd], [], [], 0.1)
        if not ready:
            continue
        chunk = os.read(fd, 4096)
        at = time.monotonic()
        times += [at for b in range(len(got), len(got) + len(chunk)) if b in starts]
        got += chunk
    return got, times


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bytepane", default=os.path.join(ROOT, "build", "app", "bytepane"))
    args = ap.parse_args()
    require("Xvfb", "openbox", "xdotool", "socat")
    work = tempfile.mkdtemp(prefix="bp-replay-")
    log = os.path.join(work, "session.txt")
    with open(log, "w") as f:
        f.write(LOG)
    desk = Desktop()
    s = None
    try:
        # The far end is opened before the panel opens the port, so it misses nothing.
        s = Session(desk, os.path.abspath(args.bytepane), args=["--replay", log])
        fd = far_end(s.b)
        got, times = read_frames(fd, 5)
        check("the log's TX frames arrive whole and in order", got == b"".join(FRAMES), got.hex(" "))
        gaps = [b - a for a, b in zip(times, times[1:])]
        check("with the log's gaps between them", len(gaps) == 2 and all(abs(g - w) < 0.020 for g, w in zip(gaps, GAPS)),
              ", ".join(f"{g * 1000:.1f} ms" for g in gaps))
        time.sleep(0.3)
        ready, _, _ = select.select([fd], [], [], 0)
        check("nothing else is sent", not ready)

        # Again from the Frames window's menu, by the keyboard.
        receive = find_window("Bytepane Receive", desk.env)
        click(receive, 60, 60, desk.env, button=3)
        time.sleep(0.3)
        xdo("key", "m", env=desk.env)  # "Fra&mes..."
        frames = find_window("Bytepane Frames", desk.env, timeout=5)
        xdo("windowactivate", "--sync", frames, env=desk.env)
        click(frames, 400, 400, desk.env)  # the rows take the keyboard
        time.sleep(0.3)
        xdo("key", "shift+F10", env=desk.env)
        time.sleep(0.3)
        xdo("key", "e", env=desk.env)  # "R&eplay…"
        replay = find_window("Bytepane Replay", desk.env, timeout=5)
        check("Replay… opens the Replay window", bool(replay))
        xdo("windowactivate", "--sync", replay, env=desk.env)
        time.sleep(0.3)
        xdo("type", "--delay", "5", log, env=desk.env)
        xdo("key", "Return", env=desk.env)
        got, times = read_frames(fd, 8, first_live=True)
        check("from the window the frames arrive whole and in order", got == b"".join(FRAMES), got.hex(" "))
        gaps = [b - a for a, b in zip(times, times[1:])]
        want = [2.0] + GAPS
        check("with the log's gaps between them", len(gaps) == 3 and all(abs(g - w) < 0.020 for g, w in zip(gaps, want)),
              ", ".join(f"{g * 1000:.1f} ms" for g in gaps))
        shot = os.environ.get("BYTEPANE_REPLAY_SHOT")
        if shot:
            time.sleep(0.5)
            subprocess.run(["import", "-window", "root", shot], env=desk.env)
        os.close(fd)
    except Exception as e:  # the check that cannot run fails
        check("runs", False, str(e))
    finally:
        if s:
            s.end()
        desk.close()
        shutil.rmtree(work, ignore_errors=True)
    sys.exit(0 if RESULTS and all(RESULTS) else 1)


if __name__ == "__main__":
    main()
