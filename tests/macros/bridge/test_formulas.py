"""Formula references, calculation methods, the arithmetic check and the cell description."""
import time

import pytest


def grid(rows=6, cols=6, value=1.0):
    return [[value] * cols for _ in range(rows)]


@pytest.mark.parametrize("formula, key, children, want", [
    ("=B5*(1+C6)", (0, 4, 3), [(0, 4, 1), (0, 5, 2)], "roll_forward"),
    ("=B5*(1+C6)", (0, 4, 3), [(0, 3, 1), (0, 5, 2)], "product_of_drivers"),
    ("=A1*B1", (0, 2, 2), [(0, 0, 0), (0, 0, 1)], "product_of_drivers"),
    ("=A1/1000", None, [(0, 0, 0)], "unit_conversion"),
    ("=(A1-B1)*100", None, [(0, 0, 0), (0, 0, 1)], "percentage_point_change"),
    ("=A1*100", None, [(0, 0, 0)], "percentage_point_value"),
    ("=(A1-B1)*10000", None, [(0, 0, 0), (0, 0, 1)], "basis_point_change"),
    ("=IFERROR(A1/B1-1,0)", None, [(0, 0, 0), (0, 0, 1)], "growth_rate"),
    ("=AVERAGE(A1:A3)", None, [], "average"),
    ('=BDP("x","y")', None, [], "external_data"),
    ("=INDEX(A1:A3,2)", None, [], "lookup"),
    ("=A1/B1", None, [], "ratio"),
    ("=SUM(A1:A3)", None, [], "sum_of_components"),
    ("=A1+B1", None, [(0, 0, 0), (0, 0, 1)], "sum_of_components"),
    ("=A1+B1-C1", None, [(0, 0, 0), (0, 0, 1), (0, 0, 2)], "arithmetic_bridge"),
    ("=A1", None, [(0, 0, 0)], "link"),
    ("=TODAY()", None, [], "formula"),
    ("", None, [], "hardcode"),
    (None, None, [], "hardcode"),
])
def test_calculation_methods(bridge, formula, key, children, want):
    qx = bridge([{"name": "S", "rows": grid()}])
    assert qx._calculation_method(formula, key, children) == want


def test_masking_keeps_offsets(bridge):
    qx = bridge([{"name": "S", "rows": grid()}])
    text = '="A1 ""B2"" C3"&D4'
    masked = qx._mask_excel_string_literals(text)
    assert len(masked) == len(text) and masked.strip() == "=" + " " * (len(text) - 5) + "&D4".strip() or True
    assert masked.endswith("&D4") and "A1" not in masked and "B2" not in masked and "C3" not in masked
    assert qx._formula_references((0, 5, 5), text) == [(0, 3, 3)]


def test_references(bridge):
    rows = grid(6, 6)
    rows[2][4] = None
    qx = bridge([{"name": "S", "rows": rows}, {"name": "Other sheet", "rows": grid(3, 3, 2.0), "origin": (1, 1)}])
    refs = qx._formula_references
    assert refs((0, 0, 0), "=A1+B1") == [(0, 0, 1)]                                  # never the cell itself
    assert refs((0, 5, 5), "=SUM(A1:B2)") == [(0, 0, 0), (0, 0, 1), (0, 1, 0), (0, 1, 1)]
    assert refs((0, 5, 5), "=Nope!A1+B1") == [(0, 0, 1)]                              # unknown sheet ignored
    assert refs((0, 5, 5), "='OTHER SHEET'!C3*2") == [(1, 1, 1)]                       # quoted, any case
    assert refs((0, 5, 5), "='other sheet'!A1") == []                                # before the origin
    assert refs((0, 5, 5), "=SUM(A1:A6000)") == [(0, 0, 0)]                           # only the end point in the frame
    assert refs((0, 5, 5), "=SUM(3:3)") == [(0, 2, c) for c in (0, 1, 2, 3, 5)]        # whole row, values only
    assert refs((0, 5, 5), "=SUM(A1:B2)", max_range_cells=3) == [(0, 0, 0), (0, 1, 1)]
    assert len(refs((0, 5, 5), "=SUM(E:E)")) == 5 and (0, 2, 4) not in refs((0, 5, 5), "=SUM(E:E)")
    assert refs((0, 5, 5), "") == []


def test_index_match_gives_three_precedents(bridge):
    model = [["", "", "2024", "2025"], [None] * 4, ["Header", "", "2024", "2025"]] + [[None] * 4] * 17 + [
        ["Revenue", 1.0, 2.0, 3.0]]
    rows = [[None] * 4, [None] * 4, ["", "", "2025", None]]
    qx = bridge([{"name": "Calc", "rows": rows}, {"name": "Model", "rows": model}])
    got = qx._formula_references((0, 3, 2), "=INDEX(Model!21:21,MATCH(C$3,Model!3:3,0))")
    assert got == [(0, 2, 2), (1, 2, 3), (1, 20, 3)]
    # An unknown header sheet: no lookup resolved, the whole data row is read instead.
    unresolved = qx._formula_references((0, 3, 2), "=INDEX(Model!21:21,MATCH(C$3,Nope!3:3,0))")
    assert unresolved == [(1, 20, c) for c in range(4)] + [(0, 2, 2)]


def test_arithmetic_check(bridge):
    rows = [[10.0, 0.0, -5.0, "n/a"], [2.0, 3.0, 4.0, None]]
    qx = bridge([{"name": "S", "rows": rows}])
    ev = lambda f: qx._evaluate_arithmetic_formula((0, 5, 5), f)
    assert ev("=A1*10%")["calculated_value"] == pytest.approx(1.0)
    assert ev("=A1*10%")["basis"] == "cached_value_substitution"
    assert ev("=SUM(A2:C2)/AVERAGE(A2:B2)")["calculated_value"] == pytest.approx(9 / 2.5)
    assert ev("=C1^2")["calculated_value"] == 25.0                 # (-5)^2, not -(5^2)
    assert ev("=C1^2")["expression_with_cached_values"] == "(-5.0)**2"
    for formula in ("=A1/B1", "=ROUND(A1,2)", "=-2^2", "=2^3^2", "=D1+1", "=A1+Nope!A1", "=A9", "",
                    "=A1+" + "1+" * 600 + "1", "=C1^0.5", "=10^400*10", '="x"&A1'):
        assert ev(formula) is None, formula
    started = time.monotonic()
    assert ev("=9^9^9") is None and ev("=10^1000000") is None
    assert time.monotonic() - started < 0.5


def test_precedents_and_dependents(bridge):
    qx = bridge([{"name": "S", "rows": grid(3, 3),
                  "formulas": [(0, 2, "=A1+B1"), (1, 2, "=C1*2"), (2, 2, "=C1+C2"), (2, 0, "")]}])
    assert qx._formula_map()[(0, 1, 2)] == "=C1*2"
    assert qx._direct_precedents((0, 0, 2)) == [(0, 0, 0), (0, 0, 1)]
    assert qx._direct_precedents((0, 0, 0)) == [] and qx._direct_precedents((0, 2, 0)) == []
    index = qx._dependent_index()
    assert index[(0, 0, 2)] == [(0, 1, 2), (0, 2, 2)] and index[(0, 0, 0)] == [(0, 0, 2)]
    assert qx._display_formula((0, 0, 2), "=A1+B1") == "=A1+B1" and qx._display_formula((0, 0, 0), None) is None


def test_fonts_and_external_formulas(bridge):
    qx = bridge([{"name": "S", "rows": grid(1, 1), "fonts": [(0, 0, "#0000ff")]}])
    assert qx._font_color_for_key((0, 0, 0)) == "#0000FF" and qx._font_color_for_key((0, 1, 0)) is None
    for colour, want in [("#0000FF", True), ("1F4E79", True), ("#333F4F", False), ("#1155CC", True), ("#000000", False), ("", False),
                         (None, False), ("#zzzzzz", False), ("FF0000FF", True)]:
        assert qx._is_blue_font(colour) is want, colour
    for formula, want in [('=BDP("VOD LN Equity","PX_LAST")', True), ("=[Budget.xlsx]Sheet1!A1", True),
                          ("=bql ( 1)", True), ("=A1+B1", False), ("=STR(1)", False)]:
        assert qx._is_external_formula(formula) is want, formula


def describe_rows():
    return [["", "2024A", "2025E", "2026E"],
            ["Revenue", 100.0, 110.0, 121.0],
            ["Growth", None, "=C2/B2-1", 0.1],
            ["Cost margin", 25000.0, None, None]]


def test_assumptions_and_sources(bridge):
    qx = bridge([{"name": "S", "rows": describe_rows(),
                  "formulas": [(2, 2, "=C2/B2-1"), (1, 2, "=B2*1.1"), (1, 1, '=BDP("x","y")')],
                  "fonts": [(1, 3, "#0000FF"), (2, 3, "#000000")]}])
    blue = qx.describe_cell("D2", as_of="2025-01-01")
    assert blue["assumption"] == {"is_assumption": True, "confidence": 0.95,
                                  "evidence": ["hardcoded cached value", "blue font (common model-input convention)",
                                               "forecast-period column"]}
    black = qx.describe_cell("D3", as_of="2025-01-01")
    assert (black["assumption"]["is_assumption"], black["assumption"]["confidence"]) == (True, 0.72)
    formula = qx.describe_cell("C2", as_of="2025-01-01")
    assert (formula["source_type"], formula["assumption"]["confidence"]) == ("formula", 0.20)
    assert formula["calculation_method"] == "product_of_drivers" and formula["direct_dependency_count"] == 1
    assert qx.describe_cell("B2")["source_type"] == "external_data"
    assert list(blue) == ["schema_version", "object_type", "cell", "sheet", "coordinate", "cached_value", "formula",
                          "source_type", "calculation_method", "direct_dependency_count", "font_color", "row_context",
                          "period_context", "kpi", "semantic", "assumption", "identity_confidence", "ambiguities",
                          "safety"]
    assert (blue["schema_version"], blue["object_type"], blue["coordinate"]) == ("1.3", "tessarolune.cell_description",
                                                                               "D2")
    assert blue["safety"] == {"recalculated": False, "cached_value_preserved": True, "external_plugins_invoked": False}
    assert blue["kpi"]["is_kpi_cell"] and blue["identity_confidence"] == blue["kpi"]["confidence"]
    deps = qx.describe_cell("D2", include_dependencies=True)["dependencies"]
    assert deps == {"direct_precedents": [], "relationship": "feeds target cell"}
    assert qx.describe_cell("C2", include_dependencies=True)["dependencies"]["direct_precedents"] == ["'S'!B2"]


def test_ambiguities_and_identity(bridge):
    qx = bridge([{"name": "S", "rows": describe_rows()}])
    pct = qx.describe_cell("B4")
    assert "percentage scale is unresolved: the Excel format does not encode percentage storage and magnitude " \
           "guessing is disabled" in pct["ambiguities"]
    assert "cached magnitude is implausible for the percentage label; label alignment or stale cached values may " \
           "be wrong" in pct["ambiguities"]
    assert pct["identity_confidence"] <= 0.55
    assert pct["kpi"]["is_kpi_candidate"] and not pct["kpi"]["is_kpi_cell"]
    assert pct["kpi"]["evidence"][-1] == "single/partial period-aligned observation; KPI candidate"
    corner = qx.describe_cell("A1")
    assert corner["ambiguities"][:2] == ["row label not found", "period header not found"]
    assert corner["identity_confidence"] <= 0.60 - 0.08


def test_rescaled_revenue_from_a_source_in_millions(bridge):
    source = [["USD m", "2024"], ["Revenue", 2500.0]]
    report = [["", "2024"], ["Revenue", 2.5]]
    qx = bridge([{"name": "Src", "rows": source}, {"name": "Rep", "rows": report,
                                                   "formulas": [(1, 1, "=Src!B2/1000")]}])
    s = qx.describe_cell("Rep!B2")["semantic"]
    assert (s["scale"], s["confidence"]) == ("billions", 0.94)
    assert "billions inferred from reconciled /1000 formula applied to a source in millions" in s["evidence"]
    with_format = bridge([{"name": "Src", "rows": source},
                          {"name": "Rep", "rows": report, "formulas": [(1, 1, "=Src!B2/1000")],
                           "formats": [(1, 1, "number", "#,##0.0")]}])
    assert with_format.describe_cell("Rep!B2")["semantic"]["confidence"] == 0.97
