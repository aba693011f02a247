"""Workbooks written by openpyxl and re-saved once by LibreOffice, so that their
formulas carry the cached values another program computed; and the macro runs
that read them through --run-py."""
import json
import shutil
import subprocess

import openpyxl

from test_cli import run_py


def sheet(wb, name, rows, hidden=False):
    """A sheet of rows of values (texts starting with "=" are formulas), A1 first."""
    ws = wb.create_sheet(name)
    for row in rows:
        ws.append(list(row))
    if hidden:
        ws.sheet_state = "hidden"
    return ws


def book(*sheets):
    """A workbook of (name, rows) or (name, rows, hidden) sheets."""
    wb = openpyxl.Workbook()
    wb.remove(wb.active)
    for s in sheets:
        sheet(wb, *s)
    return wb


def recalculated(root, books):
    """Saves each openpyxl workbook under root/src and re-saves them all with one
    soffice call (private profile); returns {name: path of the re-saved file}."""
    soffice = shutil.which("soffice")
    if soffice is None:
        raise RuntimeError("LibreOffice (soffice) is needed for these fixtures")
    src, out = root / "src", root / "out"
    src.mkdir()
    for name, wb in books.items():
        wb.save(src / (name + ".xlsx"))
    subprocess.run([soffice, "-env:UserInstallation=file://" + str(root / "profile"), "--headless", "--calc",
                    "--convert-to", "xlsx", "--outdir", str(out)] + [str(src / (n + ".xlsx")) for n in books],
                   check=True, capture_output=True, timeout=300)
    paths = {name: out / (name + ".xlsx") for name in books}
    for name, path in paths.items():
        assert path.exists(), "soffice did not re-save " + name
    return paths


def run_analysis(program, tmp_path, workbook, body):
    """Runs `body` (Python with qx imported, filling the dict `out`) on the workbook
    through --run-py and returns `out` as JSON read back."""
    result = tmp_path / "result.json"
    macro = "import json\nimport tessarolune as qx\nout = {}\n" + body + \
            "\njson.dump(out, open({!r}, 'w'), default=str)\n".format(str(result))
    r = run_py(program, tmp_path, macro, [str(workbook)])
    assert r.returncode == 0, r.stderr
    got = json.loads(result.read_text())
    result.unlink()
    return got
