"""Reads two workbooks with openpyxl and prints every difference between them.

usage: openpyxl_same_book.py ORIGINAL SAVED [ASPECT ...]
       openpyxl_same_book.py --pairs LIST

ASPECT is one of: sheets values formulas formats borders merges panes names charts
(all of them when none is given). One line per difference, at most 20 per aspect;
the exit code is 1 when there is any difference, 2 when a file cannot be read.
With --pairs, every line of the file LIST is "ORIGINAL<tab>SAVED[<tab>ASPECT ...]":
each pair is compared in this one process (openpyxl loads once), its differences
under a line "ORIGINAL:", and the exit code is the highest of the pairs'.

Not compared: border colours the original names by theme or as automatic, and series
names given as a quoted text.
"""
import math
import sys
import warnings

import openpyxl

ASPECTS = ["sheets", "values", "formulas", "formats", "borders", "merges", "panes", "names", "charts"]


def load(path, data_only):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        return openpyxl.load_workbook(path, data_only=data_only)


def same_value(a, b):
    if isinstance(a, bool) or isinstance(b, bool):
        return a == b
    if isinstance(a, (int, float)) and isinstance(b, (int, float)):
        if math.isclose(a, b, rel_tol=1e-9, abs_tol=1e-12):
            return True
        return False
    if hasattr(a, "isoformat") and hasattr(b, "isoformat"):
        return a == b
    if a in (None, "") and b in (None, ""):
        return True
    return a == b


def cells(ws):
    """Every cell that holds something, by coordinate."""
    out = {}
    for row in ws.iter_rows():
        for c in row:
            out[c.coordinate] = c
    return out


def formula_text(v):
    if isinstance(v, str) and v.startswith("="):
        return v
    text = getattr(v, "text", None)  # array formulas
    if isinstance(text, str):
        return text if text.startswith("=") else "=" + text
    return None


def side_text(side, with_colour):
    if side is None or side.style is None:
        return "none"
    colour = side.color.rgb if with_colour and side.color is not None and isinstance(side.color.rgb, str) else ""
    return side.style + ("/" + colour[-6:] if colour else "")


def explicit_colours(cell):
    """Whether every side with a line names its colour as RGB (not a theme or automatic colour,
    which a saved file names by the colour it resolved to)."""
    b = cell.border
    return all(s is None or s.style is None or (s.color is not None and isinstance(s.color.rgb, str))
               for s in (b.left, b.right, b.top, b.bottom))


def border_text(cell, with_colour=True):
    b = cell.border
    return " ".join(side_text(s, with_colour) for s in (b.left, b.right, b.top, b.bottom))


def chart_refs(ws):
    refs = []
    for ch in getattr(ws, "_charts", []):
        for s in ch.series:
            for part in (s.tx, s.cat, s.val, s.xVal, s.yVal):
                if part is None:
                    continue
                for kind in ("strRef", "numRef"):
                    r = getattr(part, kind, None)
                    # A quoted text in place of a reference is a literal name, not a link.
                    if r is not None and r.f and not r.f.startswith('"'):
                        # References as written: quoting a plain sheet name or not is the same.
                        refs.append(r.f.replace("$", "").replace("'", ""))
    return refs


def split_of(ws):
    """A split that is not frozen, as its pane gives it; None for none or a frozen one."""
    pane = ws.sheet_view.pane
    if pane is None or pane.state != "split":
        return None
    return (pane.xSplit or 0, pane.ySplit or 0, pane.topLeftCell, pane.activePane or "topLeft")


def names_of(wb):
    out = {}
    for name, dn in wb.defined_names.items():
        out[("", name)] = (dn.attr_text, bool(dn.hidden))
    for ws in wb.worksheets:
        for name, dn in ws.defined_names.items():
            out[(ws.title, name)] = (dn.attr_text, bool(dn.hidden))
    return out


def compare(orig_path, saved_path, aspects):
    diffs = {a: [] for a in aspects}
    a_f, b_f = load(orig_path, False), load(saved_path, False)
    a_v, b_v = load(orig_path, True), load(saved_path, True)

    def note(aspect, text):
        if aspect in diffs:
            diffs[aspect].append(text)

    if a_f.sheetnames != b_f.sheetnames:
        note("sheets", "sheet names %r != %r" % (a_f.sheetnames, b_f.sheetnames))
    if "names" in aspects and names_of(a_f) != names_of(b_f):
        note("names", "defined names %r != %r" % (sorted(names_of(a_f).items()), sorted(names_of(b_f).items())))
    for title in a_f.sheetnames:
        if title not in b_f.sheetnames:
            continue
        wa, wb_ = a_f[title], b_f[title]
        va, vb = a_v[title], b_v[title]
        if not hasattr(wa, "iter_rows") or not hasattr(wb_, "iter_rows"):
            continue  # a chart sheet holds no cells
        if "panes" in aspects and (wa.freeze_panes or None) != (wb_.freeze_panes or None):
            note("panes", "%s: frozen at %r, saved %r" % (title, wa.freeze_panes, wb_.freeze_panes))
        if "panes" in aspects and split_of(wa) != split_of(wb_):
            note("panes", "%s: split %r, saved %r" % (title, split_of(wa), split_of(wb_)))
        if "merges" in aspects:
            ma = sorted(str(r) for r in wa.merged_cells.ranges)
            mb = sorted(str(r) for r in wb_.merged_cells.ranges)
            if ma != mb:
                note("merges", "%s: merges %r != %r" % (title, ma, mb))
        if "charts" in aspects and chart_refs(wa) != chart_refs(wb_):
            note("charts", "%s: chart references %r != %r" % (title, chart_refs(wa), chart_refs(wb_)))
        ca, cb = cells(wa), cells(wb_)
        cva, cvb = cells(va), cells(vb)
        for coord, c in ca.items():
            d = cb.get(coord)
            fa = formula_text(c.value)
            fb = formula_text(d.value) if d is not None else None
            if fa != fb and (fa is not None or fb is not None):
                note("formulas", "%s!%s: formula %r, saved %r" % (title, coord, fa, fb))
            x = cva[coord].value if coord in cva else None
            y = cvb[coord].value if coord in cvb else None
            # A formula the file stored no result for is computed at load: any saved result.
            if not same_value(x, y) and not (fa is not None and x is None):
                note("values", "%s!%s: value %r, saved %r" % (title, coord, x, y))
            if c.value is None and not c.has_style:
                continue
            nf_a = c.number_format
            nf_b = d.number_format if d is not None else "General"
            if nf_a != nf_b:
                note("formats", "%s!%s: number format %r, saved %r" % (title, coord, nf_a, nf_b))
            colours = explicit_colours(c)
            ba = border_text(c, colours)
            bb = border_text(d, colours) if d is not None else "none none none none"
            if ba != bb:
                note("borders", "%s!%s: borders %r, saved %r" % (title, coord, ba, bb))
    return diffs


def report(original, saved, aspects):
    """Prints the differences of one pair; returns its exit code."""
    try:
        diffs = compare(original, saved, aspects)
    except Exception as e:  # a file openpyxl cannot read
        print("cannot read: %s" % e)
        return 2
    failed = False
    for aspect in aspects:
        for line in diffs[aspect][:20]:
            print(aspect + ": " + line)
        if len(diffs[aspect]) > 20:
            print("%s: ... %d more" % (aspect, len(diffs[aspect]) - 20))
        failed = failed or bool(diffs[aspect])
    return 1 if failed else 0


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--pairs":
        worst = 0
        with open(sys.argv[2], encoding="utf-8") as f:
            for line in f.read().splitlines():
                if not line:
                    continue
                fields = line.split("\t")
                if len(fields) < 2:
                    print("not a pair: %r" % line)
                    return 2
                aspects = fields[2].split() if len(fields) > 2 and fields[2].strip() else ASPECTS
                print(fields[0] + ":")
                worst = max(worst, report(fields[0], fields[1], aspects))
        return worst
    if len(sys.argv) < 3:
        print(__doc__)
        return 2
    return report(sys.argv[1], sys.argv[2], sys.argv[3:] or ASPECTS)


if __name__ == "__main__":
    sys.exit(main())
