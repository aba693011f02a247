"""Cell ids, periods and the row context of a cell."""
import datetime

import pytest

D = datetime.date


def test_cell_ids_follow_the_origin(bridge):
    qx = bridge([{"name": "Data", "rows": [[1.0, 2.0], [3.0, 4.0]], "origin": (2, 1)},
                 {"name": "Other", "rows": [[1.0]]}])
    assert qx._cell_id((0, 0, 0)) == "'Data'!B3"
    assert qx._cell_id((1, 0, 0)) == "'Other'!A1"
    assert qx._parse_cell_id("Data!b3") == (0, 0, 0)
    assert qx._parse_cell_id("'Data'!$C$4") == (0, 1, 1)
    assert qx._parse_cell_id("  data!C3 ") == (0, 0, 1)
    assert qx._parse_cell_id("B3") == (0, 0, 0)  # the active sheet
    assert qx._display_key(0, 1, 1) is None and qx._display_key(0, 2, 1) == (0, 0, 0)
    for text, message in [("Data!A3", "cell is outside the used range: Data!A3"),
                          ("Data!B5", "cell is outside the used range: Data!B5"),
                          ("x", "cell must be A1, Sheet!A1, or 'Sheet name'!A1"),
                          ("Data!", "cell must be A1, Sheet!A1, or 'Sheet name'!A1"),
                          ("Nope!A1", "unknown sheet: Nope")]:
        with pytest.raises(ValueError) as e:
            qx._parse_cell_id(text)
        assert str(e.value) == message


def test_sheet_names_that_only_match_after_stripping(bridge):
    qx = bridge([{"name": "Data ", "rows": [[1.0]]}, {"name": " data", "rows": [[1.0]]},
                 {"name": "Solo ", "rows": [[1.0]]}])
    with pytest.raises(ValueError) as e:
        qx._parse_cell_id("DATA!A1")
    assert str(e.value) == "unknown sheet: DATA"
    assert qx._parse_cell_id("'data '!A1") == (0, 0, 0)  # exact, ignoring case
    assert qx._parse_cell_id("solo!A1") == (2, 0, 0)     # the only stripped match


@pytest.mark.parametrize("raw, tagged, want", [
    ("FY24", False, (D(2024, 12, 31), "year", None, True)),
    ("2024E", False, (D(2024, 12, 31), "year", "E", True)),
    ("2024", False, (D(2024, 12, 31), "year", None, False)),
    ("2024.0", False, (D(2024, 12, 31), "year", None, False)),
    ("Q3 24", False, (D(2024, 9, 30), "quarter", None, True)),
    ("24Q3", False, (D(2024, 9, 30), "quarter", None, True)),
    ("3Q2024", False, (D(2024, 9, 30), "quarter", None, True)),
    ("Q4 2023A", False, (D(2023, 12, 31), "quarter", "A", True)),
    ("H1 2025", False, (D(2025, 6, 30), "half_year", None, True)),
    ("2H24e", False, (D(2024, 12, 31), "half_year", "E", True)),
    ("Mar-24", False, (D(2024, 3, 31), "date", None, True)),
    ("Feb 2024", False, (D(2024, 2, 29), "date", None, True)),
    ("31/12/2024", False, (D(2024, 12, 31), "date", None, True)),
    ("01/02/2024", False, (D(2024, 2, 1), "date", None, True)),  # day first
    ("2024-01-01", False, (D(2024, 1, 1), "date", None, True)),
    ("31A", False, (D(2031, 12, 31), "year", "A", True)),
    ("31", False, None),
    ("1900-01-01", False, None),
    ("x" * 41, False, None),
    (45291.0, True, (D(2023, 12, 31), "date", None, True)),
    (45291.0, False, None),
    (2023.0, False, (D(2023, 12, 31), "year", None, False)),
    (2023.5, False, None),
    (True, False, None),
    (datetime.datetime(2024, 5, 6, 7, 8), False, (D(2024, 5, 6), "date", None, True)),
])
def test_parse_period_value(bridge, raw, tagged, want):
    qx = bridge([{"name": "S", "rows": [[1.0]]}])
    got = qx._parse_period_value(raw, tagged)
    if want is None:
        assert got is None
    else:
        assert (got["date"], got["granularity"], got["marker"], got["explicit"]) == want


def test_period_row_profiles(bridge):
    qx = bridge([{"name": "S", "rows": [["", 2022.0, 2023.0, 2024.0], ["", 2022.0, 2023.0, None],
                                        ["", "2023A", "2024E", "x"], ["", "2023", "2024", None]]},
                 {"name": "Dates", "rows": [[45291.0, 45657.0, 45000.0]], "dates": [(0, 0), (0, 1)]}])
    table = [(0, 0, True, 0.84), (0, 1, False, 0.0), (0, 2, True, 0.95), (0, 3, False, 0.0), (1, 0, True, 0.98)]
    for sheet, row, plausible, confidence in table:
        p = qx._period_row_profile(sheet, row)
        assert (p["plausible"], p["confidence"]) == (plausible, confidence), row
    assert sorted(qx._period_row_profile(1, 0)["tokens"]) == [0, 1]  # 45000 is not listed as a date
    assert qx._period_row_profile(0, 0)["year_sequence"] == [1, 2, 3]


def test_period_context_for_cells(bridge):
    rows = [["", "2023A", "2024E", "2026"], ["Revenue", 100.0, 110.0, 120.0], [None] * 4, ["Costs", 5.0, None, 7.0]]
    qx = bridge([{"name": "S", "rows": rows, "origin": (4, 0)}])
    ctx = qx._period_context_for_cell((0, 1, 2), as_of="2025-06-30")
    assert (ctx["period_header"], ctx["date"], ctx["period_type"], ctx["is_future"]) == ("2024E", "2024-12-31",
                                                                                          "estimate", False)
    assert (ctx["header_cell"], ctx["header_row"], ctx["aligned_period_count"], ctx["aligned_numeric_count"]) == (
        "'S'!C5", 5, 3, 3)
    assert ctx["evidence"] == ["period header in 'S'!C5", "3 aligned period header(s) on row", "E forecast marker"]
    assert ctx["confidence"] == pytest.approx(0.949)
    future = qx._period_context_for_cell((0, 3, 3), as_of=datetime.datetime(2025, 6, 30, 12))
    assert future["period_type"] == "estimate" and future["is_future"]
    assert future["aligned_numeric_count"] == 2 and future["evidence"][-1] == "period after as-of 2025-06-30"
    assert qx._period_context_for_cell((0, 3, 1), as_of="2025-06-30")["evidence"][-1] == "A actual marker"
    assert qx._period_context_for_cell((0, 1, 0)) is None


def test_period_from_the_column_name(bridge):
    qx = bridge([{"name": "S", "rows": [["Revenue", 1.0, 2.0]], "labels": ["Item", "2023", "FY24"]}])
    ctx = qx._period_context_for_cell((0, 0, 2), as_of="2030-01-01")
    assert (ctx["period_header"], ctx["header_cell"], ctx["confidence"]) == ("FY24", None, 0.62)
    assert ctx["evidence"] == ["period parsed from exported Arrow column name"]
    assert qx._period_context_for_cell((0, 0, 0)) is None


def test_normalize_as_of(bridge):
    qx = bridge([{"name": "S", "rows": [[1.0]]}])
    assert qx._normalize_as_of("2024-02-29") == D(2024, 2, 29)
    assert qx._normalize_as_of(None) == D.today()
    with pytest.raises(ValueError) as e:
        qx._normalize_as_of(5)
    assert str(e.value) == "as_of must be YYYY-MM-DD, date, datetime, or None"
    with pytest.raises(ValueError):
        qx._normalize_as_of("29/02/2024")


@pytest.mark.parametrize("text, want", [
    ("GBPm", True), ("(bps)", True), ("% yoy", True), ("EURbn", True), ("[USD m]", True), ("--", True),
    ("Revenue", False), ("GBP revenue", False), ("usdx", False), ("m&a", False),
])
def test_unit_or_filler_labels(bridge, text, want):
    qx = bridge([{"name": "S", "rows": [[1.0]]}])
    assert qx._is_unit_or_filler_label(text) is want


def test_row_context(bridge):
    rows = [
        ["Income statement", None, None, None],
        ["Group P&L", None, None, None],
        ["Net interest income", "GBPm", 10.0, 11.0],
        [None, None, 12.0, "Net interest income"],
    ]
    capital = [["Opening CET1", 1.0], ["Profit", 2.0], ["Closing CET1", 3.0]]
    qx = bridge([{"name": "S", "rows": rows}, {"name": "Capital", "rows": capital}])
    left = qx._row_context_for_cell((0, 2, 2))
    assert (left["label"], left["label_cell"], left["label_column"], left["label_direction"]) == (
        "Net interest income", "'S'!A3", 1, "left")
    assert left["hierarchy"] == ["Group P&L", "Income statement"] and left["section"] == "Group P&L"
    assert left["confidence"] == pytest.approx(1.0 - 2 * 0.06 + 3 * 0.025)
    right = qx._row_context_for_cell((0, 3, 1))
    assert right["label_direction"] == "right"
    assert right["confidence"] == pytest.approx(left["confidence"] - 0.08)
    assert right["evidence"] == ["nearest meaningful row label to the right at 'S'!D4"]
    bridge_row = qx._row_context_for_cell((1, 1, 1))
    assert bridge_row["section"] == "CET1 ratio bridge" and bridge_row["inferred_section"] is True
    assert bridge_row["evidence"][-1] == "CET1 bridge context inferred from nearby opening and closing CET1 rows"
    none = qx._row_context_for_cell((0, 0, 0))
    assert none["label"] is None and none["evidence"] == ["no meaningful text label found to the left"]
    assert "inferred_section" not in left


def test_series_variants(bridge):
    rows = [["", "YoY growth", None] + [None] * 6 + ["Revenue", None],
            ["", "2023A", "2024A"] + [""] * 6 + ["2023A", "2024A"],
            ["Revenue", 0.1, 0.2] + [None] * 6 + [100.0, 110.0]]
    qx = bridge([{"name": "S", "rows": rows}])
    yoy = qx._series_variant_for_cell((0, 2, 2), qx._period_context_for_cell((0, 2, 2)))
    assert yoy[:2] == ("yoy_growth", "YoY growth")
    plain = qx._series_variant_for_cell((0, 2, 10), qx._period_context_for_cell((0, 2, 10)))
    assert plain[:2] == ("absolute", None) and "YoY growth" not in plain[2]
    assert qx._series_variant_for_cell((0, 2, 10), None) == ("absolute", None, [])
