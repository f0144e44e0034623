# SPDX-License-Identifier: GPL-3.0-or-later
"""Takes the README's screenshots from the program as built, under Xvfb and openbox:
docs/panel.png, the control panel before Open, docs/windows.png, the column of the
three windows while a python3-serial peer talks to port 3 over a socat pair,
docs/find.png, the Receive window with its find bar and a match found, and
docs/frames.png, the Frames window on a wide screen, wide enough for its rows of
the longest length (64 bytes) to show whole, while a GPS receiver's sentences come;
docs/frames-modbus.png, the Frames window decoding a Modbus RTU request and its answer,
and docs/frames-lines.png, its Lines view of NMEA sentences (both taken by the desktop
check tests/desktop/protocheck.py), and docs/tap.png, the Frames window of a tapped line.

    /usr/bin/python3 docs/screenshots.py [--bytepane build/app/bytepane]
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "desktop"))
import desk  # noqa: E402


def frame_extents(wid, env):
    """Left, right, top and bottom of the frame openbox put around window wid."""
    out = subprocess.run(["xprop", "-id", wid, "_NET_FRAME_EXTENTS"], env=env, capture_output=True,
                         text=True).stdout
    if "=" not in out:
        return 0, 0, 0, 0
    return tuple(int(v) for v in out.split("=", 1)[1].split(","))


def geometry(wid, env):
    """Left, top, width and height of window wid's client area on the screen."""
    out = desk.xdo("getwindowgeometry", "--shell", wid, env=env)
    values = dict(line.split("=", 1) for line in out.splitlines() if "=" in line)
    return int(values["X"]), int(values["Y"]), int(values["WIDTH"]), int(values["HEIGHT"])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bytepane", default=os.path.join(ROOT, "build", "app", "bytepane"))
    parser.add_argument("--out", default=os.path.join(ROOT, "docs"))
    args = parser.parse_args()
    for tool in ("Xvfb", "openbox", "xdotool", "xprop", "import", "socat"):
        if not shutil.which(tool):
            sys.exit(f"{tool} is not installed (bash scripts/setup.sh installs it)")

    d = desk.Desktop("1366x768")
    tmp = tempfile.mkdtemp(prefix="bp-shots-")
    procs = []
    try:
        a, b = os.path.join(tmp, "a"), os.path.join(tmp, "b")
        procs.append(subprocess.Popen(["socat", f"pty,raw,echo=0,link={a}", f"pty,raw,echo=0,link={b}"],
                                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        for _ in range(100):
            if os.path.exists(a) and os.path.exists(b):
                break
            time.sleep(0.05)
        ports = os.path.join(tmp, "config", "bytepane", "ports")
        os.makedirs(ports)
        os.symlink(os.path.realpath(a), os.path.join(ports, "com3"))
        env = dict(d.env, XDG_CONFIG_HOME=os.path.join(tmp, "config"), HOME=tmp)
        procs.append(subprocess.Popen([args.bytepane, "3", "-b", "115200", "--defaults"], cwd=ROOT, env=env,
                                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        panel = desk.find_window("Bytepane Control", d.env, timeout=30)
        if not panel:
            sys.exit("the panel did not appear")
        time.sleep(1.0)
        # Nothing focused that shows a caret or a focus frame.
        desk.xdo("mousemove", "0", "0", env=d.env)
        subprocess.run(["import", "-window", panel, os.path.join(args.out, "panel.png")], env=d.env, check=True)

        desk.click(panel, 204, 164, d.env)  # Open
        transmit = desk.find_window("Bytepane Transmit", d.env)
        receive = desk.find_window("Bytepane Receive", d.env)
        if not transmit or not receive:
            sys.exit("the terminal windows did not appear")
        time.sleep(0.5)
        # The far end: text and every control byte, which show as dots.
        peer = ("import serial, time\n"
                f"s = serial.Serial({b!r}, 115200)\n"
                "for _ in range(3):\n"
                "    s.write(b'Hello from the far end\\r\\n' + bytes(range(0x00, 0x30)))\n"
                "    time.sleep(0.1)\n"
                "s.flush()\n")
        subprocess.run(["/usr/bin/python3", "-c", peer], check=True, timeout=30)
        desk.click(transmit, 250, 20, d.env)  # the character column
        desk.xdo("type", "--delay", "40", "AT+GMR", env=d.env)
        desk.xdo("key", "Return", env=d.env)
        time.sleep(1.0)
        desk.xdo("mousemove", "1300", "700", env=d.env)
        time.sleep(0.6)  # a caret blink phase passes; either phase is a fair picture

        # The column: from the screen's top-left corner to the right edge of the
        # widest frame, down to the bottom of the screen.
        right = 0
        for wid in (receive, panel, transmit):
            x, _, w, _ = geometry(wid, d.env)
            _, frame_right, _, _ = frame_extents(wid, d.env)
            right = max(right, x + w + frame_right)
        subprocess.run(["import", "-window", "root", "-crop", f"{right}x768+0+0", "+repage",
                        os.path.join(args.out, "windows.png")], env=d.env, check=True)

        # docs/find.png: the Receive window with its find bar, the first
        # "Hello" found (hex 48 65 6C 6C 6F) and selected, the others marked.
        desk.xdo("windowactivate", "--sync", receive, env=d.env)
        time.sleep(0.3)
        desk.xdo("key", "ctrl+f", env=d.env)
        time.sleep(0.3)
        desk.xdo("type", "--delay", "20", "48 65 6C 6C 6F", env=d.env)
        desk.xdo("key", "Return", env=d.env)
        time.sleep(1.0)
        subprocess.run(["import", "-window", receive, os.path.join(args.out, "find.png")], env=d.env, check=True)
    finally:
        for p in reversed(procs):
            p.terminate()
            try:
                p.wait(5)
            except subprocess.TimeoutExpired:
                p.kill()
        d.close()
        shutil.rmtree(tmp, ignore_errors=True)
    frames_shot(args.bytepane, args.out)
    subprocess.run(["/usr/bin/python3", os.path.join(ROOT, "tests", "desktop", "protocheck.py"), "--bytepane",
                    os.path.abspath(args.bytepane), "--modbus-shot", os.path.join(args.out, "frames-modbus.png"),
                    "--lines-shot", os.path.join(args.out, "frames-lines.png")], check=True, timeout=170)
    tap_shot(args.bytepane, args.out)


def tap_shot(bytepane, out):
    """docs/tap.png: the Frames window of a tapped line, the port's frames (A) and
    the tap's (B) interleaved, taken by the tap's desktop check on a short run."""
    subprocess.run(["/usr/bin/python3", os.path.join(ROOT, "tests", "desktop", "tapcheck.py"), "--bytepane",
                    bytepane, "--frames", "12", "--screenshot", os.path.join(out, "tap.png")], check=True,
                   timeout=120)


# Sentences of a GPS receiver; the second is 64 bytes, the longest a row holds
# by default.
NMEA = [b"$GPGSA,A,3,10,07,05,02,29,04,08,13,,,,,1.72,1.03,1.38*0A\r\n",
        b"$GPRMC,092750,A,5321.68,N,00630.337,W,0.02,31.66,280511,,,A*6D\r\n",
        b"$GPVTG,31.66,T,,M,0.02,N,0.04,K,A*09\r\n"]


def frames_shot(bytepane, out):
    """docs/frames.png: the Frames window sized to show its columns whole (the
    hex of 64 bytes alone is wider than most screens), on a screen that holds it."""
    d = desk.Desktop("2560x900")
    s = None
    try:
        s = desk.Session(d, os.path.abspath(bytepane), baud=9600)
        receive = desk.find_window("Bytepane Receive", s.env)
        desk.click(receive, 60, 60, s.env, button=3)
        time.sleep(0.3)
        desk.xdo("key", "m", env=s.env)  # "Fra&mes..."
        frames = desk.find_window("Bytepane Frames", s.env)
        if not frames:
            sys.exit("the Frames window did not appear")
        desk.xdo("windowsize", "--sync", frames, "2440", "330", env=s.env)
        desk.xdo("windowmove", "--sync", frames, "20", "40", env=s.env)
        time.sleep(0.5)
        peer = ("import serial, time\n"
                f"s = serial.Serial({s.b!r}, 9600)\n"
                "for _ in range(3):\n"
                f"    for line in {NMEA!r}:\n"
                "        s.write(line)\n"
                "        time.sleep(0.15)\n"
                "s.flush()\n")
        subprocess.run(["/usr/bin/python3", "-c", peer], check=True, timeout=30)
        time.sleep(1.0)
        desk.xdo("mousemove", "2500", "850", env=s.env)
        time.sleep(0.3)
        subprocess.run(["import", "-window", frames, os.path.join(out, "frames.png")], env=s.env, check=True)
    finally:
        if s:
            s.end()
        d.close()


if __name__ == "__main__":
    main()
