"""KPI frames through --run-py on workbooks openpyxl wrote: the font colours,
hidden sheets and period headers come from the saved file, and the exported
frames are read back by Python's csv and json and by pyarrow."""
import csv
import json

import openpyxl
import pyarrow.ipc
import pyarrow.parquet
import pytest
from openpyxl.styles import Font

from test_cli import run_py
from test_kpis import COLUMNS


def model_sheet(ws):
    ws["B1"], ws["C1"], ws["D1"] = 2023, 2024, "2025E"
    ws.append(["Revenue", 100, 110, 121])
    ws.append(["Costs", 50, 55, 60])
    ws.append(["Single", None, 5])
    ws["D2"].font = Font(color="0000FF")


def run_macro(program, tmp_path, book, body):
    out = tmp_path / (book + ".json")
    # The child runs in its run directory: files go to the test's folder by full path.
    macro = "import json, os\nimport polars as pl\nimport tessarolune as qx\nout = {{}}\nos.chdir({!r})\n".format(
        str(tmp_path)) + body + \
            "\njson.dump(out, open({!r}, 'w'), default=str)\n".format(str(out))
    r = run_py(program, tmp_path, macro, [book])
    assert r.returncode == 0, r.stderr
    return json.loads(out.read_text())


def test_model_frame_annotations_and_exports(program, tmp_path):
    wb = openpyxl.Workbook()
    model_sheet(wb.active)
    wb.active.title = "Model"
    hidden = wb.create_sheet("Hidden")
    model_sheet(hidden)
    hidden.sheet_state = "hidden"
    wb.save(tmp_path / "model.xlsx")
    got = run_macro(program, tmp_path, "model.xlsx", """
frame = qx.kpi_timeseries("Model", date_row=1, as_of="2025-01-01")
out["columns"] = frame.columns
out["rows"] = [[r["cell"], r["kpi"], r["period_type"], r["is_assumption"], r["assumption_confidence"],
                r["font_color"], r["value"]] for r in frame.iter_rows(named=True)]
out["annotated"] = [[r["sheet"], r["sheet_hidden"]] for r in qx.kpi_annotations("*", as_of="2025-01-01")]
for name in ("k.CSV", "k.json", "k.ndjson", "k.parquet", "k.arrow"):
    qx.export_kpis(name, name="Model", date_row=1, as_of="2025-01-01")
try:
    qx.export_kpis("k.xlsx")
except ValueError as e:
    out["refused"] = str(e)
out["all_sheets"] = qx.export_kpis("all.csv", name="nope", date_row=99, label_col=9, all_sheets=True,
                                   as_of="2025-01-01").height
native = qx.kpi_timeseries("Model", as_of="2025-01-01")
out["native"] = [qx._HAS_NATIVE_KPIS, [[r["row"], r["column"], str(r["date"])] for r in native.iter_rows(named=True)]]
""")
    assert got["columns"] == COLUMNS
    rows = {r[0]: r[1:] for r in got["rows"]}
    assert sorted(rows) == ["B2", "B3", "C2", "C3", "D2", "D3"]  # one number is not a series
    assert [r[2] for r in got["rows"]].count("estimate") == 2
    assert rows["D2"] == ["Revenue", "estimate", True, 0.95, "#0000FF", 121.0]
    assert rows["D3"][2:4] == [True, 0.75]  # a hard-coded estimate, in the default font
    assert {s for s, _ in got["annotated"]} == {"Model", "Hidden"}
    assert [h for s, h in got["annotated"] if s == "Hidden"] == [True] * 6
    assert got["refused"] == "KPI export path must end in .csv, .json/.ndjson, .parquet, or .arrow"
    assert not (tmp_path / "k.xlsx").exists()
    assert got["all_sheets"] == 12
    # The program's own records of the same six cells come back in row, column and period order.
    has_native, order = got["native"]
    assert has_native and len(order) == 6
    assert order == sorted(order)

    with open(tmp_path / "k.CSV", newline="", encoding="utf-8") as f:
        records = list(csv.DictReader(f))
    assert list(records[0]) == COLUMNS and len(records) == 6
    assert {r["normalization_candidates"] for r in records} == {"[]"}
    data = json.loads((tmp_path / "k.json").read_text(encoding="utf-8"))
    assert [d["cell"] for d in data] == [r["cell"] for r in records] and list(data[0]) == COLUMNS
    lines = (tmp_path / "k.ndjson").read_text(encoding="utf-8").splitlines()
    assert [json.loads(line)["cell"] for line in lines] == [d["cell"] for d in data]
    assert pyarrow.parquet.read_table(tmp_path / "k.parquet").column_names == COLUMNS
    table = pyarrow.ipc.open_file(tmp_path / "k.arrow").read_all()
    assert table.column_names == COLUMNS and table.num_rows == 6


def test_blocks_variants_and_a_book_without_periods(program, tmp_path):
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "S"
    ws["B1"] = "YoY growth"
    for col, year in zip("BCD", ("2022", "2023", "2024")):
        ws[col + "2"] = year
    for col, year in zip("KLM", ("2022", "2023", "2024")):
        ws[col + "2"] = year
    for col, v in zip("ABCD", ("Revenue", 0.1, 0.2, 0.3)):
        ws[col + "3"] = v
    for col, v in zip("KLM", (100, 110, 120)):
        ws[col + "3"] = v
    wb.save(tmp_path / "blocks.xlsx")
    got = run_macro(program, tmp_path, "blocks.xlsx", """
frame = qx.kpi_timeseries("S", date_row=2, as_of="2030-01-01")
out["series"] = frame["series_id"].n_unique()
growth = frame.filter(pl.col("series_variant") == "yoy_growth")
out["growth"] = [[r["cell"], r["kpi"], r["series_header"]] for r in growth.iter_rows(named=True)]
""")
    assert got["series"] == 2
    assert got["growth"] == [[c, "Revenue \u2014 YoY growth", "YoY growth"] for c in ("B3", "C3", "D3")]

    plain = openpyxl.Workbook()
    plain.active["A1"], plain.active["B1"] = "x", 1
    other = plain.create_sheet("B")
    other["A1"], other["B1"] = "y", 2
    plain.save(tmp_path / "plain.xlsx")
    got = run_macro(program, tmp_path, "plain.xlsx", """
out["workbook"] = qx.workbook_kpis().height
try:
    qx.kpi_timeseries()
except ValueError as e:
    out["error"] = str(e)
""")
    assert got == {"workbook": 0, "error": "no date row found; pass date_row=<1-based row>"}
