#!/usr/bin/env python3
"""Times `tessarolune --bench` on a generated workbook: 1,000,000 cells over ten sheets,
half numbers and half shared strings, with 100,000 formulas carrying cached values.

    python3 bench/bench_report_large.py [path/to/tessarolune]

Prints the report's load and recompute lines."""
import os, subprocess, sys, tempfile, time, zipfile

SHEETS, ROWS, COLS = 10, 10000, 10          # 1,000,000 cells
FORMULA_ROWS = 10000                         # per sheet: 100,000 formulas in all


def col(c):
    s = ""
    while True:
        s = chr(65 + c % 26) + s
        if c < 26:
            return s
        c = c // 26 - 1


def sheet_xml(si):
    out = ['<?xml version="1.0" encoding="UTF-8"?>\n<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>']
    for r in range(ROWS):
        cells = []
        for c in range(COLS):
            ref = f"{col(c)}{r + 1}"
            if c == COLS - 1 and r < FORMULA_ROWS:
                # the formula doubles the number in column A of the row
                cells.append(f'<c r="{ref}"><f>A{r + 1}*2</f><v>{(r * COLS) * 2}</v></c>')
            elif c % 2 == 0:
                cells.append(f'<c r="{ref}"><v>{r * COLS + c}</v></c>')
            else:
                cells.append(f'<c r="{ref}" t="s"><v>{(r * COLS + c) % 50000}</v></c>')
        out.append(f'<row r="{r + 1}">' + "".join(cells) + "</row>")
    out.append("</sheetData></worksheet>")
    return "".join(out)


def write_book(path):
    ns = 'xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"'
    rel_ns = 'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"'
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED, compresslevel=6) as z:
        overrides = "".join(
            f'<Override PartName="/xl/worksheets/sheet{i + 1}.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>'
            for i in range(SHEETS))
        z.writestr("[Content_Types].xml",
                   '<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
                   '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
                   '<Default Extension="xml" ContentType="application/xml"/>'
                   '<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>'
                   '<Override PartName="/xl/sharedStrings.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml"/>'
                   + overrides + "</Types>")
        z.writestr("_rels/.rels",
                   '<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
                   '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/></Relationships>')
        sheets = "".join(f'<sheet name="Sheet{i + 1}" sheetId="{i + 1}" r:id="rId{i + 1}"/>' for i in range(SHEETS))
        z.writestr("xl/workbook.xml", f'<?xml version="1.0" encoding="UTF-8"?><workbook {ns} {rel_ns}><sheets>{sheets}</sheets></workbook>')
        rels = "".join(
            f'<Relationship Id="rId{i + 1}" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet{i + 1}.xml"/>'
            for i in range(SHEETS))
        rels += f'<Relationship Id="rId{SHEETS + 1}" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings" Target="sharedStrings.xml"/>'
        z.writestr("xl/_rels/workbook.xml.rels",
                   f'<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">{rels}</Relationships>')
        strings = "".join(f"<si><t>text {i}</t></si>" for i in range(50000))
        z.writestr("xl/sharedStrings.xml", f'<?xml version="1.0" encoding="UTF-8"?><sst {ns} count="50000" uniqueCount="50000">{strings}</sst>')
        for i in range(SHEETS):
            z.writestr(f"xl/worksheets/sheet{i + 1}.xml", sheet_xml(i))


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    exe = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "build/release/src/tessarolune")
    if not os.path.exists(exe):
        sys.exit(f"no program at {exe}: run ./run.sh --help first or pass its path")
    work = tempfile.mkdtemp(prefix="qx-bench-report-")
    book = os.path.join(work, "million.xlsx")
    t = time.time()
    write_book(book)
    print(f"generated {book} ({os.path.getsize(book) / 1048576:.1f} MB) in {time.time() - t:.1f} s")
    t = time.time()
    out = subprocess.run([exe, "--bench", book], cwd=work, capture_output=True, text=True).stdout
    wall = time.time() - t
    for line in out.splitlines():
        if any(k in line for k in ("TOTAL load time", "total cells", "formula cells", "engine:", "recompute", "visuals scan")):
            print(line)
    print(f"  whole process: {wall:.2f} s")


if __name__ == "__main__":
    main()
