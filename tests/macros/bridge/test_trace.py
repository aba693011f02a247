"""Dependency tracing and the calculation explanation."""
import pytest

ROLL = {"name": "S",
        "rows": [["", "2024A", "2025E", "2026E"],
                 ["Revenue", 100.0, "=B2*(1+C3)", "=C2*(1+D3)"],
                 ["Growth rate", None, 0.05, 0.035],
                 ["Customers served", 12500.0, None, None]],
        "formulas": [(1, 2, "=B2*(1+C3)"), (1, 3, "=C2*(1+D3)")]}


def rows_with_values():
    rows = [list(r) for r in ROLL["rows"]]
    rows[1][2], rows[1][3] = 105.0, 108.675
    return dict(ROLL, rows=rows)


def test_trace_shapes(bridge):
    qx = bridge([rows_with_values()])
    t = qx.trace_dependencies("D2", as_of="2025-01-01")
    assert list(t) == ["root", "direction", "recursive", "nodes", "edges", "summary", "safety"]
    assert [n["id"] for n in t["nodes"]] == ["'S'!B2", "'S'!C2", "'S'!D2", "'S'!C3", "'S'!D3"]
    assert t["edges"][0] == {"from": "'S'!B2", "to": "'S'!C2", "relationship": "feeds"}
    assert t["summary"] == {"node_count": 5, "edge_count": 4, "discovered_edge_count": 4, "omitted_edge_count": 0,
                            "max_depth": 8, "truncated": False}
    assert t["safety"] == {"recalculated": False, "cached_values_preserved": True, "external_plugins_invoked": False}
    node = t["nodes"][2]
    assert node["calculation_method"] == "roll_forward" and node["source"] == "formula"
    assert qx.trace_dependencies("D2", recursive=False)["summary"]["max_depth"] == 1
    assert len(qx.trace_dependencies("D2", recursive=False)["nodes"]) == 3
    assert qx.trace_dependencies("D2", direction=" Inputs ")["direction"] == "precedents"
    with pytest.raises(ValueError) as e:
        qx.trace_dependencies("D2", direction="sideways")
    assert str(e.value) == "direction must be 'precedents', 'dependents', or 'both'"
    one = qx.trace_dependencies("D2", max_nodes=1)
    assert len(one["nodes"]) == 1 and one["summary"]["truncated"]
    assert one["summary"]["omitted_edge_count"] == one["summary"]["discovered_edge_count"] == 2
    alone = qx.trace_dependencies("B2")
    assert len(alone["nodes"]) == 1 and alone["edges"] == []
    down = qx.trace_dependents("B2")
    assert [n["id"] for n in down["nodes"]] == ["'S'!B2", "'S'!C2", "'S'!D2"] and down["direction"] == "dependents"
    both = qx.trace_dependencies("C3", direction="both")
    assert "'S'!B2" in [n["id"] for n in both["nodes"]]  # the other input of a dependent
    plain = qx.trace_dependencies("D2", annotate_kpis=False)["nodes"][0]
    assert list(plain) == ["id", "sheet", "cell", "label", "cached_value", "formula", "is_kpi_cell", "semantic"]


def test_cycles(bridge):
    qx = bridge([{"name": "S", "rows": [[1.0, 2.0]], "formulas": [(0, 0, "=B1+1"), (0, 1, "=A1+1")]}])
    t = qx.trace_dependencies("A1")
    assert [n["id"] for n in t["nodes"]] == ["'S'!A1", "'S'!B1"] and len(t["edges"]) == 2
    e = qx.explain_calculation("A1")
    assert e["tree"]["inputs"][0]["inputs"][0]["cycle"] is True


def test_roll_forward_explained(bridge):
    qx = bridge([rows_with_values()])
    e = qx.explain_calculation("C2", as_of="2025-01-01")
    assert list(e) == ["root", "headline", "method", "tree", "steps", "trace_summary", "safety"]
    assert e["method"] == "roll_forward"
    assert e["headline"] == "Revenue rolls forward 2024A Revenue using 5.0%."
    assert [c["role"] for c in e["tree"]["inputs"]] == ["prior_period", "growth_assumption"]
    assert [s["cell"] for s in e["steps"]] == ["'S'!C2", "'S'!B2", "'S'!C3"]
    rate = qx.explain_calculation("D3", as_of="2025-01-01")
    assert rate["headline"] == "Growth rate is a hardcoded forecast assumption at 3.5%."
    units = qx.explain_calculation("B4", as_of="2025-01-01")
    assert units["headline"] == "Customers served is a cached hardcoded input (12,500)."
    check = e["tree"]["calculation_check"]
    assert check["reconciles"] and check["basis"] == "cached_value_substitution"


def test_links_lookups_and_checks(bridge):
    model = [["", "2024", "2025"], ["Rev", 10.0, 20.0]]
    calc = [["", "2025", None, None], ["Revenue", 20.0, 20.0, 19.0]]
    qx = bridge([{"name": "Model", "rows": model},
                 {"name": "Calc", "rows": calc,
                  "formulas": [(1, 1, "=INDEX(Model!2:2,MATCH(B1,Model!1:1,0))"), (1, 2, "=B2"), (1, 3, "=B2")]}])
    lookup = qx.explain_calculation("Calc!B2")
    assert lookup["method"] == "lookup" and [c["cell"] for c in lookup["tree"]["inputs"]] == ["'Model'!C2"]
    assert sorted(lookup["tree"]["lookup_context"]) == ["'Calc'!B1", "'Model'!C1"]
    assert lookup["tree"]["inputs"][0]["role"] == "selected_value"
    good = qx.explain_calculation("Calc!C2")["tree"]["calculation_check"]
    assert good["reconciles"] and good["basis"] == "cached_value_substitution"
    bad = qx.explain_calculation("Calc!D2")
    assert bad["tree"]["calculation_check"]["reconciles"] is False
    assert bad["headline"] == "Revenue is linked from Revenue ('Calc'!B2)."


def test_normalized_graph_cuts_leaves(bridge):
    rows = [["Total", 15.0, 1.0, 2.0, 3.0, 4.0, 5.0]]
    qx = bridge([{"name": "S", "rows": rows, "formulas": [(0, 1, "=C1+D1+E1+F1+G1")]}])
    e = qx.explain_calculation("B1")
    assert e["method"] == "sum_of_components"
    g = qx._normalized_calculation_graph(e, max_leaves=2)
    assert len(g["driver_leaves"]) == 2
    assert g["driver_leaf_summary"] == {"total_count": 5, "emitted_count": 2, "truncated": True,
                                        "cutoff_reason": "max_leaves"}
    assert g["calculation"]["representation"] == "normalized_unique_nodes_and_edges"
    assert len(g["calculation"]["edges"]) == 5 and g["reconciliation"]["reconciles"]
    assert qx._normalized_calculation_graph(None)["driver_leaves"] == []
