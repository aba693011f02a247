"""Regulatory capital KPIs and analysis; the valuation-model analysis."""
import pytest

YEARS = ["", "2023A", "2024A", "2025E"]


def capital_sheet(name="Capital", extra=()):
    rows = [YEARS,
            ["CET1 ratio", 0.14, 0.145, 0.15],
            ["MDA buffer (bps)", 300.0, 320.0, "=D2*10000-1180"],
            ["CET1 ratio target", None, None, None]]
    rows += [list(r) for r in extra]
    return {"name": name, "rows": rows, "formulas": [(2, 3, "=D2*10000-1180")]}


def test_hidden_underscore_and_empty_rows_contribute_nothing(bridge):
    calc = capital_sheet("_calc")
    qx = bridge([capital_sheet(), calc, dict(capital_sheet("Hidden"), hidden=True)])
    cells = [d["cell"] for d in qx.regulatory_capital_kpis(as_of="2024-06-30")]
    assert cells and all(c.startswith("'Capital'!") for c in cells)
    assert not any(c.endswith("4") for c in cells)  # the row without numbers
    d = qx.regulatory_capital_kpis(as_of="2024-06-30")[0]
    assert d["discovery_context"]["status"] in ("confirmed", "candidate")
    assert cells == sorted(cells)


def test_bridge_and_block_nomination(bridge):
    rows = [YEARS,
            ["Opening CET1 ratio", 13.0, 13.5, 14.0],
            ["Net profit", 1.0, 1.0, 1.0],
            ["Dividends", -0.5, -0.5, -0.5],
            ["Closing CET1 ratio", 13.5, 14.0, 14.5],
            [None, None, None, None],
            ["Capital requirement", None, None, None],
            ["Pillar 1", 4.5, 4.5, 4.5],
            ["Pillar 2", 2.0, 2.0, 2.0],
            ["Buffers", 3.5, 3.5, 3.5],
            [None, None, None, None],
            ["Other", 1.0, 2.0, 3.0]]
    qx = bridge([{"name": "Capital", "rows": rows}])
    candidates = qx._capital_candidate_rows(0)
    assert candidates[2] == ["CET1 ratio bridge (bps)"] and candidates[3] == ["CET1 ratio bridge (bps)"]
    # The heading's own row (an anchor) and the three filled rows below it, up to the empty one.
    assert [r for r, parents in candidates.items() if "Capital requirement" in parents] == [6, 7, 8, 9]
    assert 11 not in candidates
    found = {d["cell"]: d for d in qx.regulatory_capital_kpis(as_of="2024-06-30")}
    assert found["'Capital'!B3"]["kpi"]["financial_concept"]["concept_id"] == "cet1_build_profit"
    assert found["'Capital'!B4"]["kpi"]["financial_concept"]["concept_id"] == "cet1_build_payout"


def test_ranking_caps_keep_breadth(bridge):
    rows = [YEARS] + [["RWA desk {}".format(i), 100.0 + i, 101.0 + i, 102.0 + i] for i in range(200)]
    rows.append(["MDA buffer", 300.0, 310.0, 320.0])
    qx = bridge([{"name": "Capital", "rows": rows}])
    found = qx.regulatory_capital_kpis(as_of="2024-06-30")
    concepts = [d["kpi"]["financial_concept"]["base_concept_id"] for d in found]
    assert concepts.count("risk_weighted_assets") == 60
    assert concepts.count("mda_buffer") == 3


def test_analysis_builds_the_mda_target_first(bridge):
    qx = bridge([capital_sheet()])
    a = qx.regulatory_capital_analysis(as_of="2024-06-30", max_builds=1)
    assert list(a) == ["schema_version", "object_type", "as_of", "series", "builds", "summary", "safety",
                       "limitations"]
    assert (a["schema_version"], a["object_type"]) == ("1.3", "tessarolune.regulatory_capital_analysis")
    assert a["limitations"] == ["only cells with evidenced period context are emitted as observations",
                                "named ranges and structured table references may limit build depth",
                                "candidate status means row/period evidence exists but the time series is incomplete"]
    assert len(a["builds"]) == 1 and a["builds"][0]["build_type"] == "mda_buffer"
    assert a["builds"][0]["target"]["cell"] == "'Capital'!D3"
    assert a["builds"][0]["calculation"]["representation"] == "normalized_unique_nodes_and_edges"
    assert a["summary"]["build_count"] == 1 and a["summary"]["series_count"] == len(a["series"])
    both = qx.regulatory_capital_analysis(as_of="2024-06-30")
    assert {b["build_type"] for b in both["builds"]} == {"mda_buffer", "cet1_ratio"}


DCF = {"name": "DCF",
       "rows": [["DCF valuation", None],
                ["WACC", 0.09],
                ["Terminal growth", 0.02],
                ["Free cash flow", 100.0],
                ["Terminal value", 1457.1],
                ["Enterprise value", 1357.1, "bn"],
                ["Other sheet link", 5.0],
                ["Value per share", 13.57],
                ["Tax rate", 0.25]],
       "formulas": [(4, 1, "=B4*(1+B3)/(B2-B3)"), (5, 1, "=B5/(1+B2)+B4"), (6, 1, "=Other!A1"), (7, 1, "=B6/100")],
       "fonts": [(1, 1, "#0000FF")]}


def test_dcf_model(bridge):
    qx = bridge([DCF, {"name": "Other", "rows": [[5.0]]}])
    m = qx.analyze_model("DCF", as_of="2024-06-30")
    assert list(m) == ["schema_version", "graph_type", "sheet", "as_of", "model_types", "nodes", "edges", "summary",
                       "limitations"]
    kinds = {n["label"]: n["kind"] for n in m["nodes"]}
    assert kinds["Enterprise value"] == "output" and kinds["Terminal value"] == "output"
    assert kinds["WACC"] == "assumption" and kinds["Tax rate"] == "assumption"
    assert m["model_types"][0]["type"] == "DCF"
    assert [n["cell"] for n in m["nodes"] if n["label"] == "Enterprise value"] == ["B6", "C6"]
    assert "Other sheet link" not in kinds and "Value per share" not in kinds
    assert {"from": "B5", "to": "B6", "relationship": "feeds"} in m["edges"]
    wacc = next(n for n in m["nodes"] if n["label"] == "WACC")
    assert wacc["font_color"] == "#0000FF" and wacc["evidence"] == ["hardcode", "blue font", "assumption label"]
    assert m["summary"]["node_count"] == len(m["nodes"])
    none = bridge([{"name": "S", "rows": [["Widgets", 1.0], ["Gadgets", 2.0]]}]).analyze_model()
    assert none["nodes"] == [] and none["model_types"] == []


def test_records_table(bridge):
    qx = bridge([{"name": "S", "rows": [[1.0]]}])
    assert qx._records_table([{"a": 1}, {"b": 2}]) == {"encoding": "row_arrays_v2", "columns": ["a", "b"],
                                                       "rows": [[1, None], [None, 2]], "row_count": 2}
    assert qx._records_table([{"b": 1}], columns=["a"])["columns"] == ["a", "b"]
