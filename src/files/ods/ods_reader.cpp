// ods_reader.cpp: sheets, values and formulas of an OpenDocument spreadsheet.
//
// What is read of styles.xml and content.xml (elements by local name, attributes by
// their usual prefixed names):
//   style:style family="table" > style:table-properties table:display="false"   hidden sheets
//   style:style family="table-cell" name= parent-style-name= data-style-name=
//   number:date-style | number:time-style | number:boolean-style name=        numbers shown as
//                                                                              dates or TRUE/FALSE
//   table:table-column number-columns-repeated= default-cell-style-name=
//   office:spreadsheet > table:table name= style-name=                          one sheet
//     table:table-row number-rows-repeated=                                     (inside row groups too)
//       table:table-cell | table:covered-table-cell number-columns-repeated=
//         office:value-type, office:value, office:date-value, office:time-value,
//         office:boolean-value, office:string-value, calcext:value-type, table:formula
//         text:p | text:h       paragraphs, joined by LF; inside them text:s c=, text:tab,
//                               text:line-break; office:annotation, text:note and drawings skipped
//     table:named-expressions > table:named-range name= cell-range-address=     defined names,
//                             | table:named-expression name= expression=       a table's own
//                                                                              inside the table
// and of settings.xml, the first view's
//   config:config-item-map-named name="Tables" > config:config-item-map-entry name=(sheet)
//     config:config-item name= HorizontalSplitMode, VerticalSplitMode (2: frozen),
//                             HorizontalSplitPosition (columns), VerticalSplitPosition (rows)
// Repeats are expanded only for cells that hold something, and never past the
// worksheet limits or ODS_REPEAT_CELL_LIMIT cells per sheet.
//
// Index:
//   text helpers, iso_duration_days
//   ContentPass: the streamed pass over content.xml
//   styles: date and boolean number styles, hidden sheets
//   cells: value of a finished cell
//   rows: repeats
//   read_content, read_named_expression
//   read_settings: frozen panes
//   open_ods_reader, read_ods_values, read_ods_formulas
#include "files/ods/ods_reader.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <map>
#include <set>

#include "files/load/load_progress.h"
#include "files/ods/ods_formula.h"
#include "files/package/ooxml_helpers.h"
#include "files/xlsx/read/xlsx_reader_text.h"

// ---------------------------------------------------------------- text helpers

// A cell holds at most this many characters, so runs of text:s stop there.
static constexpr uint64_t k_cell_text_limit = 32767;

static bool is_start(XmlEvent ev) { return ev == XmlEvent::Start || ev == XmlEvent::Empty; }

static std::optional<std::string> attr_text(const XmlStartTag& tag, std::string_view key) {
    return xml_qualified_attr_value(tag, key);
}

// A repeat count: at least 1, counted in 64 bits and held below 2^40 so sums stay exact.
static uint64_t repeat_count(const XmlStartTag& tag, std::string_view key) {
    std::optional<std::string_view> v = xml_attr_value(tag, key);
    if (!v) return 1;
    std::string_view t = *v;
    uint64_t n = 0;
    for (char c : t) {
        if (c < '0' || c > '9') return 1;
        n = n * 10 + (uint64_t)(c - '0');
        if (n > (uint64_t(1) << 40)) n = uint64_t(1) << 40;
    }
    return n == 0 ? 1 : n;
}

static std::optional<double> parse_number(std::string_view t) {
    while (!t.empty() && (t.front() == ' ' || t.front() == '\t')) t.remove_prefix(1);
    while (!t.empty() && (t.back() == ' ' || t.back() == '\t')) t.remove_suffix(1);
    if (!t.empty() && t.front() == '+') t.remove_prefix(1);
    const char* first = !t.empty() && t.front() == '-' ? t.data() + 1 : t.data();
    // Only digit syntax is a number: "nan" and "inf" are not.
    if (first >= t.data() + t.size() || !((*first >= '0' && *first <= '9') || *first == '.')) return std::nullopt;
    double v = 0;
    auto r = std::from_chars(t.data(), t.data() + t.size(), v);
    if (r.ec != std::errc() || r.ptr != t.data() + t.size() || !std::isfinite(v)) return std::nullopt;
    return v;
}

std::optional<double> iso_duration_days(std::string_view t) {
    bool negative = false;
    if (!t.empty() && t[0] == '-') {
        negative = true;
        t.remove_prefix(1);
    }
    if (t.empty() || t[0] != 'P') return std::nullopt;
    size_t i = 1;
    bool in_time = false, any = false;
    double days = 0;
    char last_unit = 0;
    while (i < t.size()) {
        if (t[i] == 'T') {
            if (in_time) return std::nullopt;
            in_time = true;
            ++i;
            continue;
        }
        size_t start = i;
        while (i < t.size() && ((t[i] >= '0' && t[i] <= '9') || t[i] == '.' || t[i] == ',')) ++i;
        if (i == start || i >= t.size()) return std::nullopt;
        std::string digits(t.substr(start, i - start));
        for (char& c : digits)
            if (c == ',') c = '.';
        double v = 0;
        auto r = std::from_chars(digits.data(), digits.data() + digits.size(), v);
        if (r.ec != std::errc() || r.ptr != digits.data() + digits.size()) return std::nullopt;
        char unit = t[i++];
        // Units in their order, each once: D before T; H, M, S after it.
        static const char order[] = "DHMS";
        const char* pos = std::strchr(order, unit);
        if (!pos || unit == 0) return std::nullopt;
        if ((unit == 'D') == in_time) return std::nullopt;
        if (last_unit && std::strchr(order, last_unit) >= pos) return std::nullopt;
        last_unit = unit;
        any = true;
        if (unit == 'D') days += v;
        else if (unit == 'H') days += v / 24;
        else if (unit == 'M') days += v / 1440;
        else days += v / 86400;
    }
    if (!any || !std::isfinite(days)) return std::nullopt;
    return negative ? -days : days;
}

// ---------------------------------------------------------------- ContentPass

namespace {

// One cell as its start tag describes it, with its paragraphs once they are read.
struct CellScratch {
    uint64_t repeat = 1;
    std::string value_type, calc_type, style;
    std::optional<std::string> value, date_value, time_value, boolean_value, string_value, formula;
    std::string text;     // paragraphs joined by LF
    int paragraphs = 0;
    bool pending_space = false;  // collapsed white space waiting for the next character
    bool paragraph_has_text = false;
};

enum : uint8_t { DATA_STYLE_NUMBER = 0, DATA_STYLE_DATE, DATA_STYLE_BOOLEAN };

// What the reader needs of the styles of styles.xml and content.xml.
struct StyleTable {
    std::map<std::string, uint8_t, std::less<>> data_styles;  // number:date-style ... by name
    struct CellStyle {
        std::string parent, data_style;
    };
    std::map<std::string, CellStyle, std::less<>> cell_styles;
    std::set<std::string, std::less<>> hidden_table_styles;
    std::string open_table_style;  // inside a style:style of the table family
};

struct ColumnRun {
    uint64_t end = 0;  // one past the run's last column
    std::string default_style;
};

struct ContentPass {
    OdsReaderState* state = nullptr;
    StyleTable styles;
    std::vector<ColumnRun> columns;  // of the sheet being read
    std::string row_style;           // the row's default cell style
    // the sheet being read
    OdsSheet* sheet = nullptr;
    uint64_t row = 0, col = 0;       // 0-based position of the next row and cell
    uint64_t row_repeat = 1;
    uint64_t cells = 0;              // value and formula cells delivered for the sheet
    uint64_t formula_bytes = 0;
    bool sheet_failed = false;
    // the row being read: its cells at their columns, expanded over the rows at its end
    std::vector<ReaderCell> row_values;
    std::vector<FormulaCell> row_formulas;
};

}  // namespace

// Lists the sheet as too large and stops collecting its cells.
static void fail_sheet_too_large(ContentPass& p, std::string_view name, uint64_t cells) {
    p.sheet_failed = true;
    p.sheet->error = "sheet '" + std::string(name) + "' is too large: " + std::to_string(cells) + " cells (limit " +
                     std::to_string(p.state->cell_limit) + ")";
    p.sheet->values = ValueRange{};
    p.sheet->formulas = FormulaRange{};
    p.row_values.clear();
    p.row_formulas.clear();
}

// ---------------------------------------------------------------- styles

// One start tag of a styles part, or of content.xml before its body.
static void read_style_tag(StyleTable& t, const XmlStartTag& tag, bool empty) {
    std::string_view local = xml_local_name(tag.name);
    if (local == "style") {
        std::optional<std::string_view> family = xml_attr_value(tag, "style:family");
        std::optional<std::string> name = attr_text(tag, "style:name");
        if (!family || !name) return;
        if (*family == "table-cell") {
            StyleTable::CellStyle& c = t.cell_styles[*name];
            c.parent = attr_text(tag, "style:parent-style-name").value_or(std::string());
            c.data_style = attr_text(tag, "style:data-style-name").value_or(std::string());
        } else if (*family == "table" && !empty) {
            t.open_table_style = *name;
        }
    } else if (local == "table-properties" && !t.open_table_style.empty()) {
        std::optional<std::string_view> display = xml_attr_value(tag, "table:display");
        if (display && *display == "false") t.hidden_table_styles.insert(t.open_table_style);
    } else if (local == "date-style" || local == "time-style" || local == "boolean-style") {
        if (std::optional<std::string> name = attr_text(tag, "style:name"))
            t.data_styles[*name] = local == "boolean-style" ? DATA_STYLE_BOOLEAN : DATA_STYLE_DATE;
    }
}

static void read_styles_part(StyleTable& t, std::string_view xml) {
    XmlReader r;
    xml_reader_init_buffer(r, xml);
    for (;;) {
        XmlEvent ev = xml_next(r);
        if (ev == XmlEvent::Eof || ev == XmlEvent::Error) return;  // what was read is kept
        if (ev == XmlEvent::End && xml_local_name(r.tag.name) == "style") t.open_table_style.clear();
        if (is_start(ev)) read_style_tag(t, r.tag, ev == XmlEvent::Empty);
    }
}

// The kind of number a cell style shows, through its parents (a loop ends the walk).
static uint8_t cell_style_kind(const StyleTable& t, std::string_view style) {
    for (int depth = 0; depth < 16 && !style.empty(); ++depth) {
        auto it = t.cell_styles.find(style);
        if (it == t.cell_styles.end()) return DATA_STYLE_NUMBER;
        if (!it->second.data_style.empty()) {
            auto ds = t.data_styles.find(it->second.data_style);
            return ds == t.data_styles.end() ? DATA_STYLE_NUMBER : ds->second;
        }
        style = it->second.parent;
    }
    return DATA_STYLE_NUMBER;
}

// ---------------------------------------------------------------- cells

static void append_char(CellScratch& c, char ch) {
    if (c.text.size() >= k_cell_text_limit * 4) return;  // bytes of the longest cell text
    if (c.pending_space) {
        c.text += ' ';
        c.pending_space = false;
    }
    c.text += ch;
    c.paragraph_has_text = true;
}

// Character data of a paragraph: runs of white space collapse to one space, and none
// is kept at the paragraph's start (explicit text:s elements are kept).
static void append_paragraph_text(CellScratch& c, std::string_view raw) {
    std::string decoded;
    std::string_view t = raw;
    if (std::memchr(raw.data(), '&', raw.size())) {
        std::optional<std::string> u = xml_unescape(raw);
        if (!u) return;
        decoded = std::move(*u);
        t = decoded;
    }
    for (char ch : t) {
        if (ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r') {
            if (c.paragraph_has_text) c.pending_space = true;
            continue;
        }
        append_char(c, ch);
    }
}

static void append_explicit(CellScratch& c, char ch, uint64_t count) {
    count = std::min<uint64_t>(count, k_cell_text_limit);
    for (uint64_t k = 0; k < count; ++k) append_char(c, ch);
}

static bool is_true_text(std::string_view t) { return t == "true" || t == "1"; }
static bool is_false_text(std::string_view t) { return t == "false" || t == "0"; }

// Errors as Excel names them; LibreOffice shows its others as "Err:502" and the like,
// which Excel files carry as #VALUE!.
static std::string_view error_text(std::string_view shown) {
    if (shown.empty()) return "#VALUE!";
    if (shown.size() > 4 && shown.substr(0, 4) == "Err:") return "#VALUE!";
    return shown;
}

// The typed value of a finished cell into `out`; false when it holds none.
static bool cell_value(ValueRange& r, const CellScratch& c, uint8_t style_kind, ReaderCell& out) {
    auto text_cell = [&](ReaderValueKind kind, std::string_view text) {
        out.kind = kind;
        out.text_offset = r.text_pool.size();
        out.text_length = (uint32_t)text.size();
        r.text_pool.append(text);
        return true;
    };
    auto number_cell = [&](ReaderValueKind kind, double v) {
        out.kind = kind;
        out.number = v;
        return true;
    };
    const std::string& vt = c.value_type;
    if (c.calc_type == "error") return text_cell(ReaderValueKind::Error, error_text(c.text));
    if (vt == "float" || vt == "percentage" || vt == "currency") {
        std::optional<double> v = c.value ? parse_number(*c.value) : std::nullopt;
        if (!v) return c.value ? text_cell(ReaderValueKind::Text, *c.value) : false;
        // Writers may store dates and logical values as numbers in a date or boolean style.
        if (style_kind == DATA_STYLE_DATE) return number_cell(ReaderValueKind::DateTime, *v);
        // A logical value stored as a number shows as TRUE or FALSE.
        if (style_kind == DATA_STYLE_BOOLEAN || (c.text == "TRUE" && *v != 0) || (c.text == "FALSE" && *v == 0)) {
            out.kind = ReaderValueKind::Bool;
            out.boolean = *v != 0;
            return true;
        }
        return number_cell(ReaderValueKind::Float, *v);
    }
    if (vt == "boolean") {
        std::string_view b = c.boolean_value ? std::string_view(*c.boolean_value) : std::string_view();
        if (!is_true_text(b) && !is_false_text(b)) return c.boolean_value ? text_cell(ReaderValueKind::Text, b) : false;
        out.kind = ReaderValueKind::Bool;
        out.boolean = is_true_text(b);
        return true;
    }
    if (vt == "date") {
        if (!c.date_value) return false;
        if (std::optional<double> serial = iso_datetime_serial(*c.date_value)) return number_cell(ReaderValueKind::DateTime, *serial);
        return text_cell(ReaderValueKind::IsoDateTime, *c.date_value);
    }
    if (vt == "time") {
        if (!c.time_value) return false;
        if (std::optional<double> days = iso_duration_days(*c.time_value)) return number_cell(ReaderValueKind::DateTime, *days);
        return text_cell(ReaderValueKind::IsoDuration, *c.time_value);
    }
    if (vt == "string") return text_cell(ReaderValueKind::Text, c.string_value ? std::string_view(*c.string_value) : c.text);
    // No value type: a paragraph still shows as text.
    if (vt.empty() && c.paragraphs > 0) return text_cell(ReaderValueKind::Text, c.text);
    return false;
}

// A cell without a style of its own takes its row's default, then its column's.
static uint8_t value_style_kind(const ContentPass& p, const CellScratch& c, uint64_t col) {
    if (c.value_type != "float" && c.value_type != "percentage" && c.value_type != "currency") return DATA_STYLE_NUMBER;
    std::string_view style = c.style;
    if (style.empty()) style = p.row_style;
    if (style.empty()) {
        auto it = std::upper_bound(p.columns.begin(), p.columns.end(), col,
                                   [](uint64_t col, const ColumnRun& run) { return col < run.end; });
        if (it != p.columns.end()) style = it->default_style;
    }
    return cell_style_kind(p.styles, style);
}

static void finish_cell(ContentPass& p, const CellScratch& c, std::string_view sheet_name) {
    const uint64_t first_col = p.col;
    p.col = std::min<uint64_t>(p.col + c.repeat, uint64_t(1) << 41);
    if (p.sheet_failed || first_col >= WORKSHEET_COLUMNS || p.row >= WORKSHEET_ROWS) return;
    ReaderCell cell;
    std::string formula;
    if (c.formula)
        if (std::optional<std::string> f = ods_formula_to_a1(*c.formula)) formula = std::move(*f);
    bool have_value = cell_value(p.sheet->values, c, value_style_kind(p, c, first_col), cell);
    if (!formula.empty() && !have_value) {
        cell.kind = ReaderValueKind::Empty;  // a formula without a stored result still counts
        have_value = true;
    }
    if (!have_value && formula.empty()) return;
    const uint64_t columns = std::min<uint64_t>(c.repeat, WORKSHEET_COLUMNS - first_col);
    const uint64_t rows = std::min<uint64_t>(p.row_repeat, WORKSHEET_ROWS - p.row);
    const uint64_t per_cell = (have_value ? 1 : 0) + (formula.empty() ? 0 : 1);
    const uint64_t total = p.cells + columns * rows * per_cell;
    if (total > p.state->cell_limit) {
        fail_sheet_too_large(p, sheet_name, total);
        return;
    }
    const uint64_t bytes = p.formula_bytes + columns * rows * formula.size();
    if (bytes > ZIP_INFLATE_CAP) {
        fail_sheet_too_large(p, sheet_name, total);
        return;
    }
    p.cells = total;
    p.formula_bytes = bytes;
    for (uint64_t k = 0; k < columns; ++k) {
        const uint32_t col = (uint32_t)(first_col + k);
        if (have_value) {
            cell.row = (uint32_t)p.row;
            cell.col = col;
            p.row_values.push_back(cell);
        }
        if (!formula.empty()) p.row_formulas.push_back({(uint32_t)p.row, col, formula});
    }
}

// ---------------------------------------------------------------- rows

// `rows` copies of one row's cells appended whole, each then given its row.
template <class Cell>
static void append_row_copies(std::vector<Cell>& out, const std::vector<Cell>& row_cells, uint64_t first_row,
                              uint64_t rows) {
    if (row_cells.empty()) return;
    for (uint64_t k = 0; k < rows; ++k) {
        const size_t first = out.size();
        out.insert(out.end(), row_cells.begin(), row_cells.end());
        const uint32_t row = (uint32_t)(first_row + k);
        for (size_t i = first; i < out.size(); ++i) out[i].row = row;
    }
}

// The row's cells go to the sheet once for each row it repeats over: a row that holds
// nothing costs nothing however far it repeats.
static void finish_row(ContentPass& p) {
    const uint64_t rows = p.row < WORKSHEET_ROWS ? std::min<uint64_t>(p.row_repeat, WORKSHEET_ROWS - p.row) : 0;
    if (!p.sheet_failed) {
        append_row_copies(p.sheet->values.cells, p.row_values, p.row, rows);
        append_row_copies(p.sheet->formulas.cells, p.row_formulas, p.row, rows);
    }
    p.row_values.clear();
    p.row_formulas.clear();
    p.row = std::min<uint64_t>(p.row + p.row_repeat, uint64_t(1) << 41);
    p.row_repeat = 1;
    p.col = 0;
}

// ---------------------------------------------------------------- read_content

static void read_cell_attributes(const XmlStartTag& tag, CellScratch& c) {
    c = CellScratch{};
    c.repeat = repeat_count(tag, "table:number-columns-repeated");
    if (auto v = xml_attr_value(tag, "office:value-type")) c.value_type.assign(*v);
    if (auto v = xml_attr_value(tag, "calcext:value-type")) c.calc_type.assign(*v);
    if (auto v = attr_text(tag, "table:style-name")) c.style = std::move(*v);
    c.value = attr_text(tag, "office:value");
    c.date_value = attr_text(tag, "office:date-value");
    c.time_value = attr_text(tag, "office:time-value");
    c.boolean_value = attr_text(tag, "office:boolean-value");
    c.string_value = attr_text(tag, "office:string-value");
    c.formula = attr_text(tag, "table:formula");
}

// Sheets and their cells into `state`; "" on success, else the failure.
// A named range ("$'My Sheet'.$B$2:.$B$5") or named expression ("OFFSET([.B2];1;0)",
// perhaps with an "of:=" prefix) as a defined name; one whose text cannot be read is left out.
static void read_named_expression(OdsReaderState& state, const XmlStartTag& tag, bool range, std::string scope) {
    std::optional<std::string> name = attr_text(tag, "table:name");
    std::optional<std::string> text = attr_text(tag, range ? "table:cell-range-address" : "table:expression");
    if (!name || name->empty() || !text || text->empty()) return;
    std::string formula;
    if (range) formula = "of:=[" + *text + "]";
    else formula = text->find(":=") != std::string::npos ? *text : "of:=" + *text;
    std::optional<std::string> a1 = ods_formula_to_a1(formula);
    if (!a1) return;
    state.defined_names.push_back(DefinedName{std::move(*name), std::move(scope), std::move(*a1), false});
}

static std::string read_content(OdsReaderState& state) {
    static const char* const part = "content.xml";
    int64_t index = zip_find(*state.archive, part);
    if (index < 0) return "the archive has no content part (content.xml is missing)";
    ZipStream zs;
    std::string error;
    if (!zip_stream_open(*state.archive, index, zs, &error)) return "the content part content.xml cannot be read: " + error;
    XmlReader r;
    xml_reader_init_stream(r, zip_stream_xml_source, &zs);

    state.sheet_metadata.clear();
    state.sheets.clear();
    state.defined_names.clear();
    ContentPass p;
    p.state = &state;
    // Common styles (data styles among them) sit in styles.xml; a missing one is no loss.
    if (std::optional<std::string> styles = read_zip_part_string(*state.archive, "styles.xml")) read_styles_part(p.styles, *styles);
    p.styles.open_table_style.clear();
    std::string sheet_name;
    bool in_spreadsheet = false, saw_spreadsheet = false, in_row = false, in_cell = false;
    int cell_depth = 0;           // elements open inside the cell
    int paragraph_depth = 0;      // > 0 inside a paragraph (depth within the cell where it opened)
    int skip_depth = 0;           // > 0 inside an element whose text is not the cell's
    CellScratch cell;
    for (;;) {
        XmlEvent ev = xml_next(r);
        if (ev == XmlEvent::Error) return "the content part content.xml is malformed: " + r.error;
        if (ev == XmlEvent::Eof) break;
        if (in_cell) {
            if (ev == XmlEvent::Text) {
                if (paragraph_depth && !skip_depth) append_paragraph_text(cell, r.text);
                continue;
            }
            if (ev == XmlEvent::End) {
                if (cell_depth == 0) {
                    in_cell = false;
                    finish_cell(p, cell, sheet_name);
                    continue;
                }
                if (skip_depth && cell_depth == skip_depth) skip_depth = 0;
                if (paragraph_depth && cell_depth == paragraph_depth) {
                    paragraph_depth = 0;
                    if (cell.pending_space) { cell.pending_space = false; append_explicit(cell, ' ', 1); }
                }
                --cell_depth;
                continue;
            }
            if (!is_start(ev)) continue;
            std::string_view local = xml_local_name(r.tag.name);
            bool empty = ev == XmlEvent::Empty;
            if (!empty) ++cell_depth;
            if (skip_depth) continue;
            if (!paragraph_depth) {
                if (local == "p" || local == "h") {
                    if (cell.paragraphs++ > 0) append_explicit(cell, '\n', 1);
                    cell.paragraph_has_text = false;
                    if (!empty) paragraph_depth = cell_depth;
                } else if (!empty) {
                    skip_depth = cell_depth;  // annotations, drawings, anything but paragraphs
                }
                continue;
            }
            if (local == "s") {
                std::optional<std::string_view> n = xml_attr_value(r.tag, "text:c");
                std::optional<uint64_t> count = n ? parse_unsigned_text(*n) : std::nullopt;
                append_explicit(cell, ' ', count ? *count : 1);
            } else if (local == "tab") {
                append_explicit(cell, '\t', 1);
            } else if (local == "line-break") {
                append_explicit(cell, '\n', 1);
            } else if ((local == "annotation" || local == "note" || r.tag.name.substr(0, 5) == "draw:") && !empty) {
                skip_depth = cell_depth;
            }
            continue;
        }
        if (ev == XmlEvent::Text) continue;
        std::string_view local = xml_local_name(r.tag.name);
        if (ev == XmlEvent::End) {
            if (local == "style") p.styles.open_table_style.clear();
            else if (local == "table-row" && in_row) {
                in_row = false;
                finish_row(p);
                if (state.stop.stop_requested()) return LOAD_STOPPED_TEXT;  // a load asked to stop reads no more rows
            } else if (local == "table" && p.sheet) {
                value_range_finish(p.sheet->values);
                formula_range_finish(p.sheet->formulas);
                p.sheet = nullptr;
            } else if (local == "spreadsheet") {
                in_spreadsheet = false;
            }
            continue;
        }
        if (!is_start(ev)) continue;
        const bool empty = ev == XmlEvent::Empty;
        if (!in_spreadsheet) {
            if (local == "spreadsheet" && !empty) in_spreadsheet = saw_spreadsheet = true;
            else read_style_tag(p.styles, r.tag, empty);
            continue;
        }
        if (local == "table" && !p.sheet) {
            std::optional<std::string> name = attr_text(r.tag, "table:name");
            XlsxSheetMetadata meta;
            meta.name = name ? *name : "Sheet" + std::to_string(state.sheets.size() + 1);
            if (std::optional<std::string> style = attr_text(r.tag, "table:style-name"))
                if (p.styles.hidden_table_styles.count(*style)) meta.visibility = SheetVisibility::Hidden;
            state.sheet_metadata.push_back(meta);
            state.sheets.emplace_back();
            if (empty) continue;
            p.sheet = &state.sheets.back();
            sheet_name = meta.name;
            p.row = p.col = p.cells = p.formula_bytes = 0;
            p.columns.clear();
            p.row_repeat = 1;
            p.sheet_failed = false;
            continue;
        }
        if (local == "named-range" || local == "named-expression") {
            read_named_expression(state, r.tag, local == "named-range", p.sheet ? sheet_name : std::string());
            continue;
        }
        if (!p.sheet) continue;
        if (local == "table-column") {
            uint64_t start = p.columns.empty() ? 0 : p.columns.back().end;
            uint64_t end = std::min<uint64_t>(start + repeat_count(r.tag, "table:number-columns-repeated"), uint64_t(1) << 41);
            p.columns.push_back({end, attr_text(r.tag, "table:default-cell-style-name").value_or(std::string())});
        } else if (local == "table-row") {
            p.row_repeat = repeat_count(r.tag, "table:number-rows-repeated");
            p.row_style = attr_text(r.tag, "table:default-cell-style-name").value_or(std::string());
            p.col = 0;
            if (empty) {
                finish_row(p);
                if (state.stop.stop_requested()) return LOAD_STOPPED_TEXT;
            } else {
                in_row = true;
            }
        } else if (in_row && (local == "table-cell" || local == "covered-table-cell")) {
            read_cell_attributes(r.tag, cell);
            if (empty) {
                finish_cell(p, cell, sheet_name);
            } else {
                in_cell = true;
                cell_depth = paragraph_depth = skip_depth = 0;
            }
        }
    }
    if (in_spreadsheet || p.sheet) return "the content part content.xml ends early";
    if (!saw_spreadsheet) return "the OpenDocument package holds no spreadsheet";
    return {};
}

// ---------------------------------------------------------------- read_settings

// The frozen panes of the first "Tables" map; a missing or malformed settings part freezes
// nothing (it only says how the sheets were last shown).
static void read_settings(OdsReaderState& state) {
    state.frozen_panes.clear();
    std::optional<std::string> text = read_zip_part_string(*state.archive, "settings.xml");
    if (!text) return;
    XmlReader r;
    xml_reader_init_buffer(r, *text);
    bool in_tables = false, seen_tables = false;
    std::string sheet, item, value;
    bool in_item = false;
    uint64_t h_mode = 0, v_mode = 0, h_pos = 0, v_pos = 0;
    auto finish_sheet = [&] {
        OdsFrozenPane pane{sheet, v_mode == 2 && v_pos < WORKSHEET_ROWS ? v_pos : 0,
                           h_mode == 2 && h_pos < WORKSHEET_COLUMNS ? h_pos : 0};
        if (pane.rows || pane.cols) state.frozen_panes.push_back(std::move(pane));
        h_mode = v_mode = h_pos = v_pos = 0;
    };
    for (;;) {
        XmlEvent ev = xml_next(r);
        if (ev == XmlEvent::Error || ev == XmlEvent::Eof) {
            if (ev == XmlEvent::Error) state.frozen_panes.clear();
            return;
        }
        if (ev == XmlEvent::Text) {
            if (in_item) value += r.text;
            continue;
        }
        std::string_view local = xml_local_name(r.tag.name);
        if (ev == XmlEvent::End) {
            if (!in_tables) continue;
            if (local == "config-item" && in_item) {
                in_item = false;
                std::optional<uint64_t> n = parse_unsigned_text(value);
                uint64_t v = n ? *n : 0;
                if (item == "HorizontalSplitMode") h_mode = v;
                else if (item == "VerticalSplitMode") v_mode = v;
                else if (item == "HorizontalSplitPosition") h_pos = v;
                else if (item == "VerticalSplitPosition") v_pos = v;
            } else if (local == "config-item-map-entry") {
                finish_sheet();
            } else if (local == "config-item-map-named") {
                return;  // the first view's tables are the ones shown
            }
            continue;
        }
        if (!is_start(ev)) continue;
        if (!in_tables) {
            if (local == "config-item-map-named" && ev == XmlEvent::Start && !seen_tables &&
                attr_text(r.tag, "config:name").value_or("") == "Tables")
                in_tables = seen_tables = true;
            continue;
        }
        if (local == "config-item-map-entry") {
            sheet = attr_text(r.tag, "config:name").value_or("");
            h_mode = v_mode = h_pos = v_pos = 0;
        } else if (local == "config-item" && ev == XmlEvent::Start) {
            item = attr_text(r.tag, "config:name").value_or("");
            value.clear();
            in_item = true;
        }
    }
}

// ---------------------------------------------------------------- open and ranges

bool open_ods_reader(OdsReaderState& state, std::unique_ptr<ZipReader> archive, std::string& error) {
    const uint64_t limit = state.cell_limit;
    std::stop_token stop = std::move(state.stop);
    state = OdsReaderState{};
    state.cell_limit = limit;
    state.stop = std::move(stop);
    state.archive = std::move(archive);
    error = read_content(state);
    if (error.empty()) read_settings(state);
    return error.empty();
}

static OdsSheet* sheet_for(OdsReaderState& state, std::string_view name, bool values, std::string& error) {
    for (size_t i = 0; i < state.sheet_metadata.size(); ++i) {
        if (state.sheet_metadata[i].name != name) continue;
        // Handed out before: read the part again for it.
        if (values ? state.sheets[i].values_taken : state.sheets[i].formulas_taken) {
            OdsReaderState again;
            again.cell_limit = state.cell_limit;
            again.stop = state.stop;
            again.archive = std::move(state.archive);
            std::string failure = read_content(again);
            state.archive = std::move(again.archive);
            if (!failure.empty()) {
                error = failure;
                return nullptr;
            }
            if (again.sheets.size() == state.sheets.size()) {
                OdsSheet& fresh = again.sheets[i];
                OdsSheet& kept = state.sheets[i];
                if (values) kept.values = std::move(fresh.values);
                else kept.formulas = std::move(fresh.formulas);
                if (values) kept.values_taken = false;
                else kept.formulas_taken = false;
            }
        }
        OdsSheet& s = state.sheets[i];
        if (!s.error.empty()) {
            error = s.error;
            return nullptr;
        }
        return &s;
    }
    error = "sheet '" + std::string(name) + "' not found";
    return nullptr;
}

bool read_ods_values(OdsReaderState& state, std::string_view sheet, ValueRange& out, std::string& error) {
    out = ValueRange{};
    OdsSheet* s = sheet_for(state, sheet, true, error);
    if (!s) return false;
    out = std::move(s->values);
    s->values = ValueRange{};
    s->values_taken = true;
    return true;
}

bool read_ods_formulas(OdsReaderState& state, std::string_view sheet, FormulaRange& out, std::string& error) {
    out = FormulaRange{};
    OdsSheet* s = sheet_for(state, sheet, false, error);
    if (!s) return false;
    out = std::move(s->formulas);
    s->formulas = FormulaRange{};
    s->formulas_taken = true;
    return true;
}
