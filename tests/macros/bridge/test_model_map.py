"""The model map as JSON and as a six-page PDF, read back by poppler and qpdf."""
import json
import re
import shutil
import subprocess

import pytest

from test_capital_model import DCF
from test_workbook import pnl


def pdf_objects(data):
    """Object number -> byte offset of its "n 0 obj" line, and the xref offsets."""
    xref = int(re.search(rb"startxref\n(\d+)\n%%EOF\n$", data).group(1))
    table = data[xref:].split(b"\n")
    assert table[0] == b"xref" and table[1] == b"0 16" and table[2] == b"0000000000 65535 f "
    return [int(line[:10]) for line in table[3:18]]


def streams(data):
    return [m.group(1) for m in re.finditer(rb"stream\n(.*?)\nendstream", data, re.S)]


def test_json_exports(bridge, tmp_path, monkeypatch):
    qx = bridge([DCF])
    monkeypatch.delenv("TESSAROLUNE_PRETTY_JSON", raising=False)
    graph = qx.export_model_map(str(tmp_path / "m.JSON"), name="DCF", as_of="2024-06-30")
    text = (tmp_path / "m.JSON").read_text(encoding="utf-8")
    assert "\n" not in text and ", " not in text.split('"limitations"')[0][:2]
    assert json.loads(text) == json.loads(json.dumps(graph, default=str))
    monkeypatch.setenv("TESSAROLUNE_PRETTY_JSON", "1")
    qx.export_model_map(str(tmp_path / "p.json"), name="DCF", as_of="2024-06-30")
    assert (tmp_path / "p.json").read_text(encoding="utf-8").startswith('{\n  "schema_version": "1.3",')
    with pytest.raises(ValueError) as e:
        qx.export_model_map(str(tmp_path / "m.csv"), name="DCF")
    assert str(e.value) == "model map path must end in .json or .pdf"
    assert not (tmp_path / "m.csv").exists()


def test_sheet_pdf_layout_and_escapes(bridge, tmp_path):
    sheet = dict(DCF, rows=[list(r) for r in DCF["rows"]])
    sheet["rows"][0] = ["a(b)\\c \u0142 valuation", 5.0]
    qx = bridge([sheet])
    qx.export_model_map(str(tmp_path / "m.pdf"), name="DCF", as_of="2024-06-30")
    data = (tmp_path / "m.pdf").read_bytes()
    assert data.startswith(b"%PDF-1.4\n") and b"/Count 6" in data and b"/BaseFont /Helvetica" in data
    offsets = pdf_objects(data)
    for n, offset in enumerate(offsets, start=1):
        assert data[offset:].startswith(b"%d 0 obj\n" % n), n
    for m in re.finditer(rb"<< /Length (\d+) >>\nstream\n", data):
        length = int(m.group(1))
        assert data[m.end() + length:m.end() + length + 10] == b"\nendstream"
    pages = streams(data)
    assert len(pages) == 6
    assert pages[0].count(b"(No period-aligned rows detected)") == 4
    assert b"(No direct labelled revenue components were resolved from the formula.)" in pages[1]
    assert b"(No forecast component formulas were resolved for a driver audit.)" in pages[2]
    assert b"(No direct labelled profit and loss components were resolved from the formula.)" in pages[3]
    assert b"(DCF - Financial Model Map)" in pages[5]
    assert b"a\\(b\\)\\\\c ? valuation" in pages[5]
    assert re.fullmatch(rb"(?:[^\n]*(?: rg| RG| w| re f| re S| m [\d. -]+ l S|\) Tj ET)\n?)*", pages[5])


def test_boxes_share_labels_and_twelve_per_column(bridge, tmp_path):
    rows = [["Enterprise value", 100.0]] + [["Revenue", float(i)] for i in range(5)] + \
           [["Line {}".format(i), float(i)] for i in range(13)]
    formulas = [(0, 1, "=" + "+".join("B{}".format(r) for r in range(2, 20)))]
    formulas += [(r, 1, "=1+{}".format(r)) for r in range(1, 19)]
    qx = bridge([{"name": "S", "rows": rows, "formulas": formulas}])
    graph = qx.export_model_map(str(tmp_path / "m.pdf"), name="S", as_of="2024-06-30")
    page = streams((tmp_path / "m.pdf").read_bytes())[5]
    assert page.count(b"(Revenue \\(5 cells\\))") == 1
    calc = [n for n in graph["nodes"] if n["kind"] in ("calculation", "operating_driver")]
    assert len(calc) == 18
    lines = re.findall(rb"([\d.]+) ([\d.]+) m ([\d.]+) ([\d.]+) l S", page)
    into_output = [l for l in lines if (float(l[2]), float(l[3])) == (605.0, 490.0)]
    # One edge from the one Revenue box (its five nodes' edges drawn once); thirteen "Line"
    # nodes get twelve boxes: the last has no box or edge.
    assert len(into_output) == 1 + 12
    assert b"(Line 12)" not in page


def test_workbook_pdf_opens_in_readers_we_did_not_write(bridge, tmp_path):
    qx = bridge([pnl()])
    qx.export_model_map(str(tmp_path / "w.pdf"), as_of="2024-01-01")
    pages = streams((tmp_path / "w.pdf").read_bytes())
    assert b"(Bank Financial Overview)" in pages[0] and b"(Workbook - Financial Model Map)" in pages[5]
    if not shutil.which("pdfinfo") or not shutil.which("qpdf"):
        pytest.fail("poppler-utils and qpdf are needed (scripts/debian-packages.txt)")
    info = subprocess.run(["pdfinfo", str(tmp_path / "w.pdf")], capture_output=True, text=True)
    assert info.returncode == 0 and info.stderr == "" and re.search(r"Pages:\s+6", info.stdout)
    assert "842 x 595" in info.stdout
    check = subprocess.run(["qpdf", "--check", str(tmp_path / "w.pdf")], capture_output=True, text=True)
    assert check.returncode == 0, check.stdout + check.stderr
    text = subprocess.run(["pdftotext", "-layout", str(tmp_path / "w.pdf"), "-"], capture_output=True, text=True)
    assert text.stderr == "" and "Revenue Build" in text.stdout and "Net interest income" in text.stdout
    png = subprocess.run(["pdftoppm", "-r", "40", "-png", str(tmp_path / "w.pdf"), str(tmp_path / "page")],
                         capture_output=True, text=True)
    assert png.returncode == 0 and png.stderr == ""
    assert len(list(tmp_path.glob("page-*.png"))) == 6
