"""tessarolune: the open workbook as seen from a Python macro.

Generated into each run directory by Tessarolune; do not edit.

    import tessarolune as qx
    qx.meta()    the workbook description (sheet names, sizes, origins, formulas, formats, KPIs)

This is the module's first form: it reads the run directory's meta.json. Macros
that land values write writes.json, charts.json and stamp_*.arrow files into the
run directory themselves until the frame and write-back functions are added.
"""
import json
import os

_RUN_DIR = os.environ.get("TESSAROLUNE_RUN_DIR", ".")


def _path(name):
    return os.path.join(_RUN_DIR, name)


try:
    with open(_path("meta.json"), encoding="utf-8") as _f:
        _META = json.load(_f)
except (OSError, ValueError):
    _META = {}


def meta():
    """The parsed meta.json dictionary."""
    return _META
