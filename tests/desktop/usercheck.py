#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Drives the real Bytepane under Xvfb and openbox as a user would, against a far end
that misbehaves, and checks that the program stays answering.

    /usr/bin/python3 tests/desktop/usercheck.py [--bytepane build/app/bytepane] [CASE ...]

Cases (all by default):
  idle      an open port with no traffic (the harness itself is checked here)
  stalled   nothing reads the far end; a 1 MB file is loaded and keys are typed
  xoff      XON/XOFF flow; the far end sends XOFF, a key is typed, then XON
  slow      a 1 MB file is fed toward a far end that reads 2 kB/s
  fast      a large file is fed toward a far end that reads all it can (its cost is printed)

For each case: the popup menu of the Transmit window opens within a second, the
process uses no processor while the far end does not read, and Close ends the
connection within a second. Prints one line per check and exits 1 if any failed.
Needs Xvfb, openbox, xdotool, xwininfo, socat and python3-serial (scripts/setup.sh).
"""
import argparse
import os
import sys
import threading
import time

import serial  # python3-serial

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desk import ROOT, Desktop, Session, cpu_share  # noqa: E402

RESULTS = []


def check(name, ok, detail=""):
    RESULTS.append(ok)
    print(f"{'ok  ' if ok else 'FAIL'} {name}{': ' + detail if detail else ''}", flush=True)


def big_file(tmp):
    path = os.path.join(tmp, "feed.bin")
    with open(path, "wb") as f:
        f.write(os.urandom(1 << 20))
    return path


def case_idle(desk, bytepane):
    s = Session(desk, bytepane)
    try:
        ok, took = s.menu_opens_within(1.0)
        check("idle: popup menu opens", ok, f"{took:.2f} s")
        share = cpu_share(s.proc.pid, 2.0)
        check("idle: an open port with no traffic uses no processor", share < 0.02, f"{share * 100:.1f} %")
        ok, took = s.close_port_within(1.0)
        check("idle: Close ends the connection", ok, f"{took:.2f} s")
    finally:
        s.end()


def case_stalled(desk, bytepane):
    s = Session(desk, bytepane)
    try:
        s.load(big_file(s.tmp))
        s.type_keys("hello")
        time.sleep(2.0)  # the queue fills and the line stalls
        ok, took = s.menu_opens_within(1.0)
        check("stalled: popup menu opens", ok, f"{took:.2f} s")
        share = cpu_share(s.proc.pid, 2.0)
        check("stalled: no processor used while the far end does not read", share < 0.05, f"{share * 100:.1f} %")
        ok, took = s.close_port_within(1.0)
        check("stalled: Close ends the connection", ok, f"{took:.2f} s")
    finally:
        s.end()


def case_xoff(desk, bytepane):
    s = Session(desk, bytepane, flow_keys=["Down", "Return"])  # None -> XON/XOFF
    try:
        peer = serial.Serial(s.b, 9600, timeout=0)
        peer.write(b"\x13")  # XOFF
        time.sleep(0.5)
        s.type_keys("x")
        time.sleep(0.5)
        ok, took = s.menu_opens_within(1.0)
        check("xoff: popup menu opens while output is held", ok, f"{took:.2f} s")
        held = peer.read(100)
        check("xoff: nothing goes out while held", held == b"", repr(held))
        peer.write(b"\x11")  # XON
        deadline = time.monotonic() + 3
        got = b""
        while time.monotonic() < deadline and b"x" not in got:
            got += peer.read(100)
            time.sleep(0.05)
        check("xoff: the held byte goes out after XON", b"x" in got, repr(got))
        peer.write(b"\x13")
        time.sleep(0.3)
        s.type_keys("y")
        time.sleep(0.3)
        ok, took = s.close_port_within(1.0)
        check("xoff: Close ends the connection with output held", ok, f"{took:.2f} s")
        peer.close()
    finally:
        s.end()


def case_slow(desk, bytepane):
    s = Session(desk, bytepane)
    stop = threading.Event()
    received = [0]

    def reader():
        peer = serial.Serial(s.b, 9600, timeout=0)
        while not stop.is_set():
            received[0] += len(peer.read(200))  # 200 bytes per 0.1 s: 2 kB/s
            time.sleep(0.1)
        peer.close()

    t = threading.Thread(target=reader)
    t.start()
    try:
        s.load(big_file(s.tmp))
        time.sleep(1.5)
        ok, took = s.menu_opens_within(1.0)
        check("slow: popup menu opens while a file is fed", ok, f"{took:.2f} s")
        share = cpu_share(s.proc.pid, 2.0)
        check("slow: processor share while feeding 2 kB/s", share < 0.10, f"{share * 100:.1f} %")
        check("slow: the far end receives the feed", received[0] > 0, f"{received[0]} bytes")
        ok, took = s.close_port_within(1.0)
        check("slow: Close ends the connection", ok, f"{took:.2f} s")
    finally:
        stop.set()
        t.join()
        s.end()


def case_fast(desk, bytepane):
    s = Session(desk, bytepane, baud=115200)
    stop = threading.Event()
    received = [0]

    def reader():
        peer = serial.Serial(s.b, 115200, timeout=0.05)
        while not stop.is_set():
            received[0] += len(peer.read(65536))
        peer.close()

    t = threading.Thread(target=reader)
    t.start()
    try:
        path = os.path.join(s.tmp, "feed.bin")
        with open(path, "wb") as f:
            f.write(os.urandom(64 << 20))  # more than the run can send
        s.load(path)
        time.sleep(1.0)
        ok, took = s.menu_opens_within(1.0)
        check("fast: popup menu opens while a file is fed to a fast reader", ok, f"{took:.2f} s")
        before, start = received[0], time.monotonic()
        share = cpu_share(s.proc.pid, 2.0)
        rate = (received[0] - before) / (time.monotonic() - start)
        check("fast: the feed's processor share and rate", True, f"{share * 100:.1f} % at {rate / 1e6:.2f} MB/s")
        ok, took = s.close_port_within(1.0)
        check("fast: Close ends the connection", ok, f"{took:.2f} s")
    finally:
        stop.set()
        t.join()
        s.end()


CASES = {"idle": case_idle, "stalled": case_stalled, "xoff": case_xoff, "slow": case_slow, "fast": case_fast}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bytepane", default=os.path.join(ROOT, "build", "app", "bytepane"))
    ap.add_argument("cases", nargs="*", default=list(CASES))
    args = ap.parse_args()
    desk = Desktop()
    try:
        for name in args.cases:
            try:
                CASES[name](desk, os.path.abspath(args.bytepane))
            except Exception as e:  # a case that cannot even run fails, the others go on
                check(f"{name}: runs", False, str(e))
    finally:
        desk.close()
    sys.exit(0 if all(RESULTS) else 1)


if __name__ == "__main__":
    main()
