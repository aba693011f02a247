"""The whole-workbook analysis through --run-py, on workbooks openpyxl wrote and
LibreOffice recalculated (one soffice call for them all)."""
import json

import pytest

from peer_books import book, recalculated, run_analysis

YEARS = ["", "2023A", "2024E", "2025E"]


def pnl(net_income=None):
    rows = [YEARS, ["Net interest income", 600, 650, 700], ["Fee income", 400, 420, 440]]
    rows.append(["Total income"] + ["={0}2+{0}3".format(c) for c in "BCD"])
    rows.append(["Operating expenses", -500, -520, -540])
    rows.append(["Profit before tax"] + ["={0}4+{0}5".format(c) for c in "BCD"])
    rows.append(["Tax"] + ["=-{0}6*0.25".format(c) for c in "BCD"])
    rows.append(["Net income"] + (net_income or ["={0}6+{0}7".format(c) for c in "BCD"]))
    return rows


@pytest.fixture(scope="module")
def books(tmp_path_factory):
    balance = [YEARS, ["Total assets", 1e5, 1.1e5, 1.2e5], ["Customer loans", 6e4, 6.5e4, 7e4],
               ["Customer deposits", 7e4, 7.2e4, 7.5e4], ["Total equity", 8e3, 8.5e3, 9e3]]
    capital = [YEARS, ["CET1 ratio", 0.14, 0.145, 0.15], ["Risk-weighted assets", 4e4, 4.2e4, 4.4e4],
               ["MDA buffer (bps)", 300, 320, "=D2*10000-1160"]]
    return recalculated(tmp_path_factory.mktemp("workbook"), {
        "pnl": book(("Group P&L", pnl())),
        "consensus": book(("Consensus", [YEARS, ["Total income", 1, 2, 3]]), ("Group P&L", pnl())),
        "quarters": book(("Model", [["", "1Q24", "2023A", "2024E", "2025E", "2Q24"],
                                    ["Total income", 5, 10, 11, 12, 6]])),
        "earnings": book(("Group P&L", pnl(["={0}6*3".format(c) for c in "BCD"]))),
        "bank": book(("Group P&L", pnl()), ("Balance sheet", balance), ("Capital", capital)),
    })


def overview_total(a):
    return next(r for r in a["overview"]["Revenue and income"] if r["metric"] == "Total income")


def test_fallback_roots_and_an_empty_budget(program, tmp_path, books):
    got = run_analysis(program, tmp_path, books["pnl"], """
a = qx.analyze_workbook(as_of="2024-01-01")
json.dumps(a, allow_nan=False)
out["head"] = [list(a)[:8], a["schema_version"], a["graph_type"], a["sheet"], a["limitations"]]
out["root_source"] = a["graph_coverage"]["root_source"]
zero = qx.analyze_workbook(as_of="2024-01-01", max_nodes=0)
out["zero"] = [zero["graph_coverage"]["roots"], zero["nodes"]]
""")
    assert got["root_source"] == "financial_kpi_fallback"
    assert got["head"] == [["schema_version", "graph_type", "sheet", "as_of", "model_types", "nodes", "edges",
                            "graph_coverage"], "1.3", "tessarolune.financial_model", "Workbook",
                           ["named ranges and structured table references are not yet resolved",
                            "range dependencies currently record explicit A1 references"]]
    assert got["zero"] == [[], []]


def test_overview_sheet_and_annual_periods(program, tmp_path, books):
    got = run_analysis(program, tmp_path, books["consensus"], """
a = qx.analyze_workbook(as_of="2024-01-01")
out["total"] = next(r for r in a["overview"]["Revenue and income"] if r["metric"] == "Total income")
out["kpi_sheet"] = a["kpi_summary"]["sheet"]
out["revenue"] = [a["revenue_build"]["total"]["source"], [c["label"] for c in a["revenue_build"]["components"]]]
""")
    assert got["total"]["sheet"] == "Group P&L"
    assert [float(v) for v in got["total"]["values"]] == [1000, 1070, 1140]  # LibreOffice's cached sums
    assert got["kpi_sheet"] == "Group P&L"
    assert got["revenue"] == ["Group P&L!A4", ["Net interest income", "Fee income"]]

    got = run_analysis(program, tmp_path, books["quarters"], """
out["total"] = next(r for r in qx.analyze_workbook()["overview"]["Revenue and income"] if r["metric"] == "Total income")
""")
    assert got["total"]["periods"] == ["2023A", "2024E", "2025E"]
    assert [float(v) for v in got["total"]["values"]] == [10, 11, 12]


def test_earnings_anchor_on_profit_before_tax(program, tmp_path, books):
    got = run_analysis(program, tmp_path, books["earnings"], """
a = qx.analyze_workbook(as_of="2024-01-01")
out["anchor"] = a["net_income_build"]["anchor"]
out["audit"] = [d["period"] for d in a["net_income_build"]["driver_analysis"]]
""")
    assert got["anchor"] == "Profit before tax"
    assert got["audit"] and got["audit"][0] == "2024E"


def test_bank_workbook(program, tmp_path, books):
    got = run_analysis(program, tmp_path, books["bank"], """
import time
started = time.monotonic()
a = qx.analyze_workbook(as_of="2024-01-01")
out["seconds"] = time.monotonic() - started
json.dumps(a, allow_nan=False)
out["capital"] = a["capital_analysis"]["object_type"]
out["builds"] = sorted(b["build_type"] for b in a["capital_analysis"]["builds"])
out["nodes"] = len(a["nodes"])
""")
    print("analyze_workbook on the bank workbook: {:.2f} s".format(got["seconds"]))
    assert got["seconds"] < 60  # a hang guard, not a speed goal
    assert got["capital"] == "tessarolune.regulatory_capital_analysis"
    assert "mda_buffer" in got["builds"]
    assert got["nodes"] > 0
