#!/usr/bin/env python3
# `--tag` on a 100 MB workbook: wall time and peak resident memory of the program.
# Usage: bench/tag_large.py build/release/src/tessarolune [megabytes]
# The workbook is the analysis MODEL fixture plus an incompressible 100 MB media part,
# which the tag store copies raw; the peak should be about twice the file plus the tag part.
import os, resource, shutil, subprocess, sys, tempfile, time, zipfile

program = os.path.abspath(sys.argv[1])
megabytes = int(sys.argv[2]) if len(sys.argv) > 2 else 100
here = os.path.dirname(os.path.abspath(__file__))
model = os.path.join(here, "..", "tests", "analysis", "fixtures", "model.xlsx")

with tempfile.TemporaryDirectory() as d:
    big = os.path.join(d, "big.xlsx")
    with zipfile.ZipFile(model) as src, zipfile.ZipFile(big, "w") as dst:
        for info in src.infolist():
            dst.writestr(info, src.read(info))
        dst.writestr(zipfile.ZipInfo("xl/media/blob.bin"), os.urandom(megabytes << 20), zipfile.ZIP_STORED)
    size = os.path.getsize(big)
    for run in range(2):
        start = time.monotonic()
        p = subprocess.Popen([program, "--tag", big, "P&L", "B2", "tag%d" % run],
                             stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        _, status, usage = os.wait4(p.pid, 0)
        wall = time.monotonic() - start
        err = p.stderr.read().decode().strip()
        print("run %d: %s; file %.1f MB, wall %.2f s, peak RSS %.1f MB" %
              (run + 1, err, size / 1048576, wall, usage.ru_maxrss / 1024))
