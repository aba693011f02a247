/*
 * Puts a workbook's per-tab state back to a known start and turns paths and colour texts into
 * values for it. new_workbook swaps in a single fresh sheet and drops what was built from the old
 * ones, while activate_sheet keeps the sheets and clears only selection and editing state through
 * reset_selection_and_editing. Both path functions pass a found name through lossy_utf8, so what
 * they return is valid UTF-8.
 */
#include "model/workbook.h"

Workbook new_workbook_record() { return Workbook{}; }

void new_workbook(Workbook& wb) {
    // An open cell edit goes with the sheets it was typed into.
    wb.request_start_editor = false;
    wb.undo_stack.clear();
    wb.redo_stack.clear();
    wb.used_font_ids.clear();
    // Raised before use and not reset here, so a count of 0 gives "Book1" and the next call
    // "Book2".
    wb.untitled_counter += 1;
    wb.title = "Book" + std::to_string(wb.untitled_counter);
    wb.path.reset();
    wb.first_row_is_header = false;
    wb.sheets.clear();
    wb.sheets.push_back(new_sheet("Sheet1", 100, 26));
    wb.active_sheet = 0;
    // The graph, links and caches were derived from the old sheets' formulas and must not outlive
    // them.
    wb.dependency_graph.reset();
    wb.workbook_links.reset();
    wb.ast_cache.reset();
    wb.program_cache.reset();
    wb.formula_store_cache.reset();
    wb.selection.reset();
    wb.open_edit.reset();
    wb.edit_text.clear();
    wb.edit_buffer.clear();
    wb.grid_ui = GridUiState{};
    wb.error_notice.reset();
}

void reset_selection_and_editing(Workbook& wb) {
    wb.selection.reset();
    wb.open_edit.reset();
    wb.edit_text.clear();
    wb.edit_buffer.clear();
    wb.grid_ui = GridUiState{};
    wb.request_scroll_to_cursor = false;
    wb.request_start_editor = false;
    wb.horizontal_scroll_offset = 0;
    wb.point_mode.reset();
    wb.editor_cursor_request.reset();
    wb.formula_bar_text.clear();
    wb.formula_bar_dirty = false;
    wb.selected_chart_part = CHART_PART_WHOLE;
}

// Invalid UTF-8 sequences become U+FFFD.
static std::string lossy_utf8(const std::string& stem) {
    std::string out;
    for (size_t i = 0; i < stem.size();) {
        unsigned char c = (unsigned char)stem[i];
        // The lead byte's top bits give the length: 0xC3 >> 5 is 6, so 2 bytes; a stray
        // continuation byte such as 0x80 gives 0.
        size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        bool ok = n > 0 && i + n <= stem.size();
        for (size_t k = 1; ok && k < n; ++k) ok = ((unsigned char)stem[i + k] & 0xC0) == 0x80;
        // 0xC0 and 0xC1 could only start overlong forms of ASCII.
        if (ok && n == 2) ok = c >= 0xC2;
        if (ok && n == 3) {
            unsigned char c1 = (unsigned char)stem[i + 1];
            // Refuses overlong forms after 0xE0 and the surrogates, U+D800 to U+DFFF, after 0xED.
            ok = !(c == 0xE0 && c1 < 0xA0) && !(c == 0xED && c1 >= 0xA0);
        }
        if (ok && n == 4) {
            unsigned char c1 = (unsigned char)stem[i + 1];
            // Refuses overlong forms after 0xF0 and values above U+10FFFF.
            ok = c <= 0xF4 && !(c == 0xF0 && c1 < 0x90) && !(c == 0xF4 && c1 >= 0x90);
        }
        // A bad sequence costs one byte, so the bytes after it are read afresh: E2 41 becomes
        // U+FFFD, then "A".
        if (ok) { out.append(stem, i, n); i += n; }
        else { out += "\xEF\xBF\xBD"; i += 1; }
    }
    return out;
}

std::string path_stem_or_workbook(const std::filesystem::path& path) {
    std::filesystem::path name = path.filename();
    if (name.empty()) return "Workbook";
    std::string stem = path.stem().string();
    if (stem.empty()) return "Workbook";
    return lossy_utf8(stem);
}

std::string path_file_name_or_workbook(const std::filesystem::path& path) {
    std::string name = path.filename().string();
    if (name.empty() || name == "." || name == "..") return "Workbook";
    return lossy_utf8(name);
}

static int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::optional<Rgba> parse_hex_colour(std::string_view t) {
    auto ws = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
    while (!t.empty() && ws(t.front())) t.remove_prefix(1);
    while (!t.empty() && ws(t.back())) t.remove_suffix(1);
    if (t.size() == 8) {
        // The alpha digits must be hex even though their value is dropped: "80FF0000" gives opaque
        // red, "ZZFF0000" nothing.
        if (hex_digit(t[0]) < 0 || hex_digit(t[1]) < 0) return std::nullopt;
        t.remove_prefix(2);
    } else if (t.size() != 6) {
        return std::nullopt;
    }
    uint8_t v[3];
    for (int i = 0; i < 3; ++i) {
        int hi = hex_digit(t[2 * i]), lo = hex_digit(t[2 * i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        v[i] = (uint8_t)(hi * 16 + lo);
    }
    return Rgba{v[0], v[1], v[2], 255};
}

void activate_sheet(Workbook& wb, uint64_t index) {
    wb.active_sheet = index;
    reset_selection_and_editing(wb);
    // Set after the reset, which would clear it; an index past the last sheet leaves no selection.
    if (index < wb.sheets.size()) wb.selection = Selection{0, 0, 0, 0};
}
