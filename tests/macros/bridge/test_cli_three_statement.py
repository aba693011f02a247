"""The analysis modes on the four-sheet three-statement model of the analysis fixtures
(Assumptions, Income Statement, Balance Sheet, Cash Flow; FY2024, Q1 2025 ... Q4 2026,
FY2025, FY2026), checked value by value against what openpyxl reads off the sheets
(the cached values LibreOffice wrote)."""
import json
import pathlib
import subprocess

import openpyxl
import pytest

FIXTURES = pathlib.Path(__file__).resolve().parents[2] / "analysis" / "fixtures"
MODEL = FIXTURES / "three_statement.xlsx"
SHEETS = ["Assumptions", "Income Statement", "Balance Sheet", "Cash Flow"]


@pytest.fixture(scope="module")
def book():
    return openpyxl.load_workbook(MODEL, data_only=True)


def mode(program, *args):
    r = subprocess.run([program, *args], capture_output=True, text=True, timeout=300)
    assert r.returncode == 0, r.stderr
    return r


def close(a, b):
    return abs(a - b) <= 1e-9 * max(1.0, abs(b))


def row_of(ws, label):
    rows = [c.row for c in ws["A"] if c.value == label]
    assert len(rows) == 1, (ws.title, label, rows)
    return rows[0]


def test_kpis_are_the_numbers_under_each_period_header(program, book, tmp_path):
    mode(program, "--export-kpis", str(MODEL), "--out", str(tmp_path / "k.json"))
    records = json.loads((tmp_path / "k.json").read_text(encoding="utf-8"))
    # Every number of a labelled row below the header row, and nothing else.
    want = set()
    for name in SHEETS:
        ws = book[name]
        for row in ws.iter_rows(min_row=3):
            if not isinstance(row[0].value, str):
                continue
            for c in row[1:]:
                if isinstance(c.value, (int, float)) and not isinstance(c.value, bool):
                    want.add((name, c.coordinate))
    got = {(r["sheet"], r["cell"]) for r in records}
    assert got == want
    assert len(records) == len(want)
    for r in records:
        ws = book[r["sheet"]]
        column = "".join(ch for ch in r["cell"] if ch.isalpha())
        row = int(r["cell"][len(column):])
        assert close(r["value"], ws[r["cell"]].value), r
        assert r["kpi"] == ws["A%d" % row].value, r
        assert r["label_cell"] == "A%d" % row, r
        assert r["header_cell"] == column + "2", r
        assert r["period"] == ws[column + "2"].value, r
        header = r["period"]
        if header.startswith("FY"):
            assert (r["granularity"], r["date"]) == ("year", header[2:] + "-12-31"), r
        else:
            quarter, year = int(header[1]), header[3:]
            end = {1: "03-31", 2: "06-30", 3: "09-30", 4: "12-31"}[quarter]
            assert (r["granularity"], r["date"]) == ("quarter", year + "-" + end), r


def test_statements_take_the_statement_rows_and_their_years(program, book):
    out = mode(program, "--export-statements", str(MODEL), "--json").stdout
    statements = json.loads(out)
    lines = {l["key"]: l for part in ("income_statement", "balance_sheet") for l in statements[part]}
    expected = {
        "revenue": ("Income Statement", "Revenue"),
        "operating_expenses": ("Income Statement", "Operating expenses"),
        "ebitda": ("Income Statement", "EBITDA"),
        "operating_income": ("Income Statement", "EBIT"),
        "interest_expense": ("Income Statement", "Interest expense"),
        "pretax_income": ("Income Statement", "Profit before tax"),
        "tax": ("Income Statement", "Income tax"),
        "net_income": ("Income Statement", "Net income"),
        "cash_and_equivalents": ("Balance Sheet", "Cash"),
        "receivables": ("Balance Sheet", "Receivables"),
        "total_current_assets": ("Balance Sheet", "Total current assets"),
        "ppe_net": ("Balance Sheet", "Property, plant and equipment"),
        "total_assets": ("Balance Sheet", "Total assets"),
        "payables": ("Balance Sheet", "Payables"),
        "long_term_debt": ("Balance Sheet", "Debt"),
        "total_liabilities": ("Balance Sheet", "Total liabilities"),
        "total_equity": ("Balance Sheet", "Total equity"),
    }
    assert set(lines) == set(expected)
    for key, (sheet, label) in expected.items():
        line = lines[key]
        assert (line["sheet"], line["label"]) == (sheet, label), key
        ws = book[sheet]
        row = row_of(ws, label)
        assert line["label_cell"] == "A%d" % row, key
        # The three yearly columns (FY2024 in B, FY2025 in K, FY2026 in L), in date order.
        assert [p["period"] for p in line["series"]] == ["FY2024", "FY2025", "FY2026"], key
        for point, column in zip(line["series"], "BKL"):
            assert close(point["value"], ws["%s%d" % (column, row)].value), (key, point)
    assert statements["missing"]["income_statement"] == ["minority_interest", "eps_diluted", "eps_basic",
                                                         "dividends_per_share"]


def test_traces_start_from_the_anchor_rows(program, book):
    out = mode(program, "--export-traces", str(MODEL)).stdout
    titles = [l for l in out.splitlines() if l.startswith("== ")]
    assert titles == [
        "== revenue \u00b7 Revenue \u00b7 Income Statement!L3 \u00b7 FY2026 (2026-12-31) ==",
        "== cashflow \u00b7 Free cash flow \u00b7 Cash Flow!L8 \u00b7 FY2026 (2026-12-31) ==",
        "== earnings \u00b7 Net income \u00b7 Income Statement!L14 \u00b7 FY2026 (2026-12-31) ==",
    ]
    # The year total is traced to its quarters, each with the value on the sheet.
    ws = book["Income Statement"]
    for column in "GHIJ":
        line = "  - Income Statement!{}3 = ".format(column)
        assert any(l.startswith(line) for l in out.splitlines()), (line, out)
    first = out.splitlines()[1]
    assert first.startswith("- Income Statement!L3 = ") and "=SUM(G3:J3)" in first, first
    value = float(first.split(" = ")[1].split(" ")[0])
    assert abs(value - ws["L3"].value) <= 1e-3 * abs(ws["L3"].value)
    quarter = mode(program, "--export-traces", str(MODEL), "--period", "Q2 25").stdout
    assert "== revenue \u00b7 Revenue \u00b7 Income Statement!D3 \u00b7 Q2 2025 (2025-06-30) ==" in quarter


def test_builds_class_the_rows_of_each_build(program, book):
    r = mode(program, "--export-builds", str(MODEL))
    rows = [json.loads(l) for l in r.stdout.splitlines()]
    themes = {}
    for row in rows:
        ws = book[row["sheet"]]
        assert close(row["value"], ws[row["cell"]].value), row
        themes.setdefault(row["theme"], set()).add((row["sheet"], row["kpi"]))
    # Every row of the revenue build, its growth and share drivers with it.
    assert themes["revenue"] == {("Assumptions", "Revenue growth % (q/q)"), ("Assumptions", "Opex % of revenue"),
                                 ("Income Statement", "Revenue"), ("Income Statement", "Revenue growth % (q/q)")}
    assert ("Income Statement", "Net income") in themes["earnings"]
    assert ("Income Statement", "Income tax") in themes["earnings"]
    assert ("Cash Flow", "Free cash flow") in themes["cashflow"]
    counts = {t: sum(1 for row in rows if row["theme"] == t) for t in ("revenue", "cashflow", "earnings")}
    assert r.stderr == "ok: revenue={revenue} cashflow={cashflow} earnings={earnings}\n".format(**counts)


def _segments_cross(box, seg):
    """Whether a segment passes through the inside of a box (touching its edge is fine)."""
    x, y, w, h = box
    (x0, y0), (x1, y1) = seg
    inside = lambda px, py: x + 0.5 < px < x + w - 0.5 and y + 0.5 < py < y + h - 0.5
    return any(inside(x0 + (x1 - x0) * t / 40.0, y0 + (y1 - y0) * t / 40.0) for t in range(41))


def test_model_map_reads_as_the_model(program, book, tmp_path):
    from test_cli import run_py
    r = run_py(program, tmp_path, """
        import tessarolune as qx
        qx.export_model_map('map.pdf')
        qx.export_model_map('map.json')
    """, [str(MODEL)])
    assert r.returncode == 0, r.stderr
    graph = json.loads((tmp_path / "map.json").read_text(encoding="utf-8"))
    # The revenue row is found, and the net income build's columns are the total's periods.
    assert [row["source_label"] for row in graph["overview"]["Revenue and income"]] == ["Revenue"]
    build = graph["net_income_build"]
    assert build["periods"] == ["FY2024", "FY2025", "FY2026"]
    total_columns = [o["cell"].rsplit("!", 1)[1].rstrip("0123456789") for o in build["total"]["observations"]]
    assert total_columns == ["B", "K", "L"]
    assert build["components"], "the profit before tax and the tax line"
    for component in build["components"]:
        for o in component["observations"]:
            sheet, cell = o["cell"].rsplit("!", 1)
            column = cell.rstrip("0123456789")
            assert column == total_columns[build["periods"].index(o["period"])], (component["label"], o)
            assert close(o["value"], book[sheet.strip("'")][cell].value), o
    # Profit before tax is itself a build (EBIT and interest); the tax line comes beside it.
    assert {c["label"] for c in build["components"]} == {"EBIT", "Interest expense", "Income tax"}
    for i, total in enumerate(build["total"]["values"]):
        assert close(sum(c["values"][i] for c in build["components"]), float(total)), (build["periods"][i], total)

    data = (tmp_path / "map.pdf").read_bytes()
    import re
    pages = [m.group(1) for m in re.finditer(rb"stream\n(.*?)\nendstream", data, re.S)]
    assert b"(Financial Overview)" in pages[0] and b"Bank" not in pages[0]
    assert graph["model_types"][0]["type"] == "Three-statement"
    # Every page as a picture.
    png = subprocess.run(["pdftoppm", "-r", "60", "-png", str(tmp_path / "map.pdf"), str(tmp_path / "page")],
                         capture_output=True, text=True)
    assert png.returncode == 0 and png.stderr == ""
    assert len(list(tmp_path.glob("page-*.png"))) == 6

    # The map's layout: headings above the boxes, texts inside their boxes, edges around them.
    page = pages[5].decode("latin-1")
    boxes = [tuple(map(float, m.groups())) for m in re.finditer(r"([\d.-]+) ([\d.-]+) ([\d.-]+) ([\d.-]+) re f", page)]
    assert boxes
    headings = [m for m in re.finditer(r"BT /F1 10 Tf ([\d.-]+) ([\d.-]+) Td \((.*?)\) Tj ET", page)]
    assert [h.group(3) for h in headings] == ["ASSUMPTIONS / EXTERNAL", "OPERATING DRIVERS", "CALCULATIONS", "OUTPUTS"]
    for h in headings:
        hx, hy = float(h.group(1)), float(h.group(2))
        assert all(not (x <= hx <= x + w and y - 2 <= hy <= y + h + 10) for x, y, w, h in boxes), h.group(3)
    # Every word poppler finds on the page ends inside the box it starts in.
    bbox = subprocess.run(["pdftotext", "-f", "6", "-l", "6", "-bbox", str(tmp_path / "map.pdf"), "-"],
                          capture_output=True, text=True)
    assert bbox.returncode == 0, bbox.stderr
    words = [(float(a), float(b), float(c), float(d), w) for a, b, c, d, w in re.findall(
        r'<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">(.*?)</word>', bbox.stdout)]
    assert len(words) > 20
    inside = 0
    for x0, y0, x1, y1, w in words:
        top, bottom = 595 - y0, 595 - y1
        for bx, by, bw, bh in boxes:
            if bx <= x0 <= bx + bw and by <= bottom and top <= by + bh:
                assert x1 <= bx + bw + 0.5, (w, x1, bx + bw)
                inside += 1
    assert inside > 10
    segments = [((float(a), float(b)), (float(c), float(d)))
                for a, b, c, d in re.findall(r"([\d.-]+) ([\d.-]+) m ([\d.-]+) ([\d.-]+) l S", page)]
    assert segments
    for seg in segments:
        assert not any(_segments_cross(b, seg) for b in boxes), seg
    # Cell ids carry their sheet: the map spans four sheets.
    assert "Income Statement'!" in page


def test_the_bridge_dates_a_block_by_its_nearest_header(program, tmp_path):
    """FY2023A ... FY2026E in row 2, 2019 ... 2022 in row 8 above "Segment revenue"."""
    from test_cli import run_py
    r = run_py(program, tmp_path, """
        import tessarolune as qx
        for cell in ("Summary!C3", "Summary!C9", "'Text years'!B5"):
            print(cell, qx.describe_cell(cell)["period_context"]["period_header"])
        frame = qx.kpi_timeseries("Summary")
        print(sorted(set(frame.filter(frame["kpi"] == "Segment revenue")["period_header"].to_list())))
    """, [str(FIXTURES / "near_header.xlsx")])
    assert r.returncode == 0, r.stderr
    assert r.stdout.splitlines() == ["Summary!C3 FY2024A", "Summary!C9 2020", "'Text years'!B5 2019",
                                     "['2019', '2020', '2021', '2022']"]
