# Writes the small workbooks the window-place tests open: run from this folder with
# python3 make_places.py (openpyxl).
import zipfile

import openpyxl


def sheet_with_rows(ws, rows):
    for r in range(1, rows + 1):
        ws.cell(r, 1, r)
        ws.cell(r, 2, "x%d" % r)


# Two sheets, the second active with its cursor on C5.
wb = openpyxl.Workbook()
one = wb.active
one.title = "One"
sheet_with_rows(one, 10)
two = wb.create_sheet("Two")
sheet_with_rows(two, 10)
two.sheet_view.selection[0].activeCell = "C5"
two.sheet_view.selection[0].sqref = "C5"
wb.active = 1
one.sheet_view.tabSelected = False
two.sheet_view.tabSelected = True
wb.save("active_c5_on_second.xlsx")

# No view saved at all: the first sheet, A1.
wb = openpyxl.Workbook()
wb.active.title = "Plain"
sheet_with_rows(wb.active, 5)
wb.create_sheet("Other")
wb.save("no_view.xlsx")

# The first sheet hidden and named active: the first visible one, A1.
wb = openpyxl.Workbook()
hidden = wb.active
hidden.title = "Hidden"
sheet_with_rows(hidden, 5)
shown = wb.create_sheet("Shown")
sheet_with_rows(shown, 5)
hidden.sheet_state = "hidden"
wb.save("first_hidden.xlsx")
# openpyxl moves activeTab off a hidden sheet; a file may still name it.
with zipfile.ZipFile("first_hidden.xlsx") as z:
    parts = {n: z.read(n) for n in z.namelist()}
parts["xl/workbook.xml"] = parts["xl/workbook.xml"].replace(b'activeTab="1"', b'activeTab="0"')
with zipfile.ZipFile("first_hidden.xlsx", "w", zipfile.ZIP_DEFLATED) as z:
    for n, data in parts.items():
        z.writestr(n, data)

# Two long sheets for the scroll places.
wb = openpyxl.Workbook()
wb.active.title = "Long"
sheet_with_rows(wb.active, 600)
sheet_with_rows(wb.create_sheet("Also"), 600)
wb.save("two_long.xlsx")
