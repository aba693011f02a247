#!/usr/bin/env python3
"""Writes the financial-model benchmark workbook: 40 sheets, about 98,000 formulas, no stored
results, so a reader has to evaluate everything.

    python3 bench/peers/financial_model.py OUT.xlsx OUT.json [LINES]

Sheets, in this order:
  Assumptions  growth, price, cost, opex and tax rates, opening cash; a base row per product
               line (units, price).
  M01 ... M36  one month each: per line units (the previous month's times the growth), price,
               revenue, cost, gross margin, opex (an IF on a threshold), EBIT, revenue to date
               and tax, all reading the previous month and the assumptions; a totals row of
               SUMs and the cash balance.
  Statements   a column per month: revenue, cost, gross margin, opex, EBIT, tax, net income,
               cash, margin, net income to date, read from the months' totals.
  Summary      totals, average, best and worst month, a COUNTIF, growth, a check that must be
               0, a MAX over the last month, an INDEX/MATCH.
  Checks       per month, the statements' net income against the month's own totals (0).

OUT.json holds the same sheets for the peers (numbers, texts and "=..." formula texts by row),
the changes the benchmark makes (an assumption and its values) and the cells it compares."""
import json
import sys
import zipfile

MONTHS = 36
ASSUMPTIONS = [  # (label, value), rows 2 on
    ("Unit growth per month", 0.02),
    ("Price growth per month", 0.005),
    ("Cost of sales ratio", 0.55),
    ("Opex threshold", 5000),
    ("Variable opex rate", 0.12),
    ("Fixed opex", 400),
    ("Tax rate", 0.25),
    ("Opening cash", 100000),
]
BASE_ROW = 12  # the first line's base units (B) and price (C) on Assumptions
STATEMENT_ROWS = ["Revenue", "Cost of sales", "Gross margin", "Opex", "EBIT", "Tax", "Net income", "Cash",
                  "Net margin", "Net income to date"]


def col_name(c):  # 1-based
    s = ""
    while c:
        c, r = divmod(c - 1, 26)
        s = chr(65 + r) + s
    return s


def month_name(m):
    return "M%02d" % m


def assumptions_sheet(lines):
    rows = [["Assumption", "Value"]]
    for label, value in ASSUMPTIONS:
        rows.append([label, value])
    while len(rows) < BASE_ROW - 2:
        rows.append([])
    rows.append(["Line", "Base units", "Base price"])
    for i in range(lines):
        rows.append(["Line %d" % (i + 1), 100 + (i * 37) % 900, round(5 + (i * 13) % 95 + 0.25 * (i % 4), 2)])
    return rows


def month_sheet(m, lines):
    prev = month_name(m - 1) if m > 1 else None
    rows = [["Line", "Units", "Price", "Revenue", "Cost of sales", "Gross margin", "Opex", "EBIT",
             "Revenue to date", "Tax", "Cash"]]
    for i in range(lines):
        r = i + 2
        base = BASE_ROW + i
        units = "=%s!B%d*(1+Assumptions!$B$2)" % (prev, r) if prev else "=Assumptions!B%d*(1+Assumptions!$B$2)" % base
        price = "=%s!C%d*(1+Assumptions!$B$3)" % (prev, r) if prev else "=Assumptions!C%d" % base
        to_date = "=%s!I%d+D%d" % (prev, r, r) if prev else "=D%d" % r
        rows.append(["Line %d" % (i + 1), units, price, "=B%d*C%d" % (r, r), "=D%d*Assumptions!$B$4" % r,
                     "=D%d-E%d" % (r, r), "=IF(D%d>Assumptions!$B$5,D%d*Assumptions!$B$6,Assumptions!$B$7)" % (r, r),
                     "=F%d-G%d" % (r, r), to_date, "=MAX(0,H%d)*Assumptions!$B$8" % r])
    last = lines + 1
    total = ["Total"] + ["=SUM(%s2:%s%d)" % (c, c, last) for c in "BCDEFGHIJ"]
    t = lines + 2
    if prev:
        total.append("=%s!K%d+H%d-J%d" % (prev, t, t, t))
    else:
        total.append("=Assumptions!$B$9+H%d-J%d" % (t, t))
    rows.append(total)
    return rows


def statements_sheet(lines):
    t = lines + 2
    rows = [["Statement"] + [month_name(m) for m in range(1, MONTHS + 1)]]
    for k, label in enumerate(STATEMENT_ROWS):
        row = [label]
        for m in range(1, MONTHS + 1):
            c = col_name(m + 1)
            mn = month_name(m)
            f = {
                0: "=%s!D%d" % (mn, t),
                1: "=%s!E%d" % (mn, t),
                2: "=%s2-%s3" % (c, c),
                3: "=%s!G%d" % (mn, t),
                4: "=%s4-%s5" % (c, c),
                5: "=%s!J%d" % (mn, t),
                6: "=%s6-%s7" % (c, c),
                7: "=%s!K%d" % (mn, t),
                8: "=IF(%s2=0,0,%s8/%s2)" % (c, c, c),
                9: ("=%s8" % c) if m == 1 else "=%s11+%s8" % (col_name(m), c),
            }[k]
            row.append(f)
        rows.append(row)
    return rows


def summary_sheet(lines):
    last = col_name(MONTHS + 1)
    span = lambda r: "Statements!B%d:%s%d" % (r, last, r)
    return [
        ["Summary", "Value"],
        ["Total revenue", "=SUM(%s)" % span(2)],
        ["Total net income", "=SUM(%s)" % span(8)],
        ["Ending cash", "=Statements!%s9" % last],
        ["Average net margin", "=AVERAGE(%s)" % span(10)],
        ["Best month net income", "=MAX(%s)" % span(8)],
        ["Worst month net income", "=MIN(%s)" % span(8)],
        ["Months with a loss", '=COUNTIF(%s,"<0")' % span(8)],
        ["Revenue growth", "=Statements!%s2/Statements!B2-1" % last],
        ["Check (0)", "=ROUND(B3-Statements!%s11,6)" % last],
        ["Largest line revenue, last month", "=MAX(%s!D2:D%d)" % (month_name(MONTHS), lines + 1)],
        ["Revenue of the best month", "=INDEX(%s,1,MATCH(MAX(%s),%s,0))" % (span(2), span(8), span(8))],
    ]


def checks_sheet(lines):
    t = lines + 2
    rows = [["Month", "Net income difference"]]
    for m in range(1, MONTHS + 1):
        mn = month_name(m)
        rows.append([mn, "=ROUND(Statements!%s8-(%s!H%d-%s!J%d),6)" % (col_name(m + 1), mn, t, mn, t)])
    rows.append(["All", "=SUMPRODUCT(ABS(B2:B%d))" % (MONTHS + 1)])
    return rows


def build(lines):
    sheets = [("Assumptions", assumptions_sheet(lines))]
    for m in range(1, MONTHS + 1):
        sheets.append((month_name(m), month_sheet(m, lines)))
    sheets.append(("Statements", statements_sheet(lines)))
    sheets.append(("Summary", summary_sheet(lines)))
    sheets.append(("Checks", checks_sheet(lines)))
    return sheets


def xml_text(s):
    return s.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;").replace('"', "&quot;")


def sheet_xml(rows):
    out = ['<?xml version="1.0" encoding="UTF-8"?>\n<worksheet xmlns="http://schemas.openxmlformats.org/'
           'spreadsheetml/2006/main"><sheetData>']
    for i, row in enumerate(rows):
        if not row:
            continue
        n = i + 1
        cells = []
        for j, v in enumerate(row):
            ref = "%s%d" % (col_name(j + 1), n)
            if isinstance(v, str) and v.startswith("="):
                cells.append('<c r="%s"><f>%s</f></c>' % (ref, xml_text(v[1:])))
            elif isinstance(v, str):
                cells.append('<c r="%s" t="inlineStr"><is><t>%s</t></is></c>' % (ref, xml_text(v)))
            else:
                cells.append('<c r="%s"><v>%r</v></c>' % (ref, v))
        out.append('<row r="%d">%s</row>' % (n, "".join(cells)))
    out.append("</sheetData></worksheet>")
    return "".join(out)


def write_xlsx(path, sheets):
    ns = 'xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"'
    rel_ns = 'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"'
    ws_type = "application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED, compresslevel=6) as z:
        overrides = "".join('<Override PartName="/xl/worksheets/sheet%d.xml" ContentType="%s"/>' % (i + 1, ws_type)
                            for i in range(len(sheets)))
        z.writestr("[Content_Types].xml",
                   '<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
                   '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
                   '<Default Extension="xml" ContentType="application/xml"/>'
                   '<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>'
                   + overrides + "</Types>")
        z.writestr("_rels/.rels",
                   '<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
                   '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/></Relationships>')
        entries = "".join('<sheet name="%s" sheetId="%d" r:id="rId%d"/>' % (name, i + 1, i + 1)
                          for i, (name, _) in enumerate(sheets))
        z.writestr("xl/workbook.xml", '<?xml version="1.0" encoding="UTF-8"?><workbook %s %s><sheets>%s</sheets>'
                   '</workbook>' % (ns, rel_ns, entries))
        rels = "".join('<Relationship Id="rId%d" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" '
                       'Target="worksheets/sheet%d.xml"/>' % (i + 1, i + 1) for i in range(len(sheets)))
        z.writestr("xl/_rels/workbook.xml.rels",
                   '<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
                   + rels + "</Relationships>")
        for i, (_, rows) in enumerate(sheets):
            z.writestr("xl/worksheets/sheet%d.xml" % (i + 1), sheet_xml(rows))


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    lines = int(sys.argv[3]) if len(sys.argv) > 3 else 300
    sheets = build(lines)
    write_xlsx(sys.argv[1], sheets)
    formulas = sum(1 for _, rows in sheets for row in rows for v in row if isinstance(v, str) and v.startswith("="))
    model = {
        "sheets": {name: rows for name, rows in sheets},
        "order": [name for name, _ in sheets],
        "formulas": formulas,
        # The assumption the benchmark changes (0-based row and column) and the values it takes.
        "change": {"sheet": "Assumptions", "row": 1, "col": 1, "values": [0.021, 0.02]},
        # Cells both programs print after the last change, to show they agree.
        "checks": [{"sheet": "Summary", "row": r, "col": 1, "label": row[0]}
                   for r, row in enumerate(summary_sheet(lines)) if r > 0],
    }
    with open(sys.argv[2], "w") as f:
        json.dump(model, f)
    print("%d sheets, %d formulas" % (len(sheets), formulas))


if __name__ == "__main__":
    main()
