// paste_text.cpp: choosing the paste source, and the plain-text path.
//
// Index:
//   lines and fields
//   paste_text
//   paste_from_clipboard
#include "files/clipboard/paste.h"

#include <algorithm>
#include <vector>

#include "files/clipboard/paste_common.h"
#include "formula/calc/recalc.h"
#include "model/format/display_text.h"
#include "model/sheet.h"
#include "model/workbook.h"
#include "platform/clipboard_formats.h"

// ---------------------------------------------------------------- lines and fields

// CR LF becomes LF and the line feeds that end the text go; a lone CR stays a character.
static std::string normalise_lines(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // The bound test comes before the look ahead, so a CR that ends the text is kept.
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        out += text[i];
    }
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

// Lines of the normalised text (an empty text is one empty line), as views into it.
static std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    size_t start = 0;
    for (;;) {
        size_t lf = text.find('\n', start);
        if (lf == std::string_view::npos) {
            // The last line is added even when it is empty, and so are empty lines between others:
            // "a\n\nb" splits into "a", "" and "b".
            lines.push_back(text.substr(start));
            return lines;
        }
        lines.push_back(text.substr(start, lf - start));
        start = lf + 1;
    }
}

// Empty fields count too: two tabs in a row between a and b make three fields, and an empty line
// has one.
static uint64_t field_count(std::string_view line) { return uint64_t(std::count(line.begin(), line.end(), '\t')) + 1; }

// ---------------------------------------------------------------- paste_text

void paste_text(Workbook& wb, uint64_t origin_row, uint64_t origin_col, std::string_view text, uint64_t last_row,
                uint64_t last_col) {
    if (wb.active_sheet >= wb.sheets.size() || last_row < origin_row || last_col < origin_col) return;
    const uint64_t sheet_index = wb.active_sheet;
    Sheet& s = wb.sheets[sheet_index];
    const std::string normalised = normalise_lines(text);
    // The lines are views into normalised, which must stay alive and unchanged while they are
    // used.
    const std::vector<std::string_view> lines = split_lines(normalised);
    grow_grid_to_cover(s, origin_row, last_row, last_col);
    for (uint64_t i = 0; i < lines.size() && origin_row + i <= last_row; ++i) {
        std::vector<Cell>& row = s.grid[origin_row + i];
        std::string_view rest = lines[i];
        // A line with fewer fields than the rectangle is wide leaves the cells to its right alone.
        // Pasting "a\tb\nc" over two columns writes three cells and keeps the fourth.
        for (uint64_t j = 0; origin_col + j <= last_col; ++j) {
            const size_t tab = rest.find('\t');
            // With no tab left, the npos length takes the whole remainder.
            const std::string_view field = rest.substr(0, tab);
            const uint64_t col = origin_col + j;
            // Plain text never makes a formula: "=A1+1" is kept as that text.
            row[col] = parse_cell_input(std::string(field));
            // Values go straight into the grid here, so a formula stored for the same position has
            // to be removed separately; the revision moves only if there was one.
            if (s.formulas.erase(CellKey{uint32_t(origin_row + i), uint32_t(col)})) s.formula_revision += 1;
            if (tab == std::string_view::npos) break;
            rest.remove_prefix(tab + 1);
        }
    }
    s.generation += 1;
    recalc_edited_range(wb, sheet_index, origin_row, origin_col, last_row, last_col);
}

// ---------------------------------------------------------------- paste_from_clipboard

void paste_from_clipboard(Workbook& wb, std::string text) {
    if (wb.copy_buffer && wb.copy_buffer->text == text) {
        paste_block_with_undo(wb, PasteMode::All);
        return;
    }
    // False from paste_clipboard_table means no table was parsed, and the plain text is tried
    // next. A table that finds no room, or is refused by the budget, still returns true and ends
    // the paste.
    if (std::optional<std::string> html = read_clipboard_format_text(k_html_clipboard_format))
        if (paste_clipboard_table(wb, *html)) return;

    const std::string normalised = normalise_lines(text);
    const std::vector<std::string_view> lines = split_lines(normalised);
    uint64_t cols = 0;
    for (std::string_view line : lines) cols = std::max(cols, field_count(line));
    PasteTarget t;
    // Even empty text counts as one line with one field, so the cursor cell is still written.
    if (!paste_target(wb, lines.size(), cols, t)) return;
    run_paste_edit(wb, t, [&](Workbook& w) { paste_text(w, t.top, t.left, normalised, t.last_row, t.last_col); });
}
