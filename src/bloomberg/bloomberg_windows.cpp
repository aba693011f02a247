// bloomberg_windows.cpp: the look-ups and clicks of the market-data windows and the
// ribbon's Bloomberg tab.
//
// Index:
//   previews               bbg_find_preview, bbg_preview_status, bbg_hide_empty_fields_filter
//   field search           prepare_field_search, bbg_field_search_formula
//   function builder       prepare_function_builder, bbg_cell_address, bbg_target_cell,
//                          bbg_periodicity_label, bbg_builder_formula,
//                          fill_builder_from_cell_formula, bbg_scan_active_sheet
//   tab                    bbg_result_counts, bbg_open_field_search, bbg_open_function_builder,
//                          bbg_refresh_now_click
#include "bloomberg/bloomberg_windows.h"

#include "formula/functions/bloomberg_check.h"
#include "formula/calc/recalc.h"
#include "model/format/display_text.h"
#include "formula/parse/tokens.h"
#include "model/sheet.h"
#include "model/workbook.h"
#include "platform/unicode_space.h"

// ---- previews ---------------------------------------------------------------------------

const BloombergResult* bbg_find_preview(const BloombergPreviews& previews, std::string_view mnemonic) {
    // The scan is linear and the first match wins if a mnemonic is listed twice. The returned
    // pointer points into the list itself, so it holds only while the list is alive and unchanged.
    for (const BloombergPreview& p : previews)
        if (p.mnemonic == mnemonic) return &p.result;
    return nullptr;
}

// The whole text has to match, without trimming: "No Data" passes, while "no data." has 8
// characters against 7 and fails at the length test.
static bool is_no_data(std::string_view text) {
    static constexpr std::string_view NO_DATA = "no data";
    if (text.size() != NO_DATA.size()) return false;
    for (size_t i = 0; i < text.size(); i++) {
        char c = text[i];
        // Folding by hand covers A to Z alone and does not depend on the locale; other bytes are
        // compared as they are.
        if (c >= 'A' && c <= 'Z') c = (char)(c - 'A' + 'a');
        if (c != NO_DATA[i]) return false;
    }
    return true;
}

// The text stays empty for Pending and NoData, so a caller has to look at the kind before using
// it.
BloombergPreviewStatus bbg_preview_status(const BloombergResult& result) {
    BloombergPreviewStatus out;
    switch (result.kind) {
        case BloombergResultKind::Pending:
            out.kind = BloombergPreviewKind::Pending;
            break;
        case BloombergResultKind::Value:
            if (result.value.is_number) {
                out.kind = BloombergPreviewKind::Value;
                out.text = general_number_text(result.value.number);
            } else if (!trim_unicode_space(result.value.text).empty()) {
                out.kind = BloombergPreviewKind::Value;
                // Trimming serves the blank test alone; the text is passed on with its own leading
                // and trailing spaces.
                out.text = result.value.text;
            } else {
                out.kind = BloombergPreviewKind::NoData;
            }
            break;
        case BloombergResultKind::Error:
            // A "no data" error becomes NoData so that the hide filter drops its field. Other
            // errors keep their message and stay listed, since they do not show that the field is
            // empty.
            if (is_no_data(result.message)) {
                out.kind = BloombergPreviewKind::NoData;
            } else {
                out.kind = BloombergPreviewKind::Error;
                out.text = result.message;
            }
            break;
        case BloombergResultKind::Table:
        case BloombergResultKind::Fields:
            out.kind = BloombergPreviewKind::NoData;
            break;
    }
    return out;
}

// The result holds pointers into `fields`, so that vector must outlive the result and must not be
// resized meanwhile.
std::vector<const BloombergFieldInfo*> bbg_hide_empty_fields_filter(bool hide_empty,
                                                                     const std::vector<BloombergFieldInfo>& fields,
                                                                     const BloombergPreviews& previews) {
    std::vector<const BloombergFieldInfo*> out;
    out.reserve(fields.size());
    for (const BloombergFieldInfo& f : fields) {
        // A null preview means "keep the field". That covers hiding switched off, an empty preview
        // list and a mnemonic without a preview. A pending preview also keeps its field, so a row
        // can vanish later, when its answer turns out to be empty.
        const BloombergResult* p = hide_empty && !previews.empty() ? bbg_find_preview(previews, f.mnemonic) : nullptr;
        if (p && bbg_preview_status(*p).kind == BloombergPreviewKind::NoData) continue;
        out.push_back(&f);
    }
    return out;
}

// ---- field search -----------------------------------------------------------------------

static std::optional<BloombergResult> search_result(Workbook& wb, const std::optional<std::string>& query) {
    // A result therefore implies that the workbook has a client. prepare_field_search relies on
    // this when it dereferences the client for the previews.
    if (!query || !wb.bloomberg_client) return std::nullopt;
    return bbg_cached_request(*wb.bloomberg_client, BloombergRequest{BloombergRequestKind::Flds, {*query}});
}

// Stores the trimmed text as the last one; true when it differs from the previous frame's.
static bool settle(std::string& last, std::string_view now) {
    if (last == now) return false;
    last.assign(now);
    return true;
}

FieldSearchLookups prepare_field_search(Workbook& wb) {
    FieldSearchState& st = wb.field_search;
    FieldSearchLookups out;
    out.fields = search_result(wb, st.search_query);
    out.security = std::string(trim_unicode_space(st.security));
    // Typing "IBM" over an empty text shows the sequence: in the first frame the stored text
    // differs, so it is stored and a repaint is asked for; in the next frame both are equal and
    // the previews may be requested. Without that repaint the second frame might not come until
    // some other event.
    out.repaint = settle(st.last_security, out.security);
    if (out.fields && out.fields->kind == BloombergResultKind::Fields && !out.security.empty() && !out.repaint) {
        out.previews.reserve(out.fields->fields.size());
        for (const BloombergFieldInfo& f : out.fields->fields) {
            // Each field found has its own request, keyed by security and mnemonic, so 20 fields
            // lead to 20 cache look-ups per frame. The previews come out in the order of the
            // fields.
            BloombergRequest req{BloombergRequestKind::Bdp, {out.security, f.mnemonic}};
            out.previews.push_back({f.mnemonic, bbg_cached_request(*wb.bloomberg_client, req)});
        }
    }
    return out;
}

std::string bbg_field_search_formula(std::string_view security, std::string_view mnemonic) {
    // The security is trimmed here, but the mnemonic goes into the formula exactly as passed in.
    std::string_view s = trim_unicode_space(security);
    return "=BDP(" + formula_string_literal(s.empty() ? std::string_view("TICKER") : s) + "," +
           formula_string_literal(mnemonic) + ")";
}

// ---- function builder -------------------------------------------------------------------

static std::string ascii_upper(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = (char)(c - 'a' + 'A');
    return out;
}

// Row and column count from 0 within the grid, while the address counts rows from 1 on the sheet.
// With origin_row 4, grid row 2 becomes 2 + 4 + 1 = 7.
std::string bbg_cell_address(const Sheet& sheet, uint64_t row, uint64_t col) {
    return column_label(col + sheet.origin_col) + std::to_string(row + sheet.origin_row + 1);
}

std::pair<uint64_t, uint64_t> bbg_target_cell(const Workbook& wb) {
    if (!wb.selection) return {0, 0};
    return {wb.selection->cursor_row, wb.selection->cursor_col};
}

BuilderLookups prepare_function_builder(Workbook& wb) {
    FunctionBuilderState& st = wb.builder;
    BuilderLookups out;
    out.search = search_result(wb, st.search_query);
    std::string_view s = trim_unicode_space(st.security);
    // The field is compared and requested in upper case, so changing "px_last" to "PX_LAST"
    // neither restarts the settling nor makes a second cache entry. The text in the edit field
    // keeps the user's spelling.
    std::string f = ascii_upper(trim_unicode_space(st.field));
    // A cell address such as B2 is refused because the request would carry the text "B2" itself
    // and not the content of that cell.
    out.preview_allowed = !s.empty() && !f.empty() && !is_a1_reference(s) && !is_a1_reference(f);
    bool changed = s != st.last_security || f != st.last_field;
    // The last texts are stored even when no preview is allowed. Otherwise `changed` would stay
    // true and every frame would ask for another repaint.
    if (changed) {
        st.last_security.assign(s);
        st.last_field = f;
        out.repaint = true;
    } else if (out.preview_allowed && wb.bloomberg_client) {
        out.preview = bbg_cached_request(*wb.bloomberg_client,
                                         BloombergRequest{BloombergRequestKind::Bdp, {std::string(s), f}});
    }
    auto [row, col] = bbg_target_cell(wb);
    // Without a valid active sheet, a default-constructed Sheet supplies the origin, so the target
    // still gets a text.
    if (wb.active_sheet < wb.sheets.size()) out.target = bbg_cell_address(wb.sheets[wb.active_sheet], row, col);
    else out.target = bbg_cell_address(Sheet{}, row, col);
    return out;
}

// A known code returns a label from the constant table; an unknown one returns the caller's own
// view, so the caller's text must outlive the result.
std::string_view bbg_periodicity_label(std::string_view code) {
    for (const BloombergPeriodicity& p : BBG_PERIODICITIES)
        if (code == p.code) return p.label;
    return code;
}

// fill_builder_from_cell_formula reads the arguments back by position, so the order here and the
// indices 0 to 4 there must change together. Start and end are written even when blank, which
// keeps the periodicity in fifth place.
std::string bbg_builder_formula(const FunctionBuilderState& st) {
    bool history = st.mode == BuilderMode::History;
    std::string out = history ? "=BDH(" : "=BDP(";
    out += quote_formula_argument(st.security);
    out += ',';
    out += quote_formula_argument(st.field);
    if (history) {
        out += ',';
        out += quote_formula_argument(st.start);
        out += ',';
        out += quote_formula_argument(st.end);
        if (!trim_unicode_space(st.periodicity).empty()) {
            out += ',';
            out += quote_formula_argument(st.periodicity);
        }
    }
    out += ')';
    return out;
}

bool fill_builder_from_cell_formula(Workbook& wb) {
    if (!wb.selection || wb.active_sheet >= wb.sheets.size()) return false;
    const Sheet& sheet = wb.sheets[wb.active_sheet];
    uint64_t row = wb.selection->cursor_row, col = wb.selection->cursor_col;
    // Formula keys hold 32-bit numbers. Without this test the casts below would wrap, and row
    // 4294967296 would find the formula of row 0.
    if (row > UINT32_MAX || col > UINT32_MAX) return false;
    auto it = sheet.formulas.find(CellKey{(uint32_t)row, (uint32_t)col});
    if (it == sheet.formulas.end() || !it->second) return false;
    const std::string& text = *it->second;
    FunctionBuilderState& b = wb.builder;
    auto arg = [](const std::vector<std::string>& args, size_t i) {
        // An argument the formula lacks becomes an empty string. A =BDH with four arguments
        // therefore clears a periodicity left over from an earlier fill.
        return i < args.size() ? unquote_argument(args[i]) : std::string();
    };
    if (std::optional<std::vector<std::string>> args = parse_bloomberg_call(text, "BDP")) {
        b.mode = BuilderMode::DataPoint;
        b.security = arg(*args, 0);
        b.field = arg(*args, 1);
        return true;
    }
    if (std::optional<std::vector<std::string>> args = parse_bloomberg_call(text, "BDH")) {
        b.mode = BuilderMode::History;
        b.security = arg(*args, 0);
        b.field = arg(*args, 1);
        b.start = arg(*args, 2);
        b.end = arg(*args, 3);
        b.periodicity = arg(*args, 4);
        return true;
    }
    return false;
}

void bbg_scan_active_sheet(Workbook& wb) {
    // With no valid active sheet the previous scan stays as it was.
    if (wb.active_sheet >= wb.sheets.size()) return;
    SheetBloombergCheck check = check_sheet_bloomberg_formulas(wb.sheets[wb.active_sheet]);
    BuilderScan scan;
    scan.formula_count = check.formulas;
    scan.problems.reserve(check.problems.size());
    const Sheet& sheet = wb.sheets[wb.active_sheet];
    // The problem texts are moved out of the local check, which is not read again afterwards. Each
    // entry keeps the grid position next to the address, because the address already includes the
    // sheet's origin.
    for (auto& [key, text] : check.problems)
        scan.problems.push_back({key.row, key.col, std::move(text), bbg_cell_address(sheet, key.row, key.col)});
    // The scan is built completely and then replaces the old one, so problems from an earlier
    // check do not linger.
    wb.builder.scan = std::move(scan);
}

// ---- tab --------------------------------------------------------------------------------

BloombergResultCounts bbg_result_counts(const BloombergClient* client) {
    BloombergResultCounts counts;
    if (!client || !client->cache) return counts;
    const BloombergCache& cache = *client->cache;
    bbg_with_cache(*client->cache, [&](const BloombergCacheMap& entries) {
        // The flag is read in the same callback as the entries, so it belongs to the same pass as
        // the counts.
        counts.live = cache.session_open;
        for (const auto& [request, result] : entries) {
            switch (result.kind) {
                case BloombergResultKind::Pending: counts.pending++; break;
                // One cache entry counts once, whatever its size: a history table with 250 rows
                // adds 1 to `loaded`, just like a single value.
                case BloombergResultKind::Value:
                case BloombergResultKind::Table: counts.loaded++; break;
                case BloombergResultKind::Error: counts.errors++; break;
                case BloombergResultKind::Fields: break;
            }
        }
    });
    return counts;
}

const char* bbg_connection_note(const BloombergResultCounts& counts) {
    return counts.live ? "Live from the Bloomberg Terminal (DAPI)."
                       : "Not connected: no Bloomberg desktop API library is loaded.";
}

void bbg_open_field_search(Workbook& wb) {
    wb.field_search.open = true;
    if (trim_unicode_space(wb.field_search.security).empty()) wb.field_search.security = BBG_EXAMPLE_SECURITY;
}

void bbg_open_function_builder(Workbook& wb) {
    wb.builder.open = true;
    // Once a formula has been found the builder keeps exactly what the cell holds, even a blank
    // security; the field search's security is not used then.
    if (fill_builder_from_cell_formula(wb)) return;
    if (trim_unicode_space(wb.builder.security).empty())
        wb.builder.security = std::string(trim_unicode_space(wb.field_search.security));
}

void bbg_refresh_now_click(Workbook& wb) {
    // The cache must be emptied before the recalculation. In the opposite order the formulas would
    // find the old answers and ask for nothing new.
    if (wb.bloomberg_client && wb.bloomberg_client->cache)
        bbg_with_cache(*wb.bloomberg_client->cache, [](BloombergCacheMap& entries) { entries.clear(); });
    // This runs after the callback has returned, so the recalculation is not nested inside the
    // cache access.
    if (wb.active_sheet < wb.sheets.size()) recalc_sheet_full(wb, wb.active_sheet);
}
