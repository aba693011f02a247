#!/usr/bin/env python3
"""Writes the peer recalculation workload as an .xlsx: N rows of inputs A, B, C and the
formulas D=A*2+B, E=SUM(A:C), F=IF(D>E,D-E,0), G=ROUND(F/3,2) of the row, with no stored
results, so the reader has to evaluate everything.

    python3 bench/peers/workload_book.py [--shared] N OUT.xlsx [OUT.json]

With OUT.json the same rows (numbers and formula texts) as a JSON array for the peers.
With --shared each formula column is one shared-formula group, as Excel writes filled-down
copies: the first row holds the text (<f t="shared" ref="D1:D{N}" si="0">), every other row
only the group's number (<f t="shared" si="0"/>)."""
import json, sys, zipfile

FORMULAS = ("A{n}*2+B{n}", "SUM(A{n}:C{n})", "IF(D{n}>E{n},D{n}-E{n},0)", "ROUND(F{n}/3,2)")


def inputs(r):
    return (r * 7) % 100, r % 13, (r % 5) + 0.5


def formula_xml(col, f, n, rows, shared):
    if not shared:
        return f"<f>{f.format(n=n)}</f>"
    si = "DEFG".index(col)
    if n == 1:
        return f'<f t="shared" ref="{col}1:{col}{rows}" si="{si}">{f.format(n=n)}</f>'
    return f'<f t="shared" si="{si}"/>'


def sheet_xml(rows, shared=False):
    out = ['<?xml version="1.0" encoding="UTF-8"?>\n<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">'
           f'<dimension ref="A1:G{rows}"/><sheetData>']
    for r in range(rows):
        n = r + 1
        a, b, c = inputs(r)
        cells = [f'<c r="A{n}"><v>{a}</v></c><c r="B{n}"><v>{b}</v></c><c r="C{n}"><v>{c}</v></c>']
        for col, f in zip("DEFG", FORMULAS):
            cells.append(f'<c r="{col}{n}">{formula_xml(col, f, n, rows, shared)}</c>')
        out.append(f'<row r="{n}">' + "".join(cells) + "</row>")
    out.append("</sheetData></worksheet>")
    return "".join(out)


def write_book(path, rows, shared=False):
    ns = 'xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"'
    rel_ns = 'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"'
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED, compresslevel=6) as z:
        z.writestr("[Content_Types].xml",
                   '<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
                   '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
                   '<Default Extension="xml" ContentType="application/xml"/>'
                   '<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>'
                   '<Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>'
                   "</Types>")
        z.writestr("_rels/.rels",
                   '<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
                   '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/></Relationships>')
        z.writestr("xl/workbook.xml", f'<?xml version="1.0" encoding="UTF-8"?><workbook {ns} {rel_ns}><sheets>'
                   '<sheet name="Sheet1" sheetId="1" r:id="rId1"/></sheets></workbook>')
        z.writestr("xl/_rels/workbook.xml.rels",
                   '<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
                   '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/></Relationships>')
        z.writestr("xl/worksheets/sheet1.xml", sheet_xml(rows, shared))


def write_json(path, rows):
    data = []
    for r in range(rows):
        n = r + 1
        data.append(list(inputs(r)) + ["=" + f.format(n=n) for f in FORMULAS])
    with open(path, "w") as f:
        json.dump(data, f)


if __name__ == "__main__":
    args = [a for a in sys.argv[1:] if a != "--shared"]
    if len(args) < 2:
        sys.exit(__doc__)
    rows = int(args[0])
    write_book(args[1], rows, shared=len(args) < len(sys.argv) - 1)
    if len(args) > 2:
        write_json(args[2], rows)
