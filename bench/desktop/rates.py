#!/usr/bin/python3
"""What watching a line costs: the real Bytepane under Xvfb and openbox on port 3 (one
end of a socat pair), a peer sending random bytes in 10 ms slices at a set rate, and
the processor share of the Bytepane process and of the X server while it runs.

    /usr/bin/python3 bench/desktop/rates.py [--bytepane build/app/bytepane] [--seconds 5]

Prints one row per window size and rate: the shares (of one core), and the rate the
peer really reached (a rate it could not reach means the path did not keep up).
"""
import argparse
import os
import sys
import threading
import time

import serial  # python3-serial

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))),
                                "tests", "desktop"))
from desk import ROOT, Desktop, Session, cpu_seconds, find_window, xdo  # noqa: E402

RATES = [("1 KB/s", 1_000), ("10 KB/s", 10_000), ("100 KB/s", 100_000), ("1 MB/s", 1_000_000)]


def send_paced(path, rate, stop, sent):
    peer = serial.Serial(path, 4_000_000, timeout=0, write_timeout=None)
    slice_bytes = max(1, rate // 100)
    start = time.monotonic()
    n = 0
    while not stop.is_set():
        peer.write(os.urandom(slice_bytes))
        sent[0] += slice_bytes
        n += 1
        delay = start + n * 0.01 - time.monotonic()
        if delay > 0:
            time.sleep(delay)
    peer.close()


def measure(session, xserver_pid, rate, seconds):
    stop = threading.Event()
    sent = [0]
    t = threading.Thread(target=send_paced, args=(session.b, rate, stop, sent))
    t.start()
    time.sleep(1.0)  # the window fills and follows its end
    p0, x0, s0, t0 = cpu_seconds(session.proc.pid), cpu_seconds(xserver_pid), sent[0], time.monotonic()
    time.sleep(seconds)
    p1, x1, s1, t1 = cpu_seconds(session.proc.pid), cpu_seconds(xserver_pid), sent[0], time.monotonic()
    stop.set()
    t.join()
    span = t1 - t0
    return (p1 - p0) / span, (x1 - x0) / span, (s1 - s0) / span


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bytepane", default=os.path.join(ROOT, "build", "app", "bytepane"))
    ap.add_argument("--seconds", type=float, default=5.0)
    args = ap.parse_args()
    bytepane = os.path.abspath(args.bytepane)
    print(f"{'window':<22} {'rate':<9} {'Bytepane':>9} {'X server':>9} {'peer sent':>12}")
    for label, size in [("default", None), ("1920 x 1080 Receive", (1920, 1080))]:
        desk = Desktop("2560x1600")
        try:
            s = Session(desk, bytepane, baud=4000000)
            try:
                if size:
                    receive = find_window("Bytepane Receive", desk.env)
                    xdo("windowsize", receive, str(size[0]), str(size[1]), env=desk.env)
                    time.sleep(0.5)
                idle_p = cpu_seconds(s.proc.pid)
                time.sleep(2.0)
                idle = (cpu_seconds(s.proc.pid) - idle_p) / 2.0
                print(f"{label:<22} {'idle':<9} {idle * 100:8.1f}% {'':>9} {'':>12}", flush=True)
                for name, rate in RATES:
                    p, x, r = measure(s, desk.procs[0].pid, rate, args.seconds)
                    print(f"{label:<22} {name:<9} {p * 100:8.1f}% {x * 100:8.1f}% {r / 1000:9.1f} KB/s", flush=True)
            finally:
                s.end()
        finally:
            desk.close()


if __name__ == "__main__":
    main()
