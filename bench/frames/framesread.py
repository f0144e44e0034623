#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""What reading frames by their protocol costs the Frames window, counted rather than
timed: bench_frames_read (a real Frames window offscreen, fed an NMEA receiver's
sentences at a fixed rate, taking its rows in and painting them) under callgrind, once
cutting by silence alone and once for each reading given, the instructions of the fed
seconds alone. The count does not move with the machine's load.

    /usr/bin/python3 bench/frames/framesread.py [--build build] [--rate 100000] [--seconds 2]

One row per reading: instructions per byte, and as a multiple of the window that cuts by
silence alone.
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
READINGS = [("gap", "none", "none"), ("crlf", "nmea", "none"), ("crlf", "text", "none"),
            ("crlf", "none", "NMEA"), ("gap", "modbus-rtu", "none")]


def count(driver, reading, rate, seconds):
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen", QT_HASH_SEED="0")
    with tempfile.TemporaryDirectory(prefix="bp-framesread-") as tmp:
        out = os.path.join(tmp, "callgrind.out")
        run = subprocess.run(["nice", "valgrind", "--tool=callgrind", "--instr-atstart=no",
                              f"--callgrind-out-file={out}", driver, *reading, str(rate), str(seconds)],
                             env=env, capture_output=True, text=True, check=False)
        if run.returncode != 0:
            sys.exit(f"bench_frames_read failed:\n{run.stderr[-2000:]}")
        with open(out) as f:
            totals = int(re.search(r"^totals: (\d+)", f.read(), re.M).group(1))
    words = next(ln for ln in run.stdout.splitlines() if ln.startswith("frames ")).split()
    return totals, int(words[3]), int(words[5])


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default=os.path.join(ROOT, "build"))
    ap.add_argument("--rate", type=int, default=100_000, help="bytes per second")
    ap.add_argument("--seconds", type=float, default=2.0)
    args = ap.parse_args()
    if not shutil.which("valgrind"):
        sys.exit("valgrind is not installed (bash scripts/setup.sh installs it)")
    driver = os.path.join(os.path.abspath(args.build), "bench", "bench_frames_read")
    base = None
    print(f"{'framing':8} {'decode':11} {'check':6} {'rows':>6} {'instr/byte':>11} {'x silence':>10}")
    for reading in READINGS:
        ir, rows, nbytes = count(driver, reading, args.rate, args.seconds)
        base = base or ir
        print(f"{reading[0]:8} {reading[1]:11} {reading[2]:6} {rows:6d} {ir / nbytes:11.0f} {ir / base:10.2f}")


if __name__ == "__main__":
    main()
