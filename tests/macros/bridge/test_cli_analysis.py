"""The bridge's analysis through --run-py on workbooks we did not make in Python:
the program's own KPI records reach the bridge, and its native frames agree
with --export-kpis."""
import json
import pathlib
import subprocess

from test_cli import run_py

FIXTURES = pathlib.Path(__file__).resolve().parents[2] / "analysis" / "fixtures"


def test_native_frames_match_the_program_export(program, tmp_path):
    model = FIXTURES / "model.xlsx"
    export = subprocess.run([program, "--export-kpis", str(model), "--out", str(tmp_path / "k.json")],
                            capture_output=True, text=True, timeout=300)
    assert export.returncode == 0, export.stderr
    records = json.loads((tmp_path / "k.json").read_text(encoding="utf-8"))
    assert records, "the fixture holds KPI series"
    out = tmp_path / "frames.json"
    r = run_py(program, tmp_path, """
        import json
        import tessarolune as qx
        rows = []
        for i in range(qx.sheet_count()):
            if qx.sheet_name(i + 1) in qx._NATIVE_KPIS_BY_SHEET:
                frame = qx.kpi_timeseries(i + 1)
                rows += [[r["sheet"], r["cell"], r["period_header"], r["value"]] for r in frame.iter_rows(named=True)]
        print(qx._HAS_NATIVE_KPIS, len(qx._NATIVE_KPIS))
        json.dump(rows, open({!r}, "w"))
    """.format(str(out)), [str(model)])
    assert r.returncode == 0, r.stderr
    has, count = r.stdout.split()
    assert has == "True" and int(count) >= len(records)
    ours = {(s, c, p, v) for s, c, p, v in json.loads(out.read_text())}
    theirs = {(rec["sheet"], rec["cell"], rec["period"], rec["value"]) for rec in records}
    assert ours == theirs
