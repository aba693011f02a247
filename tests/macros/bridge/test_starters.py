"""The new-macro starters run by the built program, and the type stubs written
beside a new Python macro checked against the bridge module itself."""
import ast
import inspect
import os
import pathlib
import subprocess
import sys

import openpyxl

MACROS = pathlib.Path(__file__).resolve().parents[3] / "resources" / "macros"


def three_rows(path):
    wb = openpyxl.Workbook()
    for r, v in enumerate(["a", "b", "c"], start=1):
        wb.active.cell(row=r, column=1, value=v)
    wb.save(path)


def saved_cells(path):
    ws = openpyxl.load_workbook(path).active
    return {c.coordinate: c.value for row in ws.iter_rows() for c in row if c.value is not None}


def run(program, tmp_path, mode, macro):
    bin_dir = tmp_path / "bin"
    bin_dir.mkdir()
    (bin_dir / "python3").symlink_to(sys.executable)  # no uv: nothing is fetched
    three_rows(tmp_path / "book.xlsx")
    env = dict(os.environ, PATH="{}:/usr/bin:/bin".format(bin_dir))
    env.pop("PYTHONPATH", None)
    return subprocess.run([program, mode, str(MACROS / macro), "book.xlsx", "--save", "o.xlsx"], cwd=tmp_path,
                          env=env, capture_output=True, text=True, timeout=120)


def test_lua_starter_copies_column_a(program, tmp_path):
    r = run(program, tmp_path, "--run", "starter.zzz")
    assert r.returncode == 0, r.stderr
    assert r.stdout == "copied\t3\trows\n"
    # cols() is read again on each pass, so each row's copy lands one column further out.
    assert saved_cells(tmp_path / "o.xlsx") == {"A1": "a", "A2": "b", "A3": "c", "B1": "a", "C2": "b", "D3": "c"}


def test_python_starter_writes_beside_the_table(program, tmp_path):
    r = run(program, tmp_path, "--run-py", "starter.py")
    assert r.returncode == 0, r.stderr
    assert r.stdout == "rows: 3\n"
    assert saved_cells(tmp_path / "o.xlsx") == {"A1": "a", "A2": "b", "A3": "c", "B1": "hello from python"}


def test_stub_agrees_with_the_bridge(bridge):
    tree = ast.parse((MACROS / "tessarolune.pyi").read_text(encoding="utf-8"))
    assert ast.get_docstring(tree).startswith("Type stubs for Tessarolune's `tessarolune` macro bridge")
    stubs = {f.name: f for f in tree.body if isinstance(f, ast.FunctionDef)}
    module = bridge([{"name": "Sheet1", "rows": [[1]]}])
    public = {name: f for name, f in inspect.getmembers(module, inspect.isfunction)
              if not name.startswith("_") and f.__module__ == module.__name__}
    assert set(stubs) == set(public) - {"analyze_model"}
    for name, stub in stubs.items():
        assert [ast.unparse(s) for s in stub.body] == ["..."], name
        args = stub.args
        params = [a.arg for a in args.args]
        defaults = [ast.unparse(d) for d in args.defaults]
        assert set(defaults) <= {"..."}, name
        real = [p for p in inspect.signature(public[name]).parameters.values()
                if not (name == "explain_calculation" and p.name == "expected_semantic")]
        assert params == [p.name for p in real], name
        optional = [p.name for p in real if p.default is not inspect.Parameter.empty]
        assert params[len(params) - len(defaults):] == optional, name
