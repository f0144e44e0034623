#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Answers of the real Bytepane under Xvfb and openbox, started with --answers, toward
a far end on a socat pair that plays a Modbus master:

    /usr/bin/python3 tests/desktop/answerscheck.py [--bytepane build/app/bytepane]

- a request the rules match gets its answer, the CRC filled in, within 50 ms;
- the same request written in two pieces 5 ms apart gets it too;
- a request no rule matches gets nothing;
- the capture's log marks each answer with its rule.
Prints one line per check and exits 1 if any failed, 77 when a tool is missing.
"""
import argparse
import os
import select
import shutil
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desk import ROOT, Desktop, Session, require  # noqa: E402
from sendcheck import raw_far_end, read_for  # noqa: E402
from usercheck import RESULTS, check  # noqa: E402

RULES = """# A Modbus RTU slave at address 1 answering a read of two holding registers.
when 01 03 00 00 00 02 ?? ?? send 01 03 04 00 2A 00 2B {CRC-16/MODBUS}
"""
REQUEST = bytes.fromhex("010300000002C40B")
ANSWER = bytes.fromhex("01030400 2A002B9BE4".replace(" ", ""))


def answer_after(fd, pieces, gap=0.005):
    """Writes the pieces gap apart; the answer's bytes and the time to its first byte."""
    read_for(fd, 0.05)  # nothing left over
    for i, piece in enumerate(pieces):
        if i:
            time.sleep(gap)
        os.write(fd, piece)
    start = time.monotonic()
    ready, _, _ = select.select([fd], [], [], 2.0)
    first = time.monotonic() - start if ready else None
    got = read_for(fd, 0.2)
    return got, first


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bytepane", default=os.path.join(ROOT, "build", "app", "bytepane"))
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
