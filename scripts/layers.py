#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Holds the house's floors: a room includes only rooms on its own floor or below,
and only rooms whose library its own library says it uses; the rooms below the
windows include no Qt header; no files include one another round in a circle.

    /usr/bin/python3 scripts/layers.py [ROOT]

Prints every include that runs up a floor, every include of a room whose library is
not among the including library's declared dependencies (CMake's
target_link_libraries, followed through), every Qt include in a Qt-free room, and every
circle of includes between rooms or between the files of one room, and exits 1 if there
is one. The tests' folders stand on the floor of the room they test. The test command
runs it.
"""
import os
import re
import sys

# The floors from the ground up; rooms on one floor may include one another.
# The platform's folders are floors of their own: the base helpers, threads,
# the device layer, then the Qt helpers.
FLOORS = [
    ["platform"],
    ["platform/thread"],
    ["platform/device"],
    ["platform/gui"],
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
# Rooms, or parts of one, that build without Qt.
QT_FREE = ("platform/", "serial/", "bytes/", "session/", "capture/")
QT_ALLOWED = ("platform/gui/",)
# The library each room's sources build into, where the folder's CMakeLists
# does not say it by itself (a folder with two libraries).
ROOM_LIBRARY = {"platform": "bp_platform", "platform/thread": "bp_platform", "platform/device": "bp_platform",
                "platform/gui": "bp_platform_gui"}

INCLUDE = re.compile(r'^\s*#\s*include\s+([<"])([^>"]+)[>"]')


def room_of(path):
    """The room a source or a header is in: its top folder, or platform's folder."""
    parts = path.split("/")
    if parts[0] == "tests" and len(parts) > 2:
        # A subsystem's tests stand on the highest floor of its rooms.
        rooms = [r for r in FLOOR if r.split("/")[0] == parts[1]]
        return max(rooms, key=FLOOR.get) if rooms else None
    if parts[0] == "platform" and len(parts) > 2 and "platform/" + parts[1] in FLOOR:
        return "platform/" + parts[1]
    return parts[0] if parts[0] in FLOOR else None


def sources(root):
    for top in ["tests"] + sorted({r.split("/")[0] for r in FLOOR}):
        for folder, _, files in os.walk(os.path.join(root, top)):
            for name in sorted(files):
                if name.endswith((".cpp", ".h")):
                    yield os.path.relpath(os.path.join(folder, name), root)


def libraries(root):
    """Each room's libraries and each library's declared dependencies."""
    made, uses = {}, {}
    for top in sorted({r.split("/")[0] for r in FLOOR}):
        path = os.path.join(root, top, "CMakeLists.txt")
        if not os.path.exists(path):
            continue
        text = re.sub(r"#[^\n]*", "", open(path, encoding="utf-8").read())
        for lib in re.findall(r"add_library\(\s*(bp_\w+)", text):
            made.setdefault(top, set()).add(lib)
        for lib, rest in re.findall(r"target_link_libraries\(\s*(bp_\w+)([^)]*)\)", text):
            uses.setdefault(lib, set()).update(re.findall(r"\bbp_\w+", rest))
    room_libs = {}
    for room in FLOOR:
        room_libs[room] = {ROOM_LIBRARY[room]} if room in ROOM_LIBRARY else made.get(room, set())

    def closure(lib, seen):
        for nxt in uses.get(lib, ()):
            if nxt not in seen:
                seen.add(nxt)
                closure(nxt, seen)
        return seen
    reach = {room: set().union(*(closure(lib, {lib}) for lib in libs)) if libs else set()
             for room, libs in room_libs.items()}
    return room_libs, reach


def circles(edges):
    """The strongly connected groups of more than one node (Tarjan)."""
    index, low, stack, on, found = {}, {}, [], set(), []

    def visit(node):
        index[node] = low[node] = len(index)
        stack.append(node)
        on.add(node)
        for nxt in edges.get(node, ()):
            if nxt not in index:
                visit(nxt)
                low[node] = min(low[node], low[nxt])
            elif nxt in on:
                low[node] = min(low[node], index[nxt])
        if low[node] == index[node]:
            group = []
            while True:
                top = stack.pop()
                on.discard(top)
                group.append(top)
                if top == node:
                    break
            if len(group) > 1:
                found.append(sorted(group))
    sys.setrecursionlimit(10000)
    for node in sorted(edges):
        if node not in index:
            visit(node)
    return found


def main():
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), ".."))
    room_libs, reach = libraries(root)
    faults = []
    edges = {}
    unit_edges = {}
    for path in sources(root):
        room = room_of(path)
        if room is None:
            continue
        test = path.startswith("tests/")
        unit = os.path.splitext(path)[0]
        with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
            for number, line in enumerate(f, 1):
                m = INCLUDE.match(line)
                if not m:
                    continue
                bracket, target = m.groups()
                where = f"{path}:{number}: {target}"
                if bracket == "<" and re.match(r"Q[A-Z]|Qt", target):
                    if not test and path.startswith(QT_FREE) and not path.startswith(QT_ALLOWED):
                        faults.append(f"{where}: a Qt header in a room without Qt")
                    continue
                other = room_of(target)
                if bracket != '"' or other is None:
                    continue
                target_unit = os.path.splitext(target)[0]
                if target_unit != unit:
                    unit_edges.setdefault(unit, set()).add(target_unit)
                if other == room:
                    continue
                if FLOOR[other] > FLOOR[room]:
                    faults.append(f"{where}: {room}/ includes {other}/, a floor up")
                elif not test and room_libs[other] and not room_libs[other] & reach[room]:
                    faults.append(f"{where}: {room}/ includes {other}/, whose library "
                                  f"{'/'.join(sorted(room_libs[other]))} its library does not name")
                if not test:
                    edges.setdefault(room, set()).add(other)
    for group in circles(edges):
        faults.append(f"a circle of includes between the rooms {', '.join(group)}")
    for group in circles(unit_edges):
        faults.append(f"a circle of includes between the files {', '.join(group)}")
    for fault in faults:
        print("layers: " + fault, file=sys.stderr)
    if faults:
        print("layers: an include runs up the floors (see scripts/layers.py for them)", file=sys.stderr)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
