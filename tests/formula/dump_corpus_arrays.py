#!/usr/bin/env python3
"""Prints the cells of the given workbooks for the dynamic-array corpus test, one per line.

    c <TAB> file <TAB> sheet <TAB> cell <TAB> kind <TAB> content
    a <TAB> file <TAB> sheet <TAB> anchor <TAB> rows <TAB> columns <TAB> formula <TAB> kind:value ...

"c" lines are stored cells: kind n (number), s (text), b (bool), e (error) or f (a formula,
content its text); "a" lines are array formulas with the size of the area their authoring
program spilled them over and the results it stored there, row by row. Tabs, newlines and
backslashes inside texts are written as \\t, \\n and \\\\.
"""
import sys

import openpyxl
from openpyxl.utils import range_boundaries

ERRORS = ("#VALUE!", "#DIV/0!", "#NAME?", "#N/A", "#REF!", "#NUM!", "#NULL!", "#CALC!", "#SPILL!")


def escape(text):
    return text.replace("\\", "\\\\").replace("\t", "\\t").replace("\n", "\\n").replace("\r", "")


def plain(value):
    if value is None:
        return "", ""
    if isinstance(value, bool):
        return "b", "TRUE" if value else "FALSE"
    if isinstance(value, (int, float)):
        return "n", repr(float(value))
    text = str(value)
    if text in ERRORS:
        return "e", text
    return "s", escape(text)


def main(paths):
    for path in paths:
        formulas = openpyxl.load_workbook(path)
        values = openpyxl.load_workbook(path, data_only=True)
        name = path.rsplit("/", 1)[-1]
        for ws in formulas.worksheets:
            cached = values[ws.title]
            for row in ws.iter_rows():
                for cell in row:
                    v = cell.value
                    if v is None:
                        continue
                    if hasattr(v, "text"):
                        c0, r0, c1, r1 = range_boundaries(v.ref or cell.coordinate)
                        stored = []
                        for r in range(r0, r1 + 1):
                            for c in range(c0, c1 + 1):
                                k, t = plain(cached.cell(r, c).value)
                                stored.append(k + ":" + t)
                        print("\t".join(["a", name, escape(ws.title), cell.coordinate, str(r1 - r0 + 1),
                                         str(c1 - c0 + 1), escape(v.text)] + stored))
                    elif cell.data_type == "f" and isinstance(v, str):
                        print("\t".join(["c", name, escape(ws.title), cell.coordinate, "f", escape(v)]))
                    else:
                        k, t = plain(v)
                        if cell.data_type == "s" and k != "s":
                            k, t = "s", escape(str(v))
                        print("\t".join(["c", name, escape(ws.title), cell.coordinate, k, t]))


if __name__ == "__main__":
    main(sys.argv[1:])
