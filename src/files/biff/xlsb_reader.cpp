// xlsb_reader.cpp: workbook, styles, shared strings and worksheet parts of .xlsb files.
//
// Grammar of a part (all little-endian):
//   part    := record*
//   record  := type size body        type: 1-2 bytes, size: 1-4 bytes, 7 bits a byte,
//                                    the high bit saying another byte follows
//   cell    := col:u32 style:u24 flags:u8
//   wide    := cch:u32 utf16[cch]     (XLWideString; 0xFFFFFFFF is null where nullable)
//   formula := cce:u32 rgce[cce] cb:u32 rgcb[cb]
//   name    := flags:u32 key:u8 itab:u32 wide formula comment:wide(nullable) ...
//              flags bit 0 hidden, bit 5 built in; itab 0xFFFFFFFF for the workbook,
//              else the 0-based sheet (BundleSh order) the name belongs to
//   pane    := x:f64 y:f64 top_row:u32 left_col:u32 active:u32 flags:u8
//              flags bit 0 frozen: x and y count frozen columns and rows, else they are
//              the split's distances in twips; active 0 bottomRight, 1 topRight,
//              2 bottomLeft, 3 topLeft
// Records read, by part:
//   workbook.bin    WbProp (1904), BundleSh (state, relationship id, name), Name (kept
//                   with its scope, hidden flag and formula), SupSelf/SupSame/SupBookSrc/
//                   SupAddin, SupTabs, ExternSheet
//   styles.bin      Fmt (custom codes), XF inside CellXFs (number format per cell format)
//   sharedStrings   SSTItem
//   sheet*.bin      RowHdr, the cell records, ShrFmla, ArrFmla, Table; apart, the
//                   Pane of the first BeginWsView, before BeginSheetData
//
// Index:
//   records
//   text
//   workbook part
//   styles and shared strings
//   worksheet part
//   the first view's pane
//   open_xlsb_reader, read_xlsb_values, read_xlsb_formulas
#include "files/biff/xlsb_reader.h"

#include <cmath>

#include "files/biff/biff_cells.h"
#include "files/load/load_progress.h"
#include "files/package/ooxml_helpers.h"
#include "files/xlsx/read/xlsx_reader_text.h"

// ---------------------------------------------------------------- records

// A type or size of a record header, as the grammar above reads it; `too_long` begins the
// error when it runs past `max_bytes`.
static bool read_header_number(ByteCursor& c, int max_bytes, const char* too_long, uint32_t& out, std::string& error) {
    out = 0;
    for (int i = 0;; ++i) {
        if (c.pos >= c.size) {
            error = "a record header is cut off at byte " + std::to_string(c.pos);
            return false;
        }
        uint8_t b = c.data[c.pos++];
        out |= uint32_t(b & 0x7F) << (7 * i);
        if (!(b & 0x80)) return true;
        if (i == max_bytes - 1) {
            error = too_long + std::to_string(c.pos);
            return false;
        }
    }
}

bool xlsb_next_record(ByteCursor& c, XlsbRecord& r, std::string& error) {
    if (c.pos >= c.size) return false;
    uint32_t type = 0, size = 0;
    if (!read_header_number(c, 2, "a record type is longer than two bytes at byte ", type, error)) return false;
    if (!read_header_number(c, 4, "a record size is longer than four bytes at byte ", size, error)) return false;
    if (size > c.size - c.pos) {
        error = "record " + std::to_string(type) + " of " + std::to_string(size) + " bytes runs past the end of the part";
        return false;
    }
    r.type = type;
    r.body = std::string_view(reinterpret_cast<const char*>(c.data + c.pos), size);
    c.pos += size;
    return true;
}

// ---------------------------------------------------------------- text

static bool read_wide(ByteCursor& c, std::string& out, bool nullable = false) {
    out.clear();
    uint32_t n = read_u32(c);
    if (nullable && n == 0xFFFFFFFFu) return !c.failed;
    if (c.failed || (uint64_t)n * 2 > cursor_left(c)) {
        c.failed = true;
        return false;
    }
    append_utf16le(out, cursor_take(c, (size_t)n * 2));
    return true;
}

static bool read_parsed_formula(ByteCursor& b, std::string_view& rgce, std::string_view& rgcb) {
    uint32_t cce = read_u32(b);
    if (b.failed || cce > cursor_left(b)) return false;
    rgce = cursor_take(b, cce);
    uint32_t cb = read_u32(b);
    if (b.failed || cb > cursor_left(b)) return false;
    rgcb = cursor_take(b, cb);
    return !b.failed;
}

static bool damaged(std::string& error, std::string_view part, uint32_t type) {
    error = "the " + std::string(part) + " is damaged: record " + std::to_string(type) + " is too short";
    return false;
}

// ---------------------------------------------------------------- workbook part

bool xlsb_read_workbook_part(std::string_view bytes, XlsbReaderState& state, std::string& error) {
    ByteCursor c = byte_cursor(bytes);
    XlsbRecord r;
    std::string e;
    BiffFormulaContext& fc = state.formulas;
    struct PendingName {
        std::string name;
        std::string_view rgce, rgcb;
        uint32_t itab = 0xFFFFFFFFu;
        bool hidden = false;
    };
    std::vector<PendingName> pending_names;
    while (xlsb_next_record(c, r, e)) {
        ByteCursor b = byte_cursor(r.body);
        switch (r.type) {
        case XLSB_WB_PROP:
            state.date1904 = read_u32(b) & 1;
            break;
        case XLSB_BUNDLE_SH: {
            uint32_t hs = read_u32(b);
            read_u32(b);  // tab id
            std::string rel, name;
            if (!read_wide(b, rel, true) || !read_wide(b, name)) return damaged(error, "workbook part", r.type);
            XlsxSheetMetadata meta;
            meta.name = name;
            meta.visibility = hs == 2 ? SheetVisibility::VeryHidden : hs == 1 ? SheetVisibility::Hidden : SheetVisibility::Visible;
            sheet_places_add(state.sheet_places, name, uint32_t(state.sheets.size()));
            state.sheets.push_back({name, ""});
            state.sheet_metadata.push_back(std::move(meta));
            state.sheet_relationship_ids.push_back(rel);
            fc.sheet_names.push_back(name);
            break;
        }
        case XLSB_NAME: {
            uint32_t flags = read_u32(b);
            read_u8(b);  // shortcut key
            uint32_t itab = read_u32(b);
            std::string name;
            if (!read_wide(b, name)) return damaged(error, "workbook part", r.type);
            if ((flags & 0x20) && !name.empty() && name.rfind("_xlnm.", 0) != 0) name = "_xlnm." + name;
            // The formula follows the name; one cut short leaves the name out of the list below.
            std::string_view rgce, rgcb;
            if (read_parsed_formula(b, rgce, rgcb) && !name.empty())
                pending_names.push_back({name, rgce, rgcb, itab, (flags & 1) != 0});
            b.failed = false;
            fc.names.push_back(std::move(name));
            break;
        }
        case XLSB_SUP_SELF:
        case XLSB_SUP_SAME: {
            BiffSupBook s;
            s.self = true;
            fc.supbooks.push_back(std::move(s));
            break;
        }
        case XLSB_SUP_BOOK_SRC:
        case XLSB_SUP_ADDIN: {
            BiffSupBook s;
            if (r.type == XLSB_SUP_BOOK_SRC) read_wide(b, s.file, true);
            fc.supbooks.push_back(std::move(s));
            break;
        }
        case XLSB_SUP_TABS: {
            uint32_t n = read_u32(b);
            if (fc.supbooks.empty() || (uint64_t)n * 4 > cursor_left(b)) return damaged(error, "workbook part", r.type);
            for (uint32_t i = 0; i < n; ++i) {
                std::string s;
                if (!read_wide(b, s)) return damaged(error, "workbook part", r.type);
                fc.supbooks.back().sheets.push_back(std::move(s));
            }
            break;
        }
        case XLSB_EXTERN_SHEET: {
            uint32_t n = read_u32(b);
            if ((uint64_t)n * 12 > cursor_left(b)) return damaged(error, "workbook part", r.type);
            for (uint32_t i = 0; i < n; ++i) {
                BiffExternSheet x;
                x.supbook = read_u32(b);
                x.first = read_i32(b);
                x.last = read_i32(b);
                fc.extern_sheets.push_back(x);
            }
            break;
        }
        default: break;
        }
        if (b.failed) return damaged(error, "workbook part", r.type);
    }
    if (!e.empty()) {
        error = "the workbook part is damaged: " + e;
        return false;
    }
    // The names' formulas once every sheet and external sheet is known.
    state.defined_names.clear();
    for (const PendingName& n : pending_names) {
        std::string text, ignored;
        if (!decompile_biff_formula(fc, n.rgce, n.rgcb, 0, 0, text, ignored) || text.empty()) continue;
        const bool sheet_scope = n.itab != 0xFFFFFFFFu;
        if (sheet_scope && n.itab >= fc.sheet_names.size()) continue;  // a sheet that is not there
        state.defined_names.push_back(DefinedName{n.name, sheet_scope ? fc.sheet_names[n.itab] : std::string(),
                                                  std::move(text), n.hidden});
    }
    return true;
}

// ---------------------------------------------------------------- styles and shared strings

// A part's read that met the load's stop: what it read so far is dropped.
template <class List>
static bool stopped_part(std::string& error, List& read) {
    read.clear();
    error = LOAD_STOPPED_TEXT;
    return false;
}

bool xlsb_read_styles_part(std::string_view bytes, XlsbReaderState& state, std::string& error) {
    ByteCursor c = byte_cursor(bytes);
    XlsbRecord r;
    std::string e;
    std::vector<std::pair<uint16_t, uint8_t>> custom;  // format id -> kind
    bool in_cell_xfs = false;
    state.cell_format_kinds.clear();
    while (xlsb_next_record(c, r, e)) {
        if (state.stop.stop_requested()) return stopped_part(error, state.cell_format_kinds);
        ByteCursor b = byte_cursor(r.body);
        if (r.type == XLSB_BEGIN_CELL_XFS) in_cell_xfs = true;
        else if (r.type == XLSB_END_CELL_XFS) in_cell_xfs = false;
        else if (r.type == XLSB_FMT) {
            uint16_t id = read_u16(b);
            std::string code;
            if (!read_wide(b, code)) return damaged(error, "styles part", r.type);
            custom.push_back({id, format_code_kind(code)});
        } else if (r.type == XLSB_XF && in_cell_xfs) {
            read_u16(b);  // parent
            uint16_t id = read_u16(b);
            if (b.failed) return damaged(error, "styles part", r.type);
            uint8_t kind = 0xFF;
            for (auto it = custom.rbegin(); it != custom.rend(); ++it)
                if (it->first == id) {
                    kind = it->second;
                    break;
                }
            if (kind == 0xFF) kind = builtin_format_kind(std::to_string(id));
            state.cell_format_kinds.push_back(kind);
        }
    }
    if (!e.empty()) {
        error = "the styles part is damaged: " + e;
        return false;
    }
    return true;
}

bool xlsb_read_strings_part(std::string_view bytes, XlsbReaderState& state, std::string& error) {
    ByteCursor c = byte_cursor(bytes);
    XlsbRecord r;
    std::string e;
    state.shared_strings.clear();
    while (xlsb_next_record(c, r, e)) {
        if (state.stop.stop_requested()) return stopped_part(error, state.shared_strings);
        if (r.type != XLSB_SST_ITEM) continue;
        ByteCursor b = byte_cursor(r.body);
        read_u8(b);  // rich and phonetic flags: their runs follow the text
        std::string s;
        if (!read_wide(b, s)) return damaged(error, "shared strings part", r.type);
        state.shared_strings.push_back(std::move(s));
    }
    if (!e.empty()) {
        error = "the shared strings part is damaged: " + e;
        return false;
    }
    return true;
}

// ---------------------------------------------------------------- worksheet part

bool xlsb_read_sheet_part(const XlsbReaderState& state, std::string_view bytes, ValueRange* values,
                          FormulaRange* formulas, std::string& error) {
    ByteCursor c = byte_cursor(bytes);
    XlsbRecord r;
    std::string e;
    uint32_t row = 0;
    BiffSheetFormulas f;
    f.ctx = &state.formulas;
    f.out = formulas;
    // Where the last formula cell was: a shared formula or an array follows its anchor.
    bool have_last_formula = false;
    uint32_t last_row = 0, last_col = 0;
    auto bad = [&](uint32_t type) {
        error = "the worksheet is damaged: record " + std::to_string(type) + " is too short";
        return false;
    };
    while (xlsb_next_record(c, r, e)) {
        ByteCursor b = byte_cursor(r.body);
        if (r.type == XLSB_ROW_HDR) {
            if (state.stop.stop_requested()) {  // a load asked to stop reads no more rows
                error = LOAD_STOPPED_TEXT;
                return false;
            }
            row = read_u32(b);
            if (b.failed) return bad(r.type);
            continue;
        }
        if (r.type == XLSB_SHR_FMLA || r.type == XLSB_ARR_FMLA) {
            BiffSheetFormulas::Anchor a;
            a.first_row = read_u32(b);
            a.last_row = read_u32(b);
            a.first_col = read_u32(b);
            a.last_col = read_u32(b);
            if (r.type == XLSB_ARR_FMLA) read_u8(b);  // always-calculate flag
            std::string_view rgce, rgcb;
            if (!read_parsed_formula(b, rgce, rgcb)) return bad(r.type);
            if (!formulas || !have_last_formula) continue;
            // The anchor is the cell just read; a range not starting there is not trusted.
            if (a.first_row != last_row || a.first_col != last_col || a.last_row < a.first_row || a.last_col < a.first_col)
                continue;
            a.array = r.type == XLSB_ARR_FMLA;
            a.rgce.assign(rgce);
            a.rgcb.assign(rgcb);
            biff_formula_anchor(f, std::move(a));
            continue;
        }
        if (r.type > XLSB_FMLA_ERROR && r.type != XLSB_CELL_RSTRING) continue;
        uint32_t col = read_u32(b);
        uint32_t style = read_u32(b) & 0xFFFFFF;
        if (b.failed) return bad(r.type);
        bool in_range = row < WORKSHEET_ROWS && col < WORKSHEET_COLUMNS;
        std::string text;
        bool is_formula = r.type >= XLSB_FMLA_STRING && r.type <= XLSB_FMLA_ERROR;
        switch (r.type) {
        case XLSB_CELL_BLANK: break;
        case XLSB_CELL_RK:
        case XLSB_CELL_REAL:
        case XLSB_FMLA_NUM: {
            double v = r.type == XLSB_CELL_RK ? biff_rk_number(read_u32(b)) : read_f64(b);
            if (b.failed) return bad(r.type);
            if (values && in_range) biff_push_number(*values, row, col, v, state.cell_format_kinds, style, state.date1904);
            break;
        }
        case XLSB_CELL_ERROR:
        case XLSB_FMLA_ERROR: {
            uint8_t code = read_u8(b);
            if (b.failed) return bad(r.type);
            std::optional<std::string_view> t = biff_error_text(code);
            if (values && in_range) value_range_push_text(*values, row, col, ReaderValueKind::Error, t.value_or("#N/A"));
            break;
        }
        case XLSB_CELL_BOOL:
        case XLSB_FMLA_BOOL: {
            uint8_t v = read_u8(b);
            if (b.failed) return bad(r.type);
            if (values && in_range) {
                ReaderCell cell;
                cell.row = row;
                cell.col = col;
                cell.kind = ReaderValueKind::Bool;
                cell.boolean = v != 0;
                values->cells.push_back(cell);
            }
            break;
        }
        case XLSB_CELL_ST:
        case XLSB_FMLA_STRING:
            if (!read_wide(b, text)) return bad(r.type);
            if (values && in_range) value_range_push_text(*values, row, col, ReaderValueKind::Text, text);
            break;
        case XLSB_CELL_RSTRING:
            read_u8(b);
            if (!read_wide(b, text)) return bad(r.type);
            if (values && in_range) value_range_push_text(*values, row, col, ReaderValueKind::Text, text);
            break;
        case XLSB_CELL_ISST: {
            uint32_t i = read_u32(b);
            if (b.failed) return bad(r.type);
            // An index past the table leaves the cell out, counted for the load's note.
            if (values && in_range && i < state.shared_strings.size())
                value_range_push_text(*values, row, col, ReaderValueKind::Text, state.shared_strings[i]);
            else if (values && in_range)
                ++values->missing_shared_strings;
            break;
        }
        default: break;
        }
        if (!is_formula) continue;
        read_u16(b);  // recalculation flags
        std::string_view rgce, rgcb;
        if (!read_parsed_formula(b, rgce, rgcb)) return bad(r.type);
        have_last_formula = in_range;
        last_row = row;
        last_col = col;
        if (formulas && in_range) biff_formula_cell(f, row, col, rgce, rgcb);
    }
    if (!e.empty()) {
        error = "the worksheet is damaged: " + e;
        return false;
    }
    if (formulas) biff_formulas_finish(f);
    if (values) value_range_finish(*values);
    return true;
}

// ---------------------------------------------------------------- the first view's pane

// Only the first Pane of the first view counts, as in the .xlsx reader: frozen counts past
// the worksheet are dropped, a split distance that is negative, not finite or past 10^9
// twips counts as none that way, and a split of neither distance is none.
static void read_pane_record(std::string_view body, XlsbSheetPane& out) {
    ByteCursor b = byte_cursor(body);
    double x = read_f64(b), y = read_f64(b);
    uint32_t top_row = read_u32(b), left_col = read_u32(b), active = read_u32(b);
    uint8_t flags = read_u8(b);
    if (b.failed) return;
    if (flags & 1) {
        auto count = [](double v, uint64_t limit) -> uint64_t { return v >= 1 && v < double(limit) ? uint64_t(v) : 0; };
        out.cols = count(x, WORKSHEET_COLUMNS);
        out.rows = count(y, WORKSHEET_ROWS);
        return;
    }
    auto twips = [](double v) { return std::isfinite(v) && v > 0 && v <= 1e9 ? v : 0.0; };
    PaneSplit split;
    split.x_twips = twips(x);
    split.y_twips = twips(y);
    if (split.x_twips == 0 && split.y_twips == 0) return;
    if (top_row < WORKSHEET_ROWS && left_col < WORKSHEET_COLUMNS) split.top_left = CellKey{top_row, left_col};
    split.active = active <= 3 ? SheetPane(active) : SheetPane::TopLeft;
    out.split = split;
}

bool xlsb_read_sheet_pane(std::string_view head, XlsbSheetPane& out) {
    out = XlsbSheetPane{};
    ByteCursor c = byte_cursor(head);
    XlsbRecord r;
    std::string e;
    int views = 0;
    bool pane_seen = false;
    while (xlsb_next_record(c, r, e)) {
        if (r.type == XLSB_BEGIN_SHEET_DATA) return true;
        if (r.type == XLSB_BEGIN_WS_VIEW) ++views;
        else if (r.type == XLSB_END_WS_VIEW && views == 1) return true;
        else if (r.type == XLSB_PANE && views == 1 && !pane_seen) {
            pane_seen = true;
            read_pane_record(r.body, out);
        }
    }
    return false;
}

// Views come first in a worksheet part: this much of it is plenty, the rest is not inflated.
static constexpr size_t PANE_HEAD_CAP = size_t(1) << 20;

XlsbSheetPane xlsb_sheet_pane(const XlsbReaderState& state, std::string_view sheet) {
    XlsbSheetPane out;
    const int64_t place = sheet_place(state.sheet_places, sheet);
    if (place < 0 || !state.archive || state.sheet_metadata[size_t(place)].kind != SheetKind::Worksheet) return out;
    const int64_t index = zip_find(*state.archive, state.sheets[size_t(place)].part_path);
    ZipStream s;
    std::string e;
    if (index < 0 || !zip_stream_open(*state.archive, index, s, &e)) return out;
    std::string head;
    char chunk[16384];
    while (head.size() < PANE_HEAD_CAP) {
        const int64_t n = zip_stream_read(s, chunk, sizeof chunk, &e);
        if (n < 0) return XlsbSheetPane{};
        head.append(chunk, size_t(n));
        // Read again from the start: the views are short, and a record cut by the chunk's
        // end is then read whole.
        if (xlsb_read_sheet_pane(head, out) || n == 0) return out;
    }
    return out;
}

// ---------------------------------------------------------------- open_xlsb_reader

// `stop`: the inflate ends between its chunks once it is requested, with "the load was stopped".
static bool read_part(ZipReader& z, const std::string& name, std::string& out, bool& present, std::string& error,
                      const std::stop_token& stop = {}) {
    int64_t i = zip_find(z, name);
    present = i >= 0;
    if (!present) return true;
    std::string e;
    if (!zip_read_whole(z, i, out, &e, stop)) {
        if (stop.stop_requested()) {
            error = LOAD_STOPPED_TEXT;
            return false;
        }
        error = "the part " + name + " cannot be read: " + e;
        return false;
    }
    return true;
}

static SheetKind kind_from_path(std::string_view path) {
    size_t last = path.rfind('/');
    if (last == std::string_view::npos || last == 0) return SheetKind::Worksheet;
    size_t prev = path.rfind('/', last - 1);
    std::string_view folder = path.substr(prev == std::string_view::npos ? 0 : prev + 1,
                                          last - (prev == std::string_view::npos ? 0 : prev + 1));
    if (folder == "chartsheets") return SheetKind::ChartSheet;
    if (folder == "dialogsheets") return SheetKind::DialogSheet;
    if (folder == "macrosheets") return SheetKind::MacroSheet;
    return SheetKind::Worksheet;
}

bool open_xlsb_reader(XlsbReaderState& state, std::unique_ptr<ZipReader> archive, const PackageParts& parts,
                      std::string& error, std::stop_token stop) {
    state = XlsbReaderState{};
    state.stop = std::move(stop);
    state.archive = std::move(archive);
    ZipReader& z = *state.archive;
    const bool named = parts.workbook.size() > 4 && parts.workbook.compare(parts.workbook.size() - 4, 4, ".bin") == 0;
    PackageParts usual;
    usual.workbook = "xl/workbook.bin";
    usual.workbook_rels = "xl/_rels/workbook.bin.rels";
    usual.folder = "xl";
    usual.styles = "xl/styles.bin";
    usual.shared_strings = "xl/sharedStrings.bin";
    if (std::optional<std::string> text = read_zip_part_string(z, usual.workbook_rels)) usual.rels = parse_workbook_rels(*text);
    const PackageParts& p = named ? parts : usual;
    std::string bytes;
    bool present = false;
    if (!read_part(z, p.workbook, bytes, present, error)) return false;
    if (!present) {
        error = "the archive has no workbook part (" + p.workbook + " is missing)";
        return false;
    }
    if (!xlsb_read_workbook_part(bytes, state, error)) return false;
    for (size_t i = 0; i < state.sheets.size(); ++i) {
        auto it = p.rels.find(state.sheet_relationship_ids[i]);
        if (it == p.rels.end()) continue;
        state.sheets[i].part_path = package_part_path(p, it->second);
        state.sheet_metadata[i].kind = kind_from_path(state.sheets[i].part_path);
    }
    if (!read_part(z, p.styles, bytes, present, error, state.stop)) return false;
    if (present && !xlsb_read_styles_part(bytes, state, error)) return false;
    if (!read_part(z, p.shared_strings, bytes, present, error, state.stop)) return false;
    if (present && !xlsb_read_strings_part(bytes, state, error)) return false;
    return true;
}

// ---------------------------------------------------------------- read_xlsb_values, read_xlsb_formulas

static bool read_sheet(XlsbReaderState& state, std::string_view sheet, ValueRange* values, FormulaRange* formulas,
                       std::string& error) {
    if (int64_t place = sheet_place(state.sheet_places, sheet); place >= 0) {
        const size_t i = size_t(place);
        SheetKind kind = state.sheet_metadata[i].kind;
        if (kind == SheetKind::ChartSheet || kind == SheetKind::DialogSheet) return true;
        const std::string& path = state.sheets[i].part_path;
        if (path.empty()) {
            error = "the workbook does not say where sheet '" + std::string(sheet) + "' is stored";
            return false;
        }
        std::string bytes;
        bool present = false;
        if (!read_part(*state.archive, path, bytes, present, error, state.stop)) return false;
        if (!present) {
            error = "the worksheet part " + path + " is missing";
            return false;
        }
        if (xlsb_read_sheet_part(state, bytes, values, formulas, error)) return true;
        if (state.stop.stop_requested()) {
            error = LOAD_STOPPED_TEXT;
            return false;
        }
        error = "the worksheet part " + path + " is damaged" + error.substr(std::string_view("the worksheet is damaged").size());
        return false;
    }
    error = "sheet '" + std::string(sheet) + "' not found";
    return false;
}

bool read_xlsb_values(XlsbReaderState& state, std::string_view sheet, ValueRange& out, std::string& error) {
    out = ValueRange{};
    if (read_sheet(state, sheet, &out, nullptr, error)) return true;
    out = ValueRange{};
    return false;
}

bool read_xlsb_formulas(XlsbReaderState& state, std::string_view sheet, FormulaRange& out, std::string& error) {
    out = FormulaRange{};
    if (read_sheet(state, sheet, nullptr, &out, error)) return true;
    out = FormulaRange{};
    return false;
}
