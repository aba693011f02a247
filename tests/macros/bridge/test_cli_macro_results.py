"""What a Python macro makes reaches the user: exports land where a relative path points
from the folder the program was started in, frames of every common column type land in
the cells (read back by openpyxl), a column that cannot land fails the run, get answers
numbers, and the module's docstring lists its functions."""
import ast
import datetime
import pathlib

import openpyxl

from test_cli import run_py, saved_cells

FIXTURES = pathlib.Path(__file__).resolve().parents[2] / "analysis" / "fixtures"
BRIDGE = pathlib.Path(__file__).resolve().parents[3] / "resources" / "tessarolune.py"


def test_relative_exports_land_in_the_start_folder(program, tmp_path):
    model = FIXTURES / "model.xlsx"
    (tmp_path / "out").mkdir()
    r = run_py(program, tmp_path, """
        import tessarolune as qx
        qx.export_kpis('out/k.csv', all_sheets=True)
        qx.export_model_map('map.json')
    """, [str(model)])
    assert r.returncode == 0, r.stderr
    assert (tmp_path / "out" / "k.csv").is_file()
    assert (tmp_path / "map.json").is_file()
    assert r.stdout == "wrote {}\nwrote {}\n".format(tmp_path / "out" / "k.csv", tmp_path / "map.json")


def test_frames_of_every_common_type_land(program, tmp_path):
    r = run_py(program, tmp_path, """
        import datetime
        import polars as pl
        import tessarolune as qx
        frame = pl.DataFrame({
            "day": pl.Series([datetime.date(2024, 1, 31), None], dtype=pl.Date),
            "stamp": pl.Series([datetime.datetime(2024, 1, 31, 12, 0), datetime.datetime(2025, 6, 30, 6, 0)],
                               dtype=pl.Datetime("ms")),
            "i8": pl.Series([1, -2], dtype=pl.Int8), "i16": pl.Series([300, -4], dtype=pl.Int16),
            "u8": pl.Series([5, 6], dtype=pl.UInt8), "u16": pl.Series([7, 8], dtype=pl.UInt16),
            "u32": pl.Series([4000000000, 9], dtype=pl.UInt32), "f32": pl.Series([0.5, 1.25], dtype=pl.Float32),
            "flag": pl.Series([True, False], dtype=pl.Boolean),
            "kind": pl.Series(["a", "b"], dtype=pl.Categorical),
        })
        qx.write(frame, "A1")
    """, ["--save", "o.xlsx"])
    assert r.returncode == 0, r.stderr
    assert r.stderr.startswith("ok: 30 cell(s) changed\n"), r.stderr
    ws = openpyxl.load_workbook(tmp_path / "o.xlsx").active
    assert [c.value for c in ws[1]] == ["day", "stamp", "i8", "i16", "u8", "u16", "u32", "f32", "flag", "kind"]
    assert [c.value for c in ws[2]] == [datetime.datetime(2024, 1, 31), datetime.datetime(2024, 1, 31, 12, 0), 1, 300,
                                        5, 7, 4000000000, 0.5, True, "a"]
    assert [c.value for c in ws[3]] == [None, datetime.datetime(2025, 6, 30, 6, 0), -2, -4, 6, 8, 9, 1.25, False, "b"]
    assert ws["A2"].is_date and ws["B3"].is_date


def test_a_column_that_cannot_land_fails_the_run(program, tmp_path):
    r = run_py(program, tmp_path, """
        import datetime
        import polars as pl
        import tessarolune as qx
        qx.set(1, 1, "kept?")
        print("before")
        qx.write(pl.DataFrame({"n": [1], "wait": [datetime.timedelta(hours=2)]}), "B1")
    """, ["--save", "o.xlsx"])
    assert r.returncode == 1
    assert "TypeError: qx.write: column 'wait' holds Duration" in r.stderr, r.stderr
    assert r.stderr.startswith("error: m.py, line 7, in <module>\n"), r.stderr
    assert "printed before the error:\n  before\n" in r.stderr
    assert r.stderr.endswith("exit code 1\n")
    assert not (tmp_path / "o.xlsx").exists()


def test_get_answers_numbers_as_lua_does(program, tmp_path):
    model = FIXTURES / "model.xlsx"
    r = run_py(program, tmp_path, """
        import tessarolune as qx
        for r, c in ((1, 2), (2, 1), (2, 2), (4, 2), (9, 9)):
            v = qx.get(r, c)
            print(type(v).__name__, v)
    """, [str(model)])
    assert r.returncode == 0, r.stderr
    assert r.stdout.splitlines() == ["str FY2022A", "str Total revenue", "float 1000.0", "float 0.2",
                                     "NoneType None"]
    (tmp_path / "g.lua").write_text("print(type(get(2, 2)), get(2, 2))\n", encoding="utf-8")
    import subprocess
    lua = subprocess.run([program, "--run", "g.lua", str(model)], cwd=tmp_path, capture_output=True, text=True)
    assert lua.stdout == "number\t1000\n", lua.stderr


def test_sys_exit_codes_reach_the_error(program, tmp_path):
    r = run_py(program, tmp_path, """
        import sys
        print("half done")
        sys.exit(4)
    """)
    assert r.returncode == 1
    assert r.stderr == ("error: Python exited with an error (no output).\nprinted before the error:\n  half done\n"
                        "exit code 4\n")


def test_the_docstring_lists_every_function():
    tree = ast.parse(BRIDGE.read_text(encoding="utf-8"))
    public = [n.name for n in tree.body if isinstance(n, ast.FunctionDef) and not n.name.startswith("_")]
    doc = ast.get_docstring(tree)
    listed = {line.split("(")[0].strip() for line in doc.splitlines() if "(" in line and line.startswith("    ")}
    assert len(public) >= 23
    assert [name for name in public if name not in listed] == []


def test_the_tag_sheet_is_not_listed(program, tmp_path):
    import shutil
    import subprocess
    shutil.copy(FIXTURES / "model.xlsx", tmp_path / "t.xlsx")
    tagged = subprocess.run([program, "--tag", "t.xlsx", "P&L", "B2", "checked"], cwd=tmp_path, capture_output=True,
                            text=True)
    assert tagged.returncode == 0, tagged.stderr
    r = run_py(program, tmp_path, """
        import tessarolune as qx
        print(qx.sheet_count(), [qx.sheet_name(i) for i in range(1, 4)])
        print(qx.select_sheet("_qx_tags"), qx.select_sheet(2), qx.sheet_name())
    """, ["t.xlsx"])
    assert r.returncode == 0, r.stderr
    assert r.stdout == "2 ['P&L', 'Balance sheet', None]\nFalse True Balance sheet\n"
