"""Hand-made run directories for the bridge module, as the program writes them.

Each sheet is given as rows of Python values; its input frame follows the
program's column rule (a column holding any text is a String column with its
numbers as their general text, otherwise Float64), and meta.json carries the
keys the bridge reads. Every run directory gets its own copy of the module,
loaded in a fresh module object."""
import atexit
import importlib.util
import itertools
import json
import os
import pathlib
import shutil

import polars as pl
import pytest

HERE = pathlib.Path(__file__).resolve().parent
BRIDGE = pathlib.Path(os.environ.get("QX_BRIDGE_MODULE") or HERE.parents[2] / "resources" / "tessarolune.py")
_counter = itertools.count()


def column_letters(c):
    n, s = c + 1, ""
    while n:
        n, r = divmod(n - 1, 26)
        s = chr(65 + r) + s
    return s


def general_text(v):
    """The grid's general number text for the values tests use."""
    if isinstance(v, bool):
        return "TRUE" if v else "FALSE"
    if isinstance(v, (int, float)) and float(v).is_integer() and abs(v) < 1e15:
        return str(int(v))
    return repr(float(v))


def write_frame(path, rows, labels):
    width = len(labels)
    columns = {}
    for j, label in enumerate(labels):
        cells = [row[j] if j < len(row) else None for row in rows]
        if any(isinstance(v, str) for v in cells):
            data = [None if v is None else (v if isinstance(v, str) else general_text(v)) for v in cells]
            columns[label] = pl.Series(label, data, dtype=pl.String)
        else:
            data = [None if v is None else float(v) for v in cells]
            columns[label] = pl.Series(label, data, dtype=pl.Float64)
    frame = pl.DataFrame(list(columns.values())) if width else pl.DataFrame()
    frame.write_ipc(path)


def make_run_dir(root, sheets, active=0, native_kpis=None):
    """sheets: dicts with name, rows, and optionally labels, hidden, origin
    (row0, col0), formulas [(r, c, text)], fonts [(r, c, "#RRGGBB")], formats
    [(r, c, kind, code)], dates [(r, c)], all 0-based grid positions."""
    run = pathlib.Path(root) / "run{}".format(next(_counter))
    run.mkdir()
    meta = {"active": active, "names": [], "hidden": [], "dims": [], "origins": [], "date_cells": [],
            "formula_cells": [], "font_colors": [], "number_formats": []}
    for i, s in enumerate(sheets):
        rows = s.get("rows", [])
        width = max([len(r) for r in rows] + [s.get("width", 0)])
        labels = s.get("labels") or [column_letters(j) for j in range(width)]
        write_frame(run / "input_{}.arrow".format(i), rows, labels)
        meta["names"].append(s["name"])
        meta["hidden"].append(bool(s.get("hidden", False)))
        meta["dims"].append({"cols": len(labels), "rows": len(rows)})
        meta["origins"].append(list(s.get("origin", (0, 0))))
        meta["date_cells"].append([list(d) for d in s.get("dates", [])])
        meta["formula_cells"].append([list(f) for f in s.get("formulas", [])])
        meta["font_colors"].append([list(f) for f in s.get("fonts", [])])
        meta["number_formats"].append([list(f) for f in s.get("formats", [])])
    if native_kpis is not None:
        meta["native_kpis"] = native_kpis
    (run / "meta.json").write_text(json.dumps(meta, sort_keys=True, separators=(",", ":")), encoding="utf-8")
    shutil.copyfile(BRIDGE, run / "tessarolune.py")
    return run


def load_bridge(run):
    """The run directory's module, freshly imported with TESSAROLUNE_RUN_DIR set."""
    old = os.environ.get("TESSAROLUNE_RUN_DIR")
    os.environ["TESSAROLUNE_RUN_DIR"] = str(run)
    try:
        spec = importlib.util.spec_from_file_location("tessarolune_{}".format(next(_counter)), run / "tessarolune.py")
        module = importlib.util.module_from_spec(spec)
        spec.loader.exec_module(module)
    finally:
        if old is None:
            os.environ.pop("TESSAROLUNE_RUN_DIR", None)
        else:
            os.environ["TESSAROLUNE_RUN_DIR"] = old
    # The test calls the exit hook itself when it wants the files.
    atexit.unregister(module._flush)
    return module


@pytest.fixture
def bridge(tmp_path):
    """bridge(sheets, active=0, native_kpis=None) -> the loaded module."""

    def make(sheets, active=0, native_kpis=None):
        return load_bridge(make_run_dir(tmp_path, sheets, active, native_kpis))

    return make


@pytest.fixture
def program():
    """The built program, when the test runs from ctest."""
    path = os.environ.get("QX_PROGRAM")
    if not path:
        pytest.skip("QX_PROGRAM is not set (run through ctest)")
    return path
