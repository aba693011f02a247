"""Numeric semantics, units and concept classification."""
import ast
import re

import pytest

from conftest import BRIDGE

YEARS = ["", "2023", "2024"]


def sheet(rows, **extra):
    return dict({"name": "Sheet1", "rows": rows}, **extra)


def test_every_pattern_compiles():
    tree = ast.parse(BRIDGE.read_text(encoding="utf-8"))
    # Pieces joined with "+" are compiled whole at import, which the loaded module shows.
    pieces = {id(side) for n in ast.walk(tree) if isinstance(n, ast.BinOp) and isinstance(n.op, ast.Add)
              for side in (n.left, n.right)}
    patterns = [n.value for n in ast.walk(tree) if isinstance(n, ast.Constant) and isinstance(n.value, str)
                and id(n) not in pieces and ("\\b" in n.value or "(?:" in n.value or "(?i)" in n.value)]
    assert len(patterns) > 100, len(patterns)
    for p in patterns:
        if re.search(r"\{[a-z_]+\}", p):
            p = re.sub(r"\{[a-z_]+\}", "x", p)  # filled in before compiling
        re.compile(p)


@pytest.mark.parametrize("raw, want", [
    ("(1,234)", -1234.0), ("1,5%", None), ("12.5%", 0.125), ("(5%)", -0.05), (" n/a ", None), ("--", None),
    ("", None), ("abc", None), (True, None), (float("nan"), None), (3, 3.0), ("1e3", 1000.0), (None, None),
    ("inf", None),
])
def test_numeric_value(bridge, raw, want):
    qx = bridge([sheet([[1.0]])])
    assert qx._numeric_value(raw) == want


def test_format_and_formula_scale_helpers(bridge):
    qx = bridge([sheet([[1.0]])])
    for code, want in [('0.0"%"', False), ("0.0%", True), ("0.0\\%", False), ("0_%", False), ("*%0", False),
                       ('"x"0%', True), ("", False), (None, False)]:
        assert qx._format_uses_percent(code) is want, code
    for formula, want in [("=A1*100", True), ("=A1*100%", False), ("=100*A1", True), ("=$A$100*B1", False),
                          ("=A1*10^2", True), ("=A1*1000", False), ("=A1*100.0", True), ("=A1*1001", False)]:
        assert qx._formula_uses_literal_scale(formula, 100, 2) is want, formula
    for text, want in [("GBPm", "GBPm"), ("USD m", "USD m"), ("in  $bn", "in $bn"), ("Amounts in EUR thousands", "Amounts in EUR thousands"), ("Revenue in EUR", None),
                       ("amounts in EURm", "amounts in EURm"), ("Income statement (GBP in millions)", "Income statement (GBP in millions)"),
                       ("Income statement, GBP in millions", "Income statement, GBP in millions"),
                       ("Average assets (GBPm)", None), ("x" * 81, None), (5, None), ("GBPm unless stated", "GBPm unless stated")]:
        assert qx._unit_header_context(text) == want, text


def test_net_interest_margin_storage(bridge):
    rows = [YEARS, ["Net interest margin", 2.5, 0.025]]
    qx = bridge([sheet(rows, formats=[(1, 2, "percentage", "0.0%")])])
    plain = qx._numeric_semantics((0, 1, 1), "Net interest margin")
    assert (plain["kind"], plain["unit"], plain["normalization_status"]) == ("percentage", "ratio",
                                                                             "ambiguous_percentage_storage")
    assert [c["storage_assumption"] for c in plain["normalization_candidates"]] == ["ratio", "percentage_points",
                                                                                  "basis_points"]
    assert plain["confidence"] == 0.62 and plain["display_value"] is None and plain["display_unit"] is None
    formatted = qx._numeric_semantics((0, 1, 2), "Net interest margin")
    assert formatted["normalization_status"] == "normalized_from_excel_percent_storage"
    assert formatted["display_value"] == pytest.approx(2.5) and formatted["confidence"] == 0.86
    assert formatted["number_format"] == "0.0%" and formatted["evidence"][0] == "Excel number format: 0.0%"
    assert list(formatted) == ["kind", "unit", "display_unit", "normalized_unit", "currency", "scale",
                               "scale_multiplier", "normalized_value", "display_value",
                               "normalized_to_display_multiplier", "normalization_status",
                               "normalization_candidates", "period", "period_type", "number_format",
                               "sign_convention", "confidence", "evidence"]


def test_units_from_nearby_headers(bridge):
    rows = [["GBPm", "2023"], ["Revenue", 1250.0], ["USD bn", None], ["Revenue (GBP)", 10.0]]
    qx = bridge([sheet(rows)])
    s = qx._numeric_semantics((0, 1, 1), "Revenue", period="2023")
    assert (s["kind"], s["currency"], s["scale"], s["scale_multiplier"]) == ("amount", "GBP", "millions", 1_000_000)
    assert s["normalized_value"] == 1250.0 * 1_000_000 and s["confidence"] == 0.72
    assert s["display_unit"] == "GBP millions" and s["period_type"] == "actual"
    assert "unit context from nearby header" in s["evidence"]
    # A USD header after a GBP label is ignored whole (its scale too); the GBPm header further up still counts.
    t = qx._numeric_semantics((0, 3, 1), "Revenue (GBP)")
    assert (t["currency"], t["scale"]) == ("GBP", "millions")
    assert t["evidence"].count("unit context from label") == 1 and t["confidence"] == 0.92


@pytest.mark.parametrize("label, value, want", [
    ("EPS (p)", 25.0, {"kind": "per_share", "currency": "GBP", "scale": "pence", "unit": "GBp/share"}),
    ("EPS for net income check", 25.0, {"kind": "amount"}),
    ("Cost", -50.0, {"kind": "amount", "sign_convention": "negative_is_expense_or_loss"}),
    ("Revenue", -50.0, {"sign_convention": "as_reported"}),
    ("Headcount", 1200.0, {"kind": "count", "currency": None}),
    ("Cost per FTE", 80.0, {"kind": "amount"}),
    ("EUR/USD", 1.1, {"kind": "number", "unit": "fx_rate", "currency": None}),
    ("P/E", 12.0, {"kind": "multiple", "display_unit": "x"}),
    ("CET1 ratio bridge (bps)", 40.0, {"kind": "basis_points", "normalized_value": 0.004}),
    ("Margin change (pp)", 1.5, {"kind": "percentage", "unit": "percentage_points", "normalized_value": 0.015}),
    ("Widgets", 3.0, {"kind": "number", "unit": None, "confidence": 0.45}),
    ("Loans (fixed rate)", 3.0, {"kind": "amount", "unit": "model_currency"}),
    ("Income / RWA", 0.03, {"kind": "percentage"}),
    ("CET1 minimum requirement GBP", 3.0, {"kind": "amount", "currency": "GBP"}),
])
def test_kind_rules(bridge, label, value, want):
    qx = bridge([sheet([["", "2023"], [label, value]])])
    s = qx._numeric_semantics((0, 1, 1), label)
    for k, v in want.items():
        assert s[k] == (pytest.approx(v) if isinstance(v, float) else v), (label, k, s)


def test_percent_text_and_estimates(bridge):
    qx = bridge([sheet([["", "2025E"], ["Growth", "12%"]])])
    s = qx._numeric_semantics((0, 1, 1), "Growth", period="2025E")
    assert s["normalization_status"] == "normalized_from_percent_text" and s["period_type"] == "estimate"
    assert s["display_value"] == pytest.approx(12.0) and s["normalized_value"] == pytest.approx(0.12)
    assert qx._numeric_semantics((0, 1, 1), "Growth", period="?")["period"] is None
    # Copies: changing a result does not change the cache.
    s["evidence"].append("x")
    assert "x" not in qx._numeric_semantics((0, 1, 1), "Growth", period="2025E")["evidence"]
    assert qx._numeric_semantics((0, 1, 1), "Revenue", numeric_override=5)["normalized_value"] == 5.0


def test_inherit_amount_semantics(bridge):
    qx = bridge([sheet([["GBPm", "2023"], ["Revenue", 10.0]]), {"name": "B", "rows": [["Growth", 2.0]]}])
    source = qx._numeric_semantics((0, 1, 1), "Revenue")
    target = qx._numeric_semantics((1, 0, 1), "Widgets")
    got = qx._inherit_amount_semantics(target, source, raw=2.0, reason="from Revenue")
    assert (got["kind"], got["currency"], got["scale"], got["normalized_value"]) == ("amount", "GBP", "millions", 2e6)
    assert got["evidence"].count("unit inherited from Revenue") == 1 and got["confidence"] == 0.72
    assert target["kind"] == "number"  # the argument is not changed
    pct = qx._numeric_semantics((1, 0, 1), "Growth")
    assert qx._inherit_amount_semantics(pct, source, 2.0) == pct
    none = qx._inherit_amount_semantics(target, source)
    assert none["normalization_status"] == "not_numeric" and none["normalized_value"] is None


@pytest.mark.parametrize("label, semantic, variant, context, want", [
    ("Buffer", {"kind": "basis_points", "unit": "bps"}, "absolute", "MDA headroom",
     {"concept_id": "mda_headroom_bps", "base_concept_id": "mda_buffer", "confidence": 0.94}),
    ("Opening", {"kind": "amount"}, "absolute", "CET1 ratio bridge", {"concept_id": "cet1_build_opening"}),
    ("Other", {"kind": "amount"}, "absolute", "CET1 ratio bridge",
     {"concept_id": "cet1_build_other", "role": "build_driver", "confidence": 0.80}),
    ("CET1", {"kind": "percentage"}, "absolute", None, {"concept_id": "cet1_ratio", "confidence": 0.88}),
    ("CET1 ratio", {"kind": "number"}, "absolute", None, {"concept_id": "cet1_ratio", "confidence": 0.98}),
    ("CET1", {"kind": "amount"}, "absolute", None, {"concept_id": "cet1_capital", "role": "stock"}),
    ("CET1", {"kind": "number"}, "absolute", None, {"concept_id": "cet1_metric", "confidence": 0.55,
                                                    "expected_semantic_kind": None}),
    ("CET1 headroom over minimum requirement", {"kind": "amount"}, "absolute", None,
     {"concept_id": "regulatory_capital_headroom_amount"}),
    ("Allocated CET1", {"kind": "amount"}, "absolute", None, {"concept_id": "cet1_capital"}),
    ("NIM on average total assets", {"kind": "percentage"}, "absolute", None, {"concept_id": "net_interest_margin"}),
    ("RWA density", {"kind": "percentage"}, "absolute", None, {"concept_id": "rwa_related_ratio"}),
    ("RWAs", {"kind": "amount"}, "absolute", None, {"concept_id": "risk_weighted_assets", "role": "denominator"}),
    ("NII", {"kind": "amount"}, "yoy_growth", None,
     {"concept_id": "net_interest_income_yoy_growth", "canonical_name": "Net interest income \u2014 yoy growth",
      "role": "growth_rate", "expected_semantic_kind": "percentage", "base_concept_id": "net_interest_income"}),
    ("Fully loaded CET1 ratio", {"kind": "percentage"}, "absolute", None,
     {"qualifiers": ["fully_loaded", "cet1", "percentage"]}),
    ("MDA", {"kind": "amount"}, "absolute", None, {"concept_id": "mda_metric", "confidence": 0.63}),
    ("DPS", {"kind": "per_share"}, "absolute", None, {"concept_id": "dividend_per_share"}),
    ("Dividends per share", {"kind": "per_share"}, "absolute", None, {"concept_id": "dividend_per_share"}),
    ("Dividends", {"kind": "amount"}, "absolute", None, {"concept_id": "dividend_deduction"}),
    ("ROE", {"kind": "basis_points"}, "absolute", None, {"concept_id": "return_on_equity",
                                                         "expected_semantic_kind": "basis_points"}),
])
def test_concepts(bridge, label, semantic, variant, context, want):
    qx = bridge([sheet([[1.0]])])
    got = qx._classify_financial_concept(label, semantic, variant, context)
    assert list(got)[:3] == ["concept_id", "base_concept_id", "canonical_name"]
    for k, v in want.items():
        assert got[k] == v, (label, k, got)


def test_unknown_label_and_reconciliation(bridge):
    qx = bridge([sheet([["", "2023"], ["NII", 120.0]])])
    unknown = qx._classify_financial_concept("Widgets  sold", None)
    assert unknown["concept_id"] is None and unknown["evidence"] == ["no canonical concept matched"]
    assert unknown["exact_label"] == "Widgets sold" and "parent_context" not in unknown
    semantic = qx._numeric_semantics((0, 1, 1), "NII")
    assert semantic["kind"] == "number"
    concept = qx._classify_financial_concept("NII", semantic)
    amount = qx._reconcile_semantic_with_concept(semantic, concept, 120.0)
    assert (amount["kind"], amount["unit"], amount["normalized_value"]) == ("amount", "model_currency", 120.0)
    assert amount["confidence"] == 0.68 and semantic["kind"] == "number"
    pct = dict(semantic, kind="percentage")
    assert qx._reconcile_semantic_with_concept(pct, concept, 120.0) == pct
