"""The bridge's core API on hand-made run directories."""
import ast
import json
import math
import re

import polars as pl
import pytest

from conftest import BRIDGE, load_bridge, make_run_dir

TWO_SHEETS = [
    {"name": "Data", "rows": [["Label", "Value"], ["x", 2.5], [None, 3.0]]},
    {"name": "Other", "rows": [[10.0, 20.0]]},
]


def test_loads_only_standard_modules_at_import():
    tree = ast.parse(BRIDGE.read_text(encoding="utf-8"))
    top = set()
    for node in tree.body:
        if isinstance(node, ast.Import):
            top.update(a.name for a in node.names)
        elif isinstance(node, ast.ImportFrom):
            top.add(node.module)
    assert top <= {"os", "json", "math", "atexit", "re", "builtins", "ast", "copy", "bisect"}
    doc = ast.get_docstring(tree)
    assert "import tessarolune as qx" in doc and "do not edit" in doc


def test_get_reads_cells_and_none_outside(bridge):
    qx = bridge(TWO_SHEETS)
    cases = [((1, 1), "Label"), ((2, 2), "2.5"), ((3, 1), None), ((3, 2), "3"),
             ((0, 1), None), ((1, 0), None), ((10**6, 1), None), ((1, 3), None)]
    for (r, c), want in cases:
        assert qx.get(r, c) == want, (r, c)
    assert qx.select_sheet("Other")
    assert qx.get(1, 2) == 20.0 and isinstance(qx.get(1, 2), float)
    assert qx._col_cache[(1, 1)] == [20.0]


def test_get_on_a_sheet_without_rows(bridge):
    qx = bridge([{"name": "Empty", "rows": [], "labels": ["A", "B"]}])
    assert qx.get(1, 1) is None and qx.df().width == 2 and qx.df().height == 0


def test_sheet_resolution(bridge):
    qx = bridge(TWO_SHEETS, active=1)
    assert qx.sheet().equals(qx.sheet("Other"))
    assert qx.sheet(1)["A"].to_list() == ["Label", "x", None]
    assert qx.sheet("nope").equals(qx.sheet(2))  # no such name: the active sheet
    assert qx.sheet(True).equals(qx.df())        # a boolean counts as None
    assert [qx._resolve(t) for t in (None, 1, 2, "Data", "data", False)] == [1, 0, 1, 0, 1, 1]
    with pytest.raises(Exception):
        qx.sheet(5)  # no input frame behind that index


def test_sheet_names_and_selection(bridge):
    qx = bridge([{"name": "Sheet1", "rows": [[1.0]]}])
    assert (qx.select_sheet("nope"), qx.select_sheet(2), qx.sheet_count(), qx.sheet_name()) == (False, False, 1, "Sheet1")
    assert qx.sheet_name(0) is None and qx.sheet_name(2) is None and qx.sheet_name(1) == "Sheet1"
    qx2 = bridge(TWO_SHEETS)
    assert qx2.select_sheet(2) and qx2._active == 1
    assert not qx2.select_sheet(0) and qx2._active == 1
    assert qx2.select_sheet("Data") and qx2._active == 0


def test_meta_state_and_defaults(tmp_path):
    run = make_run_dir(tmp_path, TWO_SHEETS)
    meta = json.loads((run / "meta.json").read_text())
    meta["number_formats"] = [[[0, 1, "percentage", "0.0%"]], []]
    meta["origins"] = [[2, 1], [0, 0]]
    meta["hidden"] = [False, True]
    meta["native_kpis"] = [{"sheet": "Data", "kpi": "x"}, {"sheet": 3}, "junk", {"sheet": "Other"}]
    (run / "meta.json").write_text(json.dumps(meta))
    qx = load_bridge(run)
    assert qx.meta() is qx._META
    assert qx._NUMBER_FORMATS == [{(0, 1): {"kind": "percentage", "code": "0.0%"}}, {}]
    assert qx._ORIGINS == [(2, 1), (0, 0)] and qx._SHEET_HIDDEN == [False, True]
    assert qx._HAS_NATIVE_KPIS and len(qx._NATIVE_KPIS) == 4
    assert {k: len(v) for k, v in qx._NATIVE_KPIS_BY_SHEET.items()} == {"Data": 1, "Other": 1}

    (run / "meta.json").write_text(json.dumps({"names": ["A", "B"]}))
    bare = load_bridge(run)
    assert (bare._active, bare._HAS_NATIVE_KPIS, bare._NATIVE_KPIS) == (0, False, [])
    assert bare._SHEET_HIDDEN == [False, False] and bare._ORIGINS == [(0, 0), (0, 0)]
    assert bare._NUMBER_FORMATS == [{}, {}]


def test_missing_or_broken_meta_fails_the_import(tmp_path):
    run = make_run_dir(tmp_path, TWO_SHEETS)
    (run / "meta.json").write_text("{")
    with pytest.raises(ValueError):
        load_bridge(run)
    (run / "meta.json").unlink()
    with pytest.raises(OSError):
        load_bridge(run)


def test_set_buffers_json_safe_entries(bridge):
    qx = bridge(TWO_SHEETS, active=1)
    for v in (float("nan"), float("inf"), "=A2*2", "42", True, 7, None, 2.5, object):
        qx.set(1, 2, v)
    vs = [e["v"] for e in qx._writes]
    assert vs[:8] == [None, None, "=A2*2", "42", True, 7, None, 2.5]
    assert vs[8] == str(object)
    assert all(e["sheet"] == 1 and e["r"] == 1 and e["c"] == 2 for e in qx._writes)
    qx.set(3.0, "4", 1)
    assert (qx._writes[-1]["r"], qx._writes[-1]["c"]) == (3, 4)


def test_write_stamps_a_polars_frame(bridge):
    qx = bridge(TWO_SHEETS)
    frame = pl.DataFrame({"a": [1, 2, 3], "b": ["x", "y", "z"]})
    qx.write(frame, at="C5")
    qx.write(frame, at="a1", header=0)
    assert qx._writes == [{"stamp": "stamp_0.arrow", "r": 5, "c": 3, "header": True, "sheet": 0},
                          {"stamp": "stamp_1.arrow", "r": 1, "c": 1, "header": False, "sheet": 0}]
    assert pl.read_ipc(qx._path("stamp_0.arrow")).equals(frame)


def test_write_of_other_tables_as_cell_writes(bridge):
    qx = bridge(TWO_SHEETS)
    qx.write([[1, 2], [3, 4]], at="b2", header=False)
    assert [(e["r"], e["c"], e["v"]) for e in qx._writes] == [(2, 2, 1), (2, 3, 2), (3, 2, 3), (3, 3, 4)]

    class Table:
        columns = ["n", 5]

        def iter_rows(self):
            return iter([(1, "a"), (2, "b")])

    qx._writes.clear()
    qx.write(Table(), at="A1")
    assert [(e["r"], e["c"], e["v"]) for e in qx._writes] == [(1, 1, "n"), (1, 2, "5"), (2, 1, 1), (2, 2, "a"),
                                                              (3, 1, 2), (3, 2, "b")]
    with pytest.raises(ValueError):
        qx.write([[1]], at="A1B")


def test_addresses_and_columns(bridge):
    qx = bridge(TWO_SHEETS)
    table = [("AA10", (10, 27)), ("", (1, 1)), (" b2 ", (2, 2)), ("7", (7, 1)), ("XFD1048576", (1048576, 16384)),
             ("c", (1, 3))]
    for text, want in table:
        assert qx._a1(text) == want, text
    for n, letters in [(0, "A"), (25, "Z"), (26, "AA"), (701, "ZZ"), (702, "AAA"), (16383, "XFD")]:
        assert qx._column_text(n) == letters
        assert qx._column_number(letters.lower()) == n


def test_jsonable(bridge):
    qx = bridge(TWO_SHEETS)
    assert [qx._jsonable(v) for v in (None, True, 3, 1.5, -math.inf, "t", (1, 2))] == [None, True, 3, 1.5, None, "t", "(1, 2)"]


def test_flush_writes_entries_and_charts_only_when_asked(bridge):
    qx = bridge(TWO_SHEETS)
    qx._flush()
    assert json.loads(open(qx._path("writes.json")).read()) == []
    assert not (qx._path("charts.json") and __import__("os").path.exists(qx._path("charts.json")))
    qx.select_sheet(2)
    qx.add_chart("line", "A1:B3", "T\u00e9")
    qx.add_chart(3, None)
    qx.set(1, 1, "\u00e9")
    qx._flush()
    raw = open(qx._path("charts.json"), encoding="utf-8").read()
    assert "\\u00e9" in raw  # the JSON module's default form
    assert json.loads(raw) == [{"kind": "line", "range": "A1:B3", "title": "T\u00e9", "sheet": 1},
                               {"kind": "3", "range": "None", "title": None, "sheet": 1}]
    assert json.loads(open(qx._path("writes.json")).read()) == [{"r": 1, "c": 1, "v": "\u00e9", "sheet": 1}]
