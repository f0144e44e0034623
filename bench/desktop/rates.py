#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""What watching a line costs: the real Bytepane under Xvfb and openbox on port 3 (one
end of a socat pair), a peer sending random bytes in 10 ms slices at a set rate, and
the processor share of the Bytepane process and of the X server while it runs.

    /usr/bin/python3 bench/desktop/rates.py [--bytepane build/app/bytepane] [--seconds 5]
        [--windows default|big|both] [--rates 1,10,100,1000] [--frames | --recording] [--rounds N]

Prints one row per window size and rate: the shares (of one core), and the rate the
peer really reached (a rate it could not reach means the path did not keep up). Beside
them, in the same desktop and taking turns with Bytepane at each rate:
- the floor: a bare window of the Receive window's size and rows that shows the same
  frames and does nothing else (bench_frame_floor, built beside Bytepane), its share
  and the X server's while it runs, and Bytepane's share as a multiple of the floor's;
- tio in xterm, showing the bytes in hex, on a socat pair of its own: the two
  programs' share together and the X server's, in xterm's own default window or at the
  size of the Receive window, and the rate its peer reached.
Last, Bytepane's total (its share and the X server's) as a ratio to the floor's total
and to tio in xterm's.

With --recording, the cost of the Frames window's recording while it is closed: the
program with the window closed, recording (as it starts), against the same with "Record
while closed" turned off from the window's menu, and the ratio, per round.

With --frames, the cost of the Frames window instead: at each rate Bytepane's share
and the X server's with the Frames window closed, then open beside the column (fed
and showing every frame), and the total with it as a multiple of the total without;
with --rounds N, closed then open N times at each rate and the median of the ratios
(a single pair of 5 s spans moves by half on a busy machine). Without --frames,
--rounds N takes the three turns N times at each rate and prints the medians of
Bytepane's total as a ratio to the floor's and to tio in xterm's. Beside the medians,
each program's least total over the rounds and their ratios: the machine's noise only
ever adds, so the least is the steadier figure. For counts that do not move with the
machine at all, see bench/counted/counted.py.
"""
import argparse
import os
import sys
import threading
import time

import shutil
import statistics
import subprocess
import tempfile

import serial  # python3-serial

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))),
                                "tests", "desktop"))
from desk import ROOT, Desktop, Session, click, cpu_seconds, find_window, xdo  # noqa: E402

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


def measure(path, pids, xserver_pid, rate, seconds, warm=1.0):
    """The share of the processes PIDS together and of the X server while a peer sends
    to PATH at RATE, and the rate it reached, from WARM seconds after the peer began."""
    stop = threading.Event()
    sent = [0]
    t = threading.Thread(target=send_paced, args=(path, rate, stop, sent))
    t.start()
    time.sleep(warm)  # the window fills and follows its end
    p0, x0, s0, t0 = sum(map(cpu_seconds, pids)), cpu_seconds(xserver_pid), sent[0], time.monotonic()
    time.sleep(seconds)
    p1, x1, s1, t1 = sum(map(cpu_seconds, pids)), cpu_seconds(xserver_pid), sent[0], time.monotonic()
    stop.set()
    t.join()
    span = t1 - t0
    return (p1 - p0) / span, (x1 - x0) / span, (s1 - s0) / span


def measure_tio(desk, rate, size, seconds):
    """tio in xterm on a socat pair of its own, at SIZE (None: xterm's default window):
    the two programs' share together, the X server's, and the rate the peer reached."""
    tmp = tempfile.mkdtemp(prefix="bp-tio-")
    a, b = os.path.join(tmp, "a"), os.path.join(tmp, "b")
    socat = subprocess.Popen(["socat", f"pty,raw,echo=0,link={a}", f"pty,raw,echo=0,link={b}"],
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    term = None
    try:
        for _ in range(100):
            if os.path.exists(a) and os.path.exists(b):
                break
            time.sleep(0.05)
        # A FreeType font (the desktop has no bitmap fonts), and tio's hex display.
        xterm = ["xterm", "-fa", "Liberation Mono", "-fs", "10", "-T", "tio peer"]
        term = subprocess.Popen(xterm + ["-e", "tio", "--hexadecimal", os.path.realpath(a)],
                                env=desk.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wid = find_window("tio peer", desk.env)
        if not wid:
            raise RuntimeError("the xterm window did not appear")
        xdo("windowactivate", "--sync", wid, env=desk.env)
        xdo("windowraise", wid, env=desk.env)
        if size:
            xdo("windowsize", wid, str(size[0]), str(size[1]), env=desk.env)
        time.sleep(1.0)
        with open(f"/proc/{term.pid}/task/{term.pid}/children") as f:
            tio = [int(pid) for pid in f.read().split()]
        if not tio:
            raise RuntimeError("tio did not start in xterm")
        return measure(b, [term.pid] + tio, desk.procs[0].pid, rate, seconds)
    finally:
        if term:
            term.terminate()
            term.wait(5)
        socat.terminate()
        socat.wait()
        shutil.rmtree(tmp, ignore_errors=True)


def window_size(wid, env):
    out = xdo("getwindowgeometry", wid, env=env)
    for line in out.splitlines():
        if "Geometry:" in line:
            w, h = line.split(":")[1].strip().split("x")
            return int(w), int(h)
    raise RuntimeError("no geometry for the Receive window")


def make_size(receive, size, env):
    """The Receive window at SIZE, as a user gets it: a buffer that holds a page of
    that size ("Resize buffer" in the window's menu), then the window resized once
    the arrangement has let go of it. The layout shows at most a buffer's worth."""
    time.sleep(3.5)  # the arrangement watches newly shown windows this long
    click(receive, 100, 100, env, button=3)
    time.sleep(0.3)
    xdo("key", "Down", "Down", "Return", env=env)
    time.sleep(0.5)
    xdo("key", "ctrl+a", env=env)
    xdo("type", "64", env=env)
    xdo("key", "Return", env=env)
    time.sleep(0.5)
    xdo("windowsize", receive, str(size[0]), str(size[1]), env=env)
    time.sleep(0.5)
    shown = window_size(receive, env)
    # Whole cells: the layout may give up less than a line and a cell of it.
    if abs(shown[0] - size[0]) > 40 or abs(shown[1] - size[1]) > 40:
        raise RuntimeError(f"the Receive window is {shown[0]} x {shown[1]}, not {size[0]} x {size[1]}")
    return shown


def measure_floor(floor, desk, rate, size, seconds):
    proc = subprocess.Popen([floor, str(rate), str(size[0]), str(size[1])], env=desk.env,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        wid = find_window("Frame floor", desk.env)
        if not wid:
            raise RuntimeError("the floor window did not appear")
        # On top, as Bytepane's window was: a covered window paints nothing.
        xdo("windowactivate", "--sync", wid, env=desk.env)
        xdo("windowraise", wid, env=desk.env)
        time.sleep(1.0)
        p0, x0, t0 = cpu_seconds(proc.pid), cpu_seconds(desk.procs[0].pid), time.monotonic()
        time.sleep(seconds)
        p1, x1, t1 = cpu_seconds(proc.pid), cpu_seconds(desk.procs[0].pid), time.monotonic()
        return (p1 - p0) / (t1 - t0), (x1 - x0) / (t1 - t0)
    finally:
        proc.terminate()
        proc.wait(5)


def least(**totals):
    """Each program's least total share over the rounds, and the first one's as a multiple
    of each other's: the machine's noise only ever adds to a share, so the least is the
    one the noise touched least."""
    (first, shares), *others = totals.items()
    text = ", ".join(f"{key} {min(values) * 100:.1f} %" for key, values in totals.items())
    ratios = ", ".join(f"{first}/{key} {min(shares) / max(min(values), 1e-9):.2f}" for key, values in others)
    return f"least over rounds: {text}; {ratios}"


def toggle_frames(s, open_it):
    """Opens the Frames window from the Receive window's menu, or closes it."""
    env = s.env
    if open_it:
        receive = find_window("Bytepane Receive", env)
        click(receive, 60, 60, env, button=3)
        time.sleep(0.3)
        xdo("key", "m", env=env)  # "Fra&mes..."
        if not find_window("Bytepane Frames", env, timeout=5):
            raise RuntimeError("the Frames window did not appear")
    else:
        frames = find_window("Bytepane Frames", env, timeout=5)
        xdo("windowactivate", "--sync", frames, env=env)
        xdo("key", "alt+F4", env=env)
    time.sleep(0.5)


def flip_recording(s):
    """Flips the Frames window's "Record while closed" from its menu, the window opened
    for it and closed again."""
    toggle_frames(s, True)
    frames = find_window("Bytepane Frames", s.env, timeout=5)
    click(frames, 300, 300, s.env, button=3)  # in the table: its popup menu
    time.sleep(0.3)
    xdo("key", "r", env=s.env)  # "&Record while closed"
    time.sleep(0.3)
    toggle_frames(s, False)


def two_states(bytepane, seconds, rates, rounds, heads, names, take_round):
    """At each rate, rounds of Bytepane's share and the X server's in two states (a
    round's take_round(s, rate) gives both, the second's first) and the total of the
    second as a multiple of the first's; with rounds, the median and the least."""
    print(f"{'rate':<9} {heads[0]:>9} {'X server':>9} {'peer sent':>12}"
          f" {heads[1]:>9} {'X server':>9} {'peer sent':>12} {'total x':>8}")
    desk = Desktop("2560x1600")
    try:
        s = Session(desk, bytepane, baud=4000000)
        try:
            for name, rate in rates:
                ratios, firsts, seconds_ = [], [], []
                for _ in range(rounds):
                    (p, x, r), (fp, fx, fr) = take_round(s, desk, rate, seconds)
                    ratios.append((fp + fx) / max(p + x, 1e-9))
                    firsts.append(p + x)
                    seconds_.append(fp + fx)
                    print(f"{name:<9} {p * 100:8.1f}% {x * 100:8.1f}% {r / 1000:9.1f} KB/s"
                          f" {fp * 100:8.1f}% {fx * 100:8.1f}% {fr / 1000:9.1f} KB/s"
                          f" {ratios[-1]:8.2f}", flush=True)
                if rounds > 1:
                    print(f"{name:<9} median of {rounds} rounds: {statistics.median(ratios):.2f};"
                          f" {least(**{names[1]: seconds_, names[0]: firsts})}", flush=True)
        finally:
            s.end()
    finally:
        desk.close()


def main_recording(bytepane, seconds, rates, rounds):
    """The cost of recording the Frames window's rows while it is closed: the program
    with the window closed and recording (as it starts), against the same with
    recording off. Whichever state the last round left is measured first, so neither
    is always first."""
    state = {"recording": True}

    def take_round(s, desk, rate, seconds):
        # The rows fill "Keep" (100,000) first: at 1 MB/s some 6 s of first
        # touches of memory, once; after that every row reuses a slot.
        first = measure(s.b, [s.proc.pid], desk.procs[0].pid, rate, seconds, warm=8.0)
        flip_recording(s)
        second = measure(s.b, [s.proc.pid], desk.procs[0].pid, rate, seconds, warm=8.0)
        recording = state["recording"]
        state["recording"] = not recording
        return (second, first) if recording else (first, second)

    two_states(bytepane, seconds, rates, rounds, ("not", "recording"), ("not_recording", "recording"), take_round)


def main_frames(bytepane, seconds, rates, rounds):
    def take_round(s, desk, rate, seconds):
        closed = measure(s.b, [s.proc.pid], desk.procs[0].pid, rate, seconds)
        toggle_frames(s, True)
        opened = measure(s.b, [s.proc.pid], desk.procs[0].pid, rate, seconds)
        toggle_frames(s, False)
        return closed, opened

    two_states(bytepane, seconds, rates, rounds, ("Bytepane", "+Frames"), ("closed", "open"), take_round)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bytepane", default=os.path.join(ROOT, "build", "app", "bytepane"))
    ap.add_argument("--seconds", type=float, default=5.0)
    # A shorter run: some windows and rates only (KB/s, comma-separated).
    ap.add_argument("--windows", choices=["default", "big", "both"], default="both")
    ap.add_argument("--rates", help="rates in KB/s, e.g. 1,10")
    ap.add_argument("--frames", action="store_true", help="the cost of the Frames window, open against closed")
    ap.add_argument("--recording", action="store_true",
                    help="the cost of recording frames with the Frames window closed, on against off")
    ap.add_argument("--rounds", type=int, default=1,
                    help="each rate this many times (Bytepane, the floor and tio in turn; with --frames,"
                         " closed then open), and the median ratios")
    args = ap.parse_args()
    rates = RATES
    if args.rates:
        rates = [(f"{r} KB/s" if r < 1000 else f"{r // 1000} MB/s", r * 1000)
                 for r in (int(x) for x in args.rates.split(","))]
    windows = [("default", None), ("1920 x 1080 Receive", (1920, 1080))]
    if args.windows != "both":
        windows = windows[:1] if args.windows == "default" else windows[1:]
    bytepane = os.path.abspath(args.bytepane)
    rounds = max(1, args.rounds)
    if args.frames:
        main_frames(bytepane, args.seconds, rates, rounds)
        return
    if args.recording:
        main_recording(bytepane, args.seconds, rates, rounds)
        return
    floor = os.path.join(os.path.dirname(os.path.dirname(bytepane)), "bench", "bench_frame_floor")
    print(f"{'window':<22} {'rate':<9} {'Bytepane':>9} {'X server':>9} {'peer sent':>12}"
          f" {'floor':>7} {'X server':>9} {'x floor':>8}"
          f" {'tio+xterm':>10} {'X server':>9} {'peer sent':>12} {'total/floor':>12} {'total/tio':>10}")
    for label, size in windows:
        desk = Desktop("2560x1600")
        try:
            s = Session(desk, bytepane, baud=4000000)
            try:
                receive = find_window("Bytepane Receive", desk.env)
                shown = make_size(receive, size, desk.env) if size else window_size(receive, desk.env)
                print(f"{label:<22} {'size':<9} {shown[0]} x {shown[1]}", flush=True)
                idle_p = cpu_seconds(s.proc.pid)
                time.sleep(2.0)
                idle = (cpu_seconds(s.proc.pid) - idle_p) / 2.0
                print(f"{label:<22} {'idle':<9} {idle * 100:8.1f}% {'':>9} {'':>12}", flush=True)
                for name, rate in rates:
                    to_floor, to_tio, totals = [], [], {"Bytepane": [], "floor": [], "tio": []}
                    for _ in range(rounds):
                        p, x, r = measure(s.b, [s.proc.pid], desk.procs[0].pid, rate, args.seconds)
                        fp, fx = measure_floor(floor, desk, rate, shown, args.seconds)
                        tp, tx, tr = measure_tio(desk, rate, size, args.seconds)
                        to_floor.append((p + x) / max(fp + fx, 1e-9))
                        to_tio.append((p + x) / max(tp + tx, 1e-9))
                        for key, total in (("Bytepane", p + x), ("floor", fp + fx), ("tio", tp + tx)):
                            totals[key].append(total)
                        print(f"{label:<22} {name:<9} {p * 100:8.1f}% {x * 100:8.1f}% {r / 1000:9.1f} KB/s"
                              f" {fp * 100:6.1f}% {fx * 100:8.1f}% {p / max(fp, 1e-9):8.2f}"
                              f" {tp * 100:9.1f}% {tx * 100:8.1f}% {tr / 1000:9.1f} KB/s"
                              f" {to_floor[-1]:12.2f} {to_tio[-1]:10.2f}", flush=True)
                    if rounds > 1:
                        print(f"{label:<22} {name:<9} median of {rounds} rounds: total/floor"
                              f" {statistics.median(to_floor):.2f}, total/tio {statistics.median(to_tio):.2f};"
                              f" {least(**totals)}", flush=True)
            finally:
                s.end()
        finally:
            desk.close()


if __name__ == "__main__":
    main()
