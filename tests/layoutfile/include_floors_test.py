#!/usr/bin/env python3
"""Fails when a file of the engine includes an engine header of a higher floor.

    python3 include_floors_test.py SOURCE_DIR

The engine's folders are floors, lowest first (layoutfile/CMakeLists.txt):
util < os < pager < table < index < the top folder < queries. A file may
include headers of its own floor and of the floors below it. The top
folder's error.h, value.h and row_id.h are vocabulary every floor may use;
they themselves include only each other. Prints each include that goes up,
with its file and line, and exits 1 if there is one.
"""
import pathlib
import re
import sys

FLOORS = ["util", "os", "pager", "table", "index", "", "queries"]  # "": the top folder
VOCABULARY = {"error.h", "value.h", "row_id.h"}
INCLUDE = re.compile(r'^\s*#\s*include\s+"layoutfile/([^"]+)"')


def floor_of(relative):
    """The floor of a path inside layoutfile/: -1 for the vocabulary, else
    its index in FLOORS; None for a folder that is no floor."""
    parts = pathlib.PurePosixPath(relative).parts
    if len(parts) == 1:
        return -1 if parts[0] in VOCABULARY else FLOORS.index("")
    return FLOORS.index(parts[0]) if parts[0] in FLOORS else None


def name(floor):
    return "the vocabulary" if floor == -1 else (FLOORS[floor] or "the top folder")


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    engine = pathlib.Path(sys.argv[1]) / "layoutfile"
    problems = []
    files = sorted(p for p in engine.rglob("*") if p.suffix in {".h", ".cpp", ".inc"})
    if not files:
        sys.exit(f"no engine sources under {engine}")
    for path in files:
        relative = path.relative_to(engine).as_posix()
        own = floor_of(relative)
        if own is None:
            problems.append(f"layoutfile/{relative}: in a folder that is no floor")
            continue
        text = path.read_text(encoding="utf-8", errors="replace")
        for number, line in enumerate(text.splitlines(), 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            target = floor_of(match.group(1))
            if target is None:
                problems.append(f"layoutfile/{relative}:{number}: includes "
                                f"layoutfile/{match.group(1)}, in a folder that is no floor")
            elif target > own:
                problems.append(f"layoutfile/{relative}:{number}: includes "
                                f"layoutfile/{match.group(1)}, a floor up ({name(own)} may "
                                f"include only {name(own)} and the floors below it)")
    for problem in problems:
        print(problem)
    if problems:
        print(f"{len(problems)} include(s) against the engine's floors")
        return 1
    print(f"{len(files)} engine files include only their own floor and those below")
    return 0


if __name__ == "__main__":
    sys.exit(main())
