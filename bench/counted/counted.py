#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""What showing a stream costs, counted rather than timed: bench_counted (a real Receive
window offscreen, fed a fixed pattern frame by frame of the screen on a clock of its
own) under callgrind, which counts the instructions of the frames alone. The count does
not move with the machine's load, so a change of a few percent shows.

    /usr/bin/python3 bench/counted/counted.py [--build build] [--frames 120]
        [--windows default|big|both] [--rates 1,100,1000,flood] [--runs 2] [--plant 3]
        [--frames-window]

One row per window and rate: instructions per frame and per received byte, paints, the
pixels the window's paints cover and the pixels it asks the window system to show
(flushed), each per frame; beside them the floor's (the bare window of
bench/desktop/FloorWindow.h showing the same frames from a ready image) and the
program's instructions and flushed pixels as a multiple of the floor's.
--runs N counts each N times and prints the largest difference between runs.
--plant P counts again with a loop added to every frame worth P percent of the
program's first count there, and prints the change seen.
--frames-window counts the program with the Frames window open beside the Receive
window (fed as a peer sends, a slice every 10 ms) instead of the floor, and prints
its instructions as a multiple of the program's with the Frames window closed.
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

# The Receive window as a new one opens (its own size, the panel's 1 KB buffer), and
# at 1920 x 1080 with a buffer that holds a page of it (as rates.py sets it).
WINDOWS = [("default", 0, 0, 1024), ("1920 x 1080", 1920, 1080, 64 * 1024)]
# Bytes per second; a flood is more than a 1920 x 1080 page every frame.
RATES = {"1": ("1 KB/s", 1_000), "100": ("100 KB/s", 100_000), "1000": ("1 MB/s", 1_000_000),
         "flood": ("flood 10 MB/s", 10_000_000)}
PLANT_INSTRUCTIONS = 2  # per iteration of the planted loop (dec, jnz)


def count(driver, mode, window, rate, frames, plant=0):
    """Runs DRIVER under callgrind; returns the driver's figures and the instructions."""
    _, width, height, buffer = window
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen", QT_HASH_SEED="0")
    env.pop("BYTEPANE_COUNTED_PLANT", None)
    if plant:
        env["BYTEPANE_COUNTED_PLANT"] = str(plant)
    with tempfile.TemporaryDirectory(prefix="bp-counted-") as tmp:
        out = os.path.join(tmp, "callgrind.out")
        run = subprocess.run(["nice", "valgrind", "--tool=callgrind", "--instr-atstart=no",
                              f"--callgrind-out-file={out}", driver, mode, str(width), str(height),
                              str(buffer), str(rate), str(frames)],
                             env=env, capture_output=True, text=True, check=False)
        if run.returncode != 0:
            sys.exit(f"bench_counted failed:\n{run.stderr[-2000:]}")
        with open(out) as f:
            totals = re.search(r"^totals: (\d+)", f.read(), re.M)
    line = next(ln for ln in run.stdout.splitlines() if ln.startswith("size "))
    words = line.split()
    figures = {words[i]: int(words[i + 1]) for i in range(3, len(words) - 1, 2)}
    figures["size"] = f"{words[1]} x {words[2]}"
    figures["ir"] = int(totals.group(1))
    return figures


def per(figures, key):
    return figures[key] / figures["frames"]


def frames_window(driver, windows, rates, frames, runs):
    """The program with the Frames window open beside the Receive window, against it closed."""
    print(f"{'window':<12} {'rate':<14} {'closed i/fr':>12} {'open i/fr':>12} {'x closed':>9}"
          f" {'painted/fr':>11} {'flushed/fr':>11} {'closed fl':>10}", flush=True)
    for window in windows:
        for name, rate in rates:
            closed = count(driver, "program", window, rate, frames)
            opened = [count(driver, "frames", window, rate, frames) for _ in range(runs)]
            o = opened[0]
            print(f"{window[0]:<12} {name:<14} {per(closed, 'ir'):12.0f} {per(o, 'ir'):12.0f}"
                  f" {o['ir'] / max(closed['ir'], 1):9.2f} {per(o, 'painted'):11.0f} {per(o, 'flushed'):11.0f}"
                  f" {per(closed, 'flushed'):10.0f}", flush=True)
            if runs > 1:
                irs = [r["ir"] for r in opened]
                print(f"{'':<12} {'':<14} runs: {', '.join(str(i) for i in irs)} instructions"
                      f" ({(max(irs) - min(irs)) / min(irs) * 100:.3f} % apart)", flush=True)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default=os.path.join(ROOT, "build"))
    ap.add_argument("--frames", type=int, default=120, help="counted frames (after 120 frames to warm up)")
    ap.add_argument("--windows", choices=["default", "big", "both"], default="both")
    ap.add_argument("--rates", default="1,100,1000,flood", help="KB/s or flood, comma-separated")
    ap.add_argument("--runs", type=int, default=1, help="count each this many times")
    ap.add_argument("--plant", type=float, default=0.0, help="percent of the program's count to add per frame")
    ap.add_argument("--frames-window", action="store_true",
                    help="the program with the Frames window open, against it closed")
    args = ap.parse_args()
    if not shutil.which("valgrind"):
        sys.exit("valgrind is not installed (bash scripts/setup.sh installs it)")
    driver = os.path.join(os.path.abspath(args.build), "bench", "bench_counted")
    windows = WINDOWS if args.windows == "both" else WINDOWS[:1] if args.windows == "default" else WINDOWS[1:]
    rates = [RATES[r] for r in args.rates.split(",")]
    if args.frames_window:
        frames_window(driver, windows, rates, args.frames, max(1, args.runs))
        return

    print(f"{'window':<12} {'rate':<14} {'instr/frame':>12} {'instr/byte':>11} {'paints/fr':>9}"
          f" {'painted/fr':>11} {'flushed/fr':>11} {'floor i/fr':>11} {'floor pnt':>10} {'floor fl':>10}"
          f" {'x floor':>8} {'fl x floor':>10}", flush=True)
    spread = []
    for window in windows:
        for name, rate in rates:
            runs = [count(driver, "program", window, rate, args.frames) for _ in range(max(1, args.runs))]
            floor = count(driver, "floor", window, rate, args.frames)
            p = runs[0]
            print(f"{window[0]:<12} {name:<14} {per(p, 'ir'):12.0f} {p['ir'] / max(p['bytes'], 1):11.1f}"
                  f" {per(p, 'paints'):9.2f} {per(p, 'painted'):11.0f} {per(p, 'flushed'):11.0f}"
                  f" {per(floor, 'ir'):11.0f} {per(floor, 'painted'):10.0f} {per(floor, 'flushed'):10.0f}"
                  f" {p['ir'] / max(floor['ir'], 1):8.2f} {p['flushed'] / max(floor['flushed'], 1):10.2f}", flush=True)
            if len(runs) > 1:
                irs = [r["ir"] for r in runs]
                spread.append((max(irs) - min(irs)) / min(irs) * 100)
                print(f"{'':<12} {'':<14} runs: {', '.join(str(i) for i in irs)} instructions"
                      f" ({spread[-1]:.3f} % apart; {p['size']})", flush=True)
            if args.plant:
                iterations = round(args.plant / 100 * per(p, "ir") / PLANT_INSTRUCTIONS)
                planted = count(driver, "program", window, rate, args.frames, iterations)
                print(f"{'':<12} {'':<14} planted {args.plant:g} % ({iterations} iterations a frame):"
                      f" {per(planted, 'ir'):.0f} instr/frame, {(planted['ir'] / p['ir'] - 1) * 100:+.2f} %",
                      flush=True)
    if spread:
        print(f"largest difference between runs: {max(spread):.3f} %")


if __name__ == "__main__":
    main()
