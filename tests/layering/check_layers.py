#!/usr/bin/env python3
"""Checks that the libraries under src/ form layers: each src/<dir> (its gui/ and other
sub-folders with it) includes only headers of its own folder and of the folders below it
in LAYERS. Prints every file and include that breaks the rule and exits 1.

Usage: check_layers.py <src dir>

Grammar of what is read, per line of a .h or .cpp file:
    '#' space* 'include' space* ( '"' path '"' | '<' path '>' )
A path whose first component names a folder of src/ is checked; others (system and
package headers such as "backends/imgui_impl_glfw.h") are not. A path with a '..'
component is refused outright: it would hide which folder it reaches.
"""
import os
import re
import sys

# Lowest first. A later folder may include any earlier one, never the reverse. Charts sit
# under files: the .xlsx writer puts chart parts together through the chart export. Arrow
# (the Arrow IPC files that macros exchange) sits with the file formats.
# platform/gui (the window host and UI kit over Dear ImGui) is part of platform, and
# window code under <dir>/gui/ follows the rule of <dir>.
LAYERS = [
    "platform",
    "model",
    "formula",
    "charts",
    "files",
    "arrow",
    "analysis",
    "macros",
    "bloomberg",
    "assistant",
    "grid",
    "ribbon",
    "app",
]

INCLUDE = re.compile(r'^\s*#\s*include\s*(?:"([^"]+)"|<([^>]+)>)')


def main(argv):
    if len(argv) != 2:
        print("usage: check_layers.py <src dir>")
        return 2
    src = argv[1]
    rank = {name: i for i, name in enumerate(LAYERS)}
    folders = sorted(d for d in os.listdir(src) if os.path.isdir(os.path.join(src, d)))
    problems = []
    for d in folders:
        if d not in rank:
            problems.append(f"src/{d}/: a library folder missing from the list in tests/layering/check_layers.py")
    for d in folders:
        if d not in rank:
            continue
        for root, _, files in os.walk(os.path.join(src, d)):
            for name in sorted(files):
                if not name.endswith((".h", ".hpp", ".cpp", ".cc", ".inc")):
                    continue
                path = os.path.join(root, name)
                shown = os.path.relpath(path, os.path.dirname(os.path.abspath(src)))
                with open(path, encoding="utf-8", errors="replace") as f:
                    for number, line in enumerate(f, 1):
                        m = INCLUDE.match(line)
                        if not m:
                            continue
                        target = m.group(1) or m.group(2)
                        parts = target.split("/")
                        if ".." in parts:
                            problems.append(f"{shown}:{number}: #include \"{target}\": no '..' in includes")
                            continue
                        top = parts[0]
                        if len(parts) < 2 or top not in rank:
                            continue  # a package header, or a folder reported above
                        if rank[top] > rank[d]:
                            problems.append(f"{shown}:{number}: #include \"{target}\": {d} lies below {top} "
                                            f"and may not include it")
    for p in problems:
        print(p)
    if problems:
        print(f"layering: {len(problems)} problem(s); order, lowest first: {', '.join(LAYERS)}")
        return 1
    print(f"layering: {len(folders)} folders in order, no upward include")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
