"""Prints the cached cell values openpyxl reads (data_only=True) from workbooks, as JSON.

usage: openpyxl_values.py [--formulas] OUT.json FILE...
Each file maps to a list of [sheet, row, col, kind, value] with 0-based worksheet
coordinates; kind is n (number), d (date serial, 1900 system), s (text) or b (bool).
With --formulas the stored formula texts are listed instead, with kind f.
"""
import datetime
import json
import sys

import openpyxl
from openpyxl.utils.datetime import to_excel
from openpyxl.worksheet.formula import ArrayFormula


def main():
    args = sys.argv[1:]
    formulas = args[0] == "--formulas"
    if formulas:
        args = args[1:]
    out_path, files = args[0], args[1:]
    result = {}
    for f in files:
        cells = []
        wb = openpyxl.load_workbook(f, data_only=not formulas)
        for ws in wb.worksheets:
            for row in ws.iter_rows():
                for c in row:
                    v = c.value
                    if v is None:
                        continue
                    r, k = c.row - 1, c.column - 1
                    if formulas:
                        if c.data_type == "f":
                            text = v.text if isinstance(v, ArrayFormula) else v
                            if isinstance(text, str):
                                cells.append([ws.title, r, k, "f", text])
                        continue
                    if isinstance(v, bool):
                        cells.append([ws.title, r, k, "b", v])
                    elif isinstance(v, (int, float)):
                        cells.append([ws.title, r, k, "n", float(v)])
                    elif isinstance(v, (datetime.datetime, datetime.date, datetime.time, datetime.timedelta)):
                        cells.append([ws.title, r, k, "d", float(to_excel(v))])
                    else:
                        cells.append([ws.title, r, k, "s", str(v)])
        result[f] = cells
    with open(out_path, "w", encoding="utf-8") as fh:
        json.dump(result, fh)


main()
