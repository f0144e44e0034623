#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Answers of the real Bytepane under Xvfb and openbox toward a far end on a socat
pair that plays a Modbus master:

    /usr/bin/python3 tests/desktop/answerscheck.py [--bytepane build/app/bytepane] [--screenshot FILE]

Started with --answers:
- a request the rules match gets its answer, the CRC filled in, within 50 ms;
- the same request written in two pieces 5 ms apart gets it too;
- a request no rule matches gets nothing;
- the capture's log marks each answer with its rule.
Started without, rules typed into the Answers list (F6 in the Send window) with
the keyboard:
- a matched request gets its answer while the port is open, a hex rule's and a
  text rule's;
- with "Pause answers" checked (Alt+P) it gets nothing, and unchecked it does again.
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
from desk import ROOT, Desktop, Session, click, find_window, key, require  # noqa: E402
from sendcheck import raw_far_end, read_for  # noqa: E402
from usercheck import RESULTS, check  # noqa: E402

RULES = """# A Modbus RTU slave at address 1 answering a read of two holding registers.
when 01 03 00 00 00 02 ?? ?? send 01 03 04 00 2A 00 2B {CRC-16/MODBUS}
"""
REQUEST = bytes.fromhex("010300000002C40B")
ANSWER = bytes.fromhex("01030400 2A002B9BE4".replace(" ", ""))


def answer_after(fd, pieces, gap=0.005, wait=2.0):
    """Writes the pieces gap apart; the answer's bytes and the time to its first byte."""
    read_for(fd, 0.05)  # nothing left over
    for i, piece in enumerate(pieces):
        if i:
            time.sleep(gap)
        os.write(fd, piece)
    start = time.monotonic()
    ready, _, _ = select.select([fd], [], [], wait)
    first = time.monotonic() - start if ready else None
    got = read_for(fd, 0.2)
    return got, first


def typed_into_the_list(desk, bytepane, screenshot):
    """The rule typed into the Answers list with the keyboard answers, and a paused list does not."""
    s = Session(desk, bytepane)
    try:
        env = s.env
        fd = raw_far_end(s.b)
        click(s.transmit, 60, 60, env)
        key(env, "F2", pause=0.3)
        if not find_window("Bytepane Send", env, timeout=5):
            check("F2 opens the Send window", False)
            return
        key(env, "F6", pause=0.3)
        answers = find_window("Bytepane Answers", env, timeout=5)
        check("F6 in the Send window opens the Answers window", bool(answers))
        if not answers:
            return
        time.sleep(0.3)
        key(env, "alt+h", pause=0.1)
        subprocess.run(["xdotool", "type", "--delay", "10", "01 03 00 00 00 02 ?? ??"], env=env)
        key(env, "alt+s", pause=0.1)
        subprocess.run(["xdotool", "type", "--delay", "10", "01 03 04 00 2A 00 2B {CRC-16/MODBUS}"], env=env)
        key(env, "Return", pause=0.5)  # Enter in the editor adds the rule
        got, first = answer_after(fd, [REQUEST])
        check("a rule typed into the list answers at once", got == ANSWER, got.hex(" "))
        # A text rule: each kind picked in its list by its first letter.
        key(env, "alt+h", "shift+Tab", "t", "Tab", "ctrl+a", pause=0.1)
        subprocess.run(["xdotool", "type", "--delay", "10", "PING\\r\\n"], env=env)
        key(env, "alt+s", "shift+Tab", "t", "Tab", "ctrl+a", pause=0.1)
        subprocess.run(["xdotool", "type", "--delay", "10", "PONG\\r\\n"], env=env)
        key(env, "Return", pause=0.5)
        got, _ = answer_after(fd, [b"PING\r\n"])
        check("a text rule typed into the list answers too", got == b"PONG\r\n", repr(got))
        if screenshot:
            key(env, "alt+l", pause=0.5)  # the list focused, its rule current
            subprocess.run(["import", "-window", answers, screenshot], env=env, check=True)
        key(env, "alt+p", pause=0.5)
        got, _ = answer_after(fd, [REQUEST], wait=0.5)
        check("a paused list answers nothing", got == b"", got.hex(" "))
        key(env, "alt+p", pause=0.5)
        got, _ = answer_after(fd, [REQUEST])
        check("unpaused, it answers again", got == ANSWER, got.hex(" "))
        os.close(fd)
    finally:
        s.end()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bytepane", default=os.path.join(ROOT, "build", "app", "bytepane"))
    ap.add_argument("--screenshot", help="PNG of the Answers window with the rule typed into it")
    args = ap.parse_args()
    require("Xvfb", "openbox", "xdotool", "socat")
    work = tempfile.mkdtemp(prefix="bp-answers-")
    rules = os.path.join(work, "slave.txt")
    with open(rules, "w") as f:
        f.write(RULES)
    capture = os.path.join(work, "rx.bin")
    desk = Desktop()
    s = None
    try:
        s = Session(desk, os.path.abspath(args.bytepane), args=["--answers", rules, "--capture", capture])
        fd = raw_far_end(s.b)
        got, first = answer_after(fd, [REQUEST])
        check("a matched request gets its answer with the CRC filled in", got == ANSWER, got.hex(" "))
        check("the answer's first byte comes within 50 ms", first is not None and first < 0.05,
              f"{first * 1000:.1f} ms" if first is not None else "none")
        got, first = answer_after(fd, [REQUEST[:3], REQUEST[3:]])
        check("a request written in two pieces 5 ms apart gets it too", got == ANSWER, got.hex(" "))
        got, _ = answer_after(fd, [bytes.fromhex("0203000000024439")])
        check("a request no rule matches gets nothing", got == b"", got.hex(" "))
        os.close(fd)
        s.end()
        s = None
        with open(os.path.splitext(capture)[0] + ".txt") as f:
            log = f.read()
        marks = log.count("-- answer: rule 1")
        check("the capture's log marks each answer with its rule", marks == 2, f"{marks} marks")
        typed_into_the_list(desk, os.path.abspath(args.bytepane), args.screenshot)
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
