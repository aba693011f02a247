// grid_rules.cpp: point-mode arming, merge snapping, header labels and buttons.
//
// Sections: point mode, merges, labels, outline buttons, requests.
#include "grid/grid_rules.h"

#include <algorithm>
#include <cstring>

// ---- point mode ------------------------------------------------------------------------

bool point_mode_armed(bool edit_open, std::string_view edit_text, const std::optional<PointModeState>& point_mode,
                      bool click_to_insert) {
    if (!edit_open || !click_to_insert || edit_text.empty() || edit_text[0] != '=') return false;
    // While the text still equals the one point mode holds, it stays armed whatever the last
    // character is, so =A1 can qualify. Typing anything more breaks the equality and leaves the
    // decision to the operator test.
    if (point_mode && point_mode->text == edit_text) return true;
    // A reference can follow one of these characters: =A1+ and =SUM( arm the mode, while =A1 and
    // =SUM(A1) don't.
    return std::strchr("%&(*+,-/:<=>^", edit_text.back()) != nullptr;
}

// ---- merges ----------------------------------------------------------------------------

bool snap_selection_to_merge(const Sheet& sheet, std::optional<Selection>& selection, bool edit_open) {
    if (sheet.merged.ranges.empty() || edit_open || !selection) return false;
    Selection& s = *selection;
    // Only a single-cell selection snaps; a range is left as it was drawn.
    if (s.anchor_row != s.cursor_row || s.anchor_col != s.cursor_col) return false;
    std::optional<MergedSpan> span = merged_span_at(sheet.merged, s.cursor_row, s.cursor_col);
    // A cursor already on the merge's anchor returns false, so a second call after snapping
    // reports no change.
    if (!span || (span->anchor_row == s.cursor_row && span->anchor_col == s.cursor_col)) return false;
    s = Selection{span->anchor_row, span->anchor_col, span->anchor_row, span->anchor_col};
    return true;
}

// ---- labels ----------------------------------------------------------------------------

static void put_letters(HeaderLabel& out, uint64_t index) {
    // Letters come out last first and are reversed below. A 64-bit index needs at most 14 of them.
    char rev[16];
    int n = 0;
    for (;;) {
        rev[n++] = char('A' + index % 26);
        if (index < 26) break;
        // There is no zero letter, hence the - 1: index 25 is Z and 26 is AA. For 27, 27 % 26 = 1
        // gives B, then 27 / 26 - 1 = 0 gives A, so the label is AB.
        index = index / 26 - 1;
    }
    out.size = 0;
    while (n > 0) out.text[out.size++] = rev[--n];
}

static bool label_is_letters_of(std::string_view label, uint64_t index) {
    HeaderLabel l;
    put_letters(l, index);
    return label == l.view();
}

bool sheet_labels_are_letters(const Sheet& sheet) {
    // One differing label makes the whole sheet count as not lettered; a sheet without labels
    // counts as lettered.
    for (uint64_t i = 0; i < sheet.column_labels.size(); ++i)
        if (!label_is_letters_of(sheet.column_labels[i], i)) return false;
    return true;
}

HeaderLabel column_header_label(const Sheet& sheet, uint64_t col, bool letters) {
    HeaderLabel out;
    if (!letters && col < sheet.column_labels.size()) {
        const std::string& s = sheet.column_labels[col];
        // Long labels are cut at a character boundary; the header clips them anyway.
        size_t n = std::min(s.size(), sizeof(out.text) - 1);
        while (n > 0 && n < s.size() && (uint8_t(s[n]) & 0xC0) == 0x80) --n;
        std::memcpy(out.text, s.data(), n);
        out.size = uint32_t(n);
        return out;
    }
    // Only lettered sheets are shifted by their origin: with origin_col 2, column 0 reads C. On
    // other sheets this line serves the columns past the last label, lettered by plain index.
    put_letters(out, letters ? col + sheet.origin_col : col);
    return out;
}

HeaderLabel row_header_label(const Sheet& sheet, uint64_t row) {
    HeaderLabel out;
    // Row numbers start at 1 after the origin is added, so row 0 with origin_row 4 reads 5.
    uint64_t v = row + sheet.origin_row + 1;
    char rev[24];
    int n = 0;
    do {
        rev[n++] = char('0' + v % 10);
        v /= 10;
    } while (v > 0);
    while (n > 0) out.text[out.size++] = rev[--n];
    return out;
}

// ---- outline buttons -------------------------------------------------------------------

static bool flag_at(const std::vector<uint8_t>& flags, uint64_t i) { return i < flags.size() && flags[i] != 0; }

static OutlineButton outline_button(const std::vector<uint8_t>& hidden, const std::vector<uint8_t>& levels,
                                    const std::vector<IndexRun>& revealed, uint64_t i) {
    OutlineButton b;
    // The button sits on the row or column just after its run, so index 0, with nothing before it,
    // has none.
    if (i == 0) return b;
    uint64_t p = i - 1;
    // Offers Reveal only at the visible end of a hidden run, and not when the entry just before
    // has an outline level. With 3 to 5 hidden and no levels, index 6 gets a button for 3 to 5.
    if (flag_at(hidden, p) && !flag_at(hidden, i) && !flag_at(levels, p)) {
        uint64_t f = p;
        while (f > 0 && flag_at(hidden, f - 1)) --f;
        b.kind = OutlineButton::Reveal;
        b.first = f;
        b.last = p;
        return b;
    }
    // A run revealed earlier can be hidden again from the same place, provided its first entry is
    // visible now.
    for (const IndexRun& run : revealed)
        if (run.last == p && !flag_at(hidden, run.first)) {
            b.kind = OutlineButton::Rehide;
            b.first = run.first;
            b.last = run.last;
            return b;
        }
    return b;
}

OutlineButton row_outline_button(const Sheet& sheet, uint64_t row) {
    return outline_button(sheet.hidden_rows, sheet.row_outline_levels, sheet.revealed_row_runs, row);
}

OutlineButton column_outline_button(const Sheet& sheet, uint64_t col) {
    return outline_button(sheet.hidden_columns, sheet.column_outline_levels, sheet.revealed_column_runs, col);
}

// ---- requests --------------------------------------------------------------------------

static void set_run(std::vector<uint8_t>& flags, const IndexRun& run, uint8_t value) {
    if (run.last < run.first) return;
    // The list may be shorter than the run, as missing entries count as visible; it has to grow
    // before the fill below can reach run.last.
    if (flags.size() <= run.last) flags.resize(run.last + 1, 0);
    std::fill(flags.begin() + run.first, flags.begin() + run.last + 1, value);
}

static void reveal(std::vector<uint8_t>& flags, std::vector<IndexRun>& revealed, const IndexRun& run) {
    set_run(flags, run, 0);
    // Hiding a run again doesn't remove it from `revealed`, so without this search each new reveal
    // would add a duplicate.
    if (std::find(revealed.begin(), revealed.end(), run) == revealed.end()) revealed.push_back(run);
}

void apply_outline_requests(Sheet& sheet, const OutlineRequests& r) {
    // Reveals run before rehides on each axis, so a run named in both requests ends up hidden.
    if (r.reveal_columns) reveal(sheet.hidden_columns, sheet.revealed_column_runs, *r.reveal_columns);
    if (r.rehide_columns) set_run(sheet.hidden_columns, *r.rehide_columns, 1);
    if (r.reveal_rows) reveal(sheet.hidden_rows, sheet.revealed_row_runs, *r.reveal_rows);
    if (r.rehide_rows) set_run(sheet.hidden_rows, *r.rehide_rows, 1);
}
