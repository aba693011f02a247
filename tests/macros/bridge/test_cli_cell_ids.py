"""Public cell ids through --run-py on a workbook openpyxl saved with its data
starting at C3: the ids name the same cells openpyxl reports, not positions in
the program's grid."""
import json

import openpyxl
import pytest

from test_cli import run_py

MACRO = """
import json
import tessarolune as qx
out = {{"described": {{}}, "outside": {{}}}}
for cell in {cells!r}:
    d = qx.describe_cell(cell)
    out["described"][cell] = [d["cell"], d["cached_value"]]
for cell in {outside!r}:
    try:
        qx.describe_cell(cell)
        out["outside"][cell] = None
    except ValueError as e:
        out["outside"][cell] = str(e)
out["precedents"] = sorted(qx.describe_cell("Data!E5", include_dependencies=True)["dependencies"]["direct_precedents"])
out["traced"] = sorted(n["id"] for n in qx.trace_dependencies("Data!F6")["nodes"])
out["kpis"] = sorted([r["cell"], r["row"], r["column"], r["value"]] for r in qx.kpi_timeseries("Data").iter_rows(named=True))
out["origins"] = qx.meta()["origins"]
json.dump(out, open({path!r}, "w"))
"""


def test_ids_agree_with_the_peer_addresses(program, tmp_path):
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "Data"
    ws["D3"], ws["E3"], ws["F3"] = "2023", "2024", "2025E"
    ws["C4"], ws["D4"], ws["E4"], ws["F4"] = "Volume", 10, 12, 14
    ws["C5"], ws["D5"], ws["E5"], ws["F5"] = "Revenue", "=D4*2", "=E4*2", "=F4*2"
    ws["C6"], ws["D6"], ws["E6"], ws["F6"] = "Margin", 0.1, 0.2, "=F5*E6"
    other = wb.create_sheet("Plain")
    other["A1"], other["B2"] = "Total", 7
    wb.save(tmp_path / "book.xlsx")

    peer = openpyxl.load_workbook(tmp_path / "book.xlsx")
    cells = ["{}!{}".format(s.title, c.coordinate) for s in peer for row in s.iter_rows() for c in row
             if c.value is not None]
    assert {"Data!C4", "Data!D3", "Data!D5", "Plain!B2"} <= set(cells)
    outside = ["Data!G3", "Data!H2", "Data!G6", "Data!C7"]
    out = tmp_path / "ids.json"
    r = run_py(program, tmp_path, MACRO.format(cells=cells, outside=outside, path=str(out)), ["book.xlsx"])
    assert r.returncode == 0, r.stderr
    got = json.loads(out.read_text())
    assert got["origins"] == [[0, 0], [0, 0]]  # data from C3, the grid padded up to A1

    for cell in cells:
        sheet, ref = cell.split("!")
        cell_id, cached = got["described"][cell]
        assert cell_id == "'{}'!{}".format(sheet, ref)
        value = peer[sheet][ref].value
        # A column holding text hands its numbers over as their text.
        if isinstance(value, (int, float)):
            assert float(cached) == pytest.approx(value), cell
        elif not value.startswith("="):
            assert cached == value, cell
    for cell in outside:
        assert got["outside"][cell] == "cell is outside the used range: " + cell
    assert got["precedents"] == ["'Data'!E4"]
    assert {"'Data'!F6", "'Data'!F5", "'Data'!E6", "'Data'!F4"} <= set(got["traced"])
    # The KPI frame's cell, row and column are the peer's address and its 1-based indexes.
    assert got["kpis"], "the Data sheet holds a period row"
    for cell, row, column, value in got["kpis"]:
        c = peer["Data"][cell]
        assert (c.row, c.column) == (row, column)
        if not str(c.value).startswith("="):
            assert value == pytest.approx(c.value)
    assert {k[0] for k in got["kpis"]} >= {"D4", "E4", "F4"}
