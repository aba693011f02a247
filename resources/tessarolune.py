"""tessarolune: the open workbook as seen from a Python macro.

Generated into each run directory by Tessarolune; do not edit (changes are
lost: the next run writes it again).

Import it as

    import tessarolune as qx

Rows and columns are 1-based, as in the spreadsheet. Writes and charts are
buffered and handed to Tessarolune when the macro ends.

Public API
    meta()                      the workbook description (meta.json)
    sheet(name=None)            a sheet as a polars DataFrame
    df()                        the active sheet's DataFrame
    get(r, c)                   a cell's value, None outside the sheet
    sheet_count()               the number of sheets
    sheet_name(index=None)      a sheet's name (1-based index)
    select_sheet(target)        make a sheet (index or name) the active one
    set(r, c, v)                write a value ("=..." texts become formulas)
    write(frame, at, header)    stamp a table with its top-left cell at `at`
    add_chart(kind, range, t)   ask for a chart over an A1 range

Cells and calculations (a cell is "Sheet!B7", or "B7" on the active sheet)
    describe_cell(cell, as_of, include_dependencies)   what a cell holds and means
    trace_dependencies(cell, ...)                      the cells a cell is computed from
    trace_dependents(cell, ...)                        the cells computed from a cell
    explain_calculation(cell, ...)                     how a cell's value is built up

KPIs and models
    kpi_timeseries(name, date_row, label_col, wide, as_of)   a sheet's KPI series as a frame
    workbook_kpis(wide, as_of)                               every sheet's KPI series
    kpi_annotations(name, date_row, label_col, as_of)        a sheet's KPI cells, one record each
    export_kpis(path, name, ..., all_sheets)                 write the KPI frame to a file
    regulatory_capital_kpis(as_of, ...)                      capital ratios and their parts
    regulatory_capital_analysis(as_of, ...)                  how the capital ratios are built
    analyze_model(name, as_of, max_nodes)                    one sheet as a model graph
    analyze_workbook(as_of, max_nodes)                       the workbook as a model graph
    export_model_map(path, name, as_of, max_nodes)           write the model graph as .json or .pdf

A relative path given to an export is taken from the folder the program was
started in (the run folder is private and deleted), and the run prints where
each file went.
"""
import ast
import atexit
import bisect
import builtins
import copy
import json
import math
import os
import re

# ---- module state, from meta.json ----------------------------------------------

_RUN_DIR = os.environ.get("TESSAROLUNE_RUN_DIR", ".")
# The folder the program was started in; the run folder is private and deleted after the run.
_START_DIR = os.environ.get("TESSAROLUNE_START_DIR")


def _path(name):
    return os.path.join(_RUN_DIR, name)


def _user_path(path):
    """An export path as the user means it: a relative one from the folder the program was started in."""
    path = os.fspath(path)
    if not os.path.isabs(path) and _START_DIR:
        path = os.path.join(_START_DIR, path)
    return os.path.abspath(path)


def _wrote(path):
    print("wrote " + path, flush=True)


with open(_path("meta.json"), encoding="utf-8") as _f:
    _META = json.load(_f)

_NAMES = list(_META.get("names") or [])
_active = int(_META.get("active") or 0)
_HAS_NATIVE_KPIS = "native_kpis" in _META
_NATIVE_KPIS = list(_META.get("native_kpis") or [])
_NATIVE_KPIS_BY_SHEET = {}
for _rec in _NATIVE_KPIS:
    if isinstance(_rec, dict) and isinstance(_rec.get("sheet"), str):
        _NATIVE_KPIS_BY_SHEET.setdefault(_rec["sheet"], []).append(_rec)
_SHEET_HIDDEN = [bool(h) for h in (_META.get("hidden") or [False] * len(_NAMES))]
# The sheets a macro sees by index and name: all but the very hidden ones (the cell-tag sheet).
_VERY_HIDDEN = [bool(h) for h in (_META.get("very_hidden") or [False] * len(_NAMES))]
_LISTED = [i for i in range(len(_NAMES)) if not (i < len(_VERY_HIDDEN) and _VERY_HIDDEN[i])]
_ORIGINS = [(int(o[0]), int(o[1])) for o in (_META.get("origins") or [[0, 0]] * len(_NAMES))]
_NUMBER_FORMATS = []
for _entries in _META.get("number_formats") or [[] for _ in _NAMES]:
    _NUMBER_FORMATS.append({(int(e[0]), int(e[1])): {"kind": e[2], "code": e[3]} for e in _entries})
while len(_NUMBER_FORMATS) < len(_NAMES):
    _NUMBER_FORMATS.append({})

_writes = []
_charts = []
_frames = {}
_col_cache = {}
_stamp_count = 0


# ---- sheets and frames ---------------------------------------------------------


def meta():
    """The parsed meta.json dictionary."""
    return _META


def _resolve(target):
    """0-based sheet index: None (or a boolean) is the active sheet, an integer a
    1-based index, anything else an exact name (the active sheet when none matches)."""
    if target is None or isinstance(target, bool):
        return _active
    if isinstance(target, int):
        return _LISTED[target - 1] if 1 <= target <= len(_LISTED) else target - 1
    for i in _LISTED:
        if _NAMES[i] == target:
            return i
    return _active


def _frame(idx):
    if idx not in _frames:
        import polars as pl

        _frames[idx] = pl.read_ipc(_path("input_{}.arrow".format(idx)))
    return _frames[idx]


def sheet(name=None):
    """A sheet's frame: None for the active sheet, a 1-based index or a name."""
    return _frame(_resolve(name))


def df():
    """The active sheet's frame."""
    return sheet()


def _column(idx, col):
    """The values of a 0-based column as a list, read once per run."""
    key = (idx, col)
    values = _col_cache.get(key)
    if values is None:
        frame = _frame(idx)
        values = frame.to_series(col).to_list()
        _col_cache[key] = values
    return values


def _cell_value(key):
    """The value at an internal key (sheet, row, column), None outside the frame."""
    idx, row, col = key
    if row < 0 or col < 0:
        return None
    frame = _frame(idx)
    if row >= frame.height or col >= frame.width:
        return None
    return _column(idx, col)[row]


_typed_cells = {}


def _typed_cell(key):
    """The stored number or boolean of a cell whose frame column holds texts, else absent."""
    idx = key[0]
    if idx not in _typed_cells:
        lists = _META.get("typed_cells") or []
        entries = lists[idx] if idx < len(lists) else []
        _typed_cells[idx] = {(int(e[0]), int(e[1])): e[2] for e in entries}
    return _typed_cells[idx].get((key[1], key[2]), _typed_cells)


def get(r, c):
    """The value at 1-based row r and column c of the active sheet, or None: a number
    cell gives a float (a date its serial), a boolean cell a bool, a text cell a str."""
    if r < 1 or c < 1:
        return None
    key = (_active, r - 1, c - 1)
    typed = _typed_cell(key)
    if typed is not _typed_cells:
        return float(typed) if not isinstance(typed, bool) else typed
    return _cell_value(key)


def sheet_count():
    """The number of sheets (the very hidden cell-tag sheet is not counted)."""
    return len(_LISTED)


def sheet_name(index=None):
    """The name of the 1-based sheet index (the active sheet when omitted), or None."""
    if index is None:
        return _NAMES[_active] if 0 <= _active < len(_NAMES) else None
    if isinstance(index, int) and 1 <= index <= len(_LISTED):
        return _NAMES[_LISTED[index - 1]]
    return None


def select_sheet(target):
    """Makes a sheet (1-based index or exact name) the active one; False when there is none."""
    global _active
    if isinstance(target, int) and not isinstance(target, bool):
        if 1 <= target <= len(_LISTED):
            _active = _LISTED[target - 1]
            return True
        return False
    for i in _LISTED:
        if _NAMES[i] == target:
            _active = i
            return True
    return False


# ---- writes and charts -----------------------------------------------------------


def _jsonable(v):
    if v is None or isinstance(v, (bool, int, str)):
        return v
    if isinstance(v, float):
        return v if math.isfinite(v) else None
    return str(v)


def set(r, c, v):
    """Writes v at 1-based row r and column c of the active sheet after the run."""
    _writes.append({"r": int(r), "c": int(c), "v": _jsonable(v), "sheet": _active})


def _column_text(c):
    """Letters of a 0-based column number: 0 is A, 26 is AA."""
    n = c + 1
    letters = ""
    while n > 0:
        n, rem = divmod(n - 1, 26)
        letters = chr(65 + rem) + letters
    return letters


def _column_number(text):
    """0-based column number of letters, in any case (not checked)."""
    n = 0
    for ch in text.upper():
        n = n * 26 + (ord(ch) - 64)
    return n - 1


def _a1(text):
    """(row, column), both 1-based, of an A1 address."""
    text = text.strip().upper()
    i = 0
    while i < len(text) and "A" <= text[i] <= "Z":
        i += 1
    letters, rest = text[:i], text[i:]
    col = _column_number(letters) + 1 if letters else 1
    row = int(rest) if rest else 1
    return row, col


def _landable_frame(frame):
    """The frame in column types the program lands, and the 0-based columns holding date serials.

    Dates and datetimes become serials (days since 1899-12-30) marked as dates, small
    integers and 32-bit floats widen, categories and enums become text; a column of any
    other type is named in a TypeError, so the run fails instead of writing nothing."""
    import polars as pl

    exprs, dates = [], []
    for j, (name, dtype) in enumerate(frame.schema.items()):
        col = pl.col(name)
        if dtype == pl.Date:
            exprs.append((col.cast(pl.Int32).cast(pl.Float64) + 25569.0).alias(name))
            dates.append(j)
        elif dtype == pl.Datetime:
            if getattr(dtype, "time_zone", None):
                col = col.dt.replace_time_zone(None)
            exprs.append((col.dt.epoch("us").cast(pl.Float64) / 86400e6 + 25569.0).alias(name))
            dates.append(j)
        elif dtype in (pl.Int8, pl.Int16, pl.UInt8, pl.UInt16, pl.UInt32):
            exprs.append(col.cast(pl.Int64))
        elif dtype in (pl.Float32, pl.Decimal):
            exprs.append(col.cast(pl.Float64))
        elif dtype in (pl.Categorical, pl.Enum):
            exprs.append(col.cast(pl.String))
        elif dtype in (pl.Int32, pl.Int64, pl.UInt64, pl.Float64, pl.String, pl.Boolean, pl.Null, pl.Binary) \
                or dtype == pl.List:
            exprs.append(col)
        else:
            raise TypeError("qx.write: column {!r} holds {}, which cannot be written to cells; "
                            "cast it first (for example to pl.String)".format(name, dtype))
    return frame.select(exprs), dates


def write(frame, at="A1", header=True):
    """Stamps a table onto the active sheet with its top-left cell at `at`.

    A polars frame travels as one Arrow file (dates land as dates, categories as text; a
    column that cannot land raises TypeError naming it); other tables (objects with
    `columns` and `iter_rows()`, or any iterable of rows) as cell writes."""
    global _stamp_count
    r0, c0 = _a1(at)
    if hasattr(frame, "write_ipc"):
        landable, dates = _landable_frame(frame)
        name = "stamp_{}.arrow".format(_stamp_count)
        _stamp_count += 1
        landable.write_ipc(_path(name))
        entry = {"stamp": name, "r": r0, "c": c0, "header": bool(header), "sheet": _active}
        if dates:
            entry["dates"] = dates
        _writes.append(entry)
        return
    columns = getattr(frame, "columns", None)
    rows = frame.iter_rows() if hasattr(frame, "iter_rows") else iter(frame)
    r = r0
    if header and columns:
        for j, name in enumerate(columns):
            set(r0, c0 + j, str(name))
        r = r0 + 1
    for row in rows:
        for j, v in enumerate(row):
            set(r, c0 + j, v)
        r += 1


def add_chart(kind, range, title=None):
    """Asks for a chart of `kind` over an A1 range such as "A1:C10" on the active sheet."""
    _charts.append({"kind": str(kind), "range": str(range), "title": title, "sheet": _active})


# ---- numeric semantics and units -----------------------------------------------

_AMOUNT_WORDS = ("income", "revenue", "fees", "commission", "profit", "earnings", "expense", "cost", "assets",
                 "loans", "deposits", "equity", "aum", "capital", "cash", "debt", "provision", "loss", "book value",
                 "mortgage", "bond", "portfolio", "investment", "funds", "holdings", "securities", "balance",
                 "volume", "turnover", "compensation", "benefits", "salaries", "wages", "payroll")
_CURRENCY_CODES = ("USD", "EUR", "GBP", "CHF", "DKK", "SEK", "NOK", "PLN", "CZK", "HUF", "RON", "JPY", "CNY", "HKD",
                   "SGD", "AUD", "CAD", "TRY", "ZAR")
_CODES = "|".join(_CURRENCY_CODES)
currency_token = "(?:{codes})".format(codes=_CODES)
_MULTIPLE_WORDS = ("ev/ebitda", "p/e", "price/earnings", "multiple", "x sales")
_EXPENSE_WORDS = ("expense", "cost", "provision", "impairment", "loss")
_SCALE_MULTIPLIERS = {"thousands": 1_000, "millions": 1_000_000, "billions": 1_000_000_000, "pence": 0.01}

_HEADER_CURRENCY = r"(?:US\$|\$|\u00a3|\u20ac|USD|GBP|EUR|CHF|DKK|SEK|NOK|PLN|CZK|HUF|RON|JPY|CNY|HKD|SGD|AUD|CAD|TRY|ZAR)"
_HEADER_SCALE = r"(?:bn|billion(?:s)?|mm|m|million(?:s)?|k|000|thousand(?:s)?)"
_HEADER_QUALIFIER = r"(?:\s*,?\s*(?:unless stated|unless otherwise stated))?"
_HEADER_SECTION = r"(?:income statement|profit\s*(?:&|and)\s*loss|p\s*&\s*l|balance sheet|cash flow|financials?|earnings model)"
_HEADER_PLAIN_RE = re.compile(r"(?i)^{currency}\s*{scale}{qualifier}$".format(
    currency=_HEADER_CURRENCY, scale=_HEADER_SCALE, qualifier=_HEADER_QUALIFIER))
_HEADER_IN_RE = re.compile(r"(?i)^(?:amounts?\s+)?(?:in\s+){currency}?\s*{scale}{qualifier}$".format(
    currency=_HEADER_CURRENCY, scale=_HEADER_SCALE, qualifier=_HEADER_QUALIFIER))
_HEADER_SECTION_RE = re.compile(r"(?i)\b{section}\b.*{currency}\s+in\s+{scale}\b".format(
    section=_HEADER_SECTION, currency=_HEADER_CURRENCY, scale=_HEADER_SCALE))

_UNIT_TOKEN = r"(?:%|percent(?:age)?|bp|bps|basis points?|pp|ppt|ppts|percentage points?)"
_UNIT_HINT_RE = re.compile(r"(?i){}".format(_UNIT_TOKEN))
_UNIT_BRACKET_RE = re.compile(r"(?i)\(({})\)\s*$".format(_UNIT_TOKEN))
_BRIDGE_UNIT_RE = re.compile(r"(?i)\b(?:bp|bps|basis points?|pp|ppt|ppts|percentage points?)\b")
_BRIDGE_HEADING_RE = re.compile(r"(?i)\b(?:bridge|build|movement|walk|headroom|impact|change)\b")

_CURRENCY_WORD_RE = re.compile(r"\b({codes})\b".format(codes=_CODES))
_CURRENCY_GLUED_RE = re.compile(r"\b({codes})(?:BN|MM|MN|M|B|K|000)\b".format(codes=_CODES))
_BILLIONS_RE = re.compile(r"(?i)(?:(?:\u00a3|\$|\u20ac|{currency_token})\s*BN\b|\bBN\b|\bBILLIONS?\b)".format(
    currency_token=currency_token))
_MILLIONS_RE = re.compile(r"(?i)(?:\u00a3|\$|\u20ac|{currency_token})\s*(?:MM|MN|M)\b|\bMILLIONS?\b".format(
    currency_token=currency_token))
_THOUSANDS_RE = re.compile(r"(?i)(?:\u00a3|\$|\u20ac|{currency_token})\s*(?:K|000)\b|\bTHOUSANDS?\b".format(
    currency_token=currency_token))

_RATIO_PATTERNS = [re.compile(p) for p in (
    r"\bmargin(?:\s*\(%\))?\s*$", r"\brate(?:\s*\(%\))?\s*$",
    r"\bgrowth(?:\s+(?:yoy|qoq|y/y|q/q))?(?:\s*\(%\))?\s*$", r"\byield(?:\s*\(%\))?\s*$", r"\bratios?\b",
    r"\broe\b", r"\brote\b", r"\broa\b", r"\breturn on (?:average )?(?:tangible )?equity\b",
    r"\breturn on (?:average )?assets\b", r"\b(?:roi|roic|roce)\b",
    r"\breturn on (?:investment|invested capital|capital employed)\b", r"\bnim\b", r"\bcet1 ratio\b",
    r"\bcommon equity tier 1 ratio\b", r"\bcost[/ -]income\b", r"\btax rate\b", r"\bwacc\b",
    r"\b(?:cost of risk|cor|credit[- ]loss rate|loan[- ]loss rate)\b", r"\bcost of (?:deposits?|funding)\b",
    r"\bdeposit beta\b", r"\bcost of (?:equity|debt|capital)\b", r"\bdiscount rate\b",
    r"\bloan[- ]to[- ]deposit\b", r"\b(?:lcr|nsfr)\b")]
_PER_SHARE_RE = re.compile(r"(?i)\bper\s+share\b|(?:tnav|book value|tangible book value)?\s*/\s*share\b")
_PER_SHARE_ACRONYM_RE = re.compile(r"(?i)\b(?:eps|dps)\b")
_SUPPORT_SUBJECT_RE = re.compile(r"(?i)\b(?:net income|net profit|profit|capital|equity)\b")
_SUPPORT_PURPOSE_RE = re.compile(r"(?i)\b(?:for|check|input|numerator|denominator|calc(?:ulation)?)\b")
_COUNT_PATTERNS = [re.compile(p) for p in (
    r"\bnumber of\b", r"\bheadcount\b", r"\b(?:employee|staff|fte)\s+count\b", r"\bunits sold\b",
    r"\bshares outstanding\b")]
_COUNT_FULL_RE = re.compile(r"(?:total |active )?(?:customers?|clients?|branches?|employees?|staff|ftes?)")
_PER_COUNT_RE = re.compile(
    r"(?i)\b(?:costs?|expenses?|revenue|income|profit|sales|fees?|compensation|salary|salaries|wages?)\s*(?:per|/)\s*"
    r"(?:average |avg\.? )?(?:headcount|employees?|staff|ftes?)\b|\b(?:per|/)\s*(?:average |avg\.? )?"
    r"(?:headcount|employees?|staff|ftes?)\b")
_BP_LABEL_RE = re.compile(r"(?i)\b(?:bp|bps|basis points?)\b")
_BP_FORMAT_RE = re.compile(r"(?i)(?<![A-Za-z])(?:bp|bps)(?![A-Za-z])|\bbasis points?\b")
_PP_RE = re.compile(r"(?i)\b(?:pp|ppt|ppts|percentage points?)\b")
_PERCENT_LABEL_RE = re.compile(
    r"(?i)(?:\(\s*%\s*\)|%\s*$|\bpercent(?:age)?\s*$|%\s+of\b|^\s*%\s*(?:change|chg|growth)\b)")
_PERCENT_HINT_RE = re.compile(r"(?i)(?:^|\()percent(?:age)?(?:\)|$)|%")
_RATIO_EXPRESSION_RE = re.compile(
    r"(?i)\b(?:income|revenue|profit|capital|cost|expense|assets?|loans?|deposits?)\s*(?:/|per)\s*"
    r"(?:rwas?|risk[- ]weighted assets?|assets?|equity|income|revenue|loans?|deposits?)\b")
_DESCRIPTOR_RATE_RE = re.compile(
    r"(?i)(?:^|\bo/w\s+)(?:fixed|variable|floating|tracker|adjustable)\s+rate\b|\b(?:deposits?|loans?|mortgages?|"
    r"securities|bonds?)\s*\(\s*(?:fixed|variable|floating)\s+rate\s*\)")
_REQUIREMENT_RATIO_RE = re.compile(
    r"(?i)\b(?:minimum\s+)?(?:cet\s*1|cet1r?|common equity tier 1|tier 1|total capital)\s+(?:regulatory\s+)?"
    r"(?:ratio\s+)?(?:requirement|required|minimum|threshold|target)\b|\b(?:requirement|required|minimum|threshold|"
    r"target)\s+(?:for\s+)?(?:cet\s*1|cet1r?|common equity tier 1|tier 1|total capital)\b")
_FX_RATE_RE = re.compile(r"(?i)\b(?:fx|foreign exchange|exchange)\s+rate\b|\b[A-Z]{3}\s*(?:/|per)\s*[A-Z]{3}\b")
_PENCE_RE = re.compile(r"(?i)(?:\(|,|\s)p(?:\)|,|\s|$)")
_PER_THOUSAND_FORMULA_RE = re.compile(r"/\s*1000(?:\.0*)?(?:\D|$)")
_SOURCE_MILLIONS_RE = re.compile(r"(?i)(?:GBP|USD|EUR|\u00a3|\$|\u20ac)?\s*(?:MM|M)\b|\bMILLIONS?\b")
_SOURCE_THOUSANDS_RE = re.compile(r"(?i)(?:GBP|USD|EUR|\u00a3|\$|\u20ac)?\s*(?:K|000)\b|\bTHOUSANDS?\b")

_DIMENSIONLESS_KINDS = ("percentage", "basis_points", "multiple", "date", "datetime", "time")

_semantics_cache = {}
_unit_header_cache = {}


def _numeric_value(raw):
    """A cached value as a float: numbers, and texts such as "1,234", "(5)" and "12%"."""
    if isinstance(raw, bool):
        return None
    if isinstance(raw, (int, float)):
        value = float(raw)
        return value if math.isfinite(value) else None
    if not isinstance(raw, str):
        return None
    text = raw.strip()
    if not text or text.lower() in ("-", "--", "n/a", "na"):
        return None
    negative = percent = False
    if text.startswith("(") and text.endswith(")"):
        negative, text = True, text[1:-1].strip()
    if text.endswith("%"):
        percent, text = True, text[:-1].strip()
    if percent and "," in text:
        return None  # 1,5% reads differently by locale
    try:
        value = float(text.replace(",", ""))
    except ValueError:
        return None
    if not math.isfinite(value):
        return None
    if negative:
        value = -value
    return value / 100 if percent else value


def _unit_header_context(raw):
    """A unit header such as "GBPm" or "USD in millions", or None."""
    if not isinstance(raw, str):
        return None
    text = " ".join(raw.split())
    if not text or len(text) > 80:
        return None
    if _HEADER_PLAIN_RE.match(text) or _HEADER_IN_RE.match(text):
        return text
    if _HEADER_SECTION_RE.search(text):
        return text
    return None


def _semantic_unit_labels(kind, unit, currency, scale):
    """(display unit, normalised unit)."""
    if kind == "amount":
        parts = [p for p in (currency, scale) if p]
        return (" ".join(parts) if parts else unit), (currency or unit)
    if kind == "percentage":
        display = "bps" if unit == "bps" else "pp" if unit == "percentage_points" else "%"
        return display, "ratio"
    if kind == "basis_points":
        return "bps", "ratio"
    if kind == "multiple":
        return "x", "ratio"
    if kind == "per_share":
        normalized = currency + "/share" if currency else "per_share"
        return (unit or normalized), normalized
    if kind == "count":
        return (scale + " count" if scale else "count"), "count"
    return unit, unit


def _format_uses_percent(code):
    """Whether a number format code holds a "%" that scales (not escaped or quoted)."""
    if not code:
        return False
    quoted = False
    skip = False
    for ch in code:
        if skip:
            skip = False
            continue
        if ch in "\\_*":
            skip = True
            continue
        if ch == '"':
            quoted = not quoted
            continue
        if ch == "%" and not quoted:
            return True
    return False


def _formula_uses_literal_scale(formula, factor, power):
    """Whether the formula multiplies by the literal factor (100 or 10^2 and so on)."""
    if not formula:
        return False
    atom = r"(?:{factor}(?:\.0*)?|10\s*\^\s*{power})".format(factor=int(factor), power=int(power))
    if re.search(r"\*\s*{atom}(?![\d.])(?!(?:\s*)%)".format(atom=atom), formula, re.IGNORECASE):
        return True
    return re.search(r"(?<![A-Za-z0-9_.$]){atom}\s*\*".format(atom=atom), formula, re.IGNORECASE) is not None


def _nearby_unit_headers(sheet_idx, row):
    """Unit headers above a row (and on it) in the first 8 columns, in scan order."""
    cache_key = (sheet_idx, row)
    hits = _unit_header_cache.get(cache_key)
    if hits is None:
        hits = []
        width = min(_frame(sheet_idx).width, 8)
        for r in range(max(0, row - 150), row + 1):
            for c in range(width):
                text = _unit_header_context(_cell_value((sheet_idx, r, c)))
                if text:
                    hits.append(text)
        _unit_header_cache[cache_key] = hits
    return hits


def _context_currency(text):
    upper = text.upper()
    if "\u00a3" in text:
        return "GBP"
    if "\u20ac" in text:
        return "EUR"
    if "US$" in upper or "$" in text:
        return "USD"
    m = _CURRENCY_WORD_RE.search(upper) or _CURRENCY_GLUED_RE.search(upper)
    return m.group(1) if m else None


def _context_scale(text):
    if _BILLIONS_RE.search(text):
        return "billions"
    if _MILLIONS_RE.search(text):
        return "millions"
    if _THOUSANDS_RE.search(text):
        return "thousands"
    return None


def _cell_format(key):
    sheet_idx, row, col = key
    if 0 <= sheet_idx < len(_NUMBER_FORMATS):
        entry = _NUMBER_FORMATS[sheet_idx].get((row, col))
        if entry:
            return entry.get("kind"), entry.get("code")
    return None, None


def _numeric_semantics(key, label=None, period=None, period_type=None, numeric_override=None):
    """What a cell's number represents: kind, unit, currency, scale, normalised
    and display values, with the evidence and a confidence (a copy)."""
    label = "" if label is None else str(label).strip()
    period = None if period is None or period == "?" else str(period)
    cache_key = (key, label, period, period_type, numeric_override)
    cached = _semantics_cache.get(cache_key)
    if cached is None:
        cached = _compute_numeric_semantics(key, label, period, period_type, numeric_override)
        _semantics_cache[cache_key] = cached
    return copy.deepcopy(cached)


def _compute_numeric_semantics(key, label, period, period_type, numeric_override):
    raw = numeric_override if numeric_override is not None else _cell_value(key)
    number = _numeric_value(raw)
    format_kind, code = _cell_format(key)
    formula = _formula_map().get(key)

    parts = [p.strip() for p in label.split("|")]
    measure_label = parts[0]
    measure = measure_label.casefold()
    measure_lower = measure_label.lower()
    has_amount_word = any(w in measure_lower for w in _AMOUNT_WORDS)
    hints = []
    for part in parts[1:]:
        if _UNIT_HINT_RE.fullmatch(part):
            hints.append(part)
            continue
        m = _UNIT_BRACKET_RE.search(part)
        if m and (not has_amount_word or (_BRIDGE_UNIT_RE.search(m.group(1)) and _BRIDGE_HEADING_RE.search(part))):
            hints.append(part)
    hint_text = " | ".join(hints)

    evidence = []
    if code:
        evidence.append("Excel number format: " + code)
    if label:
        evidence.append("row label: " + label)

    contexts = [("label", label), ("format", code)]
    contexts += [("nearby header", t) for t in reversed(_nearby_unit_headers(key[0], key[1]))]
    currency = scale = None
    sources = []
    for source, text in contexts:
        if not text:
            continue
        found_currency = _context_currency(text)
        found_scale = _context_scale(text)
        if found_currency and currency and found_currency != currency:
            continue  # a context in another currency says nothing about this one
        supplied = False
        if currency is None and found_currency:
            currency, supplied = found_currency, True
        if scale is None and found_scale:
            scale, supplied = found_scale, True
        if supplied and source not in sources:
            sources.append(source)
        if currency and scale:
            break
    for source in sources:
        evidence.append("unit context from " + source)
    unit_source = sources[0] if sources else None
    multiplier = _SCALE_MULTIPLIERS.get(scale)

    ratio_pattern = any(p.search(measure_lower) for p in _RATIO_PATTERNS)
    explicit_per_share = _PER_SHARE_RE.search(measure_label) is not None
    acronym = _PER_SHARE_ACRONYM_RE.search(measure_label) is not None
    supporting_input = acronym and _SUPPORT_SUBJECT_RE.search(measure_label) and _SUPPORT_PURPOSE_RE.search(measure_label)
    per_share = explicit_per_share or (acronym and not supporting_input)
    count = any(p.search(measure_lower) for p in _COUNT_PATTERNS) or _COUNT_FULL_RE.fullmatch(measure_lower) is not None
    if _PER_COUNT_RE.search(measure_label):
        count = False
    bp_label = _BP_LABEL_RE.search(measure_label + " " + hint_text) is not None
    bp_format = bool(code) and _BP_FORMAT_RE.search(code) is not None
    pp = _PP_RE.search(" ".join([measure_label, hint_text, code or ""])) is not None
    formula_pp = _formula_uses_literal_scale(formula, 100, 2)
    percent_text = isinstance(raw, str) and raw.strip().endswith("%")
    percent_label = _PERCENT_LABEL_RE.search(measure_label) is not None or (
        bool(hint_text) and _PERCENT_HINT_RE.search(hint_text) is not None)
    ratio_expression = _RATIO_EXPRESSION_RE.search(measure_label) is not None
    descriptor_rate = _DESCRIPTOR_RATE_RE.search(measure_label) is not None
    requirement_ratio = _REQUIREMENT_RATIO_RE.search(measure_label) is not None
    ratio_signal = ratio_expression or requirement_ratio or (not descriptor_rate and ratio_pattern)
    formula_bp = bool(formula) and ratio_signal and _formula_uses_literal_scale(formula, 10_000, 4)
    basis_points = bp_label or bp_format or formula_bp
    fx_rate = _FX_RATE_RE.search(measure_label) is not None
    explicit_currency = unit_source in ("label", "format") and currency is not None
    format_percent = format_kind == "percentage" or _format_uses_percent(code)

    if format_kind in ("date", "datetime", "time"):
        kind = unit = format_kind
        evidence.append(format_kind + " identified from Excel format")
    elif format_percent or percent_text:
        kind, unit = "percentage", "ratio"
        evidence.append("percentage identified from Excel format" if format_percent
                        else "percentage identified from explicit percent text")
        if basis_points:
            evidence.append("basis-point label conflicts with Excel percentage storage")
        if pp:
            evidence.append("percentage-point label conflicts with Excel percentage storage")
    elif pp or (formula_pp and (percent_label or ratio_signal)):
        kind, unit = "percentage", "percentage_points"
        evidence.append("percentage-point storage identified from explicit pp/ppt unit" if pp
                        else "percentage-point storage identified from explicit formula scaling")
    elif basis_points:
        kind, unit = "basis_points", "bps"
        if formula_bp:
            evidence.append("basis-point storage identified from explicit formula scaling")
        elif bp_format:
            evidence.append("basis-point unit identified from Excel format")
        else:
            evidence.append("basis-point unit identified from KPI label or explicit unit header")
    elif fx_rate:
        kind, unit = "number", "fx_rate"
        currency = scale = multiplier = None
        evidence.append("foreign-exchange rate identified from KPI label")
    elif (ratio_signal and not (requirement_ratio and explicit_currency)) or (percent_label and not explicit_currency):
        kind, unit = "percentage", "ratio"
        if percent_label:
            evidence.append("percentage identified from explicit % in KPI label")
        elif ratio_expression:
            evidence.append("ratio identified from numerator/denominator KPI label")
        else:
            evidence.append("percentage inferred from KPI label")
    elif any(w in measure_lower for w in _MULTIPLE_WORDS):
        kind, unit = "multiple", "x"
        evidence.append("multiple inferred from KPI label")
    elif per_share:
        kind = "per_share"
        if _PENCE_RE.search(measure_label):
            currency, scale, multiplier, unit = "GBP", "pence", 0.01, "GBp/share"
            evidence.append("pence-per-share unit inferred from '(p)' label")
        else:
            unit = currency + "/share" if currency else "per_share"
        evidence.append("per-share metric inferred from KPI label")
    elif count:
        kind, unit = "count", "count"
        evidence.append("count inferred from KPI label")
    elif currency or descriptor_rate or has_amount_word:
        kind, unit = "amount", currency or "model_currency"
        evidence.append("financial amount inferred from unit/row label")
    else:
        kind, unit = "number", None

    rescaled = False
    if kind == "amount" and number is not None and formula and _PER_THOUSAND_FORMULA_RE.search(formula):
        for source in _direct_precedents(key):
            source_value = _numeric_value(_cell_value(source))
            if source_value is None or abs(source_value - number * 1000) > max(1e-6, 0.005 * abs(source_value)):
                continue
            source_code = _cell_format(source)[1]
            context = " ".join([source_code or ""] + _nearby_unit_headers(source[0], source[1]))
            if _SOURCE_MILLIONS_RE.search(context):
                scale = "billions"
                evidence.append("billions inferred from reconciled /1000 formula applied to a source in millions")
            elif _SOURCE_THOUSANDS_RE.search(context):
                scale = "millions"
                evidence.append("millions inferred from reconciled /1000 formula applied to a source in thousands")
            else:
                continue
            multiplier = _SCALE_MULTIPLIERS[scale]
            rescaled = True
            break

    if kind in _DIMENSIONLESS_KINDS:
        currency = scale = multiplier = None
        evidence = [e for e in evidence if not e.startswith("unit context from ")]
    elif kind == "count":
        currency = None
        if unit_source != "label":
            scale = multiplier = None

    candidates = []
    if number is None:
        normalized, status = None, "not_numeric"
    elif kind == "basis_points":
        normalized, status = number / 10_000, "normalized_from_basis_points"
    elif kind == "percentage" and unit == "percentage_points":
        normalized, status = number / 100, "normalized_from_percentage_points"
    elif kind == "percentage" and format_percent:
        normalized, status = number, "normalized_from_excel_percent_storage"
    elif kind == "percentage" and percent_text:
        normalized, status = number, "normalized_from_percent_text"
    elif kind == "percentage":
        normalized, status = None, "ambiguous_percentage_storage"
        candidates = [{"storage_assumption": "ratio", "normalized_value": number},
                      {"storage_assumption": "percentage_points", "normalized_value": number / 100},
                      {"storage_assumption": "basis_points", "normalized_value": number / 10_000}]
        evidence.append("percentage label is clear but cached storage (ratio, percentage points, or basis points) "
                        "is unresolved")
    elif kind in ("amount", "count", "per_share") and multiplier:
        normalized, status = number * multiplier, "normalized_from_scale"
    else:
        normalized, status = number, "identity"

    display_value = number
    display_multiplier = None
    if kind == "percentage" and unit == "percentage_points":
        display_multiplier = 100
    elif kind == "percentage" and (format_percent or percent_text):
        display_value = number * 100 if number is not None else None
        display_multiplier = 100
    elif kind == "basis_points":
        display_multiplier = 10_000
    elif normalized is not None:
        display_multiplier = 1 / multiplier if multiplier else 1.0

    if period_type is None and period:
        period_type = "estimate" if period[-1:].upper() in ("E", "F", "P") else "actual"

    sign = "as_reported"
    if number is not None and number < 0 and any(w in measure for w in _EXPENSE_WORDS):
        sign = "negative_is_expense_or_loss"
        evidence.append("negative sign agrees with expense/loss label")

    unit_from_label = unit_source in ("label", "format")
    if rescaled and code:
        confidence = 0.97
    elif rescaled:
        confidence = 0.94
    elif code and unit_from_label:
        confidence = 0.98
    elif unit_from_label:
        confidence = 0.92
    elif code:
        confidence = 0.86
    elif kind != "number":
        confidence = 0.72
    else:
        confidence = 0.45
    display_unit, normalized_unit = _semantic_unit_labels(kind, unit, currency, scale)
    if status == "ambiguous_percentage_storage":
        confidence = min(confidence, 0.62)
        display_value = display_multiplier = display_unit = None

    return {"kind": kind, "unit": unit, "display_unit": display_unit, "normalized_unit": normalized_unit,
            "currency": currency, "scale": scale, "scale_multiplier": multiplier, "normalized_value": normalized,
            "display_value": display_value, "normalized_to_display_multiplier": display_multiplier,
            "normalization_status": status, "normalization_candidates": candidates, "period": period,
            "period_type": period_type, "number_format": code, "sign_convention": sign,
            "confidence": confidence, "evidence": evidence}


def _inherit_amount_semantics(target, source, raw=None, reason="from a unit-preserving formula"):
    """The target's semantics with the source's currency and scale, when the
    source is an amount and the target could be one."""
    target = copy.deepcopy(target)
    source = source or {}
    if source.get("kind") != "amount" or target.get("kind") not in (None, "number", "amount"):
        return target
    changed = target.get("kind") != "amount"
    target["kind"] = "amount"
    own_unit, source_unit = target.get("unit"), source.get("unit")
    if own_unit in (None, "model_currency") and source_unit not in (None, "model_currency"):
        target["unit"] = source_unit
        changed = True
    for field in ("currency", "scale", "scale_multiplier"):
        if target.get(field) is None and source.get(field) is not None:
            target[field] = source[field]
            changed = True
    if changed:
        value = _numeric_value(raw)
        multiplier = target.get("scale_multiplier")
        if value is not None:
            target["normalized_value"] = value * (multiplier or 1)
            target["display_value"] = value
            target["normalized_to_display_multiplier"] = 1 / (multiplier or 1)
            target["normalization_status"] = "normalized_from_scale" if multiplier else "identity"
        else:
            target["normalized_value"] = target["display_value"] = None
            target["normalized_to_display_multiplier"] = None
            target["normalization_status"] = "not_numeric"
        target["normalization_candidates"] = []
        target["display_unit"], target["normalized_unit"] = _semantic_unit_labels(
            "amount", target.get("unit"), target.get("currency"), target.get("scale"))
        line = "unit inherited " + reason
        evidence = target.setdefault("evidence", [])
        if line not in evidence:
            evidence.append(line)
        source_confidence = source.get("confidence")
        target["confidence"] = max(target.get("confidence") or 0.0,
                                   min(source_confidence if source_confidence is not None else 0.9, 0.90))
    return target


# ---- cell ids, periods and row context ------------------------------------------

_CELL_ID_RE = re.compile(r"(?:(?:'([^']+)'|([^!]+))!)?\$?([A-Z]{1,3})\$?(\d+)", re.IGNORECASE)
_YEAR_RE = re.compile(r"(?i)(?:(FY|CY)\s*)?(20\d{2}|\d{2})\s*([AEFP])?")
_QUARTER_RE = re.compile(r"(?i)(?:Q([1-4])|([1-4])Q)\s*['./ -]?\s*(20\d{2}|\d{2})\s*([AEFP])?")
_QUARTER_YEAR_FIRST_RE = re.compile(r"(?i)(20\d{2}|\d{2})\s*['./ -]?\s*(?:Q([1-4])|([1-4])Q)\s*([AEFP])?")
_HALF_RE = re.compile(r"(?i)(?:H([12])|([12])H)\s*['./ -]?\s*(20\d{2}|\d{2})\s*([AEFP])?")
_DATE_FORMATS = ("%Y-%m-%d", "%Y/%m/%d", "%d/%m/%Y", "%m/%d/%Y", "%d-%b-%y", "%d-%b-%Y", "%b-%y", "%b %Y", "%B %Y")
_MONTH_ONLY_FORMATS = ("%b-%y", "%b %Y", "%B %Y")
_FILLER_WORDS = frozenset((
    "%", "bp", "bps", "pp", "ppt", "x", "k", "m", "mm", "mn", "bn", "b", "in", "of", "million", "millions", "billion",
    "billions", "thousand", "thousands", "000", "000s", "unit", "units", "na", "n/a", "n.a", "nm", "n.m", "ytd", "mtd",
    "qtd", "chg", "cg", "change", "yoy", "qoq", "y/y", "q/q", "hoh", "mom", "seq", "sequential", "growth", "pct", "avg",
    "vs"))
_FILLER_CURRENCIES = ("gbp", "usd", "eur", "aud", "nzd", "sgd", "hkd", "jpy", "cny", "rmb", "chf", "cad", "sek", "nok",
                      "dkk", "krw", "twd", "inr", "idr", "thb", "myr", "php", "brl", "mxn", "zar", "pln")
_FILLER_CURRENCY_RESTS = ("", "m", "mm", "mn", "bn", "b", "k", "t")
_LABEL_WORD_RE = re.compile(r"[A-Za-z]{2,}")
_BRIDGE_OPENING_RE = re.compile(r"(?i)\b(?:starting|opening|bop)\b.*\bcet1\b")
_BRIDGE_CLOSING_RE = re.compile(r"(?i)\b(?:eop|ending|closing)\b.*\bcet1\b")
_BP_ITEM_RE = re.compile(r"(?i)\s*(?:bp|bps|basis points?)\s*")
_YOY_RE = re.compile(r"(?i)%?\s*(?:chg\s*)?(?:y/y|yoy)|year[- ]on[- ]year")
_QOQ_RE = re.compile(r"(?i)%?\s*(?:chg\s*)?(?:q/q|qoq)|quarter[- ]on[- ]quarter")
_GROWTH_RE = re.compile(r"(?i)\bgrowth\b|%\s*(?:change|chg)")

_period_profile_cache = {}
_period_context_cache = {}
_row_context_cache = {}
_row_label_cache = {}
_row_scan_cache = {}
_row_section_cache = {}
_capital_bridge_cache = {}
_date_cell_sets = None


def _origin(idx):
    return _ORIGINS[idx] if 0 <= idx < len(_ORIGINS) else (0, 0)


def _cell_id(key):
    """The public id of an internal key: 'Sheet'!A1 in workbook coordinates."""
    idx, row, col = key
    row0, col0 = _origin(idx)
    name = _NAMES[idx] if 0 <= idx < len(_NAMES) else str(idx)
    return "'" + name + "'!" + _column_text(col + col0) + str(row + row0 + 1)


def _display_key(idx, row, col):
    """The internal key of 0-based workbook coordinates, None before the origin."""
    row0, col0 = _origin(idx)
    if row < row0 or col < col0:
        return None
    return (idx, row - row0, col - col0)


def _parse_cell_id(cell):
    """The internal key of "A1", "Sheet!A1" or "'Sheet name'!A1"."""
    text = str(cell).strip()
    m = _CELL_ID_RE.fullmatch(text)
    if not m:
        raise ValueError("cell must be A1, Sheet!A1, or 'Sheet name'!A1")
    quoted, plain, letters, digits = m.groups()
    sheet_text = quoted if quoted is not None else (plain.strip() if plain is not None else None)
    if sheet_text is None:
        idx = _active
    else:
        same = [i for i, n in enumerate(_NAMES) if n.lower() == sheet_text.lower()]
        if not same:
            same = [i for i, n in enumerate(_NAMES) if n.strip().lower() == sheet_text.strip().lower()]
            if len(same) != 1:
                raise ValueError("unknown sheet: " + sheet_text)
        idx = same[0]
    key = _display_key(idx, int(digits) - 1, _column_number(letters))
    if key is not None:
        frame = _frame(idx)
        if key[1] < frame.height and key[2] < frame.width:
            return key
    raise ValueError("cell is outside the used range: " + str(cell))


def _normalize_as_of(as_of=None):
    """The as-of date: today, a YYYY-MM-DD text, a date or a date-time."""
    import datetime

    if as_of is None:
        return datetime.date.today()
    if isinstance(as_of, str):
        return datetime.date.fromisoformat(as_of)
    if isinstance(as_of, datetime.datetime):
        return as_of.date()
    if isinstance(as_of, datetime.date):
        return as_of
    raise ValueError("as_of must be YYYY-MM-DD, date, datetime, or None")


def _month_end(year, month):
    import datetime

    if month == 12:
        return datetime.date(year, 12, 31)
    return datetime.date(year, month + 1, 1) - datetime.timedelta(days=1)


def _plausible_date(d):
    return 1950 <= d.year <= 2120


def _expand_year(text):
    y = int(text)
    if len(text) == 2:
        return 2000 + y if y <= 69 else 1900 + y
    return y


def _period(header, date, marker, granularity, explicit, tagged):
    if not _plausible_date(date):
        return None
    return {"header": header, "date": date, "marker": marker.upper() if marker else None,
            "granularity": granularity, "explicit": explicit, "tagged_date": tagged}


def _parse_period_value(raw, tagged_date=False):
    """A period header (year, quarter, half or date) read from a cell value, or None."""
    import datetime

    if isinstance(raw, datetime.datetime):
        return _period(raw.isoformat(), raw.date(), None, "date", True, True)
    if isinstance(raw, datetime.date):
        return _period(raw.isoformat(), raw, None, "date", True, True)
    if isinstance(raw, (int, float)) and not isinstance(raw, bool):
        value = float(raw)
        if not math.isfinite(value):
            return None
        if tagged_date and 1 <= value <= 109574:
            d = datetime.date(1899, 12, 30) + datetime.timedelta(days=int(value))
            return _period(d.isoformat(), d, None, "date", True, True)
        if value.is_integer() and 1950 <= value <= 2120:
            year = int(value)
            return _period(str(year), datetime.date(year, 12, 31), None, "year", False, False)
        return None
    if not isinstance(raw, str):
        return None
    text = " ".join(raw.split())
    if not text or len(text) > 40:
        return None
    if re.fullmatch(r"20\d{2}\.0", text):
        text = text[:-2]
    for fmt in _DATE_FORMATS:
        try:
            parsed = datetime.datetime.strptime(text, fmt).date()
        except ValueError:
            continue
        if fmt in _MONTH_ONLY_FORMATS:
            parsed = _month_end(parsed.year, parsed.month)
        if _plausible_date(parsed):
            return _period(text, parsed, None, "date", True, bool(tagged_date))
    compact = text.replace(" ", "")
    m = _YEAR_RE.fullmatch(text)
    if m:
        prefix, year_text, marker = m.groups()
        if len(year_text) == 2 and not prefix and not marker:
            return None  # a bare day number above monthly columns
        year = _expand_year(year_text)
        return _period(compact, datetime.date(year, 12, 31), marker, "year",
                       bool(prefix or marker or len(year_text) == 2), bool(tagged_date))
    m = _QUARTER_RE.fullmatch(text)
    if m:
        q, year_text, marker = m.group(1) or m.group(2), m.group(3), m.group(4)
    else:
        m = _QUARTER_YEAR_FIRST_RE.fullmatch(text)
        if m:
            year_text, q, marker = m.group(1), m.group(2) or m.group(3), m.group(4)
    if m:
        year = _expand_year(year_text)
        if not 1950 <= year <= 2120:
            return None
        return _period(compact, _month_end(year, 3 * int(q)), marker, "quarter", True, bool(tagged_date))
    m = _HALF_RE.fullmatch(text)
    if m:
        half, year_text, marker = m.group(1) or m.group(2), m.group(3), m.group(4)
        year = _expand_year(year_text)
        if not 1950 <= year <= 2120:
            return None
        d = datetime.date(year, 6, 30) if half == "1" else datetime.date(year, 12, 31)
        return _period(compact, d, marker, "half_year", True, bool(tagged_date))
    return None


def _date_cells(idx):
    global _date_cell_sets
    if _date_cell_sets is None:
        _date_cell_sets = [builtins.set((int(e[0]), int(e[1])) for e in entries)
                           for entries in (_META.get("date_cells") or [])]
    return _date_cell_sets[idx] if 0 <= idx < len(_date_cell_sets) else builtins.set()


def _period_row_profile(idx, row):
    """The periods found on one row, and how much the row looks like a header."""
    cache_key = (idx, row)
    profile = _period_profile_cache.get(cache_key)
    if profile is not None:
        return profile
    tokens = {}
    frame = _frame(idx)
    if 0 <= row < frame.height:
        tagged_cells = _date_cells(idx)
        for col in range(frame.width):
            parsed = _parse_period_value(_cell_value((idx, row, col)), (row, col) in tagged_cells)
            if parsed is not None:
                tokens[col] = parsed
    explicit = sum(1 for t in tokens.values() if t["explicit"])
    tagged = sum(1 for t in tokens.values() if t["tagged_date"])
    years = [(c, t["date"].year) for c, t in sorted(tokens.items()) if t["granularity"] == "year"]
    best, run = [], []
    for c, y in years:
        if run and 0 <= y - run[-1][1] <= 5:
            run.append((c, y))
        else:
            run = [(c, y)]
        if len(run) > len(best):
            best = list(run)
    sequence = [c for c, _ in best] if len(best) >= 3 else []
    count = len(tokens)
    plausible = (count >= 1 and (explicit > 0 or tagged > 0)) or bool(sequence)
    if tagged >= 2:
        confidence = 0.98
    elif explicit >= 2:
        confidence = 0.95
    elif count >= 2 and (explicit or tagged):
        confidence = 0.91
    elif sequence:
        confidence = 0.84
    elif plausible:
        confidence = 0.68
    else:
        confidence = 0.0
    profile = {"tokens": tokens, "token_count": count, "explicit_count": explicit, "tagged_count": tagged,
               "year_sequence": sequence, "plausible": plausible, "confidence": confidence}
    _period_profile_cache[cache_key] = profile
    return profile


def _period_type_for(token, as_of):
    future = token["date"] > as_of
    marker = token["marker"]
    estimate = marker in ("E", "F", "P") or (future and marker != "A")
    return ("estimate" if estimate else "actual"), future


def _period_context_for_cell(key, as_of=None):
    """The period header above a cell (or its column name), or None (a copy)."""
    as_of = _normalize_as_of(as_of)
    cache_key = (key, as_of)
    if cache_key not in _period_context_cache:
        _period_context_cache[cache_key] = _compute_period_context(key, as_of)
    return copy.deepcopy(_period_context_cache[cache_key])


def _compute_period_context(key, as_of):
    idx, row, col = key
    best = None
    for r in range(row - 1, -1, -1):
        profile = _period_row_profile(idx, r)
        token = profile["tokens"].get(col)
        if not profile["plausible"] or token is None:
            continue
        distance = row - r
        score = profile["confidence"] - min(distance, 180) * 0.0012 + (0.02 if token["explicit"] else 0.0)
        best = (score, r, profile, token, distance)
        break  # a block belongs to the nearest header row above it, however strong a farther one is
    if best is None:
        frame = _frame(idx)
        if not 0 <= col < frame.width:
            return None
        token = _parse_period_value(frame.columns[col])
        if token is None:
            return None
        period_type, future = _period_type_for(token, as_of)
        return {"period_header": token["header"], "date": token["date"].isoformat(), "period_type": period_type,
                "is_future": future, "header_cell": None, "header_row": None,
                "granularity": token["granularity"], "aligned_period_count": 1, "aligned_numeric_count": 1,
                "confidence": 0.62, "evidence": ["period parsed from exported Arrow column name"]}
    _, r, profile, token, distance = best
    period_type, future = _period_type_for(token, as_of)
    header_key = (idx, r, col)
    numeric = sum(1 for c in profile["tokens"] if _numeric_value(_cell_value((idx, row, c))) is not None)
    evidence = ["period header in " + _cell_id(header_key),
                str(profile["token_count"]) + " aligned period header(s) on row"]
    if token["tagged_date"]:
        evidence.append("Excel date cell metadata")
    if token["marker"] in ("E", "F", "P"):
        evidence.append(token["marker"] + " forecast marker")
    elif token["marker"] == "A":
        evidence.append("A actual marker")
    if future:
        evidence.append("period after as-of " + as_of.isoformat())
    return {"period_header": token["header"], "date": token["date"].isoformat(), "period_type": period_type,
            "is_future": future, "header_cell": _cell_id(header_key), "header_row": r + _origin(idx)[0] + 1,
            "granularity": token["granularity"], "aligned_period_count": profile["token_count"],
            "aligned_numeric_count": numeric,
            "confidence": min(0.99, max(0.55, profile["confidence"] - min(distance, 180) * 0.001)),
            "evidence": evidence}


def _is_unit_or_filler_label(raw):
    """Whether a text only names a unit or a change ("GBPm", "(bps)", "% yoy")."""
    text = str(raw).strip().lstrip("([{").rstrip(")]}").strip().casefold()
    if not any(ch.isalnum() for ch in text):
        return True
    for word in text.split(" "):
        word = word.strip(".,;:")
        if not word:
            continue
        if word in _FILLER_WORDS:
            continue
        if any(word.startswith(code) and word[len(code):] in _FILLER_CURRENCY_RESTS for code in _FILLER_CURRENCIES):
            continue
        return False
    return True


def _row_labels(idx, row):
    cache_key = (idx, row)
    labels = _row_label_cache.get(cache_key)
    if labels is None:
        labels = []
        frame = _frame(idx)
        if 0 <= row < frame.height:
            for col in range(frame.width):
                raw = _cell_value((idx, row, col))
                if not isinstance(raw, str):
                    continue
                text = " ".join(raw.split())
                if (not text or text[0] in "=#" or _numeric_value(text) is not None
                        or _parse_period_value(text) is not None or _is_unit_or_filler_label(text)):
                    continue
                labels.append((col, text))
        _row_label_cache[cache_key] = labels
    return labels


def _row_scan_profile(idx, row):
    """(sorted numeric columns, {column: text}) of a row, formulas and periods left out."""
    cache_key = (idx, row)
    profile = _row_scan_cache.get(cache_key)
    if profile is None:
        numbers, texts = [], {}
        frame = _frame(idx)
        for col in range(frame.width):
            raw = _cell_value((idx, row, col))
            if _numeric_value(raw) is not None:
                numbers.append(col)
            elif isinstance(raw, str):
                text = " ".join(raw.split())
                if text and not text.startswith("=") and _parse_period_value(text) is None:
                    texts[col] = text
        profile = (numbers, texts)
        _row_scan_cache[cache_key] = profile
    return profile


def _row_sections(idx, row, label_col, label, width):
    cache_key = (idx, row, label_col, width)
    hierarchy = _row_section_cache.get(cache_key)
    if hierarchy is None:
        hierarchy = []
        folded = label.casefold()
        for r in range(row - 1, max(-1, row - 80), -1):
            numbers, texts = _row_scan_profile(idx, r)
            numbers = [c for c in numbers if c < width]
            texts = {c: t for c, t in texts.items() if c < width}
            if not numbers and not texts:
                break
            if len(numbers) <= 1 and texts:
                offered = [(c, t) for c, t in sorted(texts.items())
                           if c <= label_col and t.casefold() != folded and 3 <= len(t) <= 100]
                if offered:
                    text = offered[-1][1]
                    if text.casefold() not in [h.casefold() for h in hierarchy]:
                        hierarchy.append(text)
            if len(hierarchy) >= 2:
                break
        _row_section_cache[cache_key] = hierarchy
    return list(hierarchy)


def _capital_bridge_context(idx, row, label_col):
    cache_key = (idx, row, label_col)
    found = _capital_bridge_cache.get(cache_key)
    if found is None:
        frame = _frame(idx)
        texts = []
        for r in range(max(0, row - 14), min(frame.height, row + 15)):
            raw = _cell_value((idx, r, label_col))
            if isinstance(raw, str) and raw.strip():
                texts.append(raw.strip())
        joined = " | ".join(texts)
        found = bool(_BRIDGE_OPENING_RE.search(joined) and _BRIDGE_CLOSING_RE.search(joined))
        _capital_bridge_cache[cache_key] = found
    return found


def _row_context_for_cell(key):
    """The row label nearest a cell and the sections above it (a copy)."""
    if key not in _row_context_cache:
        _row_context_cache[key] = _compute_row_context(key)
    return copy.deepcopy(_row_context_cache[key])


def _compute_row_context(key):
    idx, row, col = key
    best = None
    for label_col, text in _row_labels(idx, row):
        if label_col == col:
            continue
        distance = abs(label_col - col)
        quality = 1.0 - min(distance, 40) * 0.06 + min(len(_LABEL_WORD_RE.findall(text)), 5) * 0.025
        if label_col > col:
            quality -= 0.08
        if len(text) < 3:
            quality -= 0.25
        rank = (quality, -distance, label_col)
        if best is None or rank > best[0]:
            best = (rank, label_col, text, quality)
    if best is None:
        return {"label": None, "label_cell": None, "label_column": None, "label_direction": None, "section": None,
                "hierarchy": [], "confidence": 0.0, "evidence": ["no meaningful text label found to the left"]}
    _, label_col, label, quality = best
    direction = "left" if label_col < col else "right"
    width = min(_frame(idx).width, max(col + 1, label_col + 8))
    hierarchy = _row_sections(idx, row, label_col, label, width)
    label_id = _cell_id((idx, row, label_col))
    evidence = ["nearest meaningful row label to the " + direction + " at " + label_id]
    inferred = False
    if _capital_bridge_context(idx, row, label_col):
        section = "CET1 ratio bridge (bps)" if any(_BP_ITEM_RE.fullmatch(h) for h in hierarchy) else "CET1 ratio bridge"
        hierarchy.insert(0, section)
        evidence.append("CET1 bridge context inferred from nearby opening and closing CET1 rows")
        inferred = True
    context = {"label": label, "label_cell": label_id, "label_column": label_col + _origin(idx)[1] + 1,
               "label_direction": direction, "section": hierarchy[0] if hierarchy else None, "hierarchy": hierarchy,
               "confidence": max(0.55, min(0.98, quality)), "evidence": evidence}
    if inferred:
        context["inferred_section"] = True
    return context


def _series_variant_for_cell(key, period_context):
    """("yoy_growth" | "qoq_growth" | "growth" | "absolute", its label, the texts read)."""
    if not period_context or period_context.get("header_row") is None:
        return "absolute", None, []
    idx, row, col = key
    header = period_context["header_row"] - _origin(idx)[0] - 1
    frame = _frame(idx)
    texts = []
    for r in range(header - 3, header + 2):
        if r == header or not 0 <= r < frame.height:
            continue
        for c in range(col, max(-1, col - 7), -1):
            raw = _cell_value((idx, r, c))
            if c < col and _parse_period_value(raw) is not None:
                break
            if isinstance(raw, str) and raw.strip():
                texts.append(raw.strip())
    joined = " ".join(texts)
    if _YOY_RE.search(joined):
        return "yoy_growth", "YoY growth", texts
    if _QOQ_RE.search(joined):
        return "qoq_growth", "QoQ growth", texts
    if _GROWTH_RE.search(joined):
        return "growth", "growth", texts
    return "absolute", None, texts


# ---- financial concepts ------------------------------------------------------------


def _concept_qualifiers(low, semantic_kind, semantic_unit):
    out = []
    if re.search(r"\b(?:fully loaded|fully phased(?: in)?)\b", low):
        out.append("fully_loaded")
    elif re.search(r"\b(?:transitional|phased in)\b", low):
        out.append("transitional")
    if re.search(r"\btcr\b|total capital", low):
        out.append("total_capital")
    elif re.search(r"\b(?:cet1r?|common equity tier 1)\b", low):
        out.append("cet1")
    if semantic_unit == "bps" or semantic_kind == "basis_points":
        out.append("basis_points")
    elif semantic_kind in ("percentage", "amount", "per_share"):
        out.append(semantic_kind)
    seen = []
    for q in out:
        if q not in seen:
            seen.append(q)
    return seen


def _classify_financial_concept(label, semantic=None, series_variant="absolute", context=None):
    """The canonical concept a row label names, or the unmatched record."""
    exact = " ".join(str(label or "").split())
    context_text = " ".join(str(context or "").split())
    low = exact.casefold()
    ctx = context_text.casefold()
    semantic = semantic or {}
    k = semantic.get("kind")
    variant = series_variant or "absolute"
    qualifiers = _concept_qualifiers(low, k, semantic.get("unit"))

    def concept(cid, name, group, role, expected, confidence, reason, base=None):
        base_id = base or cid
        if variant != "absolute":
            cid = cid + "_" + variant
            name = name + " \u2014 " + variant.replace("_", " ")
            role = "growth_rate"
            expected = k if k in ("percentage", "basis_points") else "percentage"
            reason = reason + "; " + variant + " column block"
        return {"concept_id": cid, "base_concept_id": base_id, "canonical_name": name, "concept_group": group,
                "role": role, "expected_semantic_kind": expected, "series_variant": variant,
                "confidence": confidence, "qualifiers": list(qualifiers), "exact_label": exact,
                "parent_context": context_text or None, "evidence": [reason]}

    def by_kind(bp, amount, per_share, percentage, other):
        return {"basis_points": bp, "amount": amount, "per_share": per_share, "percentage": percentage}.get(k, other)

    def k_or_none(*kinds):
        return k if k in kinds else None

    bp_or_percent = "basis_points" if k == "basis_points" else "percentage"
    found = lambda pattern, text=None: re.search(pattern, low if text is None else text) is not None

    mda_ids = ("mda_headroom_bps", "excess_vs_mda_amount", "excess_vs_mda_per_share", "excess_vs_mda_ratio",
               "mda_buffer")
    if found(r"\b(?:mda|maximum distributable amount)\b", ctx):
        if found(r"\b(?:buffer|headroom|distance|excess|surplus)\b"):
            return concept(by_kind(*mda_ids), "MDA buffer / headroom", "regulatory_capital", "buffer",
                           k_or_none("percentage", "basis_points", "amount", "per_share"), 0.94,
                           "generic child label resolved by MDA parent section", "mda_buffer")
        if found(r"\b(?:requirement|threshold|trigger|minimum)\b"):
            return concept("mda_threshold", "MDA threshold / requirement", "regulatory_capital", "requirement",
                           "percentage", 0.93, "generic child label resolved by MDA parent section")
    if found(r"\b(?:cet1|common equity tier 1|capital)\b.*\b(?:bridge|build|walk|movement)\b", ctx):
        bridge = [
            (r"\b(?:opening|starting|beginning|bop)\b", "cet1_build_opening", "CET1 build \u2014 opening balance",
             "opening_balance", 0.95, "opening child row resolved by CET1/capital bridge section"),
            (r"\b(?:closing|ending|eop)\b", "cet1_build_closing", "CET1 build \u2014 closing balance",
             "closing_balance", 0.95, "closing child row resolved by CET1/capital bridge section"),
            (r"\b(?:earnings|net profit|profit generation)\b", "cet1_build_profit",
             "CET1 build \u2014 profit generation", "build_driver", 0.94,
             "profit child row resolved by CET1/capital bridge section"),
            (r"\b(?:payout|dividends?|distribution)\b", "cet1_build_payout", "CET1 build \u2014 payout / dividend",
             "build_driver", 0.94, "payout child row resolved by CET1/capital bridge section"),
            (r"\b(?:organic )?rwa\b.*\b(?:growth|change|impact)\b", "cet1_build_rwa_effect",
             "CET1 build \u2014 RWA effect", "build_driver", 0.94, "RWA child row resolved by CET1/capital bridge section"),
            (r"\b(?:at1|t2|tier 1|tier 2)\b.*\bshortfall\b", "capital_instrument_shortfall", "AT1/T2 shortfall",
             "build_driver", 0.94, "capital-instrument shortfall in CET1/capital bridge"),
        ]
        for pattern, cid, name, role, confidence, reason in bridge:
            if found(pattern):
                return concept(cid, name, "capital_build_driver", role, k, confidence, reason, "cet1_build")
        if re.fullmatch(r"(?i)(?:other|subtotal|total)", exact):
            role = {"subtotal": "subtotal", "total": "total"}.get(low, "build_driver")
            return concept("cet1_build_" + low, "CET1 build \u2014 " + low, "capital_build_driver", role, k, 0.80,
                           "generic child row resolved by CET1/capital bridge section", "cet1_build")
    if found(r"\b(?:mda|maximum distributable amount)\b"):
        if found(r"\b(?:buffer|headroom|distance|excess|cushion|surplus)\b"):
            return concept(by_kind(*mda_ids), "MDA buffer / headroom", "regulatory_capital", "buffer",
                           k_or_none("percentage", "basis_points", "amount", "per_share"), 0.97,
                           "MDA plus buffer/headroom language in row label", "mda_buffer")
        if found(r"\b(?:threshold|trigger|requirement|required|minimum|level)\b"):
            return concept("mda_threshold", "MDA threshold / requirement", "regulatory_capital", "requirement",
                           "percentage", 0.96, "MDA plus threshold/requirement language in row label")
        if found(r"\b(?:cet1r?|tcr)\b"):
            return concept("mda_threshold", "MDA threshold / requirement", "regulatory_capital", "requirement",
                           k if k in ("percentage", "basis_points", "amount") else "percentage", 0.82,
                           "MDA is qualified by its CET1/TCR capital basis")
        return concept("mda_metric", "Maximum distributable amount metric", "regulatory_capital", "metric",
                       k_or_none("percentage", "basis_points", "amount"), 0.63,
                       "MDA acronym found but buffer versus threshold is not explicit")
    if found(r"\b(?:organic capital generation|capital generation)\b"):
        return concept("organic_capital_generation", "Organic capital generation", "capital_build_driver",
                       "build_driver", k, 0.96, "organic/capital generation language in row label")
    if found(r"\b(?:cet1 (?:ratio )?(?:bridge|build|change|movement|walk)|change in cet1|capital build(?:-?up)?|"
             r"net capital build)\b"):
        return concept("cet1_build", "CET1 / capital build", "regulatory_capital", "build", k, 0.96,
                       "capital bridge/build language in row label")
    if found(r"\b(?:buffer|headroom|distance|excess|surplus|shortfall)\b") and found(
            r"\b(?:above|over|versus|vs\.?|to)\b.*\b(?:requirement|required|minimum|threshold|target)\b"):
        return concept(by_kind("regulatory_capital_headroom_bps", "regulatory_capital_headroom_amount",
                               "regulatory_capital_headroom_per_share", "regulatory_capital_headroom_ratio",
                               "regulatory_capital_headroom"),
                       "Regulatory capital headroom", "regulatory_capital", "buffer", k, 0.96,
                       "buffer/headroom is explicitly measured versus a requirement", "regulatory_capital_headroom")
    if found(r"\bexcess capital\b.*\bper share\b"):
        return concept("excess_capital_per_share", "Excess capital per share", "regulatory_capital", "buffer",
                       "per_share", 0.97, "explicit excess-capital-per-share measure", "excess_capital")
    for cid, name, pattern in (
            ("pillar1_cet1_requirement", "Pillar 1 CET1 requirement",
             r"\b(?:p1r|pillar 1 requirement)\b.*\b(?:cet1r?|common equity tier 1)?\b"),
            ("srep_requirement", "SREP capital requirement", r"\b(?:srep requirement|srep capital)\b")):
        if found(pattern):
            return concept(cid, name, "regulatory_capital", "requirement", "percentage", 0.96,
                           name + " terminology in row label")
    for cid, name, pattern, role in (
            ("combined_buffer_requirement", "Combined buffer requirement", r"\b(?:combined buffer requirement|cbr)\b",
             "requirement"),
            ("capital_conservation_buffer", "Capital conservation buffer",
             r"\b(?:capital conservation buffer|ccb|cob)\b", "buffer"),
            ("countercyclical_capital_buffer", "Countercyclical capital buffer",
             r"\b(?:counter ?cyclical(?: capital)? buffer|counter-cyclical capital buffer|ccyb)\b", "buffer"),
            ("systemic_risk_buffer", "Systemic risk buffer", r"\b(?:systemic risk buffer|srb|ssyrb)\b", "buffer"),
            ("gsib_buffer", "G-SIB buffer", r"\b(?:g-?sib|global systemically important bank buffer)\b", "buffer"),
            ("osii_buffer", "O-SII buffer", r"\b(?:o-?sii|other systemically important institution buffer)\b",
             "buffer"),
            ("pillar_2_requirement", "Pillar 2 requirement", r"\b(?:p2r|pillar 2 requirement)\b", "requirement"),
            ("pillar_2_guidance", "Pillar 2 guidance", r"\b(?:p2g|pillar 2 guidance)\b", "guidance")):
        if found(pattern):
            return concept(cid, name, "regulatory_capital", role, "percentage", 0.95,
                           name + " terminology in row label")
    if found(r"\b(?:at1|additional tier 1|t2|tier 2)\b.*\bshortfall\b"):
        return concept("capital_instrument_shortfall", "AT1/T2 shortfall", "regulatory_capital", "shortfall", k, 0.96,
                       "AT1/T2 capital-instrument shortfall terminology")
    if found(r"\b(?:cet\s*1|cet1r?|common equity tier 1)\b"):
        if found(r"\b(?:build|bridge|movement|change|walk)\b"):
            return concept("cet1_build", "CET1 build / movement", "regulatory_capital", "build", k, 0.94,
                           "CET1 plus build/bridge language")
        if found(r"\b(?:management|company)?\s*target\b"):
            return concept("management_cet1_target", "Management CET1 target", "regulatory_capital",
                           "management_target", "percentage", 0.97,
                           "CET1 target is kept separate from the regulatory requirement")
        if found(r"\b(?:requirement|required|minimum|threshold|trigger|p1r)\b"):
            expected = k if k in ("amount", "percentage", "basis_points") else "percentage"
            return concept("cet1_requirement_amount" if expected == "amount" else "cet1_requirement",
                           "CET1 regulatory requirement", "regulatory_capital", "requirement", expected, 0.95,
                           "CET1 plus regulatory requirement/minimum language", "cet1_requirement")
        if "ratio" in low or k == "percentage":
            explicit = "ratio" in low
            return concept("cet1_ratio", "CET1 ratio", "regulatory_capital", "ratio", bp_or_percent,
                           0.98 if explicit else 0.88,
                           "explicit CET1 ratio label" if explicit else "bare CET1 disambiguated by percentage semantics")
        words = found(r"\b(?:capital|own funds|resources|amount)\b")
        if words or k == "amount":
            role = ("opening_balance" if found(r"\b(?:opening|beginning)\b")
                    else "closing_balance" if found(r"\b(?:closing|ending)\b") else "stock")
            return concept("cet1_capital", "CET1 capital", "regulatory_capital", role, "amount", 0.96,
                           "explicit CET1 capital/own-funds label" if words
                           else "bare CET1 disambiguated by monetary amount semantics")
        return concept("cet1_metric", "CET1 metric (ratio or capital unresolved)", "regulatory_capital", "ambiguous",
                       None, 0.55, "bare CET1 label lacks ratio/amount evidence")
    if found(r"\b(?:excess|surplus|shortfall|buffer|headroom)\b.*\b(?:vs\.?|versus|over)\b.*\b(?:target|steady state)\b"):
        cid = {"amount": "excess_vs_target_amount", "per_share": "excess_vs_target_per_share",
               "percentage": "excess_vs_target_ratio"}.get(k, "management_target_headroom")
        return concept(cid, "Headroom versus management target", "regulatory_capital", "management_target_buffer", k,
                       0.95, "excess/shortfall is explicitly measured versus a target", "management_target_headroom")
    if found(r"\b(?:nim|net interest margin)\b"):
        return concept("net_interest_margin", "Net interest margin", "returns", "ratio", bp_or_percent, 0.97,
                       "Net interest margin terminology in row label")
    if found(r"\b(?:total )?(?:income|revenue|rev(?:enue)?)\s*(?:/|per)\s*(?:rwas?|risk[- ]weighted assets?)\b"):
        return concept("revenue_to_rwa", "Revenue / risk-weighted assets", "efficiency", "ratio", bp_or_percent, 0.96,
                       "revenue-to-RWA denominator relationship in row label")
    if found(r"\b(?:risk[- ]weighted assets?|rwas?)\b"):
        is_ratio = found(r"\b(?:rwa density|return on (?:average )?rwas?|(?:/|per)\s*rwas?|%\s*of\s*rwas?|"
                         r"rwas?\s*(?:ratio|growth|change|impact|yield))\b")
        if not is_ratio and k not in ("percentage", "basis_points", "multiple", "per_share"):
            return concept("risk_weighted_assets", "Risk-weighted assets", "regulatory_capital", "denominator",
                           "amount", 0.97, "RWA/risk-weighted-assets terminology in row label")
        if is_ratio:
            return concept("rwa_related_ratio", "RWA-related ratio / density", "regulatory_capital", "ratio",
                           k if k in ("basis_points", "percentage") else k, 0.88,
                           "RWA is used as a ratio denominator or density measure")
    if found(r"\b(?:total capital ratio|tier 1 capital ratio)\b"):
        total = "total" in low
        cid, name = ("total_capital_ratio", "Total capital ratio") if total else (
            "tier_1_capital_ratio", "Tier 1 capital ratio")
        return concept(cid, name, "regulatory_capital", "ratio", bp_or_percent, 0.97, "explicit " + name + " label")
    for cid, name, pattern in (
            ("retained_earnings", "Retained earnings", r"\bretained earnings?\b"),
            ("dividend_deduction", "Dividend deduction", r"\b(?:dividends?|distribution)\b"),
            ("share_buyback_deduction", "Share buyback deduction", r"\b(?:share buybacks?|stock repurchases?)\b"),
            ("regulatory_deductions", "Regulatory deductions / adjustments",
             r"\b(?:regulatory deductions?|prudential filters?|regulatory adjustments?)\b"),
            ("fx_translation", "FX / currency translation", r"\b(?:fx|foreign exchange|currency translation)\b")):
        # A per-share dividend is the per-share rule's, not a deduction from capital.
        if cid == "dividend_deduction" and k == "per_share":
            continue
        if found(pattern):
            return concept(cid, name, "capital_build_driver", "build_driver", k, 0.88, name + " language in row label")
    if k == "per_share":
        if found(r"\b(?:dps|dividends? per share)\b"):
            return concept("dividend_per_share", "Dividend per share", "shareholder_returns", "per_share", "per_share",
                           0.97, "dividend-per-share terminology in row label")
        if found(r"\b(?:eps|earnings per share|net (?:income|profit) per share)\b"):
            return concept("earnings_per_share", "Earnings per share", "income_statement", "per_share", "per_share",
                           0.97, "earnings-per-share terminology in row label")
    for cid, name, group, role, expected, pattern in _CORE_LINES:
        if found(pattern):
            if expected == "percentage" and k == "basis_points":
                expected = "basis_points"
            return concept(cid, name, group, role, expected, 0.94, name + " terminology in row label")
    return {"concept_id": None, "base_concept_id": None, "canonical_name": None, "concept_group": None, "role": None,
            "expected_semantic_kind": None, "series_variant": variant, "confidence": 0.0, "qualifiers": [],
            "exact_label": exact, "evidence": ["no canonical concept matched"]}


_CORE_LINES = (
    ("total_income", "Total income", "income_statement", "flow", "amount",
     r"\b(?:total income|total revenue|gross income|operating revenue)\b"),
    ("net_interest_income", "Net interest income", "income_statement", "flow", "amount",
     r"\b(?:net interest income|nii)\b"),
    ("fee_income", "Fee and commission income", "income_statement", "flow", "amount",
     r"\b(?:fee and commission income|net fee income|net fees and commissions)\b"),
    ("operating_expenses", "Operating expenses", "income_statement", "flow", "amount",
     r"\b(?:operating expenses|operating costs)\b"),
    ("profit_before_tax", "Profit before tax", "income_statement", "flow", "amount",
     r"\b(?:profit before tax|pre-?tax profit|pretax income)\b"),
    ("net_income", "Net income", "income_statement", "flow", "amount",
     r"\b(?:net income|net profit|attributable profit)\b"),
    ("total_assets", "Total assets", "balance_sheet", "stock", "amount", r"\btotal assets\b"),
    ("customer_loans", "Customer loans", "balance_sheet", "stock", "amount",
     r"\b(?:customer loans|loans and advances to customers|net loans)\b"),
    ("customer_deposits", "Customer deposits", "balance_sheet", "stock", "amount",
     r"\b(?:customer deposits|deposits from customers)\b"),
    ("return_on_tangible_equity", "Return on tangible equity", "returns", "ratio", "percentage",
     r"\b(?:rote|return on tangible equity)\b"),
    ("return_on_equity", "Return on equity", "returns", "ratio", "percentage", r"\b(?:roe|return on equity)\b"),
    ("cost_income_ratio", "Cost/income ratio", "efficiency", "ratio", "percentage",
     r"\b(?:cost[/ -]income ratio|cost to income ratio)\b"),
)


def _reconcile_semantic_with_concept(semantic, concept, raw=None):
    """A generic number becomes an amount when a confident concept expects one."""
    semantic = copy.deepcopy(semantic or {})
    if semantic.get("kind") != "number" or (concept or {}).get("expected_semantic_kind") != "amount":
        return semantic
    semantic["kind"] = "amount"
    semantic["unit"] = semantic.get("currency") or "model_currency"
    value = _numeric_value(raw)
    multiplier = semantic.get("scale_multiplier")
    semantic["normalized_value"] = value * (multiplier or 1) if value is not None else None
    semantic["normalization_status"] = "normalized_from_scale" if multiplier else "identity"
    semantic["normalization_candidates"] = []
    semantic["display_value"] = value
    semantic["normalized_to_display_multiplier"] = 1 / (multiplier or 1) if value is not None else None
    semantic["display_unit"], semantic["normalized_unit"] = _semantic_unit_labels(
        "amount", semantic["unit"], semantic.get("currency"), semantic.get("scale"))
    semantic["confidence"] = max(semantic.get("confidence") or 0.0, 0.68)
    semantic.setdefault("evidence", []).append("financial amount resolved from canonical KPI concept")
    return semantic


# ---- formula references and calculation methods ------------------------------------

_SHEET_PREFIX = r"(?:(?:'([^']+)'|([A-Za-z_][\w .&-]*))!)?"
_AREA_REF_RE = re.compile(_SHEET_PREFIX + r"\$?([A-Z]{1,3})\$?(\d+):\$?([A-Z]{1,3})\$?(\d+)", re.IGNORECASE)
_ROWS_REF_RE = re.compile(_SHEET_PREFIX + r"\$?(\d+):\$?(\d+)", re.IGNORECASE)
_COLUMNS_REF_RE = re.compile(_SHEET_PREFIX + r"\$?([A-Z]{1,3}):\$?([A-Z]{1,3})", re.IGNORECASE)
_CELL_REF_RE = re.compile(_SHEET_PREFIX + r"\$?([A-Z]{1,3})\$?(\d+)", re.IGNORECASE)
_INDEX_MATCH_RE = re.compile(
    r"INDEX\(\s*(?:(?:'(?P<idx_q>[^']+)'|(?P<idx_u>[A-Za-z_][\w .&-]*))!)?\$?(?P<data_r0>\d+):\$?(?P<data_r1>\d+)\s*,"
    r"\s*MATCH\(\s*(?:(?:'(?P<lookup_q>[^']+)'|(?P<lookup_u>[A-Za-z_][\w .&-]*))!)?\$?(?P<lookup_c>[A-Z]{1,3})\$?"
    r"(?P<lookup_r>\d+)\s*,\s*(?:(?:'(?P<header_q>[^']+)'|(?P<header_u>[A-Za-z_][\w .&-]*))!)?\$?(?P<header_r0>\d+):"
    r"\$?(?P<header_r1>\d+)\s*,\s*0\s*\)\s*\)", re.IGNORECASE)
_AREA_ATOM = r"(?:(?:'[^']+'|[A-Za-z_][\w .&-]*)!)?\$?[A-Z]{1,3}\$?\d+:\$?[A-Z]{1,3}\$?\d+"
_SUM_AVERAGE_RE = re.compile(r"\b(SUM|AVERAGE)\(\s*(" + _AREA_ATOM + r")\s*\)", re.IGNORECASE)
_PERCENT_LITERAL_RE = re.compile(r"(?<![\w.])(\d+(?:\.\d+)?)%")
_PP_CHANGE_RE = re.compile(r"(?:\([^(),]+-[^(),]+\)\*(?:100(?:\.0*)?|10\^2)|(?:100(?:\.0*)?|10\^2)\*\([^(),]+-[^(),]+\))")
_BP_CHANGE_RE = re.compile(
    r"(?:\([^(),]+-[^(),]+\)\*(?:10000(?:\.0*)?|10\^4)|(?:10000(?:\.0*)?|10\^4)\*\([^(),]+-[^(),]+\))")
_UNIT_CONVERSION_RE = re.compile(r"/\s*(?:1000|1000000)(?:\.0*)?(?:[^0-9.]|$)")
_GROWTH_FORMULA_RE = re.compile(r"/[^,;)]+-1")

_precedent_cache = {}
_dependent_index_cache = None
_formula_map_cache = None


def _formula_map():
    """Internal cell key -> formula text as stored (with its "=")."""
    global _formula_map_cache
    if _formula_map_cache is None:
        _formula_map_cache = {}
        for idx, entries in enumerate(_META.get("formula_cells") or []):
            for entry in entries:
                _formula_map_cache[(idx, int(entry[0]), int(entry[1]))] = entry[2] if len(entry) > 2 else None
    return _formula_map_cache




def _mask_excel_string_literals(formula):
    """The formula with its string literals (quotes included) turned into spaces."""
    text = "" if formula is None else str(formula)
    out = []
    inside = False
    i = 0
    while i < len(text):
        ch = text[i]
        if ch == '"':
            if inside and i + 1 < len(text) and text[i + 1] == '"':
                out.append("  ")  # an escaped quote inside the string
                i += 2
                continue
            inside = not inside
            out.append(" ")
        else:
            out.append(" " if inside else ch)
        i += 1
    return "".join(out)


def _reference_sheet(key, quoted, plain):
    if quoted is None and plain is None:
        return key[0]
    name = (quoted if quoted is not None else plain).strip().lower()
    for i, n in enumerate(_NAMES):
        if n.lower() == name or n.strip().lower() == name:
            return i
    return None


def _inside_frame(key):
    frame = _frame(key[0])
    return 0 <= key[1] < frame.height and 0 <= key[2] < frame.width


def _comparable(value):
    if isinstance(value, (int, float)) and not isinstance(value, bool):
        return ("number", float(value))
    if isinstance(value, str):
        try:
            return ("number", float(value.strip().replace(",", "")))
        except ValueError:
            return ("text", value.strip().casefold())
    return ("other", value)


def _index_match_cells(key, m):
    data_sheet = _reference_sheet(key, m.group("idx_q"), m.group("idx_u"))
    lookup_sheet = _reference_sheet(key, m.group("lookup_q"), m.group("lookup_u"))
    header_sheet = _reference_sheet(key, m.group("header_q"), m.group("header_u"))
    if data_sheet is None or lookup_sheet is None or header_sheet is None:
        return None
    lookup = _display_key(lookup_sheet, int(m.group("lookup_r")) - 1, _column_number(m.group("lookup_c")))
    if lookup is None or not _inside_frame(lookup):
        return None
    wanted = _comparable(_cell_value(lookup))
    header_row = int(m.group("header_r0")) - 1 - _origin(header_sheet)[0]
    data_row = int(m.group("data_r0")) - 1 - _origin(data_sheet)[0]
    header_frame = _frame(header_sheet)
    if not 0 <= header_row < header_frame.height:
        return None
    for col in range(header_frame.width):
        header = (header_sheet, header_row, col)
        if _comparable(_cell_value(header)) != wanted:
            continue
        absolute_col = col + _origin(header_sheet)[1]
        data_col = absolute_col - _origin(data_sheet)[1]
        if data_col < 0:
            continue
        data = (data_sheet, data_row, data_col)
        if _cell_value(data) is not None:
            return [lookup, header, data]
    return None


def _formula_references(key, formula, max_range_cells=5000):
    """The cells a formula refers to, first seen first, without the cell itself."""
    if not formula:
        return []
    text = _mask_excel_string_literals(formula)
    found = []
    skip_rows = False
    m = _INDEX_MATCH_RE.search(text)
    if m:
        cells = _index_match_cells(key, m)
        if cells:
            found.extend(cells)
            skip_rows = True
    for m in _AREA_REF_RE.finditer(text):
        idx = _reference_sheet(key, m.group(1), m.group(2))
        if idx is None:
            continue
        row0, col0 = _origin(idx)
        r_a, r_b = sorted((int(m.group(4)) - 1 - row0, int(m.group(6)) - 1 - row0))
        c_a, c_b = sorted((_column_number(m.group(3)) - col0, _column_number(m.group(5)) - col0))
        if (r_b - r_a + 1) * (c_b - c_a + 1) > max_range_cells:
            continue
        frame = _frame(idx)
        for r in range(max(r_a, 0), min(r_b, frame.height - 1) + 1):
            for c in range(max(c_a, 0), min(c_b, frame.width - 1) + 1):
                if (idx, r, c) != key:
                    found.append((idx, r, c))
    if not skip_rows:
        for m in _ROWS_REF_RE.finditer(text):
            idx = _reference_sheet(key, m.group(1), m.group(2))
            if idx is None:
                continue
            frame = _frame(idx)
            row0 = _origin(idx)[0]
            r_a, r_b = sorted((int(m.group(3)) - 1 - row0, int(m.group(4)) - 1 - row0))
            if (r_b - r_a + 1) * frame.width > max_range_cells:
                continue
            for r in range(max(r_a, 0), min(r_b, frame.height - 1) + 1):
                for c in range(frame.width):
                    if (idx, r, c) != key and _cell_value((idx, r, c)) is not None:
                        found.append((idx, r, c))
    for m in _COLUMNS_REF_RE.finditer(text):
        idx = _reference_sheet(key, m.group(1), m.group(2))
        if idx is None:
            continue
        frame = _frame(idx)
        col0 = _origin(idx)[1]
        c_a, c_b = sorted((_column_number(m.group(3)) - col0, _column_number(m.group(4)) - col0))
        if (c_b - c_a + 1) * frame.height > max_range_cells:
            continue
        for c in range(max(c_a, 0), min(c_b, frame.width - 1) + 1):
            for r in range(frame.height):
                if (idx, r, c) != key and _cell_value((idx, r, c)) is not None:
                    found.append((idx, r, c))
    for m in _CELL_REF_RE.finditer(text):
        idx = _reference_sheet(key, m.group(1), m.group(2))
        if idx is None:
            continue
        cell = _display_key(idx, int(m.group(4)) - 1, _column_number(m.group(3)))
        if cell is not None and cell != key and _inside_frame(cell):
            found.append(cell)
    seen = builtins.set()
    out = []
    for cell in found:
        if cell not in seen:
            seen.add(cell)
            out.append(cell)
    return out


def _direct_precedents(key):
    """The cells a formula cell reads (cached)."""
    if key not in _precedent_cache:
        formula = _formula_map().get(key)
        _precedent_cache[key] = _formula_references(key, formula) if formula else []
    return _precedent_cache[key]


def _dependent_index():
    """Precedent key -> the formula cells that read it (built once)."""
    global _dependent_index_cache
    if _dependent_index_cache is None:
        index = {}
        for key in _formula_map():
            for source in _direct_precedents(key):
                index.setdefault(source, []).append(key)
        _dependent_index_cache = index
    return _dependent_index_cache


def _display_formula(key, formula):
    return str(formula) if formula else None


class _Unchecked(Exception):
    """The expression is outside what the arithmetic check evaluates."""


def _substituted(value):
    text = repr(float(value))
    return "(" + text + ")" if value < 0 else text


def _evaluate_node(node):
    if isinstance(node, ast.Expression):
        return _evaluate_node(node.body)
    if isinstance(node, ast.Constant) and isinstance(node.value, (int, float)) and not isinstance(node.value, bool):
        return float(node.value)  # every constant as a float: no giant integers
    if isinstance(node, ast.UnaryOp) and isinstance(node.op, (ast.UAdd, ast.USub)):
        if isinstance(node.operand, ast.BinOp) and isinstance(node.operand.op, ast.Pow):
            raise _Unchecked()  # -2^2 is 4 in a spreadsheet, -4 in Python
        value = _evaluate_node(node.operand)
        return -value if isinstance(node.op, ast.USub) else value
    if isinstance(node, ast.BinOp) and isinstance(node.op, (ast.Add, ast.Sub, ast.Mult, ast.Div, ast.Pow)):
        if isinstance(node.op, ast.Pow) and isinstance(node.right, ast.BinOp) and isinstance(node.right.op, ast.Pow):
            raise _Unchecked()  # 2^3^2 runs left to right in a spreadsheet
        left, right = _evaluate_node(node.left), _evaluate_node(node.right)
        if isinstance(node.op, ast.Add):
            return left + right
        if isinstance(node.op, ast.Sub):
            return left - right
        if isinstance(node.op, ast.Mult):
            return left * right
        if isinstance(node.op, ast.Div):
            return left / right
        return left ** right
    if (isinstance(node, ast.Call) and isinstance(node.func, ast.Name) and node.func.id.upper() in ("SUM", "AVERAGE")
            and not node.keywords and node.args):
        values = [_evaluate_node(a) for a in node.args]
        return sum(values) / len(values) if node.func.id.upper() == "AVERAGE" else sum(values)
    raise _Unchecked()


def _evaluate_arithmetic_formula(key, formula):
    """The formula worked out again from cached values, or None when it is not plain arithmetic."""
    if not formula:
        return None
    expression = str(formula).strip()
    if expression.startswith("="):
        expression = expression[1:]
    unresolved = [False]

    def area(m):
        cells = _formula_references(key, m.group(2))
        values = [v for v in (_numeric_value(_cell_value(c)) for c in cells) if v is not None]
        if not values:
            unresolved[0] = True
            return m.group(0)
        total = sum(values)
        return _substituted(total / len(values) if m.group(1).upper() == "AVERAGE" else total)

    def cell(m):
        idx = _reference_sheet(key, m.group(1), m.group(2))
        target = _display_key(idx, int(m.group(4)) - 1, _column_number(m.group(3))) if idx is not None else None
        value = _numeric_value(_cell_value(target)) if target is not None and _inside_frame(target) else None
        if value is None:
            unresolved[0] = True
            return m.group(0)
        return _substituted(value)

    expression = _SUM_AVERAGE_RE.sub(area, expression)
    expression = _CELL_REF_RE.sub(cell, expression)
    expression = expression.replace("^", "**")
    expression = _PERCENT_LITERAL_RE.sub(lambda m: "(" + m.group(1) + "/100)", expression)
    if unresolved[0] or len(expression) > 1000:
        return None
    try:
        tree = ast.parse(expression, mode="eval")
    except (SyntaxError, ValueError):
        return None
    if sum(1 for _ in ast.walk(tree)) > 100:
        return None
    try:
        value = _evaluate_node(tree)
    except (_Unchecked, ZeroDivisionError, OverflowError):
        return None
    if not isinstance(value, float) or not math.isfinite(value):
        return None  # past the float range, or a complex power
    return {"expression_with_cached_values": expression, "calculated_value": value,
            "basis": "cached_value_substitution"}


def _calculation_method(formula, key=None, children=()):
    """How a formula computes its value: "roll_forward", "ratio", "link" and so on."""
    if not formula:
        return "hardcode"
    t = re.sub(r"\s", "", str(formula).upper())
    children = list(children)
    if _is_external_formula(formula):
        return "external_data"
    if any(f in t for f in ("AVERAGE(", "AVERAGEIF(", "AVERAGEIFS(", "MEDIAN(")):
        return "average"
    if any(f in t for f in ("INDEX(", "XLOOKUP(", "VLOOKUP(", "HLOOKUP(")):
        return "lookup"
    if ("IFERROR(" in t and "-1" in t) or _GROWTH_FORMULA_RE.search(t):
        return "growth_rate"
    if _formula_uses_literal_scale(t, 100, 2):
        if _PP_CHANGE_RE.search(t) or ("-" in t and len(children) >= 2):
            return "percentage_point_change"
        return "percentage_point_value"
    if _formula_uses_literal_scale(t, 10000, 4):
        if _BP_CHANGE_RE.search(t) or ("-" in t and len(children) >= 2):
            return "basis_point_change"
        return "basis_point_value"
    if _UNIT_CONVERSION_RE.search(t):
        return "unit_conversion"
    if "/" in t:
        return "ratio"
    if "*" in t:
        if key is not None and "1+" in t and any(c[0] == key[0] and c[1] == key[1] and c[2] < key[2] for c in children):
            return "roll_forward"
        return "product_of_drivers"
    if "SUM(" in t or "SUMPRODUCT(" in t:
        return "sum_of_components"
    body = t.lstrip("=")
    if len(children) > 1 and "+" in body and "-" not in body:
        return "sum_of_components"
    if len(children) > 1 and ("+" in body or "-" in body):
        return "arithmetic_bridge"
    if len(children) == 1:
        return "link"
    return "formula"


# ---- the cell description ----------------------------------------------------------

_EXTERNAL_FORMULA_RE = re.compile(
    r"\b(?:BDP|BDH|BQL|RTD|FDS|FACTSET|CIQ|CAPITALIQ|REFINITIV|BLUEMATRIX2|TR)\s*\(", re.IGNORECASE)
_OTHER_WORKBOOK_RE = re.compile(r"\[[^\]]+\][^!]+!")
_SAFETY = {"recalculated": False, "cached_value_preserved": True, "external_plugins_invoked": False}

_font_color_maps = {}
_description_cache = {}


def _is_external_formula(formula):
    """Whether a formula reads market data, an add-in or another workbook."""
    if not formula:
        return False
    text = str(formula)
    return _EXTERNAL_FORMULA_RE.search(text) is not None or _OTHER_WORKBOOK_RE.search(text) is not None


def _font_color_for_key(key):
    idx, row, col = key
    colours = _font_color_maps.get(idx)
    if colours is None:
        entries = (_META.get("font_colors") or [])
        entries = entries[idx] if 0 <= idx < len(entries) else []
        colours = {(int(e[0]), int(e[1])): str(e[2]).upper() for e in entries}
        _font_color_maps[idx] = colours
    return colours.get((row, col))


def _is_blue_font(colour):
    """Blue enough to read as the model-input convention."""
    if not colour:
        return False
    text = str(colour).strip().lstrip("#")[-6:]
    if len(text) != 6:
        return False
    try:
        red, green, blue = int(text[0:2], 16), int(text[2:4], 16), int(text[4:6], 16)
    except ValueError:
        return False
    return blue > 1.25 * red and blue > 1.10 * green and blue > 80


def _describe_cell_key(key, as_of=None):
    """The description of an internal key (a copy)."""
    as_of = _normalize_as_of(as_of)
    cache_key = (key, as_of.isoformat())
    if cache_key not in _description_cache:
        _description_cache[cache_key] = _compute_description(key, as_of)
    return copy.deepcopy(_description_cache[cache_key])


def _compute_description(key, as_of):
    raw = _cell_value(key)
    stored = _formula_map().get(key)
    formula = _display_formula(key, stored)
    if stored and _is_external_formula(stored):
        source_type = "external_data"
    elif stored:
        source_type = "formula"
    else:
        source_type = "hardcode"
    children = _direct_precedents(key) if stored else []
    row_context = _row_context_for_cell(key)
    period_context = _period_context_for_cell(key, as_of)
    variant, variant_label, _ = _series_variant_for_cell(key, period_context)
    label = row_context.get("label")
    effective = label + " \u2014 " + variant_label if label and variant_label else label
    context_text = " | ".join(row_context.get("hierarchy") or [])
    semantic_label = effective + " | " + context_text if effective and context_text else effective
    semantic = _numeric_semantics(key, semantic_label, period_context["period_header"] if period_context else None,
                                  period_context["period_type"] if period_context else None)
    concept = _classify_financial_concept(effective, semantic, variant, context_text)
    semantic = _reconcile_semantic_with_concept(semantic, concept, raw)

    number = _numeric_value(raw)
    candidate = (number is not None or bool(stored)) and bool(label) and period_context is not None
    confirmed = (candidate and period_context["aligned_numeric_count"] >= 2
                 and period_context["aligned_period_count"] >= 2)

    colour = _font_color_for_key(key)
    blue = _is_blue_font(colour)
    hardcoded = source_type == "hardcode"
    estimate = bool(period_context) and period_context["period_type"] == "estimate"
    assumption_evidence = []
    if hardcoded:
        assumption_evidence.append("hardcoded cached value")
    if blue:
        assumption_evidence.append("blue font (common model-input convention)")
    if estimate:
        assumption_evidence.append("forecast-period column")
    is_assumption = hardcoded and (blue or estimate)
    if is_assumption and blue and estimate:
        assumption_confidence = 0.95
    elif is_assumption and blue:
        assumption_confidence = 0.84
    elif is_assumption:
        assumption_confidence = 0.72
    else:
        assumption_confidence = 0.20

    evidence = list(row_context.get("evidence") or [])
    if period_context:
        evidence += period_context.get("evidence") or []
    evidence += concept.get("evidence") or []
    if confirmed:
        evidence.append("at least two period-aligned numeric observations")
    elif candidate:
        evidence.append("single/partial period-aligned observation; KPI candidate")

    ambiguities = []
    if not label:
        ambiguities.append("row label not found")
    if period_context is None:
        ambiguities.append("period header not found")
    if concept.get("concept_id") is None and candidate:
        ambiguities.append("row label is preserved but has no canonical concept mapping")
    if concept.get("concept_id") == "cet1_metric":
        ambiguities.append("CET1 ratio versus CET1 capital is unresolved")
    expected = concept.get("expected_semantic_kind")
    if expected and semantic.get("kind") and expected != semantic["kind"]:
        ambiguities.append("concept expects " + expected + ", but cell semantics indicate " + semantic["kind"])
    if any("conflicts with" in e for e in semantic.get("evidence") or []):
        ambiguities.append("unit evidence conflicts; Excel storage semantics were retained")
    implausible = False
    if semantic.get("kind") == "percentage" and semantic.get("normalized_value") is None and number is not None:
        ambiguities.append("percentage scale is unresolved: the Excel format does not encode percentage storage and "
                           "magnitude guessing is disabled")
        if abs(number) > 10_000:
            ambiguities.append("cached magnitude is implausible for the percentage label; label alignment or stale "
                               "cached values may be wrong")
            implausible = True

    parts = [row_context.get("confidence") or 0.0]
    if period_context:
        parts.append(period_context["confidence"])
    if concept.get("confidence"):
        parts.append(concept["confidence"])
    identity = sum(parts) / len(parts)
    if confirmed:
        identity = min(0.99, identity + 0.05)
    elif not candidate:
        identity = min(identity, 0.60)
    if ambiguities:
        identity = max(0.0, identity - min(0.18, 0.04 * len(ambiguities)))
    if implausible:
        identity = min(identity, 0.55)

    cell_id = _cell_id(key)
    return {"schema_version": "1.3", "object_type": "tessarolune.cell_description", "cell": cell_id,
            "sheet": _NAMES[key[0]], "coordinate": cell_id.rsplit("!", 1)[-1], "cached_value": raw,
            "formula": formula, "source_type": source_type,
            "calculation_method": _calculation_method(stored, key, children) if stored else "hardcode",
            "direct_dependency_count": len(children), "font_color": colour, "row_context": row_context,
            "period_context": period_context,
            "kpi": {"is_kpi_cell": confirmed, "is_kpi_candidate": candidate, "label": label,
                    "effective_label": effective, "series_variant": variant, "financial_concept": concept,
                    "confidence": identity, "evidence": evidence},
            "semantic": semantic,
            "assumption": {"is_assumption": is_assumption, "confidence": assumption_confidence,
                           "evidence": assumption_evidence},
            "identity_confidence": identity, "ambiguities": ambiguities, "safety": dict(_SAFETY)}


def describe_cell(cell, as_of=None, include_dependencies=False):
    """What a cell holds and means: its row, period, units, concept, source and ambiguities."""
    key = _parse_cell_id(cell)
    description = _describe_cell_key(key, as_of)
    if include_dependencies:
        description["dependencies"] = {"direct_precedents": [_cell_id(k) for k in _direct_precedents(key)],
                                       "relationship": "feeds target cell"}
    return description


# ---- dependency tracing ------------------------------------------------------------

_TRACE_SAFETY = {"recalculated": False, "cached_values_preserved": True, "external_plugins_invoked": False}
_DIRECTION_ALIASES = {"dependencies": "precedents", "inputs": "precedents", "outputs": "dependents",
                      "downstream": "dependents"}


def _trace_node(key, annotate_kpis, as_of):
    cell_id = _cell_id(key)
    coordinate = cell_id.rsplit("!", 1)[-1]
    formula = _display_formula(key, _formula_map().get(key))
    if not annotate_kpis:
        row_context = _row_context_for_cell(key)
        label = row_context.get("label") or coordinate
        return {"id": cell_id, "sheet": _NAMES[key[0]], "cell": coordinate, "label": label,
                "cached_value": _cell_value(key), "formula": formula, "is_kpi_cell": False,
                "semantic": _numeric_semantics(key, label)}
    d = _describe_cell_key(key, as_of)
    kpi = d["kpi"]
    row_context = d.get("row_context") or _row_context_for_cell(key)
    period = d.get("period_context") or {}
    label = kpi.get("effective_label") or row_context.get("label") or coordinate
    return {"id": cell_id, "sheet": _NAMES[key[0]], "cell": coordinate, "label": label,
            "cached_value": d["cached_value"], "formula": formula, "is_kpi_cell": kpi["is_kpi_cell"],
            "kpi": kpi.get("effective_label"), "period": period.get("period_header"),
            "period_type": period.get("period_type"), "direct_dependency_count": d["direct_dependency_count"],
            "source": d["source_type"], "font_color": d["font_color"],
            "is_assumption": d["assumption"]["is_assumption"], "assumption_confidence": d["assumption"]["confidence"],
            "evidence": kpi.get("evidence"), "financial_concept": kpi.get("financial_concept"),
            "cell_identity": {"row_context": row_context, "period_context": d.get("period_context"),
                              "financial_concept": kpi.get("financial_concept"),
                              "identity_confidence": d["identity_confidence"], "ambiguities": d["ambiguities"]},
            "semantic": d["semantic"], "calculation_method": d["calculation_method"]}


def _trace_keys(root, recursive=True, max_depth=8, max_nodes=250, direction="precedents"):
    """(admitted keys, recorded edges, depth limit, truncated, normalised direction)."""
    direction = str(direction).strip().lower()
    direction = _DIRECTION_ALIASES.get(direction, direction)
    if direction not in ("precedents", "dependents", "both"):
        raise ValueError("direction must be 'precedents', 'dependents', or 'both'")
    dependents = _dependent_index() if direction in ("dependents", "both") else {}
    limit = max_depth if recursive else 1
    admitted = {root: 0}
    queue = [(root, 0)]
    edges = []
    truncated = False
    head = 0
    while head < len(queue):
        key, depth = queue[head]
        head += 1
        if depth >= limit:
            continue
        neighbours = []
        if direction in ("precedents", "both"):
            neighbours += [(source, (source, key)) for source in _direct_precedents(key)]
        if direction in ("dependents", "both"):
            neighbours += [(target, (key, target)) for target in dependents.get(key, [])]
        for other, edge in neighbours:
            edges.append(edge)
            if other in admitted:
                continue
            if len(admitted) >= max_nodes:
                truncated = True
                continue
            admitted[other] = depth + 1
            queue.append((other, depth + 1))
    return admitted, edges, limit, truncated, direction


def trace_dependencies(cell, recursive=True, max_depth=8, max_nodes=250, direction="precedents", annotate_kpis=True,
                       as_of=None):
    """What a cell depends on (or what depends on it), as nodes and "feeds" edges."""
    root = _parse_cell_id(cell)
    admitted, edges, limit, truncated, direction = _trace_keys(root, recursive, max_depth, max_nodes, direction)
    nodes = [_trace_node(key, annotate_kpis, as_of) for key in sorted(admitted)]
    kept = sorted(builtins.set(e for e in edges if e[0] in admitted and e[1] in admitted))
    emitted = [{"from": _cell_id(a), "to": _cell_id(b), "relationship": "feeds"} for a, b in kept]
    discovered = len(builtins.set(edges))
    return {"root": _cell_id(root), "direction": direction, "recursive": bool(recursive), "nodes": nodes,
            "edges": emitted,
            "summary": {"node_count": len(nodes), "edge_count": len(emitted), "discovered_edge_count": discovered,
                        "omitted_edge_count": discovered - len(emitted), "max_depth": limit, "truncated": truncated},
            "safety": dict(_TRACE_SAFETY)}


def trace_dependents(cell, recursive=True, max_depth=8, max_nodes=250, annotate_kpis=True, as_of=None):
    """What depends on a cell."""
    return trace_dependencies(cell, recursive, max_depth, max_nodes, "dependents", annotate_kpis, as_of)


# ---- calculation explanation ----------------------------------------------------------


def _explain_number(value):
    if isinstance(value, bool):
        return None
    if isinstance(value, (int, float)):
        v = float(value)
        return v if math.isfinite(v) else None
    if not isinstance(value, str):
        return None
    text = value.strip().replace(",", "")
    negative = text.startswith("(") and text.endswith(")")
    if negative:
        text = text[1:-1].strip()
    scale = 1.0
    if text.endswith("%"):
        text, scale = text[:-1].strip(), 0.01
    try:
        v = float(text) * scale
    except ValueError:
        return None
    if not math.isfinite(v):
        return None
    return -v if negative else v


def _shown(value, rate=False):
    v = _explain_number(value)
    if v is None:
        return str(value)
    if rate and abs(v) <= 2:
        return "{:.2%}".format(v) if 0 < abs(v) < 0.01 else "{:.1%}".format(v)
    if abs(v) >= 1000:
        return "{:,.0f}".format(v)
    return "{:,.2f}".format(v)


def _equal_values(a, b):
    x, y = _explain_number(a), _explain_number(b)
    if x is not None and y is not None:
        return abs(x - y) <= max(1e-8, abs(x) * 1e-8)
    return a == b


def _general_text(v):
    if float(v).is_integer() and abs(v) < 1e15:
        return str(int(v))
    return repr(float(v))


_METHOD_ROLES = {"sum_of_components": "component", "average": "average_input", "historical_average": "average_input",
                 "product_of_drivers": "operating_driver", "basis_point_change": "ratio_input",
                 "basis_point_value": "ratio_input", "percentage_point_change": "ratio_input",
                 "percentage_point_value": "ratio_input", "lookup": "selected_value"}


def _child_name(node):
    return node.get("kpi") or node.get("label") or node.get("cell")


def _explanation_text(method, label, node, children, prior, rates, number):
    names = [_child_name(c) for c in children[:4]]
    value = node.get("cached_value")
    if method == "hardcode":
        if node.get("period_type") == "estimate":
            return "{} is a hardcoded forecast assumption at {}.".format(
                label, _shown(value, abs(number if number is not None else 9) <= 1.5))
        if node.get("is_assumption"):
            return "{} is a hardcoded model input ({}).".format(label, _shown(value))
        return "{} is a cached hardcoded input ({}).".format(label, _shown(value))
    if method == "external_data":
        return "{} is supplied by an external-data formula; its cached value is preserved.".format(label)
    if method in ("average", "historical_average"):
        return "{} is calculated as the average of {}.".format(
            label, "historical observations" if method == "historical_average" else "the referenced observations")
    if method == "lookup":
        return "{} is pulled by a period lookup from {}.".format(label, names[0] if names else "a selected source cell")
    if method == "link":
        return "{} is linked from {} ({}).".format(label, names[0] if names else "another model cell",
                                                  children[0]["id"] if children else "")
    if method == "roll_forward":
        first = prior[0] if prior else None
        period = (first.get("period") + " ") if first and first.get("period") else ""
        text = "{} rolls forward {}{} using {}.".format(
            label, period, _child_name(first) if first else "the prior-period value",
            _shown(rates[0].get("cached_value"), True) if rates else "a growth driver")
        others = len(children) - len(prior) - len(rates)
        if others > 0:
            text = text[:-1] + ", plus {} additional driver input(s).".format(others)
        return text
    if method == "sum_of_components":
        return "{} is the sum of {}.".format(label, ", ".join(names) if names else "its referenced components")
    if method == "product_of_drivers":
        return "{} is calculated from {}.".format(label, " x ".join(names) if names else "multiple operating drivers")
    if method == "ratio":
        return "{} is calculated as {} divided by {}.".format(label, names[0] if names else "the numerator",
                                                           names[1] if len(names) > 1 else "the denominator")
    if method == "unit_conversion":
        return "{} converts the units of {} using an explicit scale factor.".format(
            label, names[0] if names else "its source value")
    if method == "basis_point_change":
        return "{} is the difference between referenced ratios, scaled by 10,000 into basis points.".format(label)
    if method == "basis_point_value":
        return "{} is a referenced ratio scaled by 10,000 into basis points.".format(label)
    if method == "percentage_point_change":
        return "{} is the difference between referenced ratios, scaled by 100 into percentage points.".format(label)
    if method == "percentage_point_value":
        return "{} is a referenced ratio scaled by 100 into percentage points.".format(label)
    if method == "growth_rate":
        return "{} is calculated as a period-on-period growth rate from its referenced values.".format(label)
    if method == "arithmetic_bridge":
        return "{} is an arithmetic bridge using {}.".format(label, ", ".join(names) if names else
                                                             "its referenced inputs")
    return "{} is calculated from {} referenced input(s).".format(label, len(children))


def explain_calculation(cell, max_depth=6, max_nodes=120, annotate_kpis=True, as_of=None, expected_semantic=None):
    """How a cell is calculated: a tree of its inputs with methods, sentences, units and checks."""
    trace = trace_dependencies(cell, True, max_depth, max_nodes, "precedents", annotate_kpis, as_of)
    nodes = {n["id"]: n for n in trace["nodes"]}
    keys = {n["id"]: _parse_cell_id(n["id"]) for n in trace["nodes"]}
    children_of = {}
    for e in trace["edges"]:
        children_of.setdefault(e["to"], []).append(e["from"])
    steps = []
    step_index = {}

    def build(cell_id, depth, path):
        node = nodes[cell_id]
        key = keys[cell_id]
        children = [nodes[c] for c in children_of.get(cell_id, []) if c in nodes]
        formula = _formula_map().get(key)
        method = _calculation_method(formula, key, [keys[c["id"]] for c in children])
        item = {"cell": cell_id, "label": None, "period": node.get("period"), "period_type": node.get("period_type"),
                "value": node.get("cached_value"), "formula": node.get("formula"), "method": method,
                "explanation": None, "is_assumption": bool(node.get("is_assumption")),
                "evidence": node.get("evidence") or [], "financial_concept": node.get("financial_concept"),
                "semantic": copy.deepcopy(node.get("semantic")), "inputs": []}
        if method == "lookup" and len(children) > 1:
            selected = next((c for c in children if _equal_values(c.get("cached_value"), node.get("cached_value"))),
                            None)
            if selected is not None:
                item["lookup_context"] = [c["id"] for c in children if c is not selected]
                children = [selected]
        if method == "average" and children and all(c.get("period_type") == "actual" for c in children):
            method = item["method"] = "historical_average"
        label = node.get("kpi") or node.get("label") or node.get("cell")
        item["label"] = label
        prior, rates = [], []
        if method == "roll_forward":
            prior = [c for c in children if keys[c["id"]][0] == key[0] and keys[c["id"]][1] == key[1]
                     and keys[c["id"]][2] < key[2]]
            rates = [c for c in children if c not in prior and _explain_number(c.get("cached_value")) is not None
                     and abs(_explain_number(c.get("cached_value"))) <= 1.5]
        number = _explain_number(node.get("cached_value"))
        item["explanation"] = _explanation_text(method, label, node, children, prior, rates, number)
        if cell_id not in step_index:
            step_index[cell_id] = len(steps)
            steps.append({k: v for k, v in item.items() if k != "inputs"})
        if depth >= max_depth or cell_id in path:
            if cell_id in path:
                item["cycle"] = True
            return item, prior, rates
        for child in children:
            sub, _, _ = build(child["id"], depth + 1, path | {cell_id})
            if child in prior:
                sub["role"] = "prior_period"
            elif child in rates:
                sub["role"] = "growth_assumption"
            else:
                sub["role"] = _METHOD_ROLES.get(method, "input")
            item["inputs"].append(sub)
        return item, prior, rates

    tree, _, _ = build(trace["root"], 0, frozenset())

    def method_words(item):
        return item["method"].replace("_", " ")

    def bottom_up(item):
        for child in item["inputs"]:
            bottom_up(child)
        source = None
        inputs = item["inputs"]
        if item["method"] in ("link", "lookup") and inputs:
            source = inputs[0]
        elif item["method"] == "roll_forward":
            source = next((c for c in inputs if c.get("role") == "prior_period"), None)
        elif item["method"] == "sum_of_components":
            amounts = [c for c in inputs if (c.get("semantic") or {}).get("kind") == "amount"]
            stated = {((c["semantic"].get("currency"), c["semantic"].get("scale"))) for c in amounts
                      if c["semantic"].get("currency") or c["semantic"].get("scale")}
            if amounts and len(stated) <= 1:
                source = amounts[0]
        if source is not None and item.get("semantic") is not None:
            item["semantic"] = _inherit_amount_semantics(
                item["semantic"], source.get("semantic"), item.get("value"),
                "from {} through {}".format(source["cell"], method_words(item)))

    def top_down(item, expected, reason):
        if expected is not None and item.get("semantic") is not None:
            item["semantic"] = _inherit_amount_semantics(item["semantic"], expected, item.get("value"), reason)
        passes = item["method"] in ("link", "lookup", "sum_of_components", "roll_forward")
        for child in item["inputs"]:
            if passes and (item["method"] != "roll_forward" or child.get("role") == "prior_period"):
                top_down(child, item.get("semantic"),
                         "from {} through {}".format(item["cell"], method_words(item)))
            else:
                top_down(child, None, None)

    def checks(item):
        for child in item["inputs"]:
            checks(child)
        cached = _explain_number(item.get("value"))
        if cached is None or item["method"] in ("hardcode", "external_data"):
            return
        check = _evaluate_arithmetic_formula(keys[item["cell"]], _formula_map().get(keys[item["cell"]]))
        if check is None and item["method"] in ("link", "lookup"):
            source = next((c for c in item["inputs"] if _explain_number(c.get("value")) is not None), None)
            if source is not None:
                v = _explain_number(source.get("value"))
                check = {"expression_with_cached_values": _general_text(v), "calculated_value": v,
                         "basis": "selected_or_linked_cached_value"}
        if check is None:
            return
        difference = cached - check["calculated_value"]
        tolerance = max(1e-8, abs(cached) * 1e-8)
        check = dict(check, cached_value=cached, difference=difference, tolerance=tolerance,
                     reconciles=abs(difference) <= tolerance)
        item["calculation_check"] = check

    bottom_up(tree)
    top_down(tree, expected_semantic, "from the caller-provided financial statement context")
    checks(tree)

    def settle(item):
        # The last occurrence met by a depth-first walk that takes the last input first decides.
        step = steps[step_index[item["cell"]]]
        step["semantic"] = item.get("semantic")
        if "role" in item:
            step["role"] = item["role"]
        if "calculation_check" in item:
            step["calculation_check"] = item["calculation_check"]
        for child in reversed(item["inputs"]):
            settle(child)

    settle(tree)
    return {"root": trace["root"], "headline": tree["explanation"], "method": tree["method"], "tree": tree,
            "steps": steps, "trace_summary": trace["summary"], "safety": trace["safety"]}


def _normalized_calculation_graph(calculation, max_depth=6, max_leaves=None):
    """Unique nodes, explicit edges and the driver leaves of an explanation."""
    calculation = calculation or {}
    tree = calculation.get("tree")
    edges, unique = _build_walk(tree, max_depth) if tree else ([], [])
    emitted = unique if max_leaves is None else unique[:max_leaves]
    truncated = len(emitted) < len(unique)
    return {"calculation": {"root": calculation.get("root"), "headline": calculation.get("headline"),
                            "method": calculation.get("method"), "nodes": calculation.get("steps") or [],
                            "edges": edges, "trace_summary": calculation.get("trace_summary"),
                            "safety": calculation.get("safety"), "representation": "normalized_unique_nodes_and_edges"},
            "direct_components": [{"cell": c["cell"], "role": c.get("role")} for c in (tree or {}).get("inputs", [])],
            "driver_leaves": emitted,
            "driver_leaf_summary": {"total_count": len(unique), "emitted_count": len(emitted), "truncated": truncated,
                                    "cutoff_reason": "max_leaves" if truncated else None},
            "reconciliation": (tree or {}).get("calculation_check")}


# ---- regulatory capital --------------------------------------------------------------

_CAPITAL_ANCHOR_RE = re.compile(
    r"(?i)\b(?:mda|maximum distributable|cet\s*1|cet1r?|common equity tier 1|risk[- ]weighted assets?|rwas?|"
    r"capital (?:buffer|requirement|headroom|surplus|bridge|build)|p1r|p2r|p2g|pillar [12]|ccyb|counter ?cyclical|"
    r"capital conservation|combined buffer|o-?sii|g-?sii|g-?sib|systemic risk buffer|ssyrb|srep|"
    r"organic capital generation)\b")
_CAPITAL_BLOCK_RE = re.compile(
    r"(?i)\b(?:mda|maximum distributable|cet\s*1|cet1r?|common equity tier 1|capital)\b.*\b(?:buffer|bridge|build|walk|"
    r"movement|requirement)\b")
_CAPITAL_GROUPS = ("regulatory_capital", "capital_build_driver")
_CAPITAL_PRIORITY = {"mda_buffer": 120, "mda_threshold": 115, "cet1_build": 110, "management_cet1_target": 100,
                     "management_target_headroom": 99, "cet1_requirement": 98, "pillar1_cet1_requirement": 98,
                     "pillar_2_requirement": 96, "combined_buffer_requirement": 94, "capital_conservation_buffer": 92,
                     "countercyclical_capital_buffer": 92, "systemic_risk_buffer": 92, "osii_buffer": 92,
                     "gsib_buffer": 92, "cet1_ratio": 88, "cet1_capital": 86, "risk_weighted_assets": 60}
_CAPITAL_CAPS = {"mda_buffer": 120, "mda_threshold": 100, "cet1_build": 140, "management_target_headroom": 100,
                 "cet1_ratio": 100, "cet1_capital": 100, "risk_weighted_assets": 60}
_CAPITAL_TARGETS = {"mda_buffer": 60, "cet1_build": 55, "cet1_ratio": 50, "cet1_capital": 45, "mda_threshold": 35,
                    "risk_weighted_assets": 25}
_CAPITAL_LIMITATIONS = ["only cells with evidenced period context are emitted as observations",
                        "named ranges and structured table references may limit build depth",
                        "candidate status means row/period evidence exists but the time series is incomplete"]


def _cell_text(raw):
    return " ".join(raw.split()) if isinstance(raw, str) else ""


def _row_is_empty(idx, row):
    frame = _frame(idx)
    return all(_cell_text(_cell_value((idx, row, c))) == "" and not (
        _cell_value((idx, row, c)) is not None and not isinstance(_cell_value((idx, row, c)), str))
        for c in range(frame.width))


def _capital_candidate_rows(idx):
    """Row -> the parent labels that nominate it, in scan order."""
    frame = _frame(idx)
    rows = {}

    def nominate(r, text):
        rows.setdefault(r, [])
        if text not in rows[r]:
            rows[r].append(text)

    for r in range(frame.height):
        for c in range(frame.width):
            text = _cell_text(_cell_value((idx, r, c)))
            if not text:
                continue
            if _CAPITAL_ANCHOR_RE.search(text):
                nominate(r, text)
                if _BRIDGE_OPENING_RE.search(text):
                    for r2 in range(r + 1, min(frame.height, r + 24)):
                        if any(_BRIDGE_CLOSING_RE.search(_cell_text(_cell_value((idx, r2, c2))))
                               for c2 in range(frame.width)):
                            for r3 in range(r, r2 + 1):
                                nominate(r3, "CET1 ratio bridge (bps)")
                            break
            if _CAPITAL_BLOCK_RE.search(text):
                for r2 in range(r + 1, min(frame.height, r + 32)):
                    if _row_is_empty(idx, r2):
                        break
                    nominate(r2, text)
    return rows


def _sheet_bonus(name, group, named):
    low = name.casefold()
    if "group" in low:
        return group
    if any(w in low for w in ("capital", "model", "summary", "output")):
        return named
    return 0


def _capital_observations(as_of, include_candidates, max_observations):
    found = {}
    order = []
    for idx, name in enumerate(_NAMES):
        if name.startswith("_") or (idx < len(_SHEET_HIDDEN) and _SHEET_HIDDEN[idx]):
            continue
        frame = _frame(idx)
        for r, parents in sorted(_capital_candidate_rows(idx).items()):
            for c in range(frame.width):
                key = (idx, r, c)
                if _numeric_value(_cell_value(key)) is None and not _formula_map().get(key):
                    continue
                if _period_context_for_cell(key, as_of) is None:
                    continue
                d = _describe_cell_key(key, as_of)
                kpi = d["kpi"]
                if (kpi["financial_concept"] or {}).get("concept_group") not in _CAPITAL_GROUPS:
                    context = " | ".join(dict.fromkeys(parents))
                    label = kpi.get("effective_label") or ""
                    period = d.get("period_context") or {}
                    semantic = _numeric_semantics(key, label + " | " + context if label else context,
                                                  period.get("period_header"), period.get("period_type"))
                    concept = _classify_financial_concept(label, semantic, kpi.get("series_variant") or "absolute",
                                                          context)
                    if concept.get("concept_group") in _CAPITAL_GROUPS:
                        kpi["financial_concept"] = concept
                        d["semantic"] = _reconcile_semantic_with_concept(semantic, concept, d["cached_value"])
                        kpi["evidence"].append("capital concept resolved from detected parent block")
                if (kpi["financial_concept"] or {}).get("concept_group") not in _CAPITAL_GROUPS:
                    continue
                if not kpi["is_kpi_cell"] and not (include_candidates and kpi["is_kpi_candidate"]):
                    continue
                d["discovery_context"] = {"matched_parent_labels": list(parents),
                                          "status": "confirmed" if kpi["is_kpi_cell"] else "candidate"}
                if d["cell"] not in found:
                    order.append(d["cell"])
                found[d["cell"]] = d
    scored = []
    for position, cell in enumerate(order):
        d = found[cell]
        concept = d["kpi"]["financial_concept"] or {}
        base = concept.get("base_concept_id") or concept.get("concept_id")
        score = _CAPITAL_PRIORITY.get(base, 72) + _sheet_bonus(d["sheet"], 15, 10)
        low = d["sheet"].casefold()
        if any(w in low for w in ("raw", "data", "consensus", "vs cons", "datacentral")):
            score -= 70
        if d["formula"]:
            score += 10
        if d["kpi"]["is_kpi_cell"]:
            score += 6
        if (d.get("period_context") or {}).get("period_type") == "estimate":
            score += 3
        score += d["identity_confidence"]
        scored.append((-score, position, base or "unmapped", d))
    scored.sort(key=lambda t: (t[0], t[1]))
    taken, counts = [], {}
    for _, _, base, d in scored:
        if len(taken) >= max_observations:
            break
        if counts.get(base, 0) >= _CAPITAL_CAPS.get(base, 70):
            continue
        counts[base] = counts.get(base, 0) + 1
        taken.append(d)
    taken.sort(key=lambda d: d["cell"])
    return taken


def regulatory_capital_kpis(as_of=None, include_candidates=True, max_observations=500):
    """CET1, RWA, requirement, buffer and MDA cells of the visible sheets, with their evidence."""
    return _capital_observations(_normalize_as_of(as_of), include_candidates, max_observations)


def _build_walk(tree, max_depth=6):
    edges, seen, leaves = [], builtins.set(), []

    def walk(item, depth):
        if not item["inputs"] or item.get("is_assumption") or depth >= max_depth:
            leaves.append({"cell": item["cell"], "role": item.get("role"), "is_assumption": item.get("is_assumption")})
            return
        for child in item["inputs"]:
            edge = (child["cell"], item["cell"], child.get("role"))
            if edge not in seen:
                seen.add(edge)
                edges.append({"from": edge[0], "to": edge[1], "relationship": "feeds", "role": edge[2]})
            walk(child, depth + 1)

    walk(tree, 0)
    unique, cells = [], builtins.set()
    for leaf in leaves:
        if leaf["cell"] not in cells:
            cells.add(leaf["cell"])
            unique.append(leaf)
    return edges, unique


def regulatory_capital_analysis(as_of=None, max_builds=6, max_observations=500):
    """Capital series and up to `max_builds` explained targets (MDA buffer, CET1 build, ratio, capital...)."""
    as_of = _normalize_as_of(as_of)
    observations = _capital_observations(as_of, True, max_observations)
    groups = {}
    for d in observations:
        concept = d["kpi"]["financial_concept"] or {}
        key = (d["sheet"], d["kpi"].get("effective_label"), concept.get("base_concept_id"), d["semantic"].get("kind"),
               d["row_context"].get("section"))
        groups.setdefault(key, []).append(d)
    series = []
    for (sheet, label, _, kind, section), items in groups.items():
        first = items[0]
        obs = [{"cell": d["cell"], "period": (d.get("period_context") or {}).get("period_header"),
                "date": (d.get("period_context") or {}).get("date"),
                "period_type": (d.get("period_context") or {}).get("period_type"), "value": d["cached_value"],
                "formula": d["formula"], "source_type": d["source_type"], "semantic": d["semantic"],
                "identity_confidence": d["identity_confidence"], "status": d["discovery_context"]["status"]}
               for d in items]
        obs.sort(key=lambda o: (o["date"] or "", o["cell"]))
        series.append({"sheet": sheet, "label": first["row_context"].get("label"), "effective_label": label,
                       "section": section, "financial_concept": first["kpi"]["financial_concept"],
                       "semantic_kind": kind, "observations": obs})
    series.sort(key=lambda s: (s["sheet"], s["financial_concept"].get("concept_id") or "", s["effective_label"] or ""))
    targets = []
    for position, s in enumerate(series):
        base = s["financial_concept"].get("base_concept_id")
        if base not in _CAPITAL_TARGETS:
            continue
        latest_first = sorted(s["observations"], key=lambda o: o["date"] or "", reverse=True)
        target = sorted(latest_first, key=lambda o: (not o["formula"], o["period_type"] != "estimate"))[0]
        score = _CAPITAL_TARGETS[base] + _sheet_bonus(s["sheet"], 8, 5)
        score += {"total": 30, "closing_balance": 20, "build": 16}.get(s["financial_concept"].get("role"), 0)
        score += {"basis_points": 12, "percentage": 10, "amount": 5}.get(s["semantic_kind"], 0)
        if target["formula"]:
            score += 12
        if target["period_type"] == "estimate":
            score += 4
        targets.append((-score, position, base, s, target))
    targets.sort(key=lambda t: (t[0], t[1]))
    chosen, bases, built_series = [], builtins.set(), builtins.set()
    for _, _, base, s, target in targets:
        if base not in bases:
            bases.add(base)
            chosen.append((s, target))
    for _, _, base, s, target in targets:
        if (s, target) not in [(c[0], c[1]) for c in chosen]:
            chosen.append((s, target))
    builds = []
    for s, target in chosen:
        if len(builds) >= max_builds:
            break
        series_key = (s["sheet"], s["effective_label"], s["semantic_kind"])
        if series_key in built_series:
            continue
        try:
            e = explain_calculation(target["cell"], 6, 120, True, as_of, target["semantic"])
        except (ValueError, IndexError, KeyError):
            continue
        built_series.add(series_key)
        edges, leaves = _build_walk(e["tree"], 6)
        builds.append({"build_type": s["financial_concept"].get("base_concept_id"), "target": target,
                       "series": {"sheet": s["sheet"], "label": s["effective_label"], "section": s["section"],
                                  "financial_concept": s["financial_concept"]},
                       "direct_components": [{"cell": c["cell"], "role": c.get("role")} for c in e["tree"]["inputs"]],
                       "driver_leaves": leaves[:32],
                       "calculation": {"root": e["root"], "headline": e["headline"], "nodes": e["steps"],
                                       "edges": edges, "trace_summary": e["trace_summary"], "safety": e["safety"],
                                       "representation": "normalized_unique_nodes_and_edges"},
                       "reconciliation": e["tree"].get("calculation_check")})
    counts = {}
    for d in observations:
        concept = d["kpi"]["financial_concept"] or {}
        base = concept.get("base_concept_id") or "unmapped"
        counts[base] = counts.get(base, 0) + 1
    return {"schema_version": "1.3", "object_type": "tessarolune.regulatory_capital_analysis",
            "as_of": as_of.isoformat(), "series": series, "builds": builds,
            "summary": {"observation_count": len(observations), "series_count": len(series),
                        "build_count": len(builds), "concept_observation_counts": counts,
                        "truncated": len(observations) >= max_observations},
            "safety": dict(_TRACE_SAFETY), "limitations": list(_CAPITAL_LIMITATIONS)}


# ---- model analysis ------------------------------------------------------------------

_OUTPUT_WORDS = ("enterprise value", "equity value", "target price", "implied price", "terminal value",
                 "present value", "valuation", "dcf", "ddm", "ddvm")
_ASSUMPTION_WORDS = ("growth", "margin", "wacc", "discount rate", "terminal growth", "tax rate", "multiple",
                     "exit multiple", "payout", "cost of equity")
_DRIVER_WORDS = ("revenue", "sales", "volume", "price", "cost", "ebit", "ebitda", "capex", "working capital",
                 "depreciation", "dividend", "eps", "roe")
_MODEL_TYPE_TERMS = (
    ("DCF", (("wacc", 3), ("terminal value", 3), ("free cash flow", 2), ("dcf", 4))),
    ("Dividend discount / DDVM", (("dividend", 2), ("cost of equity", 3), ("payout", 2), ("ddm", 4), ("ddvm", 4))),
    ("Trading multiples", (("ev/ebitda", 4), ("p/e", 3), ("peer", 2), ("comparable", 3), ("multiple", 1))),
    ("Transaction multiples", (("precedent", 4), ("transaction", 3), ("takeover", 2), ("deal multiple", 4))),
)
_MODEL_LIMITATIONS = ["A1 dependency tracing is heuristic", "cross-sheet and named-range references may be incomplete",
                      "model-type scores can overlap"]


def _records_table(records, columns=None):
    """Records as one column list and row arrays, None where a record lacks a key."""
    cols = list(columns or [])
    for record in records:
        for k in record:
            if k not in cols:
                cols.append(k)
    return {"encoding": "row_arrays_v2", "columns": cols, "rows": [[r.get(c) for c in cols] for r in records],
            "row_count": len(records)}


def _model_label(idx, row, col):
    for c in range(col - 1, -1, -1):
        raw = _cell_value((idx, row, c))
        if isinstance(raw, str) and raw.strip():
            return raw.strip()
    return _column_text(col + _origin(idx)[1]) + str(row + _origin(idx)[0] + 1)


def analyze_model(name=None, as_of=None, max_nodes=120):
    """The valuation model on one sheet: outputs, the calculations behind them, assumptions, model types."""
    import datetime

    idx = _resolve(name)
    if as_of is None:
        as_of = datetime.date.today()
    elif isinstance(as_of, str):
        as_of = datetime.date.fromisoformat(as_of)
    frame = _frame(idx)
    formulas = {(k[1], k[2]): v for k, v in _formula_map().items() if k[0] == idx and v}
    labels = {}
    for r in range(frame.height):
        for c in range(frame.width):
            raw = _cell_value((idx, r, c))
            if raw is None or (isinstance(raw, str) and not raw.strip()):
                continue
            labels[(r, c)] = _model_label(idx, r, c)
    lower = {k: v.lower() for k, v in labels.items()}
    roots = [k for k in sorted(labels) if any(w in lower[k] for w in _OUTPUT_WORDS)]
    if not roots:
        roots = [k for k in sorted(labels) if any(w in lower[k] for w in ("value", "price", "multiple"))][-8:]
    kept = list(roots)
    kept_set = builtins.set(kept)
    edges = builtins.set()
    queue = list(roots)
    head = 0
    while head < len(queue) and len(kept) < max_nodes:
        cell = queue[head]
        head += 1
        formula = formulas.get(cell)
        if not formula:
            continue
        for ref in _formula_references((idx,) + cell, formula):
            if ref[0] != idx or _cell_value(ref) is None:
                continue
            source = (ref[1], ref[2])
            edges.add((source, cell))
            if source not in kept_set:
                kept_set.add(source)
                kept.append(source)
                queue.append(source)
    for cell in sorted(labels, key=lambda k: (lower[k], k)):
        if len(kept) >= max_nodes:
            break
        if cell in kept_set or cell in formulas:
            continue
        if any(w in lower[cell] for w in _ASSUMPTION_WORDS):
            kept_set.add(cell)
            kept.append(cell)
    root_set = builtins.set(roots)
    nodes = []
    for cell in sorted(kept_set):
        label = labels.get(cell) or (_column_text(cell[1] + _origin(idx)[1]) + str(cell[0] + _origin(idx)[0] + 1))
        low = label.lower()
        key = (idx,) + cell
        colour = _font_color_for_key(key)
        blue = _is_blue_font(colour)
        assumption_word = any(w in low for w in _ASSUMPTION_WORDS)
        formula = formulas.get(cell)
        if cell in root_set:
            kind = "output"
        elif not formula and (blue or assumption_word):
            kind = "assumption"
        elif any(w in low for w in _DRIVER_WORDS):
            kind = "operating_driver"
        elif formula:
            kind = "calculation"
        else:
            kind = "input"
        evidence = ["formula" if formula else "hardcode"]
        if blue:
            evidence.append("blue font")
        if assumption_word:
            evidence.append("assumption label")
        coordinate = _column_text(cell[1] + _origin(idx)[1]) + str(cell[0] + _origin(idx)[0] + 1)
        nodes.append({"id": coordinate, "cell": coordinate, "sheet": _NAMES[idx], "label": label,
                      "value": _cell_value(key), "formula": formula,
                      "font_color": ("#" + colour.lstrip("#")) if colour else None, "kind": kind,
                      "evidence": evidence, "semantic": _numeric_semantics(key, label)})
    coords = {(n_cell): n["cell"] for n_cell, n in zip(sorted(kept_set), nodes)}
    out_edges = sorted({(coords[a], coords[b]) for a, b in edges if a in coords and b in coords})
    text = " ".join([n["label"].lower() for n in nodes] + [(n["formula"] or "").lower() for n in nodes])
    types = []
    for type_name, terms in _MODEL_TYPE_TERMS:
        score = sum(weight for term, weight in terms if term in text)
        if score > 0:
            types.append({"type": type_name, "score": score, "confidence": min(0.98, 0.35 + 0.08 * score)})
    types.sort(key=lambda t: -t["score"])
    summary = {"node_count": len(nodes), "edge_count": len(out_edges)}
    for kind in ("assumption", "operating_driver", "calculation", "output", "input"):
        summary[kind] = sum(1 for n in nodes if n["kind"] == kind)
    return {"schema_version": "1.3", "graph_type": "tessarolune.financial_model", "sheet": _NAMES[idx],
            "as_of": as_of.isoformat(), "model_types": types, "nodes": nodes,
            "edges": [{"from": a, "to": b, "relationship": "feeds"} for a, b in out_edges],
            "summary": summary, "limitations": list(_MODEL_LIMITATIONS)}


# ---- KPI frames, time series and their export ------------------------------------

_KPI_VARIANT_STOP_RE = re.compile(r"(?i)y/y|yoy|q/q|qoq|growth|%\s*(?:change|chg)")
_KPI_YOY_RE = re.compile(r"(?i)(?:%\s*chg\s*y/y|\by/?y\b|\byoy\b|year[- ]on[- ]year)")
_KPI_YOY_HEADER_RE = re.compile(r"(?i)y/y|yoy|%\s*chg")
_KPI_QOQ_RE = re.compile(r"(?i)(?:%\s*chg\s*q/q|\bq/?q\b|\bqoq\b|quarter[- ]on[- ]quarter)")
_KPI_QOQ_HEADER_RE = re.compile(r"(?i)q/q|qoq|%\s*chg")
_KPI_GROWTH_RE = re.compile(r"(?i)growth|%\s*(?:change|chg)")
_NATIVE_VARIANT_HEADER_RES = {"yoy_growth": re.compile(r"(?i)y/y|yoy|year[- ]on[- ]year"),
                              "qoq_growth": re.compile(r"(?i)q/q|qoq|quarter[- ]on[- ]quarter"),
                              "growth": re.compile(r"(?i)growth|%\s*(?:change|chg)|formula-derived")}
_COORDINATE_RE = re.compile(r"\$?([A-Z]{1,3})\$?(\d+)", re.IGNORECASE)
_VARIANT_LABELS = {"yoy_growth": "YoY growth", "qoq_growth": "QoQ growth", "growth": "growth",
                   "percentage_series": "percentage series", "basis_point_series": "basis-point series"}

_kpi_frame_cache = {}
_workbook_kpi_cache = {}
_kpi_annotation_cache = {}


def _kpi_frame_schema():
    """The tidy KPI frame's 50 columns and their polars types, in order."""
    import polars as pl

    text, flag, number, whole = pl.String, pl.Boolean, pl.Float64, pl.Int64
    candidates = pl.List(pl.Struct({"storage_assumption": pl.String, "normalized_value": pl.Float64}))
    return {
        "sheet": text, "sheet_hidden": flag, "entity": text, "kpi": text, "series_variant": text,
        "series_header": text, "series_id": text, "period_granularity": text, "header_cell": text, "date": pl.Date,
        "period_header": text, "cell": text, "row": whole, "column": whole, "label_cell": text, "section": text,
        "is_kpi_cell": flag, "formula": text, "direct_dependency_count": whole, "value": number, "period_type": text,
        "is_future": flag, "source": text, "font_color": text, "is_assumption": flag,
        "assumption_confidence": number, "evidence": text, "number_format": text, "semantic_kind": text,
        "unit": text, "display_unit": text, "normalized_unit": text, "currency": text, "scale": text,
        "normalized_value": number, "display_value": number, "normalized_to_display_multiplier": number,
        "normalization_status": text, "normalization_candidates": candidates, "semantic_confidence": number,
        "semantic_evidence": text, "concept_id": text, "base_concept_id": text, "canonical_concept": text,
        "concept_group": text, "concept_role": text, "expected_semantic_kind": text, "concept_confidence": number,
        "concept_qualifiers": text, "concept_evidence": text,
    }


def _kpi_frame(rows):
    import polars as pl

    schema = _kpi_frame_schema()
    return pl.DataFrame(rows, schema=schema, orient="row") if rows else pl.DataFrame(schema=schema)


def _as_float(v):
    return float(v) if isinstance(v, (int, float)) and not isinstance(v, bool) else None


def _kpi_record(idx, key, label, variant, series_header, series_id, granularity, header_cell, date, period_header,
                label_cell, section, formula, value, period_type, is_future, source, colour, evidence, semantic,
                concept, entity=None):
    hardcoded = source == "hardcode"
    blue = _is_blue_font(colour)
    estimate = period_type == "estimate"
    if blue and estimate:
        assumption_confidence = 0.95
    elif blue:
        assumption_confidence = 0.85
    elif estimate:
        assumption_confidence = 0.75
    else:
        assumption_confidence = 0.35
    row0, col0 = _origin(idx)
    return {
        "sheet": _NAMES[idx], "sheet_hidden": bool(_SHEET_HIDDEN[idx]) if idx < len(_SHEET_HIDDEN) else False,
        "entity": entity, "kpi": label, "series_variant": variant, "series_header": series_header,
        "series_id": series_id, "period_granularity": granularity, "header_cell": header_cell, "date": date,
        "period_header": period_header, "cell": _column_text(key[2] + col0) + str(key[1] + row0 + 1),
        "row": key[1] + row0 + 1, "column": key[2] + col0 + 1, "label_cell": label_cell, "section": section,
        "is_kpi_cell": True, "formula": formula,
        "direct_dependency_count": len(_direct_precedents(key)) if formula else 0, "value": float(value),
        "period_type": period_type, "is_future": is_future, "source": source, "font_color": colour,
        "is_assumption": hardcoded and (blue or estimate), "assumption_confidence": assumption_confidence,
        "evidence": "; ".join(evidence), "number_format": semantic.get("number_format"),
        "semantic_kind": semantic.get("kind"), "unit": semantic.get("unit"), "display_unit": semantic.get("display_unit"),
        "normalized_unit": semantic.get("normalized_unit"), "currency": semantic.get("currency"),
        "scale": semantic.get("scale"), "normalized_value": _as_float(semantic.get("normalized_value")),
        "display_value": _as_float(semantic.get("display_value")),
        "normalized_to_display_multiplier": _as_float(semantic.get("normalized_to_display_multiplier")),
        "normalization_status": semantic.get("normalization_status"),
        "normalization_candidates": [{"storage_assumption": c.get("storage_assumption"),
                                      "normalized_value": _as_float(c.get("normalized_value"))}
                                     for c in semantic.get("normalization_candidates") or []],
        "semantic_confidence": _as_float(semantic.get("confidence")),
        "semantic_evidence": "; ".join(semantic.get("evidence") or []),
        "concept_id": concept.get("concept_id"), "base_concept_id": concept.get("base_concept_id"),
        "canonical_concept": concept.get("canonical_name"), "concept_group": concept.get("concept_group"),
        "concept_role": concept.get("role"), "expected_semantic_kind": concept.get("expected_semantic_kind"),
        "concept_confidence": _as_float(concept.get("confidence")),
        "concept_qualifiers": "; ".join(concept.get("qualifiers") or []),
        "concept_evidence": "; ".join(concept.get("evidence") or []),
    }


def _coordinate_key(idx, coordinate):
    """The internal key of an A1 coordinate on a sheet, None outside its frame."""
    if not isinstance(coordinate, str):
        return None
    m = _COORDINATE_RE.fullmatch(coordinate.strip())
    if not m:
        return None
    key = _display_key(idx, int(m.group(2)) - 1, _column_number(m.group(1)))
    return key if key is not None and _inside_frame(key) else None


def _is_estimate(marker, date, as_of):
    return marker in ("E", "F", "P") or (date > as_of and marker != "A")


def _column_variant(idx, header, col):
    """(variant, variant label, series header) of a period column, from the texts near its header."""
    frame = _frame(idx)
    texts = []
    for r in range(header - 3, header + 2):
        if r == header or not 0 <= r < frame.height:
            continue
        for c in range(col, max(-1, col - 7), -1):
            raw = _cell_value((idx, r, c))
            if c < col and _parse_period_value(raw) is not None:
                break
            if isinstance(raw, str) and raw.strip():
                texts.append(raw.strip())
                if _KPI_VARIANT_STOP_RE.search(raw):
                    break
    joined = " ".join(texts)
    if _KPI_YOY_RE.search(joined):
        return "yoy_growth", "YoY growth", next((t for t in texts if _KPI_YOY_HEADER_RE.search(t)), None)
    if _KPI_QOQ_RE.search(joined):
        return "qoq_growth", "QoQ growth", next((t for t in texts if _KPI_QOQ_HEADER_RE.search(t)), None)
    if _KPI_GROWTH_RE.search(joined):
        return "growth", "growth", next((t for t in texts if _KPI_GROWTH_RE.search(t)), None)
    return "absolute", None, None


def _detect_kpi_rows(idx, as_of, date_row=None, label_col=None):
    frame = _frame(idx)
    height, width = frame.height, frame.width
    tagged = _date_cells(idx)
    if date_row is None:
        header, best = None, 0
        for r in range(height):
            profile = _period_row_profile(idx, r)
            if profile["plausible"] and profile["token_count"] > best:
                header, best = r, profile["token_count"]
        if best < 2:
            header = None
    else:
        header = int(date_row) - 1 if 1 <= int(date_row) <= height else None
    if header is None:
        raise ValueError("no date row found; pass date_row=<1-based row>")
    periods = {}
    for c in range(width):
        for r in ([header] if date_row is not None else [header, header - 1, header - 2, header - 3]):
            if r < 0:
                break
            token = _parse_period_value(_cell_value((idx, r, c)), (r, c) in tagged)
            if token is not None:
                periods[c] = (token, r)
                break
    if label_col is None:
        best_col, best_count = 0, 0
        for c in range(width):
            if c in periods:
                continue
            count = sum(1 for v in _column(idx, c) if isinstance(v, str) and v.strip() and _numeric_value(v) is None)
            if count and count >= best_count:
                best_col, best_count = c, count
        label_col = best_col
    else:
        label_col = int(label_col) - 1
    columns = []
    previous = None
    block_start = None
    for c in sorted(periods):
        token, header_row = periods[c]
        variant, variant_label, series_header = _column_variant(idx, header_row, c)
        info = {"col": c, "token": token, "header_row": header_row, "variant": variant,
                "variant_label": variant_label, "series_header": series_header,
                "estimate": _is_estimate(token["marker"], token["date"], as_of)}
        if (previous is None or c - previous["col"] > 3 or token["date"] <= previous["token"]["date"]
                or variant != previous["variant"] or token["granularity"] != previous["token"]["granularity"]
                or header_row != previous["header_row"]):
            block_start = c
        info["block_start"] = block_start
        columns.append(info)
        previous = info
    row0, col0 = _origin(idx)
    records = []
    for r in range(height):
        if r == header or _period_row_profile(idx, r)["plausible"]:
            continue
        raw_label = _cell_value((idx, r, label_col)) if label_col < width else None
        if not isinstance(raw_label, str) or not raw_label.strip() or _is_unit_or_filler_label(raw_label):
            continue
        observed = [(info, _numeric_value(_cell_value((idx, r, info["col"])))) for info in columns]
        observed = [(info, v) for info, v in observed if v is not None]
        if len(observed) < 2:
            continue  # an isolated number under a date is not a series
        for info, value in observed:
            key = (idx, r, info["col"])
            token = info["token"]
            formula = _formula_map().get(key)
            source = "formula" if formula else "hardcode"
            variant, variant_label, series_header = info["variant"], info["variant_label"], info["series_header"]
            if formula and variant == "absolute" and _calculation_method(formula, key, _direct_precedents(key)) == \
                    "growth_rate":
                variant, variant_label = "growth", "growth"
                series_header = series_header or "formula-derived growth"
            colour = _font_color_for_key(key)
            period_type = "estimate" if info["estimate"] else "actual"
            evidence = []
            if token["marker"] in ("E", "F", "P"):
                evidence.append("estimate marker in period header")
            future = token["date"] > as_of
            if future:
                evidence.append("period after as-of " + as_of.isoformat())
            if _is_blue_font(colour):
                evidence.append("blue font (common model-input convention)")
            evidence.append(source)
            label = raw_label.strip()
            kpi = label + " \u2014 " + variant_label if variant_label else label
            context = _row_context_for_cell(key)
            hierarchy = context.get("hierarchy") or []
            label_cell = _cell_id((idx, r, label_col))
            series_id = (label_cell + "@H" + str(info["header_row"] + row0 + 1) + ":"
                         + _column_text(info["block_start"] + col0) + ":" + token["granularity"] + ":" + variant)
            semantic_label = kpi + (" | " + " | ".join(hierarchy) if hierarchy else "")
            semantic = _numeric_semantics(key, semantic_label, token["header"], period_type)
            concept = _classify_financial_concept(kpi, semantic, variant, " | ".join(hierarchy))
            semantic = _reconcile_semantic_with_concept(semantic, concept, _cell_value(key))
            records.append(_kpi_record(
                idx, key, kpi, variant, series_header, series_id, token["granularity"],
                _cell_id((idx, info["header_row"], info["col"])), token["date"], token["header"], label_cell,
                context.get("section"), formula, value, period_type, future, source, colour, evidence, semantic,
                concept))
    return records


def _native_kpi_frame(idx, as_of):
    """The tidy frame of the program's own KPI records for a sheet."""
    import datetime

    name = _NAMES[idx]
    found = []
    for rec in _NATIVE_KPIS_BY_SHEET.get(name, []):
        key = _coordinate_key(idx, rec.get("cell"))
        if key is not None:
            found.append((key[1], key[2], str(rec.get("period") or ""), key, rec))
    found.sort(key=lambda t: (t[0], t[1], t[2]))
    row0, col0 = _origin(idx)
    records = []
    blocks = {}
    for _, _, _, key, rec in found:
        try:
            date = datetime.date.fromisoformat(str(rec.get("date")))
        except (TypeError, ValueError):
            continue
        if not 1950 <= date.year <= 2120:
            continue
        period_header = rec.get("period")
        parsed = _parse_period_value(period_header) if period_header is not None else None
        marker = rec.get("period_marker")
        if marker not in ("A", "E", "F", "P"):
            marker = parsed["marker"] if parsed else None
        estimate = _is_estimate(marker, date, as_of)
        period_type = "estimate" if estimate else "actual"
        granularity = rec.get("granularity") or (parsed["granularity"] if parsed else None) or "date"
        granularity = {"half": "half_year", "day": "date"}.get(granularity, granularity)
        header_key = _coordinate_key(idx, rec.get("header_cell"))
        header_cell = _cell_id(header_key) if header_key else None
        header_row = header_key[1] + row0 + 1 if header_key else None
        period_context = {"header_row": header_row} if header_row is not None else None
        variant, variant_label, texts = _series_variant_for_cell(key, period_context)
        texts = list(texts)
        formula = _formula_map().get(key)
        if formula and variant == "absolute" and _calculation_method(formula, key, _direct_precedents(key)) == \
                "growth_rate":
            variant, variant_label = "growth", "growth"
            texts.append("formula-derived growth")
        pattern = _NATIVE_VARIANT_HEADER_RES.get(variant)
        series_header = next((t for t in texts if t and (pattern is None or pattern.search(t))), None)

        entity = rec.get("entity")
        label = " ".join(str(rec.get("kpi") or "").split())
        label_key = _coordinate_key(idx, rec.get("label_cell"))
        row_context = _row_context_for_cell(key)
        replaced = None
        if not entity and row_context.get("label") and row_context.get("label_direction") == "left" and label_key:
            local_col = row_context["label_column"] - col0 - 1
            if local_col > label_key[2] and row_context["label"] != label:
                replaced = ("closer local row label " + row_context["label_cell"] + " replaced native label "
                            + str(_cell_value(label_key)))
                label = row_context["label"]
                label_key = (idx, key[1], local_col)
        if not label:
            continue
        if replaced:
            section = row_context.get("section")
        else:
            section = rec.get("section") or row_context.get("section")
        hierarchy = row_context.get("hierarchy") or ([section] if section else [])
        kpi = label + " \u2014 " + variant_label if variant_label else label
        semantic_label = kpi + (" | " + " | ".join(hierarchy) if hierarchy else "")
        native_value = _as_float(rec.get("value"))
        semantic = _numeric_semantics(key, semantic_label, period_header, period_type, native_value)
        concept = _classify_financial_concept(kpi, semantic, variant, " | ".join(hierarchy))
        if (variant == "absolute" and concept.get("expected_semantic_kind") == "amount"
                and semantic.get("kind") in ("percentage", "basis_points")):
            variant = "percentage_series" if semantic["kind"] == "percentage" else "basis_point_series"
            variant_label = _VARIANT_LABELS[variant]
            series_header = None
            base = concept.get("base_concept_id") or concept.get("concept_id") or "financial_metric"
            concept = dict(concept)
            concept["concept_id"] = base + "_" + variant
            concept["base_concept_id"] = base
            concept["canonical_name"] = (concept.get("canonical_name") or label) + " (" + variant_label + ")"
            concept["role"] = "ratio"
            concept["expected_semantic_kind"] = semantic["kind"]
            concept["confidence"] = min(concept.get("confidence") or 0.0, 0.82)
            concept["qualifiers"] = list(concept.get("qualifiers") or []) + [variant]
            concept["evidence"] = list(concept.get("evidence") or []) + [
                "dimensionless cell unit conflicts with the base amount row; preserved as a neutral "
                "percentage/basis-point series"]
            concept["series_variant"] = variant
            kpi = label + " \u2014 " + variant_label
        value = native_value if native_value is not None else _numeric_value(_cell_value(key))
        semantic = _reconcile_semantic_with_concept(semantic, concept, value)
        if value is None:
            continue
        if label_key:
            label_cell = _cell_id(label_key)
        elif row_context.get("label_cell"):
            label_cell = row_context["label_cell"]
        else:
            label_cell = _cell_id((idx, key[1], 0))
        if entity:
            series_id = ("entity:" + " ".join(str(entity).split()).casefold() + "|kpi:"
                         + " ".join(label.split()).casefold() + "|" + granularity + ":" + variant)
        else:
            block_key = (label_cell, header_row or 0, granularity, variant, label.casefold())
            block = blocks.get(block_key)
            if block is None or key[2] - block["col"] > 2 or date <= block["date"]:
                block = {"start": key[2]}
            block["col"], block["date"] = key[2], date
            blocks[block_key] = block
            series_id = (label_cell + "@H" + str(header_row or 0) + ":" + _column_text(block["start"] + col0) + ":"
                         + granularity + ":" + variant)
        source = "external_data" if _is_external_formula(formula) else "formula" if formula else "hardcode"
        colour = _font_color_for_key(key)
        confidence = rec.get("confidence")
        evidence = ["native KPI detector confidence " + ("{:.3f}".format(confidence)
                                                         if isinstance(confidence, (int, float)) else "None"), source]
        if replaced:
            evidence.append(replaced)
        if marker in ("E", "F", "P"):
            evidence.append("estimate marker in period header")
        future = date > as_of
        if future:
            evidence.append("period after as-of " + as_of.isoformat())
        if _is_blue_font(colour):
            evidence.append("blue font (common model-input convention)")
        records.append(_kpi_record(
            idx, key, kpi, variant, series_header, series_id, granularity, header_cell, date,
            period_header if period_header is not None else (parsed["header"] if parsed else None), label_cell,
            section, formula, value, period_type, future, source, colour, evidence, semantic, concept,
            " ".join(str(entity).split()) if entity else None))
    return _kpi_frame(records)


def _widen(frame, by_sheet):
    import polars as pl

    if frame.height == 0:
        return frame
    keyed = frame.with_columns((pl.col("kpi") + " [" + pl.col("series_id") + "]").alias("series_key"))
    index = ["sheet", "date"] if by_sheet else ["date"]
    wide = keyed.pivot(on="series_key", index=index, values="value", aggregate_function="first")
    return wide.sort(index)


def kpi_timeseries(name=None, date_row=None, label_col=None, wide=False, as_of=None):
    """One sheet's KPI observations as a tidy polars frame (one row per KPI and period)."""
    idx = _resolve(name)
    as_of = _normalize_as_of(as_of)
    overridden = date_row is not None or label_col is not None
    cache_key = (idx, as_of.isoformat())
    frame = None if overridden else _kpi_frame_cache.get(cache_key)
    if frame is None:
        if not overridden and _HAS_NATIVE_KPIS:
            native = _native_kpi_frame(idx, as_of)
            if native.height:
                frame = native
        if frame is None:
            frame = _kpi_frame(_detect_kpi_rows(idx, as_of, date_row, label_col))
        if not overridden:
            _kpi_frame_cache[cache_key] = frame
    return _widen(frame, True) if wide else frame


def workbook_kpis(wide=False, as_of=None):
    """Every sheet's KPI observations (hidden sheets too), stacked in sheet order."""
    import polars as pl

    as_of = _normalize_as_of(as_of)
    cache_key = as_of.isoformat()
    frame = _workbook_kpi_cache.get(cache_key)
    if frame is None:
        frames = []
        for idx in range(len(_NAMES)):
            try:
                frames.append(kpi_timeseries(idx + 1, as_of=as_of))
            except ValueError:
                continue
        non_empty = [f for f in frames if f.height]
        if non_empty:
            frame = pl.concat(non_empty, how="vertical")
        else:
            frame = frames[-1] if frames else pl.DataFrame()
        _workbook_kpi_cache[cache_key] = frame
    return _widen(frame, False) if wide else frame


def kpi_annotations(name=None, date_row=None, label_col=None, as_of=None):
    """The tidy KPI rows as dictionaries; "*" for every sheet."""
    as_of = _normalize_as_of(as_of)
    if name == "*":
        rows = []
        for idx in range(len(_NAMES)):
            try:
                rows.extend(kpi_annotations(idx + 1, as_of=as_of))
            except ValueError:
                continue
        return rows
    idx = _resolve(name)
    overridden = date_row is not None or label_col is not None
    cache_key = (idx, as_of.isoformat())
    rows = None if overridden else _kpi_annotation_cache.get(cache_key)
    if rows is None:
        rows = kpi_timeseries(idx + 1, date_row, label_col, False, as_of).to_dicts()
        if not overridden:
            _kpi_annotation_cache[cache_key] = rows
    return copy.deepcopy(rows)


def _check_export_target(path):
    """Refuses a target that an export would not replace safely, as the program's saves do."""
    import stat as _stat

    text = os.fspath(path)
    try:
        st = os.stat(text)
    except FileNotFoundError:
        return
    if not _stat.S_ISREG(st.st_mode):
        raise OSError("Save failed: %s is not a regular file" % text)
    if (st.st_mode & 0o222) == 0 or not os.access(text, os.W_OK):
        raise OSError("Save failed: %s is read-only" % text)


def export_kpis(path, name=None, date_row=None, label_col=None, wide=False, as_of=None, all_sheets=False):
    """Writes the KPI frame to .csv, .json, .ndjson, .parquet/.pq or .arrow/.ipc/.feather and returns it.

    A relative path is taken from the folder the program was started in; the run prints where the file went."""
    import polars as pl

    path = _user_path(path)
    base = os.path.basename(str(path))
    extension = base[base.rfind("."):].lower() if "." in base else ""
    writers = (".csv", ".json", ".ndjson", ".parquet", ".pq", ".arrow", ".ipc", ".feather")
    if extension not in writers:
        raise ValueError("KPI export path must end in .csv, .json/.ndjson, .parquet, or .arrow")
    _check_export_target(path)
    if all_sheets or name == "*":
        frame = workbook_kpis(wide, as_of)
    else:
        frame = kpi_timeseries(name, date_row, label_col, wide, as_of)
    if extension == ".csv":
        out = frame
        if "normalization_candidates" in frame.columns:
            texts = [json.dumps(v if v is not None else [], separators=(",", ":"), allow_nan=False)
                     for v in frame["normalization_candidates"].to_list()]
            out = frame.with_columns(pl.Series("normalization_candidates", texts, dtype=pl.String))
        out.write_csv(path)
    elif extension in (".json", ".ndjson"):
        rows = frame.to_dicts()
        with open(path, "w", encoding="utf-8") as f:
            if extension == ".json":
                f.write(json.dumps(rows, separators=(",", ":"), default=str))
            else:
                for row in rows:
                    f.write(json.dumps(row, separators=(",", ":"), default=str) + "\n")
    elif extension in (".parquet", ".pq"):
        frame.write_parquet(path)
    else:
        frame.write_ipc(path)
    _wrote(path)
    return frame


# ---- workbook analysis ----------------------------------------------------------------

_WB_NUMBER_LABEL_RE = re.compile(r"[-+]?\d[\d,.]*")
_WB_PERIOD_LABEL_RE = re.compile(r"(?i)(?:FY|CY)?\d{2,4}[AEFP]?")
_WB_VALUATION_ROOTS = ("target price", "price target", "equity value", "enterprise value", "implied value",
                       "implied price", "terminal value", "price from ddm")
_WB_VALUATION_WEAK = ("valuation", "target", "value")
_WB_KPI_ROOTS = ("total income", "total revenue", "net interest income", "net income", "net profit", "total assets",
                 "cet1 ratio", "risk-weighted assets", "return on tangible equity", "eps")
_WB_ASSUMPTION_WORDS = ("wacc", "cost of equity", "terminal growth", "growth rate", "margin", "tax rate",
                        "exit multiple", "payout ratio", "rote")
_WB_DRIVER_WORDS = ("revenue", "sales", "net interest income", "fees", "cost", "ebitda", "ebit", "earnings", "eps",
                    "dividend", "dps", "book value", "capital")
_WB_MODEL_TYPE_TERMS = (
    # The three linked statements of an operating company's model.
    ("Three-statement", (("total assets", 3), ("net income", 2), ("cash flow from operations", 3),
                         ("operating cash flow", 3), ("total equity", 2), ("total liabilities", 2),
                         ("receivables", 1), ("payables", 1), ("capital expenditure", 1))),
    ("DCF", (("wacc", 3), ("terminal value", 3), ("free cash flow", 3), ("dcf", 4))),
    ("Dividend discount / DDVM", (("dividend", 2), ("cost of equity", 3), ("payout", 2), ("ddm", 4), ("ddvm", 4))),
    ("Trading multiples", (("ev/ebitda", 4), ("p/e", 3), ("peer", 2), ("comparable", 3))),
    ("Transaction multiples", (("precedent", 4), ("transaction", 3), ("takeover", 2))),
)
_OVERVIEW_SECTIONS = (
    ("Revenue and income", (
        ("Total income", ("total income", "total revenue", "gross income", "operating income", "operating revenue")),
        ("Revenue", ("revenue", "revenues", "net revenue", "net sales", "sales", "turnover")),
        ("Net interest income", ("net interest income", "nii")),
        ("Fee and commission income", ("net fees and commissions", "fee and commission income", "net fee income")),
        ("Trading income", ("net trading income", "trading income", "income from trading activities",
                            "markets income")))),
    ("Profit and loss", (
        ("Operating expenses", ("operating expenses", "operating costs")),
        ("Pre-provision profit", ("pre-provision profit", "pplo", "pre provision")),
        ("Loan-loss provisions", ("loan loss provisions", "impairment charges", "credit impairment")),
        ("Profit before tax", ("profit before tax", "profit before taxes", "pre-tax profit", "pretax income")),
        ("Net income", ("net income", "net profit", "attributable profit")),
        ("EPS", ("earnings per share", "eps")))),
    ("Balance sheet", (
        ("Total assets", ("total assets",)),
        ("Loans", ("loans and advances to customers", "customer loans", "net loans")),
        ("Customer deposits", ("customer deposits", "deposits from customers")),
        ("Tangible book value", ("tangible book value", "tangible equity")),
        ("Shareholders' equity", ("shareholders' equity", "total equity")))),
    ("Capital, returns and efficiency", (
        ("CET1 ratio", ("cet1 ratio", "common equity tier 1 ratio")),
        ("RoTE", ("rote", "return on tangible equity")),
        ("RoE", ("return on equity", "roe")),
        ("Cost/income ratio", ("cost/income", "cost income ratio")),
        ("NIM", ("net interest margin", "nim")))),
)
_RATIO_METRICS = ("CET1 ratio", "RoTE", "RoE", "Cost/income ratio", "NIM")
# Rows only a bank's model has; one of them found makes the overview a bank's.
_BANK_METRICS = ("Net interest income", "Fee and commission income", "Trading income", "Pre-provision profit",
                 "Loan-loss provisions", "Loans", "Customer deposits", "Tangible book value", "CET1 ratio", "RoTE",
                 "NIM")


def _overview_title(overview):
    found = {r.get("metric") for rows in (overview or {}).values() for r in rows}
    return "Bank Financial Overview" if found & builtins.set(_BANK_METRICS) else "Financial Overview"
_OVERVIEW_EXCLUSIONS = {
    "Total income": re.compile(r"\b(?:tax|margin|per customer|per client|growth|yield|ratio|expense|cost)\b"),
    "Revenue": re.compile(r"(?:%|\b(?:tax|margin|per|growth|yield|ratio|expense|cost|costs|deferred|q/q|y/y|yoy)\b)"),
    "Total assets": re.compile(r"\b(?:return on|average|risk[- ]weighted)\b"),
    "Loans": re.compile(r"\b(?:growth|margin|yield|ratio|share)\b"),
    "Customer deposits": re.compile(r"\b(?:growth|margin|yield|ratio|share)\b"),
}
_OVERVIEW_INPUT_SHEET_RE = re.compile(
    r"(?:^|\b)(?:inputs?|data input|source data|prev(?:ious)? hist|old model|comparison)(?:\b|$)")
_ANNUAL_PERIOD_RE = re.compile(r"(?i)(?:(?:FY|CY)\s?'?)?20\d{2}[AEFP]?")  # 2024, 2024E, FY2024, FY 2025E
_QUARTER_MARK_RE = re.compile(r"(?i)Q([1-4])|([1-4])Q")
_REVENUE_BUILD = ("Total income", ("total income", "total revenue", "gross income", "non-interest income",
                                   "non interest income"),
                  ("income", "revenue", "fees", "commission", "trading", "insurance", "interest", "other", "associate",
                   "joint venture", "share of"))
_EARNINGS_TERMS = ("profit after tax", "profit before tax", "pre-provision profit", "pre provision", "operating profit",
                   "net profit", "net income", "attributable profit", "profit attributable", "statutory profit",
                   "underlying profit")
_EARNINGS_WORDS = ("profit", "income", "revenue", "expense", "cost", "provision", "impairment", "tax", "minorit",
                   "non-controlling", "associate", "levy", "depreciation", "amortisation", "amortization",
                   "exceptional", "restructur", "other")
_WORKBOOK_LIMITATIONS = ["named ranges and structured table references are not yet resolved",
                         "range dependencies currently record explicit A1 references"]


class _WorkbookReader:
    """Labels and references of the whole workbook, each worked out once."""

    def __init__(self):
        self.labels = {}
        self.references = {}

    def row_labels(self, idx, row):
        if (idx, row) not in self.labels:
            frame = _frame(idx)
            out, best = {}, None
            for c in range(frame.width):
                if best is not None:
                    out[c] = best[1]
                raw = _cell_value((idx, row, c))
                if isinstance(raw, str):
                    text = raw.strip()
                    if text and not text.startswith("#") and not _WB_NUMBER_LABEL_RE.fullmatch(text):
                        quality = 0 if _WB_PERIOD_LABEL_RE.fullmatch(text) else (4 if " " in text else 2)
                        candidate = (quality * 10 + c, text)
                        if best is None or candidate > best:
                            best = candidate
            self.labels[(idx, row)] = out
        return self.labels[(idx, row)]

    def label(self, key):
        text = self.row_labels(key[0], key[1]).get(key[2])
        return text if text is not None else _cell_id(key).rsplit("!", 1)[-1]

    def refs(self, key):
        if key not in self.references:
            formula = _formula_map().get(key)
            cells = _formula_references(key, formula, 500) if formula else []
            self.references[key] = [c for c in cells if _cell_value(c) is not None]
        return self.references[key]


def _overview_number(raw):
    if isinstance(raw, bool):
        return None
    if isinstance(raw, (int, float)):
        v = float(raw)
        return v if math.isfinite(v) else None
    if not isinstance(raw, str):
        return None
    text = raw.strip().replace(",", "")
    scale = 1.0
    if text.endswith("%"):
        text, scale = text[:-1], 0.01
    try:
        v = float(text) * scale
    except ValueError:
        return None
    return v if math.isfinite(v) else None


def _period_sort_key(period):
    m = re.search(r"20(\d{2})", period)
    year = int("20" + m.group(1)) if m else -1
    q = _QUARTER_MARK_RE.search(period)
    if year < 0 and q:
        tail = re.search(r"(\d{2})\s*$", period)
        year = 2000 + int(tail.group(1)) if tail else -1
    quarter = int(q.group(1) or q.group(2)) if q else 5
    return (year, quarter, period)


def _value_period(idx, row, col):
    for r in range(row - 1, -1, -1):
        profile = _period_row_profile(idx, r)
        if profile["plausible"] and col in profile["tokens"]:
            return profile["tokens"][col]["header"]
    frame = _frame(idx)
    token = _parse_period_value(frame.columns[col]) if 0 <= col < frame.width else None
    return token["header"] if token else None


def _is_growth_formula(formula):
    t = re.sub(r"\s", "", str(formula or "").upper())
    return ("IFERROR" in t and "-1" in t) or re.search(r"/[^,;)]+-1", t) is not None


def _metric_candidate(metric, aliases, idx, row, col, text, as_of):
    low = " ".join(text.strip().lower().split())
    exclusion = _OVERVIEW_EXCLUSIONS.get(metric)
    if metric == "Total income" and low.startswith("other operating income"):
        return None
    if exclusion is not None and exclusion.search(low):
        return None
    quality = 0
    for alias in aliases:
        if low == alias:
            quality = max(quality, 10)
        elif re.match(re.escape(alias) + r"\b", low):
            quality = max(quality, 5)
        elif len(alias) > 4 and alias in low:
            quality = max(quality, 1)
    if quality == 0:
        return None
    ratio = metric in _RATIO_METRICS
    frame = _frame(idx)
    by_period = {}
    order = []
    for c in range(col + 1, frame.width):
        key = (idx, row, c)
        value = _overview_number(_cell_value(key))
        if value is None:
            continue
        period = _value_period(idx, row, c)
        if period is None:
            continue
        if not ratio and _is_growth_formula(_formula_map().get(key)):
            continue
        if period not in by_period:
            by_period[period] = (value, c)
            order.append(period)
        elif not ratio and abs(value) > abs(by_period[period][0]):
            by_period[period] = (value, c)
    annual = [p for p in order if _ANNUAL_PERIOD_RE.fullmatch(p)]
    if len(annual) >= 2:
        order = annual
    order = sorted(order, key=_period_sort_key)[-3:]
    if not order:
        return None
    if not ratio:
        last_value, last_col = by_period[order[-1]]
        kind = _numeric_semantics((idx, row, last_col), text, order[-1])["kind"]
        if kind in ("percentage", "basis_points", "multiple", "per_share", "count"):
            return None
    name = _NAMES[idx].casefold()
    score = quality * 20
    if any(w in name for w in ("p&l", "income", "balance", "forecast", "financial", "model")):
        score += 3
    if "group" in name:
        score += 300
    if any(w in name for w in ("key data", "division", "valuation", "summary")):
        score -= 3
    if any(w in name for w in ("datacentral", "consensus", "vs cons", "new vs old")):
        score -= 1000
    if _OVERVIEW_INPUT_SHEET_RE.search(name):
        score -= 450
    if not ratio and "/" in low:
        score -= 100
    values = [by_period[p][0] for p in order]
    magnitude = 0 if ratio else sum(1 for v in values if abs(v) >= 2)
    observations = []
    for p in order:
        value, c = by_period[p]
        period_type = "estimate" if p[-1:].upper() in ("E", "F", "P") else "actual"
        observations.append({"period": p, "cell": _cell_id((idx, row, c)), "value": value,
                             "semantic": _numeric_semantics((idx, row, c), text, p, period_type)})
    normalized = [o["semantic"].get("normalized_value") for o in observations]
    complete = all(v is not None for v in normalized)
    display = [o["semantic"].get("display_value") for o in observations]
    percent = ratio and complete
    coordinate = _cell_id((idx, row, col)).rsplit("!", 1)[-1]
    return {"metric": metric, "source_label": text.strip(), "values": [_cell_value((idx, row, by_period[p][1]))
                                                                       for p in order],
            "value_basis": "raw_cached", "normalized_values": normalized, "display_values": display,
            "display_units": [o["semantic"].get("display_unit") for o in observations],
            "render_values": normalized if percent else values, "normalization_complete": complete, "periods": order,
            "observations": observations, "_key": [_NAMES[idx], row, col],
            "_value_cols": [by_period[p][1] for p in order], "format": "percent" if percent else "number",
            "intended_format": "percent" if ratio else "number", "sheet": _NAMES[idx], "cell": coordinate,
            "_selection_score": score, "_rank": (score, magnitude, len(values), -len(text.strip()))}


def _workbook_overview(as_of):
    overview = {}
    main_sheet = None
    for section, metrics in _OVERVIEW_SECTIONS:
        rows = []
        for metric, aliases in metrics:
            best = None
            for idx, name in enumerate(_NAMES):
                if name.startswith("_") or (main_sheet is not None and section != "Revenue and income"
                                            and idx != main_sheet):
                    continue
                frame = _frame(idx)
                for c in range(frame.width):
                    for r, raw in enumerate(_column(idx, c)):
                        if not isinstance(raw, str) or not raw.strip() or _numeric_value(raw) is not None:
                            continue
                        candidate = _metric_candidate(metric, aliases, idx, r, c, raw, as_of)
                        if candidate is not None and (best is None or candidate["_rank"] > best["_rank"]):
                            best = candidate
            if best is not None:
                best.pop("_rank")
                rows.append(best)
        overview[section] = rows
        if section == "Revenue and income":
            total = next((r for r in rows if r["metric"] == "Total income"), None)
            if total is not None:
                main_sheet = _NAMES.index(total["sheet"])
            elif rows:
                tallies = {}
                for r in rows:
                    count, score = tallies.get(r["sheet"], (0, 0))
                    tallies[r["sheet"]] = (count + 1, score + r["_selection_score"])
                chosen = max(tallies, key=lambda s: (tallies[s][0], tallies[s][1], s.casefold()))
                main_sheet = _NAMES.index(chosen)
    return overview, main_sheet


def _same_period_cell(ref, period):
    """The component cell of the total's own period, or None: a year total summing its quarters
    reaches the quarters' components, so the component row's cell under the same period header
    stands for the year; a component without a cell of that period gives none, never a quarter's."""
    own = _value_period(*ref)
    if own is None or own == period:
        return ref
    idx, row, _ = ref
    for c in range(_frame(idx).width):
        if _value_period(idx, row, c) == period and _numeric_value(_cell_value((idx, row, c))) is not None:
            return (idx, row, c)
    return None


def _statement_build(reader, overview, metric, terms, words, anchor_name, as_of):
    row = next((r for rows in overview.values() for r in rows if r["metric"] == metric), None)
    empty = {"periods": [], "total": None, "components": [], "formulas": [], "driver_analysis": []}
    if row is None:
        return empty
    idx = _NAMES.index(row["sheet"])
    label_row = row["_key"][1]
    total = {"label": row["source_label"], "values": row["values"],
             "source": row["sheet"] + "!" + row["cell"], "observations": row["observations"]}
    periods = row["periods"]
    formulas = []
    components = {}
    order = []

    def expand(key, depth, through_aggregate, period_index):
        refs = reader.refs(key)
        own_row = [r for r in refs if r[0] == idx and r[1] == label_row]
        if own_row and len(own_row) == len(refs) and depth < 4:
            # The total's own line in other periods (a year summing its quarters): their
            # components, taken for this period, are its components.
            for ref in own_row:
                expand(ref, depth + 1, through_aggregate, period_index)
            return
        for ref in refs:
            if ref[0] == idx and ref[1] == label_row:
                continue  # the line's own earlier period (a roll-forward) is no component
            label = reader.label(ref)
            low = label.lower()
            if _formula_map().get(ref) and (low == "total" or any(t in low for t in terms)) and depth < 4:
                expand(ref, depth + 1, True, period_index)
                continue
            if not through_aggregate and not any(w in low for w in words):
                continue
            if label not in components:
                components[label] = [None] * len(periods)
                order.append(label)
            if components[label][period_index] is None:
                components[label][period_index] = _same_period_cell(ref, periods[period_index])

    for i, col in enumerate(row["_value_cols"]):
        key = (idx, label_row, col)
        formula = _formula_map().get(key)
        if formula:
            formulas.append({"period": periods[i], "cell": _cell_id(key), "formula": formula})
        expand(key, 0, False, i)
    built = []
    for label in order:
        cells = components[label]
        values = [_overview_number(_cell_value(c)) if c is not None else None for c in cells]
        if all(v is None for v in values):
            continue
        observations = []
        for i, c in enumerate(cells):
            if c is None:
                continue
            period_type = "estimate" if periods[i][-1:].upper() in ("E", "F", "P") else "actual"
            semantic = _numeric_semantics(c, label, periods[i], period_type)
            semantic = _inherit_amount_semantics(semantic, row["observations"][i]["semantic"], _cell_value(c),
                                                 "from {} for the same period".format(anchor_name))
            observations.append({"period": periods[i], "cell": _cell_id(c), "value": values[i], "semantic": semantic})
        built.append({"label": label, "values": values, "sources": sorted(_cell_id(c) for c in cells if c),
                      "observations": observations})
    forecast = next((p for p in periods if p[-1:].upper() in ("E", "F", "P")), periods[0] if periods else None)
    ordered = [c for c in built if any(v for v in c["values"])] + [c for c in built if not any(v for v in c["values"])]
    audit = []
    for component in ordered[:8]:
        obs = next((o for o in component["observations"] if o["period"] == forecast), None)
        obs = obs or (component["observations"][0] if component["observations"] else None)
        if obs is None:
            continue
        expected = next((o["semantic"] for o in row["observations"] if o["period"] == obs["period"]), None)
        try:
            e = explain_calculation(obs["cell"], 5, 90, True, as_of, expected)
        except (ValueError, IndexError):
            continue
        obs["semantic"] = e["tree"].get("semantic")
        g = _normalized_calculation_graph(e, 5)
        audit.append({"component": component["label"], "period": obs["period"], "value": obs["value"],
                      "cell": obs["cell"], "semantic": obs["semantic"], "calculation": g["calculation"],
                      "direct_components": g["direct_components"], "driver_leaves": g["driver_leaves"],
                      "driver_leaf_summary": g["driver_leaf_summary"], "reconciliation": g["reconciliation"]})
    return {"periods": periods, "total": total, "components": built, "formulas": formulas, "driver_analysis": audit}


def analyze_workbook(as_of=None, max_nodes=240):
    """The whole model in one review: the dependency graph, the overview, the builds, capital and KPIs."""
    import datetime

    if as_of is None:
        as_of = datetime.date.today()
    elif isinstance(as_of, str):
        as_of = datetime.date.fromisoformat(as_of)
    reader = _WorkbookReader()
    budget = max(0, int(max_nodes))
    formula_cells = sorted(k for k, f in _formula_map().items()
                           if f and _cell_value(k) is not None and not _NAMES[k[0]].startswith("_"))
    lowered = {k: reader.label(k).lower() for k in formula_cells}
    roots = [k for k in formula_cells if any(w in lowered[k] for w in _WB_VALUATION_ROOTS)]
    source = "valuation_output"
    if not roots:
        roots = [k for k in formula_cells if any(w in lowered[k] for w in _WB_VALUATION_WEAK)]
    if not roots:
        roots = [k for k in formula_cells if any(w in lowered[k] for w in _WB_KPI_ROOTS)]
        source = "financial_kpi_fallback"
    if not roots:
        roots = formula_cells[:200]
        source = "formula_fallback"
    roots.sort(key=lambda k: ("target" not in lowered[k], -len(reader.refs(k)), k))
    roots = roots[:min(24, budget)]
    kept = list(roots)
    kept_set = builtins.set(kept)
    edges = builtins.set()
    frontier = builtins.set()
    omitted = 0
    truncated = False
    head = 0
    while head < len(kept):
        key = kept[head]
        head += 1
        if _is_external_formula(_formula_map().get(key)):
            continue
        for ref in reader.refs(key):
            edges.add((ref, key))
            if ref in kept_set:
                continue
            if len(kept) >= budget:
                truncated = True
                omitted += 1
                frontier.add(ref)
                continue
            kept_set.add(ref)
            kept.append(ref)
    edges = {e for e in edges if e[0] in kept_set and e[1] in kept_set}
    overview, main_sheet = _workbook_overview(as_of)
    annotations = []
    if main_sheet is not None:
        try:
            annotations = kpi_annotations(main_sheet + 1, as_of=as_of)
        except ValueError:
            annotations = []
    for a in annotations:
        if a.get("date") is not None and not isinstance(a["date"], str):
            a["date"] = a["date"].isoformat()
    by_id = {"'" + a["sheet"] + "'!" + a["cell"]: a for a in annotations}
    root_set = builtins.set(roots)
    nodes = []
    for key in sorted(kept_set):
        formula = _formula_map().get(key)
        label = reader.label(key)
        low = label.lower()
        colour = _font_color_for_key(key)
        external = _is_external_formula(formula)
        blue = _is_blue_font(colour)
        if key in root_set:
            kind = "output"
        elif external:
            kind = "external_data"
        elif not formula and (blue or any(w in low for w in _WB_ASSUMPTION_WORDS)):
            kind = "assumption"
        elif any(w in low for w in _WB_DRIVER_WORDS):
            kind = "operating_driver"
        elif formula:
            kind = "calculation"
        else:
            kind = "input"
        evidence = ["formula" if formula else "hardcode"]
        if external:
            evidence += ["external add-in formula", "cached value preserved"]
        if blue:
            evidence.append("blue font")
        cell_id = _cell_id(key)
        node = {"id": cell_id, "sheet": _NAMES[key[0]], "cell": cell_id.rsplit("!", 1)[-1], "label": label,
                "cached_value": _cell_value(key), "formula": _display_formula(key, formula), "font_color": colour,
                "kind": kind, "evidence": evidence, "semantic": _numeric_semantics(key, label)}
        try:
            d = _describe_cell_key(key, as_of)
            node.update({"is_kpi_cell": d["kpi"]["is_kpi_cell"], "period": (d["period_context"] or {}).get(
                "period_header"), "period_type": (d["period_context"] or {}).get("period_type"),
                "financial_concept": d["kpi"]["financial_concept"],
                "cell_identity": {"row_context": d["row_context"], "period_context": d["period_context"],
                                  "financial_concept": d["kpi"]["financial_concept"],
                                  "identity_confidence": d["identity_confidence"], "ambiguities": d["ambiguities"]}})
            node["semantic"] = d["semantic"]
        except (ValueError, IndexError) as error:
            node.update({"is_kpi_cell": False, "period": None, "period_type": None, "financial_concept": None,
                         "cell_identity": {"row_context": None, "period_context": None, "financial_concept": None,
                                           "identity_confidence": 0.0,
                                           "ambiguities": ["cell identity unavailable: {}".format(error)]}})
        if cell_id in by_id:
            node["kpi"] = by_id[cell_id]["kpi"]
        nodes.append(node)
    text = " ".join([n["label"].lower() for n in nodes] + [(n["formula"] or "").lower() for n in nodes])
    types = []
    for type_name, terms in _WB_MODEL_TYPE_TERMS:
        score = sum(weight for term, weight in terms if term in text)
        if score > 0:
            types.append({"type": type_name, "score": score, "confidence": min(0.98, 0.35 + 0.08 * score)})
    types.sort(key=lambda t: -t["score"])
    revenue_metric = "Total income"
    if not any(r["metric"] == "Total income" for section in overview.values() for r in section) and \
            any(r["metric"] == "Revenue" for section in overview.values() for r in section):
        revenue_metric = "Revenue"  # a company's top line, not a bank's total income
    revenue = _statement_build(reader, overview, revenue_metric, _REVENUE_BUILD[1], _REVENUE_BUILD[2],
                               revenue_metric, as_of)
    if revenue_metric == "Revenue":
        revenue["anchor"] = "Revenue"
    anchor = "Net income"
    rows = {r["metric"]: r for section in overview.values() for r in section}
    net, pbt = rows.get("Net income"), rows.get("Profit before tax")
    if net and pbt and net["values"] and pbt["values"]:
        last_net, last_pbt = _overview_number(net["values"][-1]), _overview_number(pbt["values"][-1])
        if last_net is not None and last_pbt and abs(last_net) > 1.5 * abs(last_pbt):
            anchor = "Profit before tax"
    earnings = _statement_build(reader, overview, anchor, _EARNINGS_TERMS, _EARNINGS_WORDS, anchor, as_of)
    earnings["anchor"] = anchor
    summary = {"node_count": len(nodes), "edge_count": len(edges)}
    for kind in ("assumption", "operating_driver", "calculation", "output", "external_data", "input"):
        summary[kind] = sum(1 for n in nodes if n["kind"] == kind)
    return {"schema_version": "1.3", "graph_type": "tessarolune.financial_model", "sheet": "Workbook",
            "as_of": as_of.isoformat(), "model_types": types, "nodes": nodes,
            "edges": [{"from": _cell_id(a), "to": _cell_id(b), "relationship": "feeds"} for a, b in sorted(edges)],
            "graph_coverage": {"root_source": source, "roots": [_cell_id(k) for k in roots], "truncated": truncated,
                               "requested_max_nodes": max_nodes, "omitted_dependency_count": omitted,
                               "frontier": [_cell_id(k) for k in sorted(frontier)[:100]]},
            "overview": overview, "revenue_build": revenue, "net_income_build": earnings,
            "capital_analysis": regulatory_capital_analysis(as_of, 6, 500),
            "kpi_annotations": _records_table(annotations, list(_kpi_frame_schema())),
            "kpi_summary": {"sheet": _NAMES[main_sheet] if main_sheet is not None else None,
                            "cell_count": len(annotations)},
            "summary": summary, "safety": dict(_TRACE_SAFETY), "limitations": list(_WORKBOOK_LIMITATIONS)}


# ---- model map export and the PDF mind map ---------------------------------------------

_PDF_H = 595
_MAP_COLUMNS = (("ASSUMPTIONS / EXTERNAL", ("assumption", "input", "external_data"), (0.87, 0.93, 1.0)),
                ("OPERATING DRIVERS", ("operating_driver",), (0.88, 0.97, 0.90)),
                ("CALCULATIONS", ("calculation",), (0.95, 0.95, 0.95)),
                ("OUTPUTS", ("output",), (1.0, 0.92, 0.78)))
_AUDIT_PRIORITY = {"roll_forward": 90, "sum_of_components": 88, "product_of_drivers": 86, "historical_average": 82,
                   "average": 80, "growth_rate": 76, "arithmetic_bridge": 55}
_RATE_WORDS = ("margin", "rate", "growth", "yield", "ratio", "nim")


def _pdf_number(v):
    text = "{:.2f}".format(v).rstrip("0").rstrip(".")
    return text if text not in ("", "-0") else "0"


def _pdf_escape(text):
    return str(text).replace("\\", "\\\\").replace("(", "\\(").replace(")", "\\)")


class _PdfPage:
    """One content stream, built from the few operators the map uses."""

    def __init__(self):
        self.ops = []

    def fill(self, rgb):
        self.ops.append("{} {} {} rg".format(*map(_pdf_number, rgb)))

    def stroke(self, rgb):
        self.ops.append("{} {} {} RG".format(*map(_pdf_number, rgb)))

    def width(self, w):
        self.ops.append("{} w".format(_pdf_number(w)))

    def box(self, x, y, w, h, fill=None, stroke=None, line=None):
        if fill is not None:
            self.fill(fill)
            self.ops.append("{} {} {} {} re f".format(*map(_pdf_number, (x, y, w, h))))
        if stroke is not None:
            self.stroke(stroke)
            if line is not None:
                self.width(line)
            self.ops.append("{} {} {} {} re S".format(*map(_pdf_number, (x, y, w, h))))

    def rule(self, x, y, w, stroke=(0.86, 0.88, 0.91), line=0.3):
        self.box(x, y, w, 0, stroke=stroke, line=line)

    def line(self, x0, y0, x1, y1, stroke, line):
        self.stroke(stroke)
        self.width(line)
        self.ops.append("{} {} m {} {} l S".format(*map(_pdf_number, (x0, y0, x1, y1))))

    def text(self, size, x, y, text, rgb=(0.10, 0.13, 0.18)):
        self.fill(rgb)
        self.ops.append("BT /F1 {} Tf {} {} Td ({}) Tj ET".format(_pdf_number(size), _pdf_number(x), _pdf_number(y),
                                                                  _pdf_escape(text)))

    def data(self):
        return "\n".join(self.ops).encode("latin-1", errors="replace")


def _display_number(v, fmt="number"):
    number = _overview_number(v) if not isinstance(v, (int, float)) or isinstance(v, bool) else float(v)
    if number is None or not math.isfinite(number):
        return "-" if v is None else str(v)
    if fmt == "percent":
        return "{:.1%}".format(number)
    if abs(number) >= 1_000_000:
        return "{:.1f}m".format(number / 1_000_000)
    if abs(number) >= 1000:
        return "{:,.0f}".format(number)
    return "{:,.2f}".format(number)


def _clip(text, limit):
    text = " ".join(str(text).split())
    return text if len(text) <= limit else text[:limit - 3].rstrip() + "..."


def _overview_page(graph):
    page = _PdfPage()
    title = (0.12, 0.16, 0.24)
    page.text(20, 30, _PDF_H - 34, _overview_title(graph.get("overview")), title)
    page.text(9, 30, _PDF_H - 52, "Extracted from workbook cached values | as of " + str(graph.get("as_of")), title)
    page.text(7, 30, _PDF_H - 66, "Values shown are the latest three numeric observations found; source cells are "
                                  "included for review.", title)
    overview = graph.get("overview") or {}
    for s, (section, _) in enumerate(_OVERVIEW_SECTIONS):
        x = 30 + (s % 2) * 400
        top = _PDF_H - 100 - (s // 2) * 235
        rows = overview.get(section) or []
        tuples = [tuple(p for p in r.get("periods") or [] if p != "?") for r in rows]
        counts = {}
        for t in tuples:
            counts[t] = counts.get(t, 0) + 1
        header = max(counts, key=lambda t: (counts[t], -tuples.index(t))) if counts else ()
        shown = []
        for r in rows:
            values = r.get("render_values") or r.get("values") or []
            by_period = dict(zip(r.get("periods") or [], values))
            if header and all(p in by_period for p in header):
                shown.append((r, [by_period[p] for p in header]))
        page.box(x, top - 8, 370, 26, fill=(0.90, 0.94, 0.98))
        page.text(12, x + 8, top, section, (0.12, 0.20, 0.32))
        for i, p in enumerate(header[:3]):
            page.text(6.5, x + 235 + 42 * i, top + 1, p, (0.25, 0.34, 0.46))
        if not shown:
            page.text(8, x + 8, top - 30, "No period-aligned rows detected")
            continue
        for r_index, (row, values) in enumerate(shown[:7]):
            y = top - 30 - 24 * r_index
            page.text(8, x + 8, y, str(row.get("metric"))[:34], (0.10, 0.13, 0.18))
            page.text(6, x + 8, y - 9, (str(row.get("sheet")) + "!" + str(row.get("cell")))[:55], (0.42, 0.47, 0.55))
            page.rule(x + 5, y - 13, 360)
            for v_index, value in enumerate(values[:3]):
                page.text(7.5, x + 235 + 42 * v_index, y, _display_number(value, row.get("format") or "number"))
    return page


def _build_page(build, title, anchor, description):
    page = _PdfPage()
    build = build or {}
    page.text(20, 30, _PDF_H - 34, title, (0.12, 0.16, 0.24))
    page.text(8, 30, _PDF_H - 53, "Direct precedents of the selected " + (build.get("anchor") or anchor)
              + " row; cached values only.")
    page.box(30, _PDF_H - 95, 780, 28, fill=(0.90, 0.94, 0.98))
    page.text(11, 42, _PDF_H - 85, "Component", (0.12, 0.20, 0.32))
    periods = build.get("periods") or []
    for i, p in enumerate(periods[:3]):
        page.text(9, 390 + 105 * i, _PDF_H - 85, p, (0.12, 0.20, 0.32))
    components = build.get("components") or []
    if not components:
        page.text(10, 42, _PDF_H - 130, "No direct labelled " + description + " components were resolved from the "
                                                                              "formula.")
    for r, component in enumerate(components[:12]):
        y = _PDF_H - 125 - 30 * r
        page.text(9, 42, y, str(component.get("label"))[:48])
        for i, value in enumerate((component.get("values") or [])[:3]):
            page.text(9, 390 + 105 * i, y, "-" if value is None else _display_number(value))
        page.text(6, 42, y - 10, ", ".join(component.get("sources") or [])[:105], (0.42, 0.47, 0.55))
        page.rule(38, y - 14, 760)
    total = build.get("total")
    if total and periods:
        y = _PDF_H - 145 - 30 * min(len(components), 12)
        page.text(11, 42, y, "Total: " + str(total.get("label")), (0.10, 0.25, 0.42))
        for i, value in enumerate((total.get("values") or [])[:3]):
            page.text(11, 390 + 105 * i, y, _display_number(value), (0.10, 0.25, 0.42))
    formulas = build.get("formulas") or []
    if formulas:
        page.text(8, 42, 70, "Source formulas", (0.30, 0.38, 0.48))
        for i, f in enumerate(formulas[:3]):
            line = "{}  {}  {}".format(f.get("period"), f.get("cell"), f.get("formula"))
            page.text(6, 42, 56 - 11 * i, line[:125], (0.30, 0.38, 0.48))
    return page


def _calculation_tree(calculation):
    if calculation.get("tree"):
        return calculation["tree"]
    nodes = {n["cell"]: n for n in calculation.get("nodes") or []}
    children = {}
    for e in calculation.get("edges") or []:
        children.setdefault(e["to"], []).append((e["from"], e.get("role")))

    def build(cell, role, path):
        item = dict(nodes.get(cell) or {"cell": cell})
        item["role"] = role
        item["inputs"] = [build(c, r, path | {cell}) for c, r in children.get(cell, []) if c not in path | {cell}]
        return item

    root = calculation.get("root")
    return build(root, None, frozenset()) if root else None


def _rate_text(v):
    number = _explain_number(v)
    if number is None:
        return "growth driver" if v is None else str(v)
    return "{:.2%}".format(number) if 0 < abs(number) < 0.01 else "{:.1%}".format(number)


def _step_summary(item):
    method = item.get("method")
    inputs = item.get("inputs") or []
    names = [c.get("label") or c.get("cell") or "input" for c in inputs]
    label = item.get("label")
    if method == "link" and inputs:
        return "Linked from {} ({}).".format(names[0], inputs[0].get("cell"))
    if method == "lookup" and inputs:
        return "Period lookup from {} ({}).".format(names[0], inputs[0].get("cell"))
    if method == "roll_forward":
        prior = next((c for c in inputs if c.get("role") == "prior_period"), None)
        rate = next((c for c in inputs if c.get("role") == "growth_assumption"), None)
        text = "Roll-forward: {} value x (1 + {})".format(
            (prior or {}).get("period") or "prior-period", _rate_text(rate.get("value")) if rate else "growth driver")
        others = [c.get("label") or c.get("cell") or "input" for c in inputs if c is not prior and c is not rate]
        if others:
            text += " + " + " + ".join(others[:2])
        return text + "."
    if method == "product_of_drivers":
        return "Driver build: {}.".format(" x ".join(names[:4]) if names else label)
    if method in ("average", "historical_average"):
        periods = [str(c.get("period")) for c in inputs if c.get("period")]
        return "{} of {}.".format("Historical average" if method == "historical_average" else "Average",
                                  ", ".join(periods) if periods else "referenced observations")
    if method == "sum_of_components":
        return "Sum of " + ", ".join(names[:4]) + "."
    if method == "arithmetic_bridge":
        return "Bridge using " + ", ".join(names[:4]) + "."
    if method == "hardcode":
        value = item.get("value")
        number = _explain_number(value)
        low = (label or "").lower()
        shown = _rate_text(value) if number is not None and abs(number) < 1 and any(w in low for w in _RATE_WORDS) \
            else _display_number(value)
        return "Forecast assumption: {} = {}.".format(label or "Value", shown)
    return item.get("explanation") or "{} is formula-driven.".format(label)


def _audit_steps(tree):
    found, seen = [], builtins.set()

    def walk(item, depth):
        cell = item.get("cell")
        if cell in seen:
            return
        seen.add(cell)
        method = item.get("method")
        priority = None
        if method == "link":
            priority = 100 if depth == 0 else 64
        elif method == "lookup":
            priority = 96 if depth == 0 else 78
        elif method in _AUDIT_PRIORITY:
            priority = _AUDIT_PRIORITY[method]
        elif method == "hardcode" and item.get("period_type") == "estimate" and item.get("role") != "growth_assumption":
            number = _explain_number(item.get("value"))
            priority = 84 if number is not None and abs(number) <= 1.5 else 74
        if priority is not None:
            found.append((priority - 2 * depth, len(found), item))
        for child in item.get("inputs") or []:
            walk(child, depth + 1)

    if tree:
        walk(tree, 0)
    best = sorted(found, key=lambda t: (-t[0], t[1]))[:7]
    return [t[2] for t in sorted(best, key=lambda t: t[1])]


def _audit_page(build, prefix):
    page = _PdfPage()
    entries = (build or {}).get("driver_analysis") or []
    period = entries[0].get("period") if entries else None
    page.text(20, 30, _PDF_H - 34, prefix + " Driver Audit - " + str(period or "forecast"), (0.12, 0.16, 0.24))
    page.text(8, 30, _PDF_H - 53, "Top-down formula trace: component handoff, roll-forward, operating drivers and "
                                  "assumptions.")
    if not entries:
        page.text(10, 42, _PDF_H - 105, "No forecast component formulas were resolved for a driver audit.")
    for k, entry in enumerate(entries[:6]):
        x = 30 + 400 * (k % 2)
        top = _PDF_H - 86 - 156 * (k // 2)
        page.box(x, top - 142, 382, 142, fill=(0.98, 0.99, 1.0), stroke=(0.82, 0.86, 0.91), line=0.5)
        page.box(x, top - 22, 382, 22, fill=(0.86, 0.92, 0.98))
        page.text(9.5, x + 8, top - 14, str(entry.get("component"))[:38], (0.10, 0.20, 0.34))
        value = entry.get("value")
        shown = "-" if value is None else _display_number(value)
        page.text(8, x + 285, top - 14, "{}  {}".format(entry.get("period"), shown[:18]))
        steps = _audit_steps(_calculation_tree(entry.get("calculation") or {}))
        if not steps:
            page.text(7, x + 8, top - 43, "No deeper formula steps resolved.")
        for n, item in enumerate(steps):
            y = top - 35 - 16 * n
            page.text(6.4, x + 8, y, _clip("{}. {}".format(n + 1, _step_summary(item)), 94))
            page.text(5.0, x + 18, y - 7, _clip("{}  {}".format(item.get("cell"), item.get("formula") or ""), 114),
                      (0.40, 0.47, 0.57))
    return page


# Helvetica advance widths (thousandths of the size) of the printable ASCII characters,
# from " " to "~"; other characters count as the widest.
_HELVETICA_WIDTHS = (
    278, 278, 355, 556, 556, 889, 667, 191, 333, 333, 389, 584, 278, 333, 278, 278, 556, 556, 556, 556, 556, 556,
    556, 556, 556, 556, 278, 278, 584, 584, 584, 556, 1015, 667, 667, 722, 722, 667, 611, 778, 722, 278, 500, 667,
    556, 833, 722, 778, 667, 778, 722, 667, 611, 722, 667, 944, 667, 667, 611, 278, 278, 278, 469, 556, 333, 556,
    556, 500, 556, 556, 278, 556, 556, 222, 222, 500, 222, 833, 556, 556, 556, 556, 333, 500, 278, 556, 500, 722,
    500, 500, 500, 334, 260, 334, 584)


def _text_width(text, size):
    return size * sum(_HELVETICA_WIDTHS[ord(ch) - 32] if 32 <= ord(ch) < 127 else 1015 for ch in text) / 1000.0


def _fit_text(text, size, width):
    """The text cut, with "...", to fit the width at the size in Helvetica."""
    text = " ".join(str(text).split())
    if _text_width(text, size) <= width:
        return text
    while text and _text_width(text + "...", size) > width:
        text = text[:-1]
    return text.rstrip() + "..."


# The map's layout: four columns of boxes under their headings, edges in the gutters.
_MAP_BOX_W, _MAP_BOX_H, _MAP_STEP, _MAP_TOP = 170, 34, 39, _PDF_H - 122
_MAP_CHANNEL_Y = _PDF_H - 84  # the lane between the headings and the first boxes


def _map_page(graph):
    page = _PdfPage()
    page.text(18, 30, _PDF_H - 32, "{} - Financial Model Map".format(graph.get("sheet")), (0.12, 0.16, 0.24))
    types = [t.get("type") for t in (graph.get("model_types") or [])[:3]]
    page.text(9, 30, _PDF_H - 49, (", ".join(types) if types else "Unclassified model") + " | as of "
              + str(graph.get("as_of")))
    nodes = graph.get("nodes") or []
    # Cell ids name their sheet when the map spans more than one.
    several_sheets = len({n.get("sheet") for n in nodes}) > 1
    box_of = {}
    for g, (title, kinds, colour) in enumerate(_MAP_COLUMNS):
        x = 20 + 195 * g
        page.text(10, x, _PDF_H - 76, title, (0.25, 0.30, 0.38))
        members = [n for kind in kinds for n in nodes if n.get("kind") == kind]
        boxes = []
        for n in members:
            key = " ".join(str(n.get("label") or "").strip().lower().split())
            box = next((b for b in boxes if b["key"] == key), None)
            if box is None:
                box = {"key": key, "nodes": []}
                boxes.append(box)
            box["nodes"].append(n)
        for i, box in enumerate(boxes[:12]):
            y = _MAP_TOP - _MAP_STEP * i
            first = box["nodes"][0]
            cell = str(first.get("id") if several_sheets else first.get("cell"))
            count = " ({} cells)".format(len(box["nodes"])) if len(box["nodes"]) > 1 else ""
            label = _fit_text(first.get("label") or "", 8, _MAP_BOX_W - 10 - _text_width(count, 8)) + count
            page.box(x, y, _MAP_BOX_W, _MAP_BOX_H, fill=colour, stroke=(0.22, 0.27, 0.34), line=0.5)
            page.text(8, x + 5, y + 21, label)
            page.text(6, x + 5, y + 8, _fit_text(cell + " | " + ", ".join(first.get("evidence") or []), 6,
                                                  _MAP_BOX_W - 10))
            for n in box["nodes"]:
                box_of[n.get("id")] = (g, x, y)
    drawn = builtins.set()
    for e in graph.get("edges") or []:
        a, b = box_of.get(e.get("from")), box_of.get(e.get("to"))
        if not a or not b or (a[1:], b[1:]) in drawn or a == b:
            continue
        drawn.add((a[1:], b[1:]))
        _map_edge(page, a, b)
    return page


def _map_edge(page, a, b):
    """An edge from box a to box b that never crosses a box: straight to the next column,
    else out through the gutters and along the lane above the boxes; within one column a
    bracket on its right side."""
    colour, width = (0.38, 0.45, 0.55), 0.7
    (ga, xa, ya), (gb, xb, yb) = a, b
    ya, yb = ya + _MAP_BOX_H / 2, yb + _MAP_BOX_H / 2
    right = xa + _MAP_BOX_W
    if gb == ga + 1:
        points = [(right, ya), (xb, yb)]
    elif gb == ga:
        points = [(right, ya), (right + 8, ya), (right + 8, yb), (right, yb)]
    else:
        out_x = right + 12
        in_x = xb - 12 if gb > ga else xb + _MAP_BOX_W + 12
        end_x = xb if gb > ga else xb + _MAP_BOX_W
        points = [(right, ya), (out_x, ya), (out_x, _MAP_CHANNEL_Y), (in_x, _MAP_CHANNEL_Y), (in_x, yb), (end_x, yb)]
    for (x0, y0), (x1, y1) in zip(points, points[1:]):
        page.line(x0, y0, x1, y1, colour, width)


def _write_model_pdf(path, graph):
    """The analysis as a six-page PDF drawn with the standard Helvetica font."""
    pages = [_overview_page(graph), _build_page(graph.get("revenue_build"), "Revenue Build", "Total Income", "revenue"),
             _audit_page(graph.get("revenue_build"), "Revenue"),
             _build_page(graph.get("net_income_build"), "Net Income Build", "Net Income", "profit and loss"),
             _audit_page(graph.get("net_income_build"), "Net Income"), _map_page(graph)]
    objects = [b"<< /Type /Catalog /Pages 2 0 R >>",
               b"<< /Type /Pages /Kids [3 0 R 5 0 R 7 0 R 9 0 R 11 0 R 13 0 R] /Count 6 >>"]
    for i, page in enumerate(pages):
        stream = page.data()
        objects.append("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 842 595] /Resources << /Font << /F1 15 0 R >> >> "
                       "/Contents {} 0 R >>".format(4 + 2 * i).encode("ascii"))
        objects.append("<< /Length {} >>\nstream\n".format(len(stream)).encode("ascii") + stream + b"\nendstream")
    objects.append(b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>")
    out = bytearray(b"%PDF-1.4\n")
    offsets = []
    for number, body in enumerate(objects, start=1):
        offsets.append(len(out))
        out += "{} 0 obj\n".format(number).encode("ascii") + body + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n0 16\n0000000000 65535 f \n"
    for offset in offsets:
        out += "{:010d} 00000 n \n".format(offset).encode("ascii")
    out += "trailer << /Size 16 /Root 1 0 R >>\nstartxref\n{}\n%%EOF\n".format(xref).encode("ascii")
    with open(path, "wb") as f:
        f.write(bytes(out))


def export_model_map(path, name=None, as_of=None, max_nodes=240):
    """Writes the model analysis (a sheet's with `name`, else the workbook's) as .json or a six-page .pdf.

    A relative path is taken from the folder the program was started in; the run prints where the file went."""
    path = _user_path(path)
    base = os.path.basename(str(path))
    extension = base[base.rfind("."):].lower() if "." in base else ""
    if extension not in (".json", ".pdf"):
        raise ValueError("model map path must end in .json or .pdf")
    _check_export_target(path)
    graph = analyze_workbook(as_of, max_nodes) if name is None else analyze_model(name, as_of, max_nodes)
    if extension == ".json":
        if os.environ.get("TESSAROLUNE_PRETTY_JSON") == "1":
            text = json.dumps(graph, indent=2, default=str, allow_nan=False)
        else:
            text = json.dumps(graph, separators=(",", ":"), default=str, allow_nan=False)
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)
    else:
        _write_model_pdf(path, graph)
    _wrote(path)
    return graph


def _flush():
    with open(_path("writes.json"), "w", encoding="utf-8") as f:
        json.dump(_writes, f)
    if _charts:
        with open(_path("charts.json"), "w", encoding="utf-8") as f:
            json.dump(_charts, f)


atexit.register(_flush)
