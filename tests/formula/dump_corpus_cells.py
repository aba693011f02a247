#!/usr/bin/env python3
"""Prints every cell of the given workbooks, one per line, for the corpus formula tests.

    file <TAB> sheet <TAB> cell <TAB> kind <TAB> content <TAB> cached kind <TAB> cached

kind is n (number), s (text), b (bool), e (error) or f (formula, content is its text);
formula cells carry the result the authoring program stored. Tabs, newlines and
backslashes inside texts are written as \\t, \\n and \\\\.
"""
import datetime
import sys

import openpyxl
from openpyxl.utils.datetime import to_excel


def escape(text):
    return text.replace("\\", "\\\\").replace("\t", "\\t").replace("\n", "\\n").replace("\r", "")


def plain(value):
    """(kind, text) of a stored value."""
    if value is None:
        return "", ""
    if isinstance(value, bool):
        return "b", "TRUE" if value else "FALSE"
    if isinstance(value, (int, float)):
        return "n", repr(float(value))
    if isinstance(value, (datetime.datetime, datetime.date, datetime.time)):
        return "n", repr(float(to_excel(value)))
    text = str(value)
    if text in ("#VALUE!", "#DIV/0!", "#NAME?", "#N/A", "#REF!", "#NUM!", "#NULL!", "#CALC!", "#SPILL!"):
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
                    if cell.data_type == "f" and isinstance(v, str):
                        ck, ct = plain(cached[cell.coordinate].value)
                        print("\t".join([name, escape(ws.title), cell.coordinate, "f", escape(v), ck, ct]))
                    elif hasattr(v, "text"):  # an array formula: not ours to check
                        continue
                    else:
                        k, t = plain(v)
                        if cell.data_type == "s" and k != "s":
                            k, t = "s", escape(str(v))
                        print("\t".join([name, escape(ws.title), cell.coordinate, k, t, "", ""]))


if __name__ == "__main__":
    main(sys.argv[1:])
