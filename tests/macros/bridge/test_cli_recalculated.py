"""Workbooks written by openpyxl and recalculated by LibreOffice, read through
--run-py: the bridge sees the cached values another program computed, and its
plain arithmetic checks reconcile with them."""
import json
import shutil
import subprocess

import openpyxl
import pytest

from test_cli import run_py


@pytest.fixture(scope="module")
def recalculated(tmp_path_factory):
    """A three-statement model and a DCF sheet, re-saved once by soffice."""
    soffice = shutil.which("soffice")
    if soffice is None:
        pytest.fail("LibreOffice (soffice) is needed for these fixtures")
    root = tmp_path_factory.mktemp("recalc")
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "Model"
    ws.append(["", "2023A", "2024E", "2025E"])
    ws.append(["Volume", 100, "=B2*(1+B3)", "=C2*(1+C3)"])
    ws.append(["Growth rate", 0.05, 0.06, 0.07])
    ws.append(["Price", 2.5, 2.6, 2.7])
    ws.append(["Revenue", "=B2*B4", "=C2*C4", "=D2*D4"])
    ws.append(["Costs", "=-B5*0.6", "=-C5*0.6", "=-D5*0.6"])
    ws.append(["Net income", "=B5+B6", "=C5+C6", "=D5+D6"])
    dcf = wb.create_sheet("DCF")
    rows = [("WACC", 0.09), ("Terminal growth", 0.02), ("Free cash flow", 100), ("Terminal value", "=B3*(1+B2)/(B1-B2)"),
            ("Enterprise value", "=B3/(1+B1)+B4/(1+B1)"), ("Net debt", 200), ("Equity value", "=B5-B6"),
            ("Shares", 50), ("Value per share", "=B7/B8")]
    for row in rows:
        dcf.append(list(row))
    src = root / "src"
    src.mkdir()
    wb.save(src / "model.xlsx")
    profile = root / "profile"
    out = root / "out"
    subprocess.run([soffice, "-env:UserInstallation=file://" + str(profile), "--headless", "--calc", "--convert-to",
                    "xlsx", "--outdir", str(out), str(src / "model.xlsx")], check=True, capture_output=True,
                   timeout=300)
    return out / "model.xlsx"


MACRO = """
import json
import tessarolune as qx
result = {{}}
for cell in {cells!r}:
    d = qx.describe_cell(cell, as_of="2024-06-30")
    result[cell] = d["cached_value"]
explained = qx.explain_calculation("Model!D7", as_of="2024-06-30")
steps = [(s["cell"], s["method"], (s.get("calculation_check") or {{}}).get("reconciles"),
          (s.get("calculation_check") or {{}}).get("basis")) for s in explained["steps"]]
model = qx.analyze_model("DCF", as_of="2024-06-30")
json.dump({{"values": result, "steps": steps,
           "kinds": {{n["label"]: n["kind"] for n in model["nodes"]}},
           "types": [t["type"] for t in model["model_types"]]}}, open({out!r}, "w"))
"""


def test_cached_values_checks_and_the_dcf(program, tmp_path, recalculated):
    peer = openpyxl.load_workbook(recalculated, data_only=True)
    cells = ["Model!C2", "Model!D2", "Model!B5", "Model!D5", "Model!D6", "Model!D7", "DCF!B4", "DCF!B5", "DCF!B9"]
    out = tmp_path / "result.json"
    r = run_py(program, tmp_path, MACRO.format(cells=cells, out=str(out)), [str(recalculated)])
    assert r.returncode == 0, r.stderr
    got = json.loads(out.read_text())
    for cell in cells:
        sheet, ref = cell.split("!")
        want = peer[sheet][ref].value
        assert float(got["values"][cell]) == pytest.approx(want, rel=1e-12), cell
    # Net income reaches every hard-coded driver, and every plain arithmetic step reconciles.
    reached = {cell for cell, _, _, _ in got["steps"]}
    assert {"'Model'!B2", "'Model'!B3", "'Model'!C3", "'Model'!D4"} <= reached
    for cell, method, reconciles, basis in got["steps"]:
        if basis == "cached_value_substitution":
            assert reconciles, cell
    assert any(m == "roll_forward" for _, m, _, _ in got["steps"])
    # The DCF sheet: outputs, assumptions, and the value per share no node.
    kinds = got["kinds"]
    assert got["types"][0] == "DCF"
    assert {kinds.get(k) for k in ("Terminal value", "Enterprise value", "Equity value")} == {"output"}
    assert kinds.get("WACC") == "assumption" and kinds.get("Terminal growth") == "assumption"
    assert "Value per share" not in kinds
