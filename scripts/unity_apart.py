#!/usr/bin/env python3
# Finds, for the files of cmake/unity_alone.cmake, units they can share: prints the
# QX_UNITY_APART entries of that file.
#   scripts/unity_apart.py [build dir, default build/debug] [jobs, default 8]
# Sections: reading the build's compile commands; checking a unit; packing.
# The build dir is a QX_UNITY debug tree (test.sh's). A unit is the files of one target,
# QX_UNITY_BATCH at most, that compile together (gcc -fsyntax-only with the target's own
# command): a clash of internal names is a redefinition error. Each target's files are
# packed first fit, in their order.
import concurrent.futures
import json
import os
import re
import subprocess
import sys
import tempfile

root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, 'build/debug'))
jobs = int(sys.argv[2]) if len(sys.argv) > 2 else 8
batch = 8

# -- reading the build's compile commands
listing = open(os.path.join(root, 'cmake/unity_alone.cmake')).read()
alone_part = listing[listing.index('set(QX_UNITY_ALONE'):]
alone_part = alone_part[:alone_part.index(')')]
alone = re.findall(r'^\s+((?:src|tests)/\S+\.cpp)$', alone_part, re.M)
files_of = {}
command_of = {}
for entry in json.load(open(os.path.join(build, 'compile_commands.json'))):
    rel = os.path.relpath(entry['file'], root)
    if rel not in alone:
        continue
    target = re.search(r' -o \S*CMakeFiles/([^/]+)\.dir/', entry['command']).group(1)
    files_of.setdefault(target, []).append(rel)
    command = re.sub(r'^.*?ccache ', '', entry['command'])
    command = re.sub(r' -MD -MT \S+ -MF \S+', '', command)
    command_of[target] = re.sub(r' -o \S+ -c \S+', '', command)

# -- checking a unit
scratch = tempfile.mkdtemp(prefix='unity_apart_')


def compiles(target, files):
    fd, unit = tempfile.mkstemp(suffix='.cxx', dir=scratch)
    with os.fdopen(fd, 'w') as out:
        for rel in files:
            out.write('#include "%s/%s"\n' % (root, rel))
    done = subprocess.run(command_of[target] + ' -fsyntax-only -w ' + unit, shell=True, cwd=build,
                          capture_output=True)
    os.unlink(unit)
    return done.returncode == 0


# -- packing
checks = concurrent.futures.ThreadPoolExecutor(jobs)


def pack(target):
    units = []
    for rel in files_of[target]:
        open_units = [u for u in units if len(u) < batch]
        fits = list(checks.map(lambda u: compiles(target, u + [rel]), open_units))
        for unit, fit in zip(open_units, fits):
            if fit:
                unit.append(rel)
                break
        else:
            units.append([rel])
    return target, units


with concurrent.futures.ThreadPoolExecutor(4) as targets:
    packed = dict(targets.map(pack, sorted(files_of, key=lambda t: -len(files_of[t]))))
for target in sorted(packed):
    for unit in packed[target]:
        if len(unit) > 1:
            print('  "%s"' % ' '.join(unit))
