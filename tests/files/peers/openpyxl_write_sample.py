"""Writes sample workbooks with openpyxl: formulas without cached values, dates and
times in both date systems, booleans, a sheet that starts at C3.

usage: openpyxl_write_sample.py OUT_DIR
"""
import datetime
import os
import sys

import openpyxl
from openpyxl.utils.datetime import CALENDAR_MAC_1904


def fill(wb):
    ws = wb.active
    ws.title = "Values"
    ws.append(["name", "qty", "price", "when", "ok"])
    for i in range(1, 21):
        ws.append([f"item {i}", i, i * 1.25, datetime.datetime(2024, 1, i, 10, 30), i % 2 == 0])
        ws.cell(row=i + 1, column=6, value=f"=B{i + 1}*C{i + 1}")
    ws["H1"] = datetime.date(1904, 1, 5)
    ws["H2"] = datetime.time(12, 0)
    ws["H3"] = datetime.timedelta(hours=30)
    ws["H3"].number_format = "[h]:mm:ss"
    other = wb.create_sheet("Offset")
    other["C3"] = 1
    other["D3"] = "=C3+1"
    other["C4"] = "text"
    other["E5"] = "=SUM(C3:D3)"


out = sys.argv[1]
a = openpyxl.Workbook()
fill(a)
a.save(os.path.join(out, "openpyxl_1900.xlsx"))
b = openpyxl.Workbook()
b.epoch = CALENDAR_MAC_1904
fill(b)
b.save(os.path.join(out, "openpyxl_1904.xlsx"))
