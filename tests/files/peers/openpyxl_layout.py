"""Prints the sheet layout openpyxl reads from workbooks, one fact a line.

usage: openpyxl_layout.py FILE...
  S <tab> file <tab> sheet <tab> hidden(0/1) <tab> tab colour RRGGBB, ? (theme or indexed) or -
  M <tab> file <tab> sheet <tab> first row <tab> first col <tab> last row <tab> last col   (0-based)
  P <tab> file <tab> sheet <tab> frozen rows <tab> frozen columns   (only for a frozen pane)
"""
import os
import sys
import warnings

import openpyxl

warnings.simplefilter("ignore")
for f in sys.argv[1:]:
    name = os.path.basename(f)
    wb = openpyxl.load_workbook(f)
    for ws in wb.worksheets:
        tab = ws.sheet_properties.tabColor
        if tab is None:
            colour = "-"
        elif isinstance(tab.rgb, str):
            colour = tab.rgb[-6:].upper()
        else:
            colour = "?"  # a theme or indexed colour, resolved by the reader

        print("S\t%s\t%s\t%d\t%s" % (name, ws.title, 0 if ws.sheet_state == "visible" else 1, colour))
        for m in ws.merged_cells.ranges:
            print("M\t%s\t%s\t%d\t%d\t%d\t%d" % (name, ws.title, m.min_row - 1, m.min_col - 1, m.max_row - 1, m.max_col - 1))
        pane = ws.sheet_view.pane
        if pane is not None and pane.state in ("frozen", "frozenSplit"):
            print("P\t%s\t%s\t%d\t%d" % (name, ws.title, int(pane.ySplit or 0), int(pane.xSplit or 0)))
