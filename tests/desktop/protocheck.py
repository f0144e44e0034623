#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Frames read by their protocol in the real Bytepane under Xvfb and openbox, with a
far end on a socat pair, as a user reads a conversation:

    /usr/bin/python3 tests/desktop/protocheck.py [--bytepane build/app/bytepane]
        [--modbus-shot FILE] [--lines-shot FILE]

- an NMEA receiver at 9600 baud, one sentence with a bad checksum, read with
  --framing crlf --decode nmea: one row per sentence, the bad one (and only it) marked,
  and the capture's log says the same;
- a Modbus RTU request from the far end answered by a rule, read with --decode
  modbus-rtu: the request and its answer decoded, the answer's row naming its latency;
- the Lines view (Alt+V, Down) shows the sentences as text lines.
Prints one line per check and exits 1 if any failed, 77 when a tool is missing.
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desk import ROOT, Desktop, Session, click, find_window, require, xdo  # noqa: E402
from framescheck import copied_rows  # noqa: E402
from sendcheck import raw_far_end, read_for  # noqa: E402
from usercheck import RESULTS, check  # noqa: E402

FRAME = re.compile(r"^\d\d:\d\d:\d\d\.\d{3}  \+\s*[-\d.]+  (RX|TX)  ")


def nmea(body):
    sum_ = 0
    for c in body.encode():
        sum_ ^= c
    return f"${body}*{sum_:02X}\r\n".encode()


SENTENCES = [nmea("GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,"),
             nmea("GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W"),
             nmea("GPGLL,4916.45,N,12311.12,W,225444,A")[:-4] + b"00\r\n",  # a wrong checksum
             nmea("GPVTG,054.7,T,034.4,M,005.5,N,010.2,K"),
             nmea("GPGLL,4916.45,N,12311.12,W,225444,A")]
BAD = 2
RULES = "when 01 03 00 00 00 02 ?? ?? send 01 03 04 00 2A 00 2B {CRC-16/MODBUS}\n"
REQUEST = bytes.fromhex("010300000002C40B")


def open_frames(s):
    # A capture names itself in the Receive window's title.
    receive = find_window("Bytepane Receive.*", s.env)
    click(receive, 60, 60, s.env, button=3)
    time.sleep(0.3)
    xdo("key", "m", env=s.env)  # "Fra&mes..."
    frames = find_window("Bytepane Frames", s.env, timeout=5)
    check("the Frames window opens", bool(frames))
    return frames


def frame_rows(frames, env):
    """The frames' first lines of what the window copies (events and continuations left out)."""
    return [line for line in copied_rows(frames, env) if FRAME.match(line)]


def shoot(frames, env, path, row):
    # Wide enough for the decoder's words and some of the hex; one row
    # selected (the copy selected them all).
    xdo("windowsize", "--sync", frames, "1900", "360", env=env)
    time.sleep(0.5)
    click(frames, 300, 126 + 19 * row, env)
    time.sleep(0.3)
    xdo("mousemove", "0", "0", env=env)
    time.sleep(0.3)
    subprocess.run(["import", "-window", frames, path], env=env, check=True)


def nmea_stream(desk, bytepane, work, lines_shot):
    capture = os.path.join(work, "gps.bin")
    s = Session(desk, bytepane, baud=9600, args=["--framing", "crlf", "--decode", "nmea", "--capture", capture])
    try:
        frames = open_frames(s)
        if not frames:
            return
        fd = raw_far_end(s.b)
        # At 9600 baud a character takes about a millisecond: ten at a time.
        stream = b"".join(SENTENCES)
        for i in range(0, len(stream), 10):
            os.write(fd, stream[i:i + 10])
            time.sleep(0.0104)
        time.sleep(0.6)
        rows = frame_rows(frames, s.env)
        rx = [r for r in rows if " RX " in r[:40]]
        check("one row per sentence, cut by its line ending", len(rx) == len(SENTENCES),
              f"{len(rx)} rows" if len(rx) == len(SENTENCES) else " | ".join(rows))
        bad = [i for i, r in enumerate(rx) if "  bad  " in r]
        check("the sentence with the wrong checksum, and only it, is marked bad", bad == [BAD], f"bad rows {bad}")
        check("the sentences are decoded by name",
              len(rx) == len(SENTENCES) and "GP GGA time=123519 lat=4807.038" in rx[0]
              and "GP RMC" in rx[1] and "checksum good" in rx[4], "" if len(rx) == len(SENTENCES) else " | ".join(rx))
        if lines_shot:
            # The Lines view, emptied, then the same sentences again: rows are
            # cut as they come, so the ones above are the Frames view's.
            xdo("windowactivate", "--sync", frames, env=s.env)
            xdo("key", "alt+v", env=s.env)
            xdo("key", "Down", env=s.env)
            time.sleep(0.3)
            click(frames, 400, 330, s.env)  # below the rows: they take the keyboard
            time.sleep(0.2)
            xdo("key", "shift+F10", env=s.env)
            time.sleep(0.3)
            xdo("key", "l", env=s.env)  # "C&lear"
            for i in range(0, len(stream), 10):
                os.write(fd, stream[i:i + 10])
                time.sleep(0.0104)
            time.sleep(0.6)
            shoot(frames, s.env, lines_shot, 2)
        os.close(fd)
    finally:
        s.end()
    with open(os.path.splitext(capture)[0] + ".txt") as f:
        log = [line for line in f.read().splitlines() if FRAME.match(line)]
    bad = [i for i, r in enumerate(log) if "  bad  " in r]
    check("the capture's log marks the same sentence bad", bad == [BAD], f"bad lines {bad} of {len(log)}")


def modbus_pair(desk, bytepane, work, shot):
    rules = os.path.join(work, "slave.txt")
    with open(rules, "w") as f:
        f.write(RULES)
    s = Session(desk, bytepane, args=["--decode", "modbus-rtu", "--answers", rules])
    try:
        frames = open_frames(s)
        if not frames:
            return
        fd = raw_far_end(s.b)
        os.write(fd, REQUEST)
        got = read_for(fd, 0.5)
        check("the request is answered", len(got) == 9, got.hex(" "))
        time.sleep(0.5)
        rows = frame_rows(frames, s.env)
        request = [r for r in rows if "Read Holding Registers request: start 0 (0x0000), count 2, CRC good" in r]
        answer = [r for r in rows if re.search(r"answer: 42 \(0x002A\), 43 \(0x002B\), after [\d.]+ ms, CRC good", r)]
        ok = len(request) == 1 and " RX " in request[0][:40]
        check("the request is decoded", ok, "" if ok else " | ".join(rows))
        ok = len(answer) == 1 and " TX " in answer[0][:40]
        check("its answer is decoded and names its latency", ok,
              re.search(r"after [\d.]+ ms", answer[0]).group(0) if ok else " | ".join(rows))
        if shot:
            for _ in range(2):  # a second exchange for a fuller picture
                os.write(fd, REQUEST)
                read_for(fd, 0.3)
            os.write(fd, bytes.fromhex("0103000A0001A408"))  # a read no rule answers
            time.sleep(0.5)
            shoot(frames, s.env, shot, 4)
        os.close(fd)
    finally:
        s.end()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bytepane", default=os.path.join(ROOT, "build", "app", "bytepane"))
    ap.add_argument("--modbus-shot", help="PNG of the Frames window decoding a Modbus session")
    ap.add_argument("--lines-shot", help="PNG of the Frames window's Lines view")
    args = ap.parse_args()
    require("Xvfb", "openbox", "xdotool", "socat", "xclip")
    work = tempfile.mkdtemp(prefix="bp-proto-")
    desk = Desktop(size="1920x1080")
    try:
        nmea_stream(desk, os.path.abspath(args.bytepane), work, args.lines_shot)
        modbus_pair(desk, os.path.abspath(args.bytepane), work, args.modbus_shot)
    except Exception as e:  # the check that cannot run fails
        check("runs", False, str(e))
    finally:
        desk.close()
        shutil.rmtree(work, ignore_errors=True)
    sys.exit(0 if RESULTS and all(RESULTS) else 1)


if __name__ == "__main__":
    main()
