# SPDX-License-Identifier: GPL-3.0-or-later
"""The real Bytepane under Xvfb and openbox, driven with xdotool: a display with a
window manager, one program on port 3 linked to one end of a socat pair, and the
gestures and measurements the desktop checks and benchmarks share."""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
TICKS = os.sysconf("SC_CLK_TCK")
def xdo(*args, env):
    return subprocess.run(["xdotool", *args], env=env, capture_output=True, text=True).stdout.strip()


def key(env, *keys, pause=0.3):
    """Keys pressed one after another, then a pause for the program to take them."""
    xdo("key", "--delay", "60", *keys, env=env)
    time.sleep(pause)


def require(*tools, pyserial=False):
    """Ends a check as skipped (exit code 77) where a tool it needs is missing."""
    for tool in tools:
        if not shutil.which(tool):
            print(f"skipped: {tool} is missing")
            sys.exit(77)
    if pyserial:
        try:
            import serial  # noqa: F401  python3-serial
        except ImportError:
            print("skipped: python3-serial is missing")
            sys.exit(77)


def find_window(title, env, timeout=10.0):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        out = xdo("search", "--onlyvisible", "--name", f"^{title}$", env=env)
        if out:
            return out.split()[0]
        time.sleep(0.05)
    return None


def visible_windows(env):
    """Ids of the mapped windows of the X server (popups included)."""
    out = subprocess.run(["xdotool", "search", "--onlyvisible", "--classname", "."], env=env, capture_output=True,
                         text=True).stdout
    return set(out.split())


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICKS


def cpu_share(pid, seconds):
    start = cpu_seconds(pid)
    time.sleep(seconds)
    return (cpu_seconds(pid) - start) / seconds


def click(wid, x, y, env, button=1):
    xdo("mousemove", "--window", wid, str(x), str(y), env=env)
    time.sleep(0.05)
    xdo("click", str(button), env=env)


class Desktop:
    """Xvfb with openbox on a free display."""

    def __init__(self, size="1366x768"):
        self.procs = []
        for n in range(91, 120):
            if not os.path.exists(f"/tmp/.X11-unix/X{n}") and not os.path.exists(f"/tmp/.X{n}-lock"):
                self.display = f":{n}"
                break
        self.env = dict(os.environ, DISPLAY=self.display)
        self.env.pop("QT_QPA_PLATFORM", None)
        self.procs.append(subprocess.Popen(["Xvfb", self.display, "-screen", "0", f"{size}x24", "-nolisten", "tcp"],
                                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        for _ in range(100):
            if os.path.exists(f"/tmp/.X11-unix/X{self.display[1:]}"):
                break
            time.sleep(0.05)
        self.procs.append(subprocess.Popen(["openbox"], env=self.env, stdout=subprocess.DEVNULL,
                                           stderr=subprocess.DEVNULL))
        time.sleep(0.5)

    def close(self):
        for p in reversed(self.procs):
            p.terminate()
            try:
                p.wait(5)
            except subprocess.TimeoutExpired:
                p.kill()


class Session:
    """One Bytepane process on port 3, linked to one end of a socat pair."""

    def __init__(self, desk, bytepane, flow_keys=None, baud=None, args=(), links=None):
        self.desk = desk
        self.tmp = tempfile.mkdtemp(prefix="bp-user-")
        self.a, self.b = os.path.join(self.tmp, "a"), os.path.join(self.tmp, "b")
        self.socat = subprocess.Popen(["socat", f"pty,raw,echo=0,link={self.a}", f"pty,raw,echo=0,link={self.b}"],
                                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for _ in range(100):
            if os.path.exists(self.a) and os.path.exists(self.b):
                break
            time.sleep(0.05)
        config = os.path.join(self.tmp, "config")
        os.makedirs(os.path.join(config, "bytepane", "ports"))
        os.symlink(os.path.realpath(self.a), os.path.join(config, "bytepane", "ports", "com3"))
        # More ports by number (a tap's), made before the program starts.
        for number, path in (links or {}).items():
            os.symlink(os.path.realpath(path), os.path.join(config, "bytepane", "ports", f"com{number}"))
        env = dict(desk.env, XDG_CONFIG_HOME=config, HOME=self.tmp)
        self.env = desk.env
        command = [bytepane, "--defaults"] if self.accepts_defaults(bytepane) else [bytepane]
        self.proc = subprocess.Popen(command + list(args), cwd=ROOT, env=env, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL)
        self.panel = find_window("Bytepane Control", self.env)
        if not self.panel:
            raise RuntimeError("the panel did not appear")
        time.sleep(0.5)
        # Port 3, then the flow control chosen with the keyboard, then Open.
        click(self.panel, 89, 22, self.env)
        xdo("key", "ctrl+a", env=self.env)
        xdo("type", "3", env=self.env)
        if baud:
            click(self.panel, 96, 46, self.env)
            xdo("key", "ctrl+a", env=self.env)
            xdo("type", str(baud), env=self.env)
        if flow_keys:
            click(self.panel, 116, 142, self.env)
            time.sleep(0.3)
            xdo("key", *flow_keys, env=self.env)
            time.sleep(0.2)
        click(self.panel, 204, 164, self.env)  # Open
        self.transmit = find_window("Bytepane Transmit", self.env)
        if not self.transmit:
            # A slow start (a sanitizer build on a busy machine) may not have
            # taken the first click yet.
            click(self.panel, 204, 164, self.env)
            self.transmit = find_window("Bytepane Transmit", self.env, timeout=20)
        if not self.transmit:
            raise RuntimeError("the Transmit window did not appear")
        time.sleep(0.5)

    @staticmethod
    def accepts_defaults(bytepane):
        # A build without a command line would start its window instead of answering.
        try:
            out = subprocess.run([bytepane, "--help"], capture_output=True, text=True,
                                 env=dict(os.environ, QT_QPA_PLATFORM="offscreen"), timeout=3)
        except subprocess.TimeoutExpired:
            return False
        return out.returncode == 0 and "--defaults" in out.stdout

    def load(self, path):
        """The Transmit window's Load command through its popup menu and file dialog."""
        click(self.transmit, 60, 60, self.env, button=3)
        time.sleep(0.3)
        xdo("key", "Up", "Up", "Return", env=self.env)  # Load comes before "Send line…", the last item
        dialog = find_window("Load", self.env, timeout=5)
        if not dialog:
            raise RuntimeError("the Load dialog did not appear")
        time.sleep(0.3)
        xdo("type", "--delay", "5", path, env=self.env)
        xdo("key", "Return", env=self.env)
        time.sleep(0.3)

    def type_keys(self, text):
        click(self.transmit, 250, 60, self.env)  # the character column
        xdo("type", "--delay", "20", text, env=self.env)

    def menu_opens_within(self, seconds):
        """Right-clicks the Transmit window; True when a popup is mapped in time."""
        before = visible_windows(self.env)
        start = time.monotonic()
        click(self.transmit, 60, 60, self.env, button=3)
        while time.monotonic() - start < seconds:
            if visible_windows(self.env) - before:
                took = time.monotonic() - start
                xdo("key", "Escape", env=self.env)
                time.sleep(0.2)
                return True, took
            time.sleep(0.02)
        xdo("key", "Escape", env=self.env)
        return False, time.monotonic() - start

    def close_port_within(self, seconds):
        start = time.monotonic()
        click(self.panel, 204, 164, self.env)  # Close
        while time.monotonic() - start < seconds:
            if not xdo("search", "--onlyvisible", "--name", "^Bytepane Transmit$", env=self.env):
                return True, time.monotonic() - start
            time.sleep(0.02)
        return False, time.monotonic() - start

    def end(self):
        self.proc.send_signal(signal.SIGTERM)
        try:
            self.proc.wait(5)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        self.socat.terminate()
        self.socat.wait()
        shutil.rmtree(self.tmp, ignore_errors=True)
