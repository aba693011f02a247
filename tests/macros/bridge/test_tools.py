"""The two Python tool templates through --run-py with uv, which installs their
pinned packages on first use; saved workbooks read back with openpyxl."""
import math
import os
import pathlib
import shutil
import subprocess

import openpyxl
import pytest

RESOURCES = pathlib.Path(__file__).resolve().parents[3] / "resources" / "python"


def run_tool(program, tmp_path, tool, workbook=None, save="out.xlsx"):
    uv = shutil.which("uv")
    if uv is None:
        try:
            import uv as uv_module
            uv = uv_module.find_uv_bin()
        except ImportError:
            pytest.fail("uv is needed (scripts/python-requirements.txt)")
    bin_dir = tmp_path / "bin"
    bin_dir.mkdir(exist_ok=True)
    if not (bin_dir / "uv").exists():
        (bin_dir / "uv").symlink_to(uv)
    tmp = tmp_path / "tmp"
    tmp.mkdir(exist_ok=True)
    shutil.copyfile(RESOURCES / tool, tmp_path / tool)
    args = [program, "--run-py", tool] + ([workbook] if workbook else []) + ["--save", save]
    env = dict(os.environ, PATH="{}:/usr/bin:/bin".format(bin_dir), TMPDIR=str(tmp))
    env.pop("PYTHONPATH", None)
    r = subprocess.run(args, cwd=tmp_path, env=env, capture_output=True, text=True, timeout=900)
    assert r.returncode == 0, r.stdout + r.stderr
    assert not [p for p in tmp.iterdir() if p.name.startswith("tessarolune-py-")], "a run directory was left"
    return r, openpyxl.load_workbook(tmp_path / save).active


def make_workbook(path, cells):
    """A sheet whose used range starts at A1, so grid positions are worksheet rows."""
    wb = openpyxl.Workbook()
    ws = wb.active
    ws["A1"] = "Desk sheet"
    for ref, value in cells.items():
        ws[ref] = value
    wb.save(path)
    return str(path)


def options(ws):
    return {ws.cell(r, 1).value: [ws.cell(r, c).value for c in range(1, 19)] for r in range(5, 5 + 20)
            if ws.cell(r, 1).value and not str(ws.cell(r, 1).value).startswith(("Leave", "Vega"))}


def test_black_scholes_on_an_empty_sheet(program, tmp_path):
    r, ws = run_tool(program, tmp_path, "black_scholes_greeks.py")
    assert r.stdout.strip().endswith("Black-Scholes: priced 4 of 4 option(s).")
    assert ws["A1"].value == "Black-Scholes-Merton \u2014 Price, Greeks & Implied Vol"
    assert [ws.cell(4, c).value for c in (1, 8, 18)] == ["Option", "Vol used", "Status"]
    assert [ws["A2"].value, ws["B2"].value, ws["C2"].value, ws["D2"].value, ws["E2"].value, ws["F2"].value] == [
        "Risk-free rate", 0.05, "Dividend yield", 0, "Days per year", 365]
    rows = options(ws)
    assert [row[17] for row in rows.values()] == ["ok", "ok", "implied vol", "ok"]
    # Independent figures for the samples.
    assert rows["ATM call"][8] == pytest.approx(10.4506, abs=1e-4)
    assert rows["ATM put"][8] == pytest.approx(5.5735, abs=1e-4)
    assert rows["OTM call (solve IV)"][7] == pytest.approx(0.224722, abs=1e-6)
    assert rows["ITM put"][8] == pytest.approx(10.5998, abs=1e-4)
    # Put-call parity of the two at-the-money samples (q = 0, one year).
    assert rows["ATM call"][8] - rows["ATM put"][8] == pytest.approx(100 - 100 * math.exp(-0.05), abs=2e-4)
    assert ws["A10"].value.startswith("Leave Vol blank") and ws["A11"].value.startswith("Vega is per 1 vol point")
    # A second run reads back what the first seeded (every value now arrives as text) and agrees.
    again, ws2 = run_tool(program, tmp_path, "black_scholes_greeks.py", "out.xlsx", "again.xlsx")
    assert again.stdout.strip().endswith("priced 4 of 4 option(s).")
    assert options(ws2) == rows


def test_black_scholes_properties_on_a_filled_table(program, tmp_path):
    cells = {"B2": None, "D2": 0.0, "F2": 365}
    table = [("c99", "call", 99, 100, 365, 0.2, None), ("c100", "call", 100, 100, 365, 0.2, None),
             ("c101", "call", 101, 100, 365, 0.2, None), ("iv", "call", 100, 110, 180, 0.224722, None),
             ("low", "call", 100, 100, 365, None, 0.01), ("spaced", "  Put ", 100, 100, 365, 0.2, None),
             ("empty type", None, 100, 100, 365, 0.2, None), ("nan vol", "call", 100, 100, 365, "nan", None),
             ("no spot", "call", None, 100, 365, 0.2, None)]
    for i, row in enumerate(table):
        for c, v in enumerate(row):
            if v is not None:
                cells["{}{}".format("ABCDEFG"[c], 5 + i)] = v
    path = make_workbook(tmp_path / "in.xlsx", cells)
    r, ws = run_tool(program, tmp_path, "black_scholes_greeks.py", path)
    assert r.stdout.strip().endswith("priced 6 of 9 option(s).")
    assert ws["B2"].value == 0.05, "a cleared rate is seeded back"
    rows = options(ws)
    p99, p100, p101 = (rows[n][8] for n in ("c99", "c100", "c101"))
    assert rows["c100"][9] == pytest.approx((p101 - p99) / 2, abs=2e-3)          # delta
    assert rows["c100"][10] == pytest.approx(p101 - 2 * p100 + p99, abs=1e-3)    # gamma
    assert rows["iv"][8] == pytest.approx(3.50, abs=1e-4)
    assert rows["low"][17] == "error: price outside no-arbitrage bounds"
    assert rows["spaced"][8] == pytest.approx(5.5735, abs=1e-4) and rows["empty type"][8] == pytest.approx(10.4506,
                                                                                                           abs=1e-4)
    assert rows["nan vol"][17] == "error: give a vol or a market price"
    assert rows["no spot"][17] == "error: need spot, strike and days"
    assert rows["no spot"][7] is None


def flights(ws):
    return {r: [ws.cell(r, c).value for c in range(1, 21)] for r in range(5, 12) if ws.cell(r, 2).value}


def test_flight_tool_samples(program, tmp_path):
    r, ws = run_tool(program, tmp_path, "flight_fuel_openap.py")
    assert r.stdout.strip().endswith("OpenAP: estimated 4 of 4 flight(s). Edit any assumption or input and re-run.")
    assert ws["A1"].value == "Flight Fuel, Block Fuel & Payload-Range (OpenAP)"
    assert [ws.cell(4, c).value for c in (1, 10, 17, 20)] == ["Aircraft", "TOW (kg)", "CO2 (kg)", "Status"]
    rows = flights(ws)
    # (great circle nm, trip fuel kg) ranges for the sample routes.
    expected = {5: ((750, 850), (4000, 9000)), 6: ((700, 850), (3500, 9000)), 7: ((3100, 3300), (50000, 95000)),
                8: ((5800, 6000), (80000, 130000))}
    for row, (gc_range, trip_range) in expected.items():
        v = rows[row]
        assert v[19] in ("ok", "fuel>capacity") or "payload" in v[19], v
        assert gc_range[0] <= v[6] <= gc_range[1], v
        assert v[7] == pytest.approx(v[6] * 1.05, abs=0.2)
        assert trip_range[0] <= v[10] <= trip_range[1], v
        assert abs(v[15] - sum(v[10:15])) <= 3  # block = taxi + trip + contingency + alternate + reserve
        assert abs(v[16] - (v[10] + v[11]) * 3.16) <= 3.16 * 1.5, v  # CO2 = (taxi + trip) x 3.16 kg/kg
        assert v[18] == round(v[4] / 100)


def test_flight_tool_errors_limits_and_nan(program, tmp_path):
    cells = {"B2": "nan", "A5": "A320", "B5": "EHAM", "C5": "XXXX", "A6": "A320", "B6": "EHAM", "C6": "LEMD",
             "E6": 40000, "A7": "ZZZZ9", "B7": "EHAM", "C7": "LEMD"}
    path = make_workbook(tmp_path / "in.xlsx", cells)
    r, ws = run_tool(program, tmp_path, "flight_fuel_openap.py", path)
    assert r.stdout.strip().endswith("estimated 1 of 3 flight(s). Edit any assumption or input and re-run.")
    assert ws["B2"].value == 1.05, "'nan' counts as missing"
    assert ws["T5"].value == "error: unknown airport XXXX"
    assert "payload-limited by MTOW" in ws["T6"].value
    assert ws["J6"].value == 78000 and ws["E6"].value < 40000
    assert ws["T7"].value.startswith("error: ")
