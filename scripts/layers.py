#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Holds the house's floors: a room includes only rooms on its own floor or below, and
the rooms below the windows include no Qt header.

    /usr/bin/python3 scripts/layers.py [ROOT]

Prints every include that runs up a floor, every Qt include in a Qt-free room and every
circle of includes between rooms, and exits 1 if there is one. The test command runs it.
"""
import os
import re
import sys

# The floors from the ground up; rooms on one floor may include one another.
FLOORS = [
    ["platform"],
    ["serial"],
    ["bytes"],
    ["session"],
    ["capture"],
    ["terminal"],
    ["send", "frames"],
    ["panel"],
    ["app"],
]
FLOOR = {room: level for level, rooms in enumerate(FLOORS) for room in rooms}
# Rooms, or parts of one, that build without Qt: the device layer, the serial
# component, the floor for bytes, the port session and the capture.
QT_FREE = ("platform/", "serial/", "bytes/", "session/", "capture/")
QT_ALLOWED = ("platform/gui/",)

INCLUDE = re.compile(r'^\s*#\s*include\s+([<"])([^>"]+)[>"]')


def room_of(path):
    top = path.split("/", 1)[0]
    return top if top in FLOOR else None


def sources(root):
    for room in FLOOR:
        for folder, _, files in os.walk(os.path.join(root, room)):
            for name in sorted(files):
                if name.endswith((".cpp", ".h")):
                    yield os.path.relpath(os.path.join(folder, name), root)


def main():
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), ".."))
    faults = []
    edges = {}
    for path in sources(root):
        room = room_of(path)
        with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
            for number, line in enumerate(f, 1):
                m = INCLUDE.match(line)
                if not m:
                    continue
                bracket, target = m.groups()
                where = f"{path}:{number}: {target}"
                if bracket == "<" and re.match(r"Q[A-Z]|Qt", target):
                    if path.startswith(QT_FREE) and not path.startswith(QT_ALLOWED):
                        faults.append(f"{where}: a Qt header in a room without Qt")
                    continue
                other = room_of(target)
                if bracket != '"' or other is None or other == room:
                    continue
                if FLOOR[other] > FLOOR[room]:
                    faults.append(f"{where}: {room}/ includes {other}/, a floor up")
                edges.setdefault(room, set()).add(other)
    # Circles between rooms of one floor (up-arrows are faults already).
    def reach(start, node, seen):
        for nxt in edges.get(node, ()):
            if nxt == start:
                return True
            if nxt not in seen:
                seen.add(nxt)
                if reach(start, nxt, seen):
                    return True
        return False
    for room in sorted(edges):
        if reach(room, room, set()):
            faults.append(f"{room}/: a circle of includes runs through it")
    for fault in faults:
        print("layers: " + fault, file=sys.stderr)
    if faults:
        print("layers: an include runs up the floors (see scripts/layers.py for them)", file=sys.stderr)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
