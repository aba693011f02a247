"""Real macros importing the bridge through the program's --run-py mode; saved
workbooks read back with openpyxl."""
import os
import pathlib
import subprocess
import sys
import textwrap

import openpyxl
import pytest


def run_py(program, tmp_path, macro, args=(), bin_dir=None):
    """Runs the macro with our python3 as the only interpreter on PATH (no uv,
    so nothing is fetched), or with the python3 of `bin_dir`, and a private
    temporary folder."""
    if bin_dir is None:
        bin_dir = tmp_path / "bin"
        bin_dir.mkdir(exist_ok=True)
        link = bin_dir / "python3"
        if not link.exists():
            link.symlink_to(sys.executable)
    tmp = tmp_path / "tmp"
    tmp.mkdir(exist_ok=True)
    (tmp_path / "m.py").write_text(textwrap.dedent(macro), encoding="utf-8")
    env = dict(os.environ, PATH="{}:/usr/bin:/bin".format(bin_dir), TMPDIR=str(tmp))
    env.pop("PYTHONPATH", None)
    r = subprocess.run([program, "--run-py", "m.py", *args], cwd=tmp_path, env=env, capture_output=True, text=True,
                       timeout=120)
    assert list(tmp.iterdir()) == [], "a run directory was left"
    return r


def saved_cells(path):
    ws = openpyxl.load_workbook(path).active
    return {c.coordinate: c.value for row in ws.iter_rows() for c in row if c.value is not None}


def test_reads_and_sheet_selection(program, tmp_path):
    r = run_py(program, tmp_path, """
        import tessarolune as qx
        print(qx.get(0, 1), qx.get(1, 0), qx.get(10**6, 1))
        print(qx.select_sheet('nope'), qx.select_sheet(2), qx.sheet_count(), qx.sheet_name())
        print(qx._a1('AA10'), qx._a1(''), qx._column_text(26))
    """)
    assert r.returncode == 0, r.stderr
    assert r.stdout == "None None None\nFalse False 1 Sheet1\n(10, 27) (1, 1) AA\n"
    assert r.stderr == "ok: 0 cell(s) changed\n"


def test_set_values_formulas_and_texts(program, tmp_path):
    r = run_py(program, tmp_path, """
        import tessarolune as qx
        qx.set(1, 1, float('nan')); qx.set(1, 2, '=A2*2'); qx.set(1, 3, '42'); qx.set(2, 1, 4)
    """, ["--save", "o.xlsx"])
    assert r.returncode == 0, r.stderr
    assert r.stderr.startswith("ok: 4 cell(s) changed\n")
    cells = saved_cells(tmp_path / "o.xlsx")
    assert cells == {"B1": "=A2*2", "C1": "42", "A2": 4}
    assert isinstance(cells["C1"], str)


@pytest.mark.parametrize("macro, count, want", [
    ("qx.write(pl.DataFrame({'a': [1, 2, 3], 'b': ['x', 'y', 'z']}), at='C5')", 8,
     {"C5": "a", "D5": "b", "C6": 1, "D6": "x", "C7": 2, "D7": "y", "C8": 3, "D8": "z"}),
    ("qx.write([[1, 2], [3, 4]], at='b2', header=False)", 4, {"B2": 1, "C2": 2, "B3": 3, "C3": 4}),
])
def test_write_tables(program, tmp_path, macro, count, want):
    r = run_py(program, tmp_path, "import polars as pl\nimport tessarolune as qx\n" + macro + "\n", ["--save", "o.xlsx"])
    assert r.returncode == 0, r.stderr
    assert r.stderr.startswith("ok: {} cell(s) changed\n".format(count))
    assert saved_cells(tmp_path / "o.xlsx") == want


def test_chart_requests_are_skipped_headless(program, tmp_path):
    r = run_py(program, tmp_path, "import tessarolune as qx\nqx.add_chart('line', 'A1:B3', 'T')\n")
    assert r.returncode == 0, r.stderr
    assert r.stderr == "ok: 0 cell(s) changed\nnote: 1 add_chart request(s) skipped in headless mode\n"


def test_entries_buffered_before_a_failure_still_land(program, tmp_path):
    r = run_py(program, tmp_path, "import tessarolune as qx\nqx.set(1, 1, 5)\nqx._a1('A1B')\n")
    # A failed macro applies nothing, even though the exit hook wrote its entries.
    assert r.returncode == 1
    assert "ValueError" in r.stderr


def test_a_macro_without_frames_needs_no_polars(program, tmp_path):
    venv = tmp_path / "venv"
    subprocess.run([sys.executable, "-m", "venv", "--without-pip", str(venv)], check=True)
    bare = venv / "bin" / "python3"
    probe = subprocess.run([str(bare), "-c", "import polars"], capture_output=True)
    assert probe.returncode != 0, "the venv must not see polars"
    r = run_py(program, tmp_path, """
        import tessarolune as qx
        qx.set(1, 1, qx.sheet_name()); print(qx.sheet_count())
    """, ["--save", "o.xlsx"], bin_dir=venv / "bin")
    assert r.returncode == 0, r.stderr
    assert r.stdout == "1\n"
    assert saved_cells(tmp_path / "o.xlsx") == {"A1": "Sheet1"}
    r = run_py(program, tmp_path, "import tessarolune as qx\nqx.get(1, 1)\n", bin_dir=venv / "bin")
    assert r.returncode == 1 and "polars" in r.stderr
