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

# The topic sub-folders each library may have (window code in gui/ and the program entry in
# main/ aside). A sub-folder not listed here is reported: add it here with a name that says
# its topic.
TOPICS = {
    "files": ["biff", "charts", "clipboard", "delimited", "load", "ods", "package", "save", "xlsx", "xlsx/read", "xlsx/write"],
    "formula": ["calc", "eval", "functions", "graph", "parse"],
    "model": ["format", "state"],
    "platform": ["fonts"],
}

# Topics (a .cpp and its .h count as one) a folder may hold directly.
MAX_TOPICS = 26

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
        for root, dirs, _ in os.walk(os.path.join(src, d)):
            rel = os.path.relpath(root, os.path.join(src, d)).replace(os.sep, "/")
            if rel != "." and rel.split("/")[0] not in ("gui", "main") and rel not in TOPICS.get(d, []):
                problems.append(f"src/{d}/{rel}/: a topic folder missing from TOPICS in tests/layering/check_layers.py")
            # A .cpp and its .h are one topic; past MAX_TOPICS a folder needs topic folders.
            stems = {os.path.splitext(n)[0] for n in os.listdir(root)
                     if n.endswith((".h", ".cpp")) and os.path.isfile(os.path.join(root, n))}
            if len(stems) > MAX_TOPICS:
                shown_dir = os.path.relpath(root, os.path.dirname(os.path.abspath(src)))
                problems.append(f"{shown_dir}/: {len(stems)} topics, more than {MAX_TOPICS}; sort them into topic folders")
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
