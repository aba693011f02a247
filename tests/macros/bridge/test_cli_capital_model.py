"""Regulatory capital KPIs and the valuation-model analysis through --run-py, on
workbooks openpyxl wrote and LibreOffice recalculated: hidden and "_" sheets,
fonts and cached formula values come from the saved files."""
import pytest
from openpyxl.styles import Font

from peer_books import book, recalculated, run_analysis, sheet

YEARS = ["", "2023A", "2024A", "2025E"]
CAPITAL = [YEARS, ["CET1 ratio", 0.14, 0.145, 0.15], ["MDA buffer (bps)", 300, 320, "=D2*10000-1180"],
           ["CET1 ratio target"]]
LIMITATIONS = ["only cells with evidenced period context are emitted as observations",
               "named ranges and structured table references may limit build depth",
               "candidate status means row/period evidence exists but the time series is incomplete"]


def dcf_probe_book():
    wb = book(("DCF", [["DCF valuation"], ["WACC", 0.09], ["Terminal growth", 0.02], ["Free cash flow", 100],
                       ["Terminal value", "=B4*(1+B3)/(B2-B3)"], ["Enterprise value", "=B5/(1+B2)+B4", "bn"],
                       ["Other sheet link", "=Other!A1"], ["Value per share", "=B6/100"], ["Tax rate", 0.25]]),
              ("Other", [[5]]))
    wb["DCF"]["B2"].font = Font(color="0000FF")
    return wb


def dcf_valuation_book():
    """The cells of the "DCF valuation" model starter: inputs B4:B12, five projected
    years in C:G, the valuation in B28:B35."""
    wb = book()
    ws = sheet(wb, "DCF", [])
    ws["A1"], ws["A3"] = "Discounted Cash Flow (DCF) Model", "Assumptions"
    inputs = [("Base revenue", 1000), ("Revenue growth", 0.08), ("EBIT margin", 0.25), ("Tax rate", 0.21),
              ("D&A % of revenue", 0.05), ("CapEx % of revenue", 0.06), ("Chg NWC % of revenue", 0.02),
              ("WACC", 0.09), ("Terminal growth", 0.025)]
    for r, (label, value) in enumerate(inputs, start=4):
        ws["A{}".format(r)], ws["B{}".format(r)] = label, value
    labels = ["Year", "Revenue", "EBIT", "Taxes", "NOPAT", "(+) D&A", "(-) CapEx", "(-) Chg NWC", "Free cash flow",
              "Discount factor", "PV of FCF"]
    for r, label in enumerate(labels, start=15):
        ws["A{}".format(r)] = label
    for year, x in enumerate("BCDEFG"):
        p = chr(ord(x) - 1)
        cells = {15: year, 16: "=B4" if year == 0 else "={}16*(1+B5)".format(p), 17: "={}16*B6", 18: "={}17*B7",
                 19: "={0}17-{0}18", 20: "={}16*B8", 21: "={}16*B9", 22: "={}16*B10",
                 23: "={0}19+{0}20-{0}21-{0}22", 24: "=1/(1+B11)^{}15", 25: "={0}23*{0}24"}
        for r, content in cells.items():
            ws["{}{}".format(x, r)] = content.format(x) if isinstance(content, str) and r != 16 else content
    valuation = [("Terminal value (yr 5)", "=G23*(1+B12)/(B11-B12)"), ("PV of terminal value", "=B28*G24"),
                 ("PV of FCF (yr 1-5)", "=SUM(C25:G25)"), ("Enterprise value", "=B30+B29"), ("Less: net debt", 0),
                 ("Equity value", "=B31-B32"), ("Shares outstanding", 100), ("Value per share", "=B33/B34")]
    for r, (label, content) in enumerate(valuation, start=28):
        ws["A{}".format(r)], ws["B{}".format(r)] = label, content
    return wb


@pytest.fixture(scope="module")
def books(tmp_path_factory):
    rwa = [YEARS] + [["RWA desk {}".format(i), 100 + i, 101 + i, 102 + i] for i in range(200)]
    rwa.append(["MDA buffer", 300, 310, 320])
    bridge = [YEARS, ["Opening CET1 ratio", 13, 13.5, 14], ["Net profit", 1, 1, 1], ["Dividends", -0.5, -0.5, -0.5],
              ["Closing CET1 ratio", 13.5, 14, 14.5], [], ["Capital requirement"], ["Pillar 1", 4.5, 4.5, 4.5],
              ["Pillar 2", 2, 2, 2], ["Buffers", 3.5, 3.5, 3.5], [], ["Other", 1, 2, 3]]
    return recalculated(tmp_path_factory.mktemp("capital"), {
        "capital": book(("Capital", CAPITAL), ("_calc", CAPITAL), ("Hidden", CAPITAL, True)),
        "bridge": book(("Capital", bridge)),
        "rwa": book(("Capital", rwa)),
        "probe": dcf_probe_book(),
        "plain": book(("S", [["Widgets", 1], ["Gadgets", 2]])),
        "valuation": dcf_valuation_book(),
    })


def test_capital_sheets_rows_and_the_mda_build(program, tmp_path, books):
    got = run_analysis(program, tmp_path, books["capital"], """
out["cells"] = [d["cell"] for d in qx.regulatory_capital_kpis(as_of="2024-06-30")]
a = qx.regulatory_capital_analysis(as_of="2024-06-30", max_builds=1)
out["keys"] = list(a)
out["head"] = [a["schema_version"], a["object_type"], a["limitations"]]
out["builds"] = [[b["build_type"], b["target"]["cell"]] for b in a["builds"]]
out["target_value"] = qx.describe_cell("Capital!D3")["cached_value"]
""")
    cells = got["cells"]
    assert cells and all(c.startswith("'Capital'!") for c in cells)  # neither _calc nor the hidden sheet
    assert not any(c.endswith("4") for c in cells)  # the target row holds no numbers
    assert got["keys"] == ["schema_version", "object_type", "as_of", "series", "builds", "summary", "safety",
                           "limitations"]
    assert got["head"] == ["1.3", "tessarolune.regulatory_capital_analysis", LIMITATIONS]
    assert got["builds"] == [["mda_buffer", "'Capital'!D3"]]
    assert float(got["target_value"]) == pytest.approx(0.15 * 10000 - 1180)  # LibreOffice's cached result


def test_bridge_context_blocks_and_ranking_caps(program, tmp_path, books):
    got = run_analysis(program, tmp_path, books["bridge"], """
out["candidates"] = {str(r): p for r, p in qx._capital_candidate_rows(0).items()}
out["concepts"] = {d["cell"]: d["kpi"]["financial_concept"]["concept_id"]
                   for d in qx.regulatory_capital_kpis(as_of="2024-06-30")}
""")
    candidates = got["candidates"]
    assert candidates["2"] == ["CET1 ratio bridge (bps)"] and candidates["3"] == ["CET1 ratio bridge (bps)"]
    assert [r for r, parents in candidates.items() if "Capital requirement" in parents] == ["6", "7", "8", "9"]
    assert "11" not in candidates
    assert got["concepts"]["'Capital'!B3"] == "cet1_build_profit"
    assert got["concepts"]["'Capital'!B4"] == "cet1_build_payout"

    got = run_analysis(program, tmp_path, books["rwa"], """
out["concepts"] = [d["kpi"]["financial_concept"]["base_concept_id"]
                   for d in qx.regulatory_capital_kpis(as_of="2024-06-30")]
""")
    assert got["concepts"].count("risk_weighted_assets") == 60
    assert got["concepts"].count("mda_buffer") == 3


MODEL_MACRO = """
m = qx.analyze_model("{sheet}", as_of="2024-06-30")
out["types"] = [t["type"] for t in m["model_types"]]
out["nodes"] = [[n["label"], n["kind"], n["cell"], n.get("font_color")] for n in m["nodes"]]
out["edges"] = m["edges"]
"""


def test_dcf_probe_and_a_sheet_without_outputs(program, tmp_path, books):
    got = run_analysis(program, tmp_path, books["probe"], MODEL_MACRO.format(sheet="DCF") + """
out["records"] = qx._records_table([{"a": 1}, {"b": 2}])
""")
    kinds = {label: kind for label, kind, _, _ in got["nodes"]}
    assert got["types"][0] == "DCF"
    assert kinds["Enterprise value"] == "output" and kinds["Terminal value"] == "output"
    assert kinds["WACC"] == "assumption" and kinds["Tax rate"] == "assumption"
    assert [n[2] for n in got["nodes"] if n[0] == "Enterprise value"] == ["B6", "C6"]  # the text beside it too
    assert "Other sheet link" not in kinds and "Value per share" not in kinds  # no cross-sheet walk
    assert [n[3] for n in got["nodes"] if n[0] == "WACC"] == ["#0000FF"]
    assert {"from": "B5", "to": "B6", "relationship": "feeds"} in got["edges"]
    assert got["records"] == {"encoding": "row_arrays_v2", "columns": ["a", "b"], "rows": [[1, None], [None, 2]],
                              "row_count": 2}

    got = run_analysis(program, tmp_path, books["plain"], MODEL_MACRO.format(sheet="S"))
    assert got["nodes"] == [] and got["types"] == []


def test_dcf_valuation_layout(program, tmp_path, books):
    got = run_analysis(program, tmp_path, books["valuation"], MODEL_MACRO.format(sheet="DCF") + """
out["values"] = [qx.describe_cell("DCF!B{}".format(r))["cached_value"] for r in (28, 31, 33, 35)]
""")
    assert got["types"][0] == "DCF"
    kinds = {}
    for label, kind, cell, _ in got["nodes"]:
        kinds.setdefault(label, set()).add(kind)
    for output in ("Terminal value (yr 5)", "Enterprise value", "Equity value"):
        assert "output" in kinds[output], output
    for assumption in ("WACC", "Terminal growth"):
        assert kinds[assumption] == {"assumption"}, assumption
    assert "Value per share" not in kinds and "B35" not in {n[2] for n in got["nodes"]}
    terminal, enterprise, equity, per_share = (float(v) for v in got["values"])
    assert enterprise == pytest.approx(equity) and per_share == pytest.approx(equity / 100)
    assert terminal > enterprise > 0
