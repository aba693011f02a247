"""Prints the charts openpyxl reads from workbooks, one fact a line.

usage: openpyxl_charts.py FILE...
  A <tab> file <tab> sheet <tab> chart <tab> kind <tab> from <tab> to <tab> ext
      kind: the anchor element (oneCellAnchor, twoCellAnchor, absoluteAnchor)
      from, to: col,colOff,row,rowOff or -;  ext: cx,cy or -
  C <tab> file <tab> sheet <tab> chart <tab> types <tab> title
      types: the chart-type elements of the plot area joined by "+"; title: its text or -
  S <tab> file <tab> sheet <tab> chart <tab> series <tab> name <tab> categories <tab> values <tab> x values
      lists joined by "|", a missing point as "nan"; name "-" when the series has none
  R <tab> file <tab> sheet <tab> chart <tab> series <tab> part <tab> formula <tab> stored
      part: tx, cat, val, xVal, yVal; formula: the reference or -;
      stored: ref+cache, ref (no cache) or literal
Charts are numbered from 0 in the order openpyxl lists them for the sheet. A
reference without a cache (openpyxl writes them so) is read from the cells it names.
"""
import os
import sys
import warnings

import openpyxl
from openpyxl.utils.cell import range_to_tuple

warnings.simplefilter("ignore")
WB = None


def cell_text(v):
    if v is None:
        return ""
    if isinstance(v, bool):
        return "TRUE" if v else "FALSE"
    if isinstance(v, float) and v.is_integer():
        return str(int(v))
    return str(v)


def referenced_cells(formula):
    sheet, (c0, r0, c1, r1) = range_to_tuple(formula.replace("$", ""))
    ws = WB[sheet]
    return [cell_text(ws.cell(row=r, column=c).value) for r in range(r0, r1 + 1) for c in range(c0, c1 + 1)]


def marker(m):
    if m is None:
        return "-"
    return "%d,%d,%d,%d" % (m.col, m.colOff, m.row, m.rowOff)


def rich_text(tx):
    if tx is None:
        return None
    if tx.rich is not None:
        return "".join((r.t or "").strip() for p in tx.rich.p for r in (p.r or []))
    if tx.strRef is not None and tx.strRef.strCache is not None and tx.strRef.strCache.pt:
        return tx.strRef.strCache.pt[0].v
    return None


def points(ref_holder):
    """Dense cached points of a cat/val/xVal reference, or None."""
    if ref_holder is None:
        return None
    cache = None
    for name in ("numRef", "strRef", "multiLvlStrRef"):
        ref = getattr(ref_holder, name, None)
        if ref is not None:
            cache = getattr(ref, "numCache", None) or getattr(ref, "strCache", None) or getattr(ref, "multiLvlStrCache", None)
            if cache is None and ref.f:
                return referenced_cells(ref.f)
            break
    if cache is None:
        for name in ("numLit", "strLit"):
            cache = getattr(ref_holder, name, None) or cache
    if cache is None:
        return None
    pts = []
    if getattr(cache, "lvl", None):
        for lvl in cache.lvl:
            pts.extend(lvl.pt)
    else:
        pts = cache.pt
    if not pts:
        return []
    out = ["nan"] * (max(p.idx for p in pts) + 1)
    for p in pts:
        out[p.idx] = str(p.v)
    return out


def reference(holder):
    """The formula of a tx/cat/val/xVal/yVal and how its points are stored."""
    for name in ("numRef", "strRef", "multiLvlStrRef"):
        ref = getattr(holder, name, None)
        if ref is not None:
            cache = getattr(ref, "numCache", None) or getattr(ref, "strCache", None) or getattr(ref, "multiLvlStrCache", None)
            return ref.f or "-", "ref+cache" if cache is not None else "ref"
    return "-", "literal"


def join(xs):
    return "-" if xs is None else "|".join(xs)


for f in sys.argv[1:]:
    name = os.path.basename(f)
    wb = WB = openpyxl.load_workbook(f)
    for ws in wb.worksheets:
        for i, ch in enumerate(ws._charts):
            a = ch.anchor
            ext = getattr(a, "ext", None)
            ext_text = "-" if ext is None else "%d,%d" % (ext.width, ext.height)
            print("A\t%s\t%s\t%d\t%s\t%s\t%s\t%s" % (name, ws.title, i, a.tagname, marker(getattr(a, "_from", None)),
                                                    marker(getattr(a, "to", None)), ext_text))
            types = "+".join(c.tagname for c in getattr(ch, "_charts", [ch]))
            title = None if ch.title is None else rich_text(ch.title.tx)
            print("C\t%s\t%s\t%d\t%s\t%s" % (name, ws.title, i, types, "-" if title is None else title))
            k = 0
            for c in getattr(ch, "_charts", [ch]):
                for s in c.series:
                    sname = None
                    if s.tx is not None and s.tx.strRef is None:
                        sname = s.tx.v
                    elif s.tx is not None:
                        sname = points(s.tx)[0]
                    values = points(s.val) if s.val is not None else points(s.yVal)
                    print("S\t%s\t%s\t%d\t%d\t%s\t%s\t%s\t%s" % (name, ws.title, i, k, "-" if sname is None else sname,
                                                              join(points(s.cat)), join(values), join(points(s.xVal))))
                    for part in ("tx", "cat", "val", "xVal", "yVal"):
                        holder = getattr(s, part, None)
                        if holder is None or (part == "tx" and holder.strRef is None):
                            continue
                        f, stored = reference(holder)
                        print("R\t%s\t%s\t%d\t%d\t%s\t%s\t%s" % (name, ws.title, i, k, part, f, stored))
                    k += 1
