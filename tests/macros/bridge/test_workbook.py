"""The whole-workbook analysis."""
import json
import time

YEARS = ["", "2023A", "2024E", "2025E"]


def pnl(name="Group P&L"):
    rows = [YEARS,
            ["Net interest income", 600.0, 650.0, 700.0],
            ["Fee income", 400.0, 420.0, 440.0],
            ["Total income", 1000.0, 1070.0, 1140.0],
            ["Operating expenses", -500.0, -520.0, -540.0],
            ["Profit before tax", 500.0, 550.0, 600.0],
            ["Tax", -125.0, -137.5, -150.0],
            ["Net income", 375.0, 412.5, 450.0]]
    formulas = []
    for c, letter in ((1, "B"), (2, "C"), (3, "D")):
        formulas += [(3, c, "={0}2+{0}3".format(letter)), (5, c, "={0}4+{0}5".format(letter)),
                     (7, c, "={0}6+{0}7".format(letter))]
    return {"name": name, "rows": rows, "formulas": formulas}


def test_fallback_roots_and_empty_budget(bridge):
    qx = bridge([pnl()])
    a = qx.analyze_workbook(as_of="2024-01-01")
    assert a["graph_coverage"]["root_source"] == "financial_kpi_fallback"
    assert list(a)[:8] == ["schema_version", "graph_type", "sheet", "as_of", "model_types", "nodes", "edges",
                           "graph_coverage"]
    assert (a["schema_version"], a["graph_type"], a["sheet"]) == ("1.3", "tessarolune.financial_model", "Workbook")
    assert a["limitations"] == ["named ranges and structured table references are not yet resolved",
                                "range dependencies currently record explicit A1 references"]
    json.dumps(a, allow_nan=False)
    zero = qx.analyze_workbook(as_of="2024-01-01", max_nodes=0)
    assert zero["graph_coverage"]["roots"] == [] and zero["nodes"] == []


def test_overview_prefers_the_group_sheet(bridge):
    consensus = {"name": "Consensus", "rows": [YEARS, ["Total income", 1.0, 2.0, 3.0]]}
    qx = bridge([consensus, pnl()])
    a = qx.analyze_workbook(as_of="2024-01-01")
    total = next(r for r in a["overview"]["Revenue and income"] if r["metric"] == "Total income")
    assert total["sheet"] == "Group P&L" and total["values"] == ["1000", "1070", "1140"]  # raw cached: a String column
    assert a["kpi_summary"]["sheet"] == "Group P&L"
    assert a["revenue_build"]["total"]["source"] == "Group P&L!A4"
    labels = [c["label"] for c in a["revenue_build"]["components"]]
    assert labels == ["Net interest income", "Fee income"]
    assert a["kpi_annotations"]["encoding"] == "row_arrays_v2"
    assert a["kpi_annotations"]["columns"][:3] == ["sheet", "sheet_hidden", "entity"]


def test_annual_periods_win_over_quarters(bridge):
    rows = [["", "1Q24", "2023A", "2024E", "2025E", "2Q24"], ["Total income", 5.0, 10.0, 11.0, 12.0, 6.0]]
    qx = bridge([{"name": "Model", "rows": rows}])
    total = next(r for r in qx.analyze_workbook()["overview"]["Revenue and income"] if r["metric"] == "Total income")
    assert total["periods"] == ["2023A", "2024E", "2025E"] and total["values"] == ["10", "11", "12"]


def test_earnings_anchor_on_profit_before_tax(bridge):
    sheet = pnl()
    sheet["rows"][7] = ["Net income", 1500.0, 1650.0, 1800.0]
    qx = bridge([sheet])
    a = qx.analyze_workbook(as_of="2024-01-01")
    assert a["net_income_build"]["anchor"] == "Profit before tax"
    # Total income is no earnings aggregate, so it stays one component (its label holds "income").
    assert [(c["label"], c["values"]) for c in a["net_income_build"]["components"]] == [
        ("Total income", [1000.0, 1070.0, 1140.0]), ("Operating expenses", [-500.0, -520.0, -540.0])]
    audit = a["net_income_build"]["driver_analysis"]
    assert audit and audit[0]["period"] == "2024E"


def test_bank_fixture_runs_quickly(bridge):
    sheets = [pnl()]
    balance = [YEARS] + [["Total assets", 1e5, 1.1e5, 1.2e5], ["Customer loans", 6e4, 6.5e4, 7e4],
                         ["Customer deposits", 7e4, 7.2e4, 7.5e4], ["Total equity", 8e3, 8.5e3, 9e3]]
    capital = [YEARS, ["CET1 ratio", 0.14, 0.145, 0.15], ["Risk-weighted assets", 4e4, 4.2e4, 4.4e4],
               ["MDA buffer (bps)", 300.0, 320.0, 340.0]]
    sheets += [{"name": "Balance sheet", "rows": balance}, {"name": "Capital", "rows": capital}]
    qx = bridge(sheets)
    started = time.monotonic()
    a = qx.analyze_workbook(as_of="2024-01-01")
    elapsed = time.monotonic() - started
    json.dumps(a, allow_nan=False)
    assert elapsed < 60  # a hang guard, not a speed goal
    assert a["capital_analysis"]["object_type"] == "tessarolune.regulatory_capital_analysis"
    assert {r["metric"] for r in a["overview"]["Balance sheet"]} == set()  # only the main sheet after section one
