"""KPI frames, time series and their export, read back by peers."""
import csv
import datetime
import json
import os
import stat

import pyarrow.ipc
import pyarrow.parquet
import polars as pl
import pytest

COLUMNS = ["sheet", "sheet_hidden", "entity", "kpi", "series_variant", "series_header", "series_id",
           "period_granularity", "header_cell", "date", "period_header", "cell", "row", "column", "label_cell",
           "section", "is_kpi_cell", "formula", "direct_dependency_count", "value", "period_type", "is_future",
           "source", "font_color", "is_assumption", "assumption_confidence", "evidence", "number_format",
           "semantic_kind", "unit", "display_unit", "normalized_unit", "currency", "scale", "normalized_value",
           "display_value", "normalized_to_display_multiplier", "normalization_status", "normalization_candidates",
           "semantic_confidence", "semantic_evidence", "concept_id", "base_concept_id", "canonical_concept",
           "concept_group", "concept_role", "expected_semantic_kind", "concept_confidence", "concept_qualifiers",
           "concept_evidence"]

MODEL = {"name": "Model", "rows": [["", 2023.0, 2024.0, "2025E"], ["Revenue", 100.0, 110.0, 121.0],
                                   ["Costs", 50.0, 55.0, 60.0], ["Single", None, 5.0, None]],
         "fonts": [(1, 3, "#0000FF")]}


def test_own_detection(bridge):
    qx = bridge([MODEL])
    frame = qx.kpi_timeseries(as_of="2025-01-01")
    assert frame.columns == COLUMNS and frame.height == 6
    assert frame.schema["date"] == pl.Date and frame.schema["row"] == pl.Int64
    assert frame.filter(pl.col("period_type") == "estimate").height == 2
    d2 = frame.filter(pl.col("cell") == "D2").row(0, named=True)
    assert (d2["is_assumption"], d2["assumption_confidence"], d2["font_color"]) == (True, 0.95, "#0000FF")
    assert d2["series_id"] == "'Model'!A2@H1:B:year:absolute" and d2["label_cell"] == "'Model'!A2"
    assert d2["date"] == datetime.date(2025, 12, 31) and d2["period_header"] == "2025E"
    assert d2["evidence"] == "estimate marker in period header; period after as-of 2025-01-01; " \
                             "blue font (common model-input convention); hardcode"
    assert set(frame["kpi"]) == {"Revenue", "Costs"}  # one number is not a series
    assert qx.kpi_timeseries(as_of="2025-01-01") is frame  # cached


def test_blocks_and_variants(bridge):
    gap = [None] * 6
    rows = [["", "YoY growth", None, None] + gap + [None, None, None],
            ["", "2022", "2023", "2024"] + gap + ["2022", "2023", "2024"],
            ["Revenue", 0.1, 0.2, 0.3] + gap + [100.0, 110.0, 120.0]]
    qx = bridge([{"name": "S", "rows": rows}])
    frame = qx.kpi_timeseries(as_of="2030-01-01")
    assert frame["series_id"].n_unique() == 2
    growth = frame.filter(pl.col("series_variant") == "yoy_growth")
    assert growth.height == 3 and growth["kpi"].to_list() == ["Revenue \u2014 YoY growth"] * 3
    assert growth["series_header"].to_list() == ["YoY growth"] * 3


def test_no_date_rows(bridge):
    qx = bridge([{"name": "A", "rows": [["x", 1.0]]}, {"name": "B", "rows": [["y", 2.0]]}])
    assert qx.workbook_kpis().height == 0
    with pytest.raises(ValueError) as e:
        qx.kpi_timeseries()
    assert str(e.value) == "no date row found; pass date_row=<1-based row>"
    with pytest.raises(ValueError):
        qx.kpi_timeseries(date_row=9)


def test_annotations_cover_hidden_sheets_and_wide_form(bridge):
    qx = bridge([MODEL, dict(MODEL, name="Hidden", hidden=True)])
    rows = qx.kpi_annotations("*", as_of="2025-01-01")
    assert {r["sheet"] for r in rows} == {"Model", "Hidden"}
    assert [r["sheet_hidden"] for r in rows if r["sheet"] == "Hidden"] == [True] * 6
    rows[0]["kpi"] = "changed"
    assert qx.kpi_annotations("Model", as_of="2025-01-01")[0]["kpi"] != "changed"
    wide = qx.kpi_timeseries("Model", wide=True, as_of="2025-01-01")
    assert wide.columns[:2] == ["sheet", "date"] and wide.height == 3
    assert "Revenue ['Model'!A2@H1:B:year:absolute]" in wide.columns
    assert qx.workbook_kpis(wide=True, as_of="2025-01-01").columns[0] == "date"


def test_native_records_in_row_column_period_order(bridge):
    def rec(cell, period, value, label_cell="A2", kpi="Revenue"):
        return {"cell": cell, "confidence": 0.9, "date": period + "-12-31", "entity": None, "granularity": "year",
                "header_cell": cell[0] + "1", "kpi": kpi, "label_cell": label_cell, "period": period,
                "period_marker": None, "section": None, "sheet": "Model", "value": value}
    natives = [rec("C3", "2024", 55.0, "A3", "Costs"), rec("C2", "2024", 110.0), rec("B2", "2023", 100.0),
               rec("B3", "2023", 50.0, "A3", "Costs"), rec("Z99", "2023", 1.0), rec("B2", "1900", 1.0)]
    qx = bridge([MODEL], native_kpis=natives)
    frame = qx.kpi_timeseries(as_of="2025-01-01")
    assert frame["cell"].to_list() == ["B2", "C2", "B3", "C3"]
    assert frame["evidence"][0].startswith("native KPI detector confidence 0.900; hardcode")
    assert frame["series_id"][0] == "'Model'!A2@H1:B:year:absolute"
    assert qx.kpi_timeseries(date_row=1, as_of="2025-01-01").height == 6  # an override ignores them
    empty = bridge([MODEL], native_kpis=[])
    assert empty.kpi_timeseries(as_of="2025-01-01").height == 6  # no records: own detection


def test_exports_read_back_by_peers(bridge, tmp_path):
    qx = bridge([MODEL])
    for name in ("k.CSV", "k.json", "k.ndjson", "k.parquet", "k.pq", "k.arrow", "k.feather"):
        frame = qx.export_kpis(str(tmp_path / name), as_of="2025-01-01")
        assert frame.height == 6
    with open(tmp_path / "k.CSV", newline="", encoding="utf-8") as f:
        rows = list(csv.DictReader(f))
    assert list(rows[0]) == COLUMNS and len(rows) == 6
    assert {r["normalization_candidates"] for r in rows} == {"[]"}
    data = json.loads((tmp_path / "k.json").read_text(encoding="utf-8"))
    assert len(data) == 6 and list(data[0]) == COLUMNS and data[0]["date"] == "2023-12-31"
    lines = (tmp_path / "k.ndjson").read_text(encoding="utf-8").splitlines()
    assert [json.loads(line)["cell"] for line in lines] == [r["cell"] for r in data]
    for name in ("k.parquet", "k.pq"):
        assert pyarrow.parquet.read_table(tmp_path / name).column_names == COLUMNS
    for name in ("k.arrow", "k.feather"):
        table = pyarrow.ipc.open_file(tmp_path / name).read_all()
        assert table.column_names == COLUMNS and table.num_rows == 6
    with pytest.raises(ValueError) as e:
        qx.export_kpis(str(tmp_path / "k.xlsx"))
    assert str(e.value) == "KPI export path must end in .csv, .json/.ndjson, .parquet, or .arrow"
    assert not (tmp_path / "k.xlsx").exists()
    every = qx.export_kpis(str(tmp_path / "all.csv"), name="nope", date_row=99, label_col=9, all_sheets=True,
                           as_of="2025-01-01")
    assert every.height == 6


def test_percent_cells_with_candidates_in_csv(bridge, tmp_path):
    rows = [["", "2022", "2023", "2024"], ["Net interest margin", 2.4, 2.5, 2.6]]
    qx = bridge([{"name": "S", "rows": rows}])
    qx.export_kpis(str(tmp_path / "m.csv"))
    with open(tmp_path / "m.csv", newline="", encoding="utf-8") as f:
        cands = [json.loads(r["normalization_candidates"]) for r in csv.DictReader(f)]
    assert [c["storage_assumption"] for c in cands[0]] == ["ratio", "percentage_points", "basis_points"]


def test_exports_refuse_targets_they_cannot_replace(bridge, tmp_path):
    qx = bridge([MODEL])
    fifo = tmp_path / "pipe.csv"
    os.mkfifo(fifo)
    folder = tmp_path / "folder.json"
    folder.mkdir()
    ro = tmp_path / "ro.csv"
    ro.write_text("kept", encoding="utf-8")
    ro.chmod(0o444)
    (tmp_path / "link.csv").symlink_to("ro.csv")
    cases = [(fifo, "is not a regular file"), (folder, "is not a regular file"), (ro, "is read-only"),
             (tmp_path / "link.csv", "is read-only")]
    for path, refusal in cases:
        with pytest.raises(OSError) as e:
            qx.export_kpis(str(path), as_of="2025-01-01")
        assert str(e.value) == "Save failed: %s %s" % (path, refusal)
    with pytest.raises(OSError) as e:
        qx.export_model_map(str(tmp_path / "folder.json"))
    assert str(e.value) == "Save failed: %s is not a regular file" % (tmp_path / "folder.json")
    assert stat.S_ISFIFO(os.lstat(fifo).st_mode) and folder.is_dir() and ro.read_text(encoding="utf-8") == "kept"
