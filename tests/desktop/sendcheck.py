#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""The Send window of the real Bytepane under Xvfb and openbox, driven with xdotool
toward a far end on a socat pair, as a user would work with it:

    /usr/bin/python3 tests/desktop/sendcheck.py [--bytepane build/app/bytepane] [--screenshot FILE]

- F2 in the Transmit window opens the Send window, under the Transmit window;
- a hex line typed there arrives at the far end in one read;
- a Modbus request typed with a checksum field arrives with its CRC filled in;
- a text line with the CR LF ending arrives as typed; Up brings it back to send again;
- an NMEA sentence typed with a checksum field arrives with its checksum before CR LF;
- a stored sequence repeating every 100 ms arrives about 10 times in a second, and
  closing the window stops it.
Prints one line per check and exits 1 if any failed, 77 when a tool is missing.
"""
import argparse
import os
import select
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desk import ROOT, Desktop, Session, click, find_window, key, require, xdo  # noqa: E402
from usercheck import RESULTS, check  # noqa: E402


def raw_far_end(path):
    """The far end's descriptor, raw, so one read returns what has arrived."""
    import termios
    import tty
    fd = os.open(path, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
    tty.setraw(fd)
    termios.tcflush(fd, termios.TCIOFLUSH)
    return fd


def first_read(fd, timeout=3.0):
    """Waits for the first bytes and returns what that one read gets."""
    ready, _, _ = select.select([fd], [], [], timeout)
    return os.read(fd, 65536) if ready else b""


def read_for(fd, seconds):
    got, end = b"", time.monotonic() + seconds
    while (left := end - time.monotonic()) > 0:
        ready, _, _ = select.select([fd], [], [], left)
        if ready:
            got += os.read(fd, 65536)
    return got


def geometry(wid, env):
    """(x, y, width, height) of a window's client area on the screen."""
    out = xdo("getwindowgeometry", "--shell", wid, env=env)
    g = dict(line.split("=", 1) for line in out.splitlines() if "=" in line)
    return int(g["X"]), int(g["Y"]), int(g["WIDTH"]), int(g["HEIGHT"])


def type_text(env, text):
    xdo("type", "--delay", "20", text, env=env)
    time.sleep(0.2)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bytepane", default=os.path.join(ROOT, "build", "app", "bytepane"))
    ap.add_argument("--screenshot", help="PNG of the Send window with a repeating sequence")
    ap.add_argument("--preview-screenshot", help="PNG of the Send window showing what a line with a field sends")
    args = ap.parse_args()
    require("Xvfb", "openbox", "xdotool", "socat", "import")
    desk = Desktop(size="1920x1080")  # room under the Transmit window
    s = None
    try:
        s = Session(desk, os.path.abspath(args.bytepane))
        env = s.env
        fd = raw_far_end(s.b)
        click(s.transmit, 60, 60, env)
        key(env, "F2", pause=0.2)
        send = find_window("Bytepane Send", env, timeout=5)
        check("F2 in the Transmit window opens the Send window", bool(send))
        if not send:
            return
        time.sleep(0.5)
        tx, ty, tw, th = geometry(s.transmit, env)
        sx, sy, sw, sh = geometry(send, env)
        check("the Send window opens under the Transmit window", sx == tx and sy > ty + th,
              f"Transmit {tw}x{th}+{tx}+{ty}, Send {sw}x{sh}+{sx}+{sy}")

        frame = [b"\x7e\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x7e"]
        type_text(env, "7E 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 7E")
        key(env, "Return", pause=0.2)
        got = first_read(fd)
        check("a hex line arrives in one read", got == frame[0], got.hex(" "))

        type_text(env, "01 03 00 00 00 02 {CRC-16/MODBUS}")
        time.sleep(0.3)  # the preview under the line
        if args.preview_screenshot:
            subprocess.run(["import", "-window", send, args.preview_screenshot], env=env, check=True)
        key(env, "Return", pause=0.2)
        got = first_read(fd)
        check("a Modbus request arrives with its CRC filled in", got == bytes.fromhex("010300000002C40B"),
              got.hex(" "))

        # Text mode and the CR LF ending, picked with the keyboard; Tab goes on to the line.
        key(env, "alt+m", "Down", "alt+n", "Down", "Down", "Down", "Tab", pause=0.2)
        type_text(env, "AT+GMR")
        key(env, "Return", pause=0.2)
        got = read_for(fd, 1.0)
        check("a text line with CR LF arrives as typed", got == b"AT+GMR\r\n", repr(got))
        key(env, "Up", "Return", pause=0.2)
        got = read_for(fd, 1.0)
        check("Up brings the last line back", got == b"AT+GMR\r\n", repr(got))
        type_text(env, "$GPGLL,4916.45,N,12311.12,W,225444,A*{NMEA}")
        key(env, "Return", pause=0.2)
        got = read_for(fd, 1.0)
        check("an NMEA sentence arrives with its checksum before CR LF",
              got == b"$GPGLL,4916.45,N,12311.12,W,225444,A*31\r\n", repr(got))

        # The line stored as "ping", repeated every 100 ms, started with Ctrl+1.
        type_text(env, "PING")
        key(env, "alt+t", pause=0.2)
        if find_window("Store line", env, timeout=3):
            type_text(env, "ping")
            key(env, "Return", pause=0.2)
        key(env, "alt+r", pause=0.2)
        if find_window("Repeat", env, timeout=3):
            key(env, "ctrl+a", pause=0.2)
            type_text(env, "100")
            key(env, "Return", pause=0.2)
        read_for(fd, 0.3)
        xdo("key", "ctrl+1", env=env)
        read_for(fd, 0.5)  # the repeat under way
        got = read_for(fd, 1.0)
        n = got.count(b"PING\r\n")
        check("a sequence repeating every 100 ms arrives about 10 times a second", 7 <= n <= 13,
              f"{n} times, {len(got)} bytes")
        if args.screenshot:
            subprocess.run(["import", "-window", send, args.screenshot], env=env, check=True)
        xdo("windowactivate", "--sync", send, env=env)
        key(env, "alt+F4", pause=0.2)  # the window manager's Close
        time.sleep(0.1)
        read_for(fd, 0.3)
        got = read_for(fd, 1.0)
        check("closing the Send window stops the repeat", got == b"", repr(got[:40]))
        os.close(fd)
    except Exception as e:  # the check that cannot run fails
        check("runs", False, str(e))
    finally:
        if s:
            s.end()
        desk.close()
    sys.exit(0 if RESULTS and all(RESULTS) else 1)


if __name__ == "__main__":
    main()
