// xlsx_cell_reader.cpp: the cell reader of xlsx/xlsm packages.
//
// Index:
//   cell reader: read_worksheet, read_xlsx_values, read_xlsx_formulas
//   cell reader: runs of rows  xlsx_sheet_data_in_memory, read_xlsx_row_run
#include <algorithm>
#include <charconv>
#include <cstring>
#include <unordered_map>

#include "files/load/load_stages.h"
#include "files/load/sheet_from_range.h"
#include "files/package/inflated_parts.h"
#include "files/package/ooxml_helpers.h"
#include "files/xlsx/read/xlsx_reader.h"
#include "files/xlsx/read/xlsx_reader_parts.h"
#include "files/xlsx/read/xlsx_reader_text.h"
#include "platform/process_memory.h"
#include "platform/utf8.h"

// ---------------------------------------------------------------- cell reader
//
// One pass over sheetData. Each c element collects its type, style, value text,
// inline string and formula; its end tag emits the value and/or the formula.

struct SharedFormulaAnchor {
    SharedFormulaCut cut;  // its text, cut at its references
    uint32_t row = 0, col = 0;
    uint32_t group = 0;  // its number in the run's groups (runs of rows alone)
};

struct PendingSharedCell {
    uint32_t row, col;
    std::string si;
};

// The t attribute of a c element; any other value reads as a number, as "n" does.
enum class CellType : uint8_t { Number, SharedString, InlineString, String, Bool, Error, Date };

static CellType cell_type_of(std::string_view t) {
    if (t.size() == 1) {
        switch (t[0]) {
        case 's': return CellType::SharedString;
        case 'b': return CellType::Bool;
        case 'e': return CellType::Error;
        case 'd': return CellType::Date;
        default: return CellType::Number;
        }
    }
    if (t == "str") return CellType::String;
    if (t == "inlineStr") return CellType::InlineString;
    return CellType::Number;
}

// The t attribute of an f element, as far as the reader tells them apart.
enum class FormulaKind : uint8_t { Normal, Shared, DataTable };

static FormulaKind formula_kind_of(std::string_view t) {
    if (t == "shared") return FormulaKind::Shared;
    if (t == "dataTable") return FormulaKind::DataTable;
    return FormulaKind::Normal;
}

struct CellScratch {
    uint64_t row = 0, col = 0;  // 0-based; beyond the limits the cell is skipped
    bool in_range = false;
    CellType type = CellType::Number;
    uint64_t style = 0;
    bool have_value = false, have_inline = false, have_formula = false;
    std::string value, inline_text, formula;
    FormulaKind formula_kind = FormulaKind::Normal;
    std::string formula_si;
    bool formula_has_text = false;
};

struct WorksheetSink {
    ValueRange* values = nullptr;
    FormulaRange* formulas = nullptr;
    std::vector<PreparedFormula>* prepared = nullptr;  // in place of formulas: texts as the Sheet keeps them
    const XlsxReaderState* state = nullptr;
    std::unordered_map<std::string, SharedFormulaAnchor> shared;
    std::vector<PendingSharedCell> pending;
    std::vector<uint64_t>* formula_cells = nullptr;
    std::vector<XlsxDeferredShared>* deferred = nullptr;  // a run of rows' cells before any anchor of theirs
    XlsxRowRun* groups = nullptr;  // a run of rows' groups: group_anchors, group_of
};

// The ref of an f element with t="array", when it spans more than its anchor (r, c): the
// anchor spills over that range, whose other cells hold the array's cached values.
static void note_array_area(WorksheetSink& sink, std::string_view ref, uint64_t r, uint64_t c) {
    size_t colon = ref.find(':');
    uint32_t r0, c0, r1, c1;
    if (!sink.values || colon == std::string_view::npos || !parse_cell_reference(ref.substr(0, colon), r0, c0) ||
        !parse_cell_reference(ref.substr(colon + 1), r1, c1))
        return;
    if (r0 != r || c0 != c || r1 < r0 || c1 < c0 || (r1 == r0 && c1 == c0)) return;
    sink.values->array_areas.push_back({r0, c0, r1 - r0 + 1, c1 - c0 + 1});
}

static std::optional<double> parse_double(std::string_view t) {
    // Whole numbers of up to 15 digits are exact doubles: no need for the general reader.
    if (!t.empty() && t.size() <= 16) {
        size_t i = t[0] == '-' ? 1 : 0;
        uint64_t n = 0;
        bool digits = i < t.size() && t.size() - i <= 15;
        for (size_t k = i; digits && k < t.size(); ++k) {
            if (t[k] < '0' || t[k] > '9') digits = false;
            else n = n * 10 + (uint64_t)(t[k] - '0');
        }
        if (digits) return i ? -(double)n : (double)n;
        // Digits, a point and digits, 15 in all: the whole digits over a power of ten, both
        // exact doubles, so the one rounding of the division is the decimal's own rounding.
        static constexpr double TENS[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
        n = 0;
        size_t k = i, point = 0;
        for (; k < t.size() && t[k] >= '0' && t[k] <= '9'; ++k) n = n * 10 + (uint64_t)(t[k] - '0');
        if (k > i && k + 1 < t.size() && t[k] == '.' && t.size() - i <= 16) {
            point = k++;
            for (; k < t.size() && t[k] >= '0' && t[k] <= '9'; ++k) n = n * 10 + (uint64_t)(t[k] - '0');
            if (k == t.size()) {
                const double v = (double)n / TENS[t.size() - point - 1];
                return i ? -v : v;
            }
        }
    }
    double v = 0;
    const char* b = t.data();
    const char* e = b + t.size();
    while (b < e && (*b == ' ' || *b == '\t' || *b == '\n' || *b == '\r')) ++b;
    while (e > b && (e[-1] == ' ' || e[-1] == '\t' || e[-1] == '\n' || e[-1] == '\r')) --e;
    if (b < e && *b == '+') ++b;
    // Only digit syntax is a number: "nan" and "inf" stay text, as everywhere else.
    const char* first = b < e && *b == '-' ? b + 1 : b;
    if (first >= e || !((*first >= '0' && *first <= '9') || *first == '.')) return std::nullopt;
    auto res = std::from_chars(b, e, v);
    if (res.ec != std::errc() || res.ptr != e || b == e) return std::nullopt;
    return v;
}

// Plain digits on the fast path; anything else through the general reader.
static std::optional<uint64_t> parse_unsigned_attr(std::string_view t) {
    uint64_t v = 0;
    if (!t.empty() && t.size() <= 9) {
        bool digits = true;
        for (char ch : t) {
            if (ch < '0' || ch > '9') { digits = false; break; }
            v = v * 10 + (uint64_t)(ch - '0');
        }
        if (digits) return v;
    }
    return parse_unsigned_text(t);
}

static uint64_t parse_style_index(std::string_view t) { return parse_unsigned_attr(t).value_or(0); }

static void emit_value(WorksheetSink& sink, const CellScratch& c) {
    ValueRange& out = *sink.values;
    const uint32_t row = (uint32_t)c.row, col = (uint32_t)c.col;
    const CellType t = c.type;
    if (t == CellType::SharedString) {
        if (!c.have_value) goto formula_only;
        std::optional<double> idx = parse_double(c.value);
        const auto& strings = *sink.state->shared_strings;
        if (!idx || *idx < 0 || *idx >= (double)strings.size() || *idx != (double)(uint64_t)*idx) {
            ++out.missing_shared_strings;
            goto formula_only;
        }
        value_range_push_text(out, row, col, ReaderValueKind::Text, strings[(size_t)*idx]);
        return;
    }
    if (t == CellType::InlineString) {
        if (c.have_inline) value_range_push_text(out, row, col, ReaderValueKind::Text, c.inline_text);
        else if (c.have_value) value_range_push_text(out, row, col, ReaderValueKind::Text, c.value);
        else goto formula_only;
        return;
    }
    if (!c.have_value) goto formula_only;
    if (t == CellType::String) {
        value_range_push_text(out, row, col, ReaderValueKind::Text, c.value);
        return;
    }
    // An empty value of any other type is no value, not the empty text.
    if (c.value.empty()) goto formula_only;
    if (t == CellType::Bool) {
        ReaderCell cell;
        cell.row = row;
        cell.col = col;
        cell.kind = ReaderValueKind::Bool;
        if (c.value == "1" || c.value == "true") cell.boolean = true;
        else if (c.value == "0" || c.value == "false") cell.boolean = false;
        else {
            value_range_push_text(out, row, col, ReaderValueKind::Text, c.value);
            return;
        }
        out.cells.push_back(cell);
        return;
    }
    if (t == CellType::Error) {
        value_range_push_text(out, row, col, ReaderValueKind::Error, c.value);
        return;
    }
    if (t == CellType::Date) {
        if (std::optional<double> serial = iso_datetime_serial(c.value))
            value_range_push_number(out, row, col, ReaderValueKind::DateTime, *serial);
        else
            value_range_push_text(out, row, col, ReaderValueKind::IsoDateTime, c.value);
        return;
    }
    {
        // "n" or no type: a number, a date serial under a date-time or duration format.
        std::optional<double> v = parse_double(c.value);
        if (!v) {
            value_range_push_text(out, row, col, ReaderValueKind::Text, c.value);
            return;
        }
        const std::vector<uint8_t>& kinds = sink.state->cell_format_kinds;
        uint8_t kind = c.style < kinds.size() ? kinds[(size_t)c.style] : (uint8_t)CELL_FORMAT_OTHER;
        if (kind == CELL_FORMAT_OTHER) {
            value_range_push_number(out, row, col, ReaderValueKind::Float, *v);
        } else {
            // Durations are lengths of time, not dates: the 1904 system does not move them,
            // nor times of day (a serial below 1), which would otherwise gain 1462 days.
            bool shift = kind == CELL_FORMAT_DATETIME && sink.state->date1904 && !(*v >= 0 && *v < 1);
            double serial = *v + (shift ? 1462.0 : 0.0);
            value_range_push_number(out, row, col, ReaderValueKind::DateTime, serial);
        }
        return;
    }
formula_only:
    // A formula without a cached value still counts for the bounds.
    if (c.have_formula && c.formula_kind != FormulaKind::DataTable) value_range_push_number(out, row, col, ReaderValueKind::Empty, 0);
}

// A copy of a formula text with capacity for one byte more: the load puts "=" in front of it
// in place rather than in a copy of its own.
static std::string formula_text_copy(const std::string& t) {
    std::string out;
    out.reserve(t.size() + 1);
    out.append(t);
    return out;
}

// A formula text without "=", as the reader read it or as the Sheet keeps it; `group` + 1
// when it is a shared group's member, its anchor's text moved.
static void push_formula(WorksheetSink& sink, uint32_t row, uint32_t col, std::string&& body, uint32_t group = 0) {
    if (group && sink.groups) {
        sink.groups->group_of.resize(sink.prepared->size(), 0);  // the formulas before it: no group's
        sink.groups->group_of.push_back(group);
    }
    if (sink.prepared) sink.prepared->push_back({row, col, prepare_formula_text(std::move(body))});
    else sink.formulas->cells.push_back({row, col, std::move(body)});
}

static void emit_formula(WorksheetSink& sink, const CellScratch& c) {
    if (!c.have_formula || c.formula_kind == FormulaKind::DataTable) return;
    const uint32_t row = (uint32_t)c.row, col = (uint32_t)c.col;
    if (c.formula_kind == FormulaKind::Shared) {
        if (c.formula_has_text && !c.formula.empty()) {
            // The group's anchor: its text is the others' model.
            uint32_t group = 0;
            if (sink.groups) {
                group = (uint32_t)sink.groups->group_anchors.size();
                sink.groups->group_anchors.push_back((uint32_t)sink.prepared->size());
            }
            SharedFormulaAnchor& a = sink.shared[c.formula_si];
            cut_shared_formula(c.formula, a.cut);
            a.row = row, a.col = col, a.group = group;
            push_formula(sink, row, col, formula_text_copy(c.formula));
            return;
        }
        auto it = sink.shared.find(c.formula_si);
        if (it == sink.shared.end() && sink.deferred && sink.prepared) {
            sink.deferred->push_back({sink.prepared->size(), c.formula_si});
            sink.prepared->push_back({row, col, nullptr});
            return;
        }
        if (it == sink.shared.end()) {
            sink.pending.push_back({row, col, c.formula_si});
            return;
        }
        const SharedFormulaAnchor& a = it->second;
        bool off_sheet = false;
        std::string text = shift_shared_formula(a.cut, (int64_t)row - a.row, (int64_t)col - a.col, &off_sheet);
        if (!text.empty()) push_formula(sink, row, col, std::move(text), off_sheet ? 0 : a.group + 1);
        return;
    }
    if (!c.formula.empty()) push_formula(sink, row, col, formula_text_copy(c.formula));
}

static void finish_cell(WorksheetSink& sink, const CellScratch& c) {
    if (!c.in_range) return;
    if (sink.values) emit_value(sink, c);
    if (sink.formulas || sink.prepared) emit_formula(sink, c);
    if (sink.formula_cells && c.have_formula && c.formula_kind != FormulaKind::DataTable)
        sink.formula_cells->push_back(c.row << 32 | c.col);
}

static XlsxReadStatus xml_failure(std::string_view part, const XmlReader& r) {
    return {XlsxReadError::XmlError, "the worksheet part " + std::string(part) + " is malformed: " + r.error};
}

// Pre-sizes the cell list from <dimension ref="A1:D10">. Reserved capacity is only address
// space until cells arrive, so a dimension larger than the data costs little; the cap
// keeps a bogus one from asking for more than a large sheet needs. A read of formulas
// alone sizes their list so: growing it would move and touch every cell again.
// What <dimension ref="A1:D10"/> says: its first cell, and the cells it spans when that is a
// list size a large sheet may need (0 otherwise). False when it is not a range.
struct SheetDimension {
    uint32_t first_row = 0, first_col = 0;
    size_t cells = 0;
};
static bool read_dimension(const XmlStartTag& tag, SheetDimension& out) {
    std::optional<std::string_view> ref = xml_attr_value(tag, "ref");
    size_t colon = ref ? ref->find(':') : std::string_view::npos;
    uint32_t r0, c0, r1, c1;
    if (colon == std::string_view::npos) return false;
    if (!parse_cell_reference(ref->substr(0, colon), r0, c0) || !parse_cell_reference(ref->substr(colon + 1), r1, c1)) return false;
    if (r1 < r0 || c1 < c0) return false;
    out.first_row = r0;
    out.first_col = c0;
    uint64_t n = (uint64_t)(r1 - r0 + 1) * (uint64_t)(c1 - c0 + 1);
    out.cells = n >= 1 && n <= ((uint64_t)1 << 22) ? (size_t)n : 0;
    return true;
}

static void reserve_from_dimension(const XmlStartTag& tag, WorksheetSink& sink) {
    SheetDimension d;
    if ((!sink.values && !sink.formulas) || !read_dimension(tag, d)) return;
    if (d.cells == 0) return;
    if (sink.values) reserve_in_huge_pages(sink.values->cells, d.cells);
    else reserve_in_huge_pages(sink.formulas->cells, d.cells);
}

// The worksheet part of a sheet, or why there is none to read.
static XlsxReadStatus find_worksheet_part(const XlsxReaderState& state, std::string_view sheet, const XlsxSheetPart*& out) {
    out = nullptr;
    const XlsxSheetMetadata* meta = nullptr;
    if (int64_t i = sheet_place(state.sheet_places, sheet); i >= 0) {
        out = &state.sheets[size_t(i)];
        meta = &state.sheet_metadata[size_t(i)];
    }
    if (!out) return {XlsxReadError::SheetNotFound, "sheet '" + std::string(sheet) + "' not found"};
    if (meta->kind == SheetKind::ChartSheet || meta->kind == SheetKind::DialogSheet)
        return {XlsxReadError::NotAWorksheet, "sheet '" + std::string(sheet) + "' is not a worksheet"};
    if (out->part_path.empty())
        return {XlsxReadError::MissingPart, "the workbook does not say where sheet '" + std::string(sheet) + "' is stored"};
    return {};
}

// A read of the whole part, or of a run of whole row elements cut out of sheetData
// (xlsx_sheet_chunks.h). A run gives up, without an error, on what only the whole part
// can read right: a shared formula, or a first row that does not say its number.
struct CellLoopRun {
    bool chunk = false;
    bool at_start = false;  // the run begins where sheetData does: its first row needs no number
    bool declined = false;
};

// What xml_attr_value gives for a tag xml_take_plain_start_tag took.
static std::optional<std::string_view> plain_attr_value(const XmlStartTag& tag, std::string_view name) {
    XmlAttrCursor cursor{tag.attrs};
    for (XmlAttribute a; next_plain_attribute(cursor, a);) {
        if (a.key != name) continue;
        if (!utf8_is_valid(a.value)) return std::nullopt;
        return a.value;
    }
    return std::nullopt;
}

static XlsxReadStatus read_cells(XmlReader& xml, WorksheetSink& sink, const std::string& part_path, CellLoopRun& run) {
    ValueRange* values = sink.values;
    const bool formulas = sink.formulas || sink.prepared;  // their texts are kept
    CellScratch c;
    bool in_sheet_data = run.chunk, in_cell = false;
    bool first_row = true;
    // Which text the current Text events belong to.
    enum { TEXT_NONE, TEXT_VALUE, TEXT_FORMULA } text_target = TEXT_NONE;
    uint64_t next_row = 0;   // 0-based row of a row element without r
    uint64_t current_row = 0;
    uint64_t next_col = 0;
    bool utf8_ok = true;
    // A row start or empty-element tag with its r attribute; false when the read ends there.
    bool stopped = false;
    auto begin_row = [&](std::optional<std::string_view> r) -> bool {
        // A load asked to stop ends here rather than after the part's last row.
        if (sink.state && sink.state->stop.stop_requested()) {
            stopped = true;
            return false;
        }
        current_row = next_row;
        const std::optional<uint64_t> n = r ? parse_unsigned_attr(*r) : std::nullopt;
        // Row numbers past the worksheet are kept as such, so their cells are skipped.
        if (n && *n >= 1) current_row = std::min<uint64_t>(*n, (uint64_t)1 << 40) - 1;
        // A run's first row must say where it is: the rows before it are not read here.
        if (run.chunk && !run.at_start && first_row && !(n && *n >= 1)) {
            run.declined = true;
            return false;
        }
        first_row = false;
        next_row = current_row + 1;
        next_col = 0;
        return true;
    };
    auto row_refusal = [&]() -> XlsxReadStatus {
        if (stopped) return {XlsxReadError::Stopped, "the load was stopped"};
        return {};
    };
    // A c start or empty-element tag, taken by the plain shortcut or the long way; false
    // when a run must give up on it.
    auto begin_cell = [&](XmlEvent ev, bool plain) -> bool {
        if (run.chunk && !run.at_start && first_row) {
            run.declined = true;  // a cell before any row of the run
            return false;
        }
        c.row = current_row;
        c.col = next_col;
        c.in_range = true;
        // One walk over the attributes: this is the hottest tag of a load.
        std::string_view ref, type = "n", style;
        bool have_ref = false, have_type = false, have_style = false;
        auto take = [&](const XmlAttribute& a) {
            if (a.key.size() != 1) return;
            if (a.key[0] == 'r' && !have_ref) { ref = a.value; have_ref = true; }
            else if (a.key[0] == 't' && !have_type) { type = a.value; have_type = true; }
            else if (a.key[0] == 's' && !have_style) { style = a.value; have_style = true; }
        };
        XmlAttrCursor cursor{xml.tag.attrs};
        if (plain) {
            for (XmlAttribute a; next_plain_attribute(cursor, a);) take(a);
        } else {
            while (std::optional<XmlAttribute> a = next_xml_attribute(cursor)) take(*a);
        }
        if (have_ref) {
            uint32_t rr, cc;
            if (parse_cell_reference(ref, rr, cc)) {
                c.row = rr;
                c.col = cc;
                current_row = rr;  // a reference names the row, whatever the row element said
                next_row = std::max<uint64_t>(next_row, (uint64_t)rr + 1);
            } else {
                c.in_range = false;  // beyond the worksheet, or not a reference
            }
        }
        if (c.row >= WORKSHEET_ROWS || c.col >= WORKSHEET_COLUMNS) c.in_range = false;
        next_col = c.col + 1;
        c.type = cell_type_of(type);
        c.style = 0;
        if (have_style) c.style = parse_style_index(style);
        c.have_value = c.have_inline = c.have_formula = c.formula_has_text = false;
        c.value.clear();
        c.formula.clear();
        c.formula_kind = FormulaKind::Normal;
        c.formula_si.clear();
        utf8_ok = true;
        if (ev == XmlEvent::Start) in_cell = true;
        return true;
    };
    for (;;) {
        if (!in_cell && in_sheet_data) {
            // The commonest tag of a load, <c r="A1" s="3">, without the general lexer.
            XmlEvent ev;
            if (xml_take_plain_start_tag(xml, "c", ev)) {
                if (!begin_cell(ev, true)) return {};
                continue;
            }
            if (xml_take_end_tag(xml, "row")) continue;
            if (xml_take_plain_start_tag(xml, "row", ev)) {
                if (!begin_row(plain_attr_value(xml.tag, "r"))) return row_refusal();
                continue;
            }
        }
        if (in_cell && text_target == TEXT_NONE) {
            // The usual shapes inside a cell, taken whole: what the events below would do.
            std::string_view t;
            if (xml_take_simple_element(xml, "v", t)) {
                c.have_value = true;
                if (!t.empty()) utf8_ok = (values ? append_xml_text(c.value, t, false) : xml_text_valid(t, false)) && utf8_ok;
                continue;
            }
            if (xml_take_simple_element(xml, "f", t)) {
                c.have_formula = true;
                c.formula_kind = FormulaKind::Normal;
                c.formula_has_text = true;
                if (!t.empty())
                    utf8_ok = (formulas ? append_xml_text(c.formula, t, false) : xml_text_valid(t, false)) && utf8_ok;
                continue;
            }
            if (xml_take_end_tag(xml, "c")) {
                in_cell = false;
                if (!utf8_ok) c.in_range = false;
                finish_cell(sink, c);
                continue;
            }
        }
        XmlEvent ev = xml_next(xml);
        if (ev == XmlEvent::Error) return xml_failure(part_path, xml);
        if (ev == XmlEvent::Eof) break;
        if (ev == XmlEvent::Text) {
            std::string* keep = text_target == TEXT_VALUE ? (values ? &c.value : nullptr)
                              : text_target == TEXT_FORMULA ? (formulas ? &c.formula : nullptr) : nullptr;
            if (keep) utf8_ok = append_xml_text(*keep, xml.text, xml.cdata) && utf8_ok;
            else if (text_target != TEXT_NONE) utf8_ok = xml_text_valid(xml.text, xml.cdata) && utf8_ok;
            continue;
        }
        std::string_view local = xml_local_name(xml.tag.name);
        if (ev == XmlEvent::End) {
            if (in_cell) {
                if (local == "v" || local == "f") text_target = TEXT_NONE;
                else if (local == "c") {
                    in_cell = false;
                    if (!utf8_ok) c.in_range = false;  // undecodable text: the cell is left out
                    finish_cell(sink, c);
                }
            } else if (local == "sheetData") {
                if (run.chunk) {
                    run.declined = true;  // a run holds only rows
                    return {};
                }
                in_sheet_data = false;
                break;  // nothing after sheetData holds cells
            }
            continue;
        }
        if (!in_sheet_data) {
            if (ev == XmlEvent::Start && local == "sheetData") in_sheet_data = true;
            else if (local == "dimension") reserve_from_dimension(xml.tag, sink);
            continue;
        }
        if (!in_cell) {
            if (local == "row") {
                if (!begin_row(xml_attr_value(xml.tag, "r"))) return row_refusal();
            } else if (local == "c") {
                if (!begin_cell(ev, false)) return {};
                // An empty c element carries only a style: no value, nothing to read.
            }
            continue;
        }
        // Inside a cell.
        if (local == "v") {
            c.have_value = true;
            text_target = ev == XmlEvent::Start ? TEXT_VALUE : TEXT_NONE;
        } else if (local == "f") {
            c.have_formula = true;
            std::optional<std::string_view> ft = xml_attr_value(xml.tag, "t");
            c.formula_kind = ft ? formula_kind_of(*ft) : FormulaKind::Normal;
            if (std::optional<std::string_view> si = xml_attr_value(xml.tag, "si")) c.formula_si.assign(*si);
            if (ft && *ft == "array" && c.in_range)
                if (std::optional<std::string_view> ref = xml_attr_value(xml.tag, "ref"))
                    note_array_area(sink, *ref, c.row, c.col);
            c.formula_has_text = ev == XmlEvent::Start;
            text_target = ev == XmlEvent::Start ? TEXT_FORMULA : TEXT_NONE;
        } else if (local == "is" && ev == XmlEvent::Start) {
            c.have_inline = true;
            if (!read_string_item(xml, c.inline_text)) {
                if (xml.failed) return xml_failure(part_path, xml);
                break;
            }
        } else if (local == "is") {
            c.have_inline = true;
            c.inline_text.clear();
        }
    }
    if ((in_sheet_data && !run.chunk) || in_cell) {
        // The part ended inside the cell data: a damaged file, not a short sheet.
        return {XlsxReadError::XmlError, "the worksheet part " + part_path + " ends early"};
    }
    return {};
}

static XlsxReadStatus read_worksheet(XlsxReaderState& state, std::string_view sheet, ValueRange* values,
                                     FormulaRange* formulas, std::vector<uint64_t>* formula_cells = nullptr) {
    const XlsxSheetPart* part = nullptr;
    if (XlsxReadStatus st = find_worksheet_part(state, sheet, part); st.error != XlsxReadError::None) return st;
    StageScope stage(LOAD_STAGE_CELLS);
    PartStream s;
    std::string error;
    PartOpen opened = open_part_stream(*state.archive, part->part_path, s, error, nullptr);
    if (opened == PartOpen::Absent) return {XlsxReadError::MissingPart, "the worksheet part " + part->part_path + " is missing"};
    if (opened == PartOpen::Failed)
        return {XlsxReadError::MissingPart, "the worksheet part " + part->part_path + " cannot be read: " + error};

    WorksheetSink sink;
    sink.values = values;
    sink.formulas = formulas;
    sink.formula_cells = formula_cells;
    sink.state = &state;
    CellLoopRun whole;
    if (XlsxReadStatus st = read_cells(s.xml, sink, part->part_path, whole); st.error != XlsxReadError::None) return st;
    // Shared cells that came before their group's anchor.
    if (formulas) {
        for (const PendingSharedCell& p : sink.pending) {
            auto it = sink.shared.find(p.si);
            if (it == sink.shared.end()) continue;
            const SharedFormulaAnchor& a = it->second;
            std::string text = shift_shared_formula(a.cut, (int64_t)p.row - a.row, (int64_t)p.col - a.col);
            if (!text.empty()) formulas->cells.push_back({p.row, p.col, std::move(text)});
        }
        formula_range_finish(*formulas);
    }
    if (values) value_range_finish(*values);
    return {};
}

// ---------------------------------------------------------------- cell reader: runs of rows

bool xlsx_sheet_data_in_memory(XlsxReaderState& state, std::string_view sheet, SheetDataInMemory& out) {
    out = SheetDataInMemory{};
    const XlsxSheetPart* part = nullptr;
    if (find_worksheet_part(state, sheet, part).error != XlsxReadError::None) return false;
    int64_t index = zip_find(*state.archive, part->part_path);
    std::string_view in_memory;
    if (index < 0 || !zip_inflated_part(*state.archive, index, in_memory)) return false;
    XmlReader xml;
    xml_reader_init_buffer(xml, in_memory);
    for (;;) {
        XmlEvent ev = xml_next(xml);
        if (ev == XmlEvent::Error || ev == XmlEvent::Eof || ev == XmlEvent::End) return false;
        if (ev != XmlEvent::Start && ev != XmlEvent::Empty) continue;
        std::string_view local = xml_local_name(xml.tag.name);
        if (local == "dimension") {
            // What reserve_from_dimension would reserve, for the caller to share out.
            SheetDimension d;
            if (read_dimension(xml.tag, d)) out.dimension_cells = d.cells;
            continue;
        }
        if (local != "sheetData") continue;
        if (ev == XmlEvent::Empty) return false;
        const std::string_view name = xml.tag.name;
        const size_t begin = xml.pos;
        // The last end tag of that name, found from the end, where it is. An earlier one
        // is an end tag without its start in whichever run holds it, and that run fails:
        // the whole-part read, which stops at the first, then reads the part.
        std::string close = "</";
        close.append(name);
        size_t at = in_memory.size();
        for (;;) {
            at = at == 0 ? std::string_view::npos : in_memory.rfind(close, at - 1);
            if (at == std::string_view::npos || at < begin) return false;
            const size_t after = at + close.size();
            if (after < in_memory.size() && (in_memory[after] == '>' || in_memory[after] == ' ' || in_memory[after] == '\t' ||
                                        in_memory[after] == '\n' || in_memory[after] == '\r'))
                break;
        }
        out.part_path = part->part_path;
        out.rows = in_memory.substr(begin, at - begin);
        // Rows carry sheetData's prefix: "<x:row" under "x:sheetData".
        const size_t prefix = local.size() <= name.size() ? name.size() - local.size() : 0;
        out.row_tag.reserve(prefix + 4);
        out.row_tag.push_back('<');
        out.row_tag.append(name.data(), prefix);
        out.row_tag.append("row");
        return true;
    }
}

void read_xlsx_row_run(const XlsxReaderState& state, const std::string& part_path, std::string_view rows, bool at_start,
                       size_t reserve, XlsxRowRun& out) {
    out.values = ValueRange{};
    out.formulas.clear();
    out.status = {};
    out.declined = false;
    reserve_in_huge_pages(out.values.cells, reserve);
    // As many formulas as cells at most: space that costs nothing until used, and a list that
    // never moves while its texts are made beside it.
    reserve_in_huge_pages(out.formulas, reserve);
    XmlReader xml;
    xml_reader_init_buffer(xml, rows);
    WorksheetSink sink;
    sink.values = &out.values;
    sink.prepared = &out.formulas;
    sink.state = &state;
    sink.deferred = &out.deferred;
    sink.groups = &out;
    out.anchors.clear();
    out.deferred.clear();
    out.group_anchors.clear();
    out.group_of.clear();
    CellLoopRun run;
    run.chunk = true;
    run.at_start = at_start;
    out.status = read_cells(xml, sink, part_path, run);
    out.declined = run.declined;
    for (auto& [si, a] : sink.shared) out.anchors.push_back({si, std::move(a.cut), a.row, a.col, a.group});
}

XlsxReadStatus read_xlsx_values(XlsxReaderState& state, std::string_view sheet, ValueRange& out,
                                std::vector<uint64_t>* formula_cells) {
    out = ValueRange{};
    if (formula_cells) formula_cells->clear();
    XlsxReadStatus st = read_worksheet(state, sheet, &out, nullptr, formula_cells);
    if (st.error != XlsxReadError::None) {
        out = ValueRange{};
        if (formula_cells) formula_cells->clear();
    }
    return st;
}

XlsxReadStatus read_xlsx_values_and_formulas(XlsxReaderState& state, std::string_view sheet, ValueRange& values,
                                             FormulaRange& formulas) {
    values = ValueRange{};
    formulas = FormulaRange{};
    XlsxReadStatus st = read_worksheet(state, sheet, &values, &formulas);
    if (st.error != XlsxReadError::None) {
        values = ValueRange{};
        formulas = FormulaRange{};
    }
    return st;
}

// Whether [begin, end) holds "<f" or ":f" followed by the end of a name.
static bool may_hold_formula_element(const char* begin, const char* end) {
    const char* p = begin + 1;
    while (p + 1 < end && (p = static_cast<const char*>(std::memchr(p, 'f', (size_t)(end - 1 - p))))) {
        char before = p[-1], after = p[1];
        if ((before == '<' || before == ':') &&
            (after == '>' || after == ' ' || after == '/' || after == '\t' || after == '\n' || after == '\r'))
            return true;
        ++p;
    }
    return false;
}

// Inflates a part and looks for an element named f ("<f", or ":f" after a prefix)
// without tokenizing it: most large sheets hold no formula, and this costs a
// fraction of a parse. True when one may be there or the scan could not finish.
static bool part_may_hold_formulas(XlsxReaderState& state, std::string_view sheet) {
    const int64_t place = sheet_place(state.sheet_places, sheet);
    const XlsxSheetPart* part = place >= 0 ? &state.sheets[size_t(place)] : nullptr;
    if (!part || part->part_path.empty()) return true;
    int64_t index = zip_find(*state.archive, part->part_path);
    if (index < 0) return true;
    std::string_view in_memory;
    if (zip_inflated_part(*state.archive, index, in_memory)) return may_hold_formula_element(in_memory.data(), in_memory.data() + in_memory.size());
    ZipStream zs;
    std::string error;
    if (!zip_stream_open(*state.archive, index, zs, &error)) return true;
    std::vector<char> buf(1 << 16);
    size_t carry = 0;
    for (;;) {
        int64_t n = zip_stream_read(zs, buf.data() + carry, buf.size() - carry, &error);
        if (n < 0) return true;
        if (n == 0) return false;
        size_t len = carry + (size_t)n;
        if (may_hold_formula_element(buf.data(), buf.data() + len)) return true;
        carry = std::min<size_t>(2, len);
        std::memmove(buf.data(), buf.data() + len - carry, carry);
    }
}

XlsxReadStatus read_xlsx_formulas(XlsxReaderState& state, std::string_view sheet, FormulaRange& out) {
    out = FormulaRange{};
    if (!part_may_hold_formulas(state, sheet)) {
        // Still report what a parse would: unknown sheets and non-worksheets.
        if (int64_t i = sheet_place(state.sheet_places, sheet); i >= 0) {
            SheetKind kind = state.sheet_metadata[size_t(i)].kind;
            if (kind == SheetKind::ChartSheet || kind == SheetKind::DialogSheet)
                return {XlsxReadError::NotAWorksheet, "sheet '" + std::string(sheet) + "' is not a worksheet"};
            return {};
        }
    }
    XlsxReadStatus st = read_worksheet(state, sheet, nullptr, &out);
    if (st.error != XlsxReadError::None) out = FormulaRange{};
    return st;
}
