// sheet_commands.cpp: the sheet commands of the tab bar.
//
// Index:
//   names              ASCII-case matching, scalar counts, free names, the name check
//   index shifts       what drops when sheet indexes move
//   apply_sheet_tab_requests
//   commit_sheet_rename
//   colours
#include "ribbon/sheet_commands.h"

#include <cmath>

#include "charts/chart_ops.h"
#include "formula/calc/recalc.h"
#include "formula/calc/recalc_edits.h"
#include "formula/parse/defined_names.h"
#include "formula/parse/ref_rewrite.h"
#include "model/sheet.h"
#include "model/sheet_name.h"
#include "model/undo.h"
#include "model/undo_mark.h"
#include "model/workbook.h"
#include "platform/unicode_space.h"

// ---- names ----------------------------------------------------------------------------

// Whether a sheet other than `except` has the name.
static bool name_taken(const std::vector<Sheet>& sheets, std::string_view name, uint64_t except = UINT64_MAX) {
    // The default for except is never reached as an index, so by default no sheet is skipped.
    for (uint64_t i = 0; i < sheets.size(); i++)
        if (i != except && same_sheet_name(sheets[i].name, name)) return true;
    return false;
}

// Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), so "é", two bytes long,
// counts as one.
static size_t scalar_count(std::string_view s) {
    size_t n = 0;
    for (unsigned char c : s) n += (c & 0xC0) != 0x80;
    return n;
}

// Bytes of the first `n` scalar values.
static size_t scalar_prefix_bytes(std::string_view s, size_t n) {
    size_t i = 0;
    for (size_t count = 0; i < s.size() && count < n; ++count) {
        // Takes a lead byte and then its continuation bytes, so a cut never splits a character:
        // for "aéb" and n = 2 the result is 3 bytes.
        ++i;
        while (i < s.size() && ((unsigned char)s[i] & 0xC0) == 0x80) ++i;
    }
    return i;
}

// Counted in scalar values, not bytes.
static constexpr size_t SHEET_NAME_MAX = 31;

// Ends after at most one try more than there are sheets. With Sheet1 and Sheet3 present it returns
// Sheet2.
std::string free_sheet_name(const std::vector<Sheet>& sheets) {
    for (uint64_t n = 1;; n++) {
        std::string name = "Sheet" + std::to_string(n);
        if (!name_taken(sheets, name)) return name;
    }
}

std::string copy_sheet_name(const std::vector<Sheet>& sheets, std::string_view source) {
    for (uint64_t n = 2;; n++) {
        std::string suffix = " (" + std::to_string(n) + ")";
        // The suffix is ASCII, so its byte size is also its length in characters, and the result
        // is used as a count of scalar values. " (2)" leaves 27, so a source name of 31 characters
        // keeps its first 27; " (10)" leaves 26.
        size_t bytes_left = SHEET_NAME_MAX - suffix.size();
        std::string name(source.substr(0, scalar_prefix_bytes(source, bytes_left)));
        name += suffix;
        if (!name_taken(sheets, name)) return name;
    }
}

// Three outcomes besides valid: an empty name fails without a message, a taken name gets its
// message first, and a malformed one gets the refusal. The sheet's own index is left out of the
// search, so "data" can become "Data".
SheetNameCheck check_sheet_name(const std::vector<Sheet>& sheets, uint64_t index, std::string_view text) {
    SheetNameCheck check;
    check.name = std::string(trim_unicode_space(text));
    if (check.name.empty()) return check;
    if (name_taken(sheets, check.name, index)) {
        check.message = k_sheet_name_taken;
        return check;
    }
    // front and back need a non-empty name, which the return above ensures. An apostrophe is
    // refused only at either end, not inside.
    bool refused = scalar_count(check.name) > SHEET_NAME_MAX || check.name.front() == '\'' || check.name.back() == '\'';
    for (char c : check.name) {
        unsigned char u = (unsigned char)c;
        if (u < 0x20 || u == 0x7F || c == ':' || c == '\\' || c == '/' || c == '?' || c == '*' || c == '[' ||
            c == ']')
            refused = true;
    }
    if (refused) {
        check.message = k_sheet_name_refused;
        return check;
    }
    check.valid = true;
    return check;
}

// ---- index shifts ---------------------------------------------------------------------

// Sheet indexes moved: state that names sheets by index would now point at others.
static void sheet_indexes_moved(Workbook& wb) {
    // Needed after an insertion before existing sheets and after a deletion. Appending leaves the
    // old indexes as they were, so add_sheet_at skips it then.
    wb.dependency_graph.reset();
    wb.workbook_links.reset();
    wb.trace_arrows.reset();
    wb.rename_sheet_state.reset();
}

// Sheets came or went: references naming them read other cells now.
static void sheet_list_changed(Workbook& wb) {
    // Under manual calculation the work is only marked as pending.
    if (wb.manual_calculation) wb.recalculation_pending = true;
    else recalc_all_sheets(wb);
}

// False for an index past the end, so callers may pass one they have not checked.
static bool visible(const Workbook& wb, uint64_t i) { return i < wb.sheets.size() && !wb.sheets[i].hidden; }

static uint64_t visible_count(const Workbook& wb) {
    uint64_t n = 0;
    for (const Sheet& s : wb.sheets) n += !s.hidden;
    return n;
}

// The nearest visible sheet to `i`, to the right first, then to the left.
static uint64_t nearest_visible(const Workbook& wb, uint64_t i) {
    // Starts at i itself, so a visible i is returned unchanged.
    for (uint64_t j = i; j < wb.sheets.size(); j++)
        if (visible(wb, j)) return j;
    // The test comes before the decrement, so the unsigned index stops at 0 instead of wrapping
    // round.
    for (uint64_t j = i; j-- > 0;)
        if (visible(wb, j)) return j;
    return i;
}

// Not a plain question: when a macro runs it also writes the status line. Ask it last in a
// condition, so that the message appears only when the macro is what stops the command.
static bool python_running(Workbook& wb) {
    if (!wb.python_run) return false;
    wb.status_line = k_sheet_python_running_status;
    return true;
}

// ---- apply_sheet_tab_requests -----------------------------------------------------------

static void add_sheet_at(Workbook& wb, uint64_t position, std::string name = std::string()) {
    commit_pending_range_edit(wb);
    position = std::min<uint64_t>(position, wb.sheets.size());
    if (name.empty()) name = free_sheet_name(wb.sheets);
    // Taken before the insertion, because afterwards the list is longer and an appended sheet
    // would look like one in the middle.
    bool shifts = position < wb.sheets.size();
    wb.sheets.insert(wb.sheets.begin() + (ptrdiff_t)position, new_sheet(std::move(name), 100, 26));
    if (shifts) {
        undo_follow_sheet_list_change(wb, SheetListChange::Inserted, position);
        sheet_indexes_moved(wb);
    }
    activate_sheet(wb, position);
    sheet_list_changed(wb);
}

// Repairs the name where check_sheet_name would refuse it: "Q1/Q2" becomes "Q1-Q2", or "Q1-Q2 (2)"
// if that is taken. A name left empty gets the next free SheetN from add_sheet_at.
void add_named_sheet(Workbook& wb, std::string_view base) {
    // What a sheet name may not hold becomes "-"; a long name is cut; a taken one numbered.
    std::string name(trim_unicode_space(base));
    for (char& c : name) {
        unsigned char u = (unsigned char)c;
        if (u < 0x20 || u == 0x7F || c == ':' || c == '\\' || c == '/' || c == '?' || c == '*' || c == '[' || c == ']' ||
            c == '\'')
            c = '-';
    }
    name.resize(scalar_prefix_bytes(name, SHEET_NAME_MAX));
    // Trimmed again because the cut may have left a space at the end.
    name = std::string(trim_unicode_space(name));
    if (!name.empty() && name_taken(wb.sheets, name)) name = copy_sheet_name(wb.sheets, name);
    add_sheet_at(wb, wb.sheets.size(), std::move(name));
}

static void copy_sheet(Workbook& wb, uint64_t i) {
    commit_pending_range_edit(wb);
    // A full copy rather than a reference, since the insertion below can move the vector's
    // elements.
    Sheet copy = wb.sheets[i];
    copy.name = copy_sheet_name(wb.sheets, wb.sheets[i].name);
    // The copy is activated below, so it must be visible even when its source is hidden.
    copy.hidden = false;
    copy.very_hidden = false;
    wb.sheets.insert(wb.sheets.begin() + (ptrdiff_t)(i + 1), std::move(copy));
    undo_follow_sheet_list_change(wb, SheetListChange::Inserted, i + 1);
    sheet_indexes_moved(wb);
    activate_sheet(wb, i + 1);
    sheet_list_changed(wb);
}

// Decides whether a deletion needs the user's answer. A sheet with an entry in formulas counts as
// filled whatever its grid holds.
bool sheet_holds_cells(const Sheet& sheet) {
    if (!sheet.formulas.empty()) return true;
    for (const auto& row : sheet.grid)
        for (const Cell& cell : row)
            if (!cell.is_empty()) return true;
    return false;
}

// Callers must check deletable first: with no sheet left, n - 1 below would wrap round.
static void delete_sheet(Workbook& wb, uint64_t i) {
    commit_pending_range_edit(wb);
    uint64_t active = wb.active_sheet;
    // Must come before the erase, which destroys the name read here.
    remove_defined_names_sheet(wb.defined_names, wb.sheets[i].name);
    wb.sheets.erase(wb.sheets.begin() + (ptrdiff_t)i);
    undo_follow_sheet_list_change(wb, SheetListChange::Deleted, i);
    push_sheet_deletion_mark(wb);
    uint64_t n = wb.sheets.size();
    // Keeps the same sheet active where it can. With active 1, deleting sheet 0 gives 0. Deleting
    // the active sheet itself keeps the index, now held by its right neighbour, or steps back to
    // the new last sheet.
    if (active >= n)
        active = n - 1;
    else if (active > i)
        active -= 1;
    // The sheet that took over the index may be hidden.
    if (!visible(wb, active)) active = nearest_visible(wb, active);
    sheet_indexes_moved(wb);
    activate_sheet(wb, active);
    sheet_list_changed(wb);
}

// Never the last sheet, nor the last visible one, nor while a Python macro runs.
static bool deletable(Workbook& wb, uint64_t index) {
    // The subtraction asks whether a visible sheet would remain: a hidden sheet can go while one
    // is visible, a visible one only while two are.
    return index < wb.sheets.size() && wb.sheets.size() >= 2 && visible_count(wb) - (visible(wb, index) ? 1 : 0) >= 1 &&
           !python_running(wb);
}

// Deletes without asking about the contents, but tests deletable itself, so an index that no
// longer fits returns false.
bool delete_sheet_now(Workbook& wb, uint64_t index) {
    if (!deletable(wb, index)) return false;
    delete_sheet(wb, index);
    return true;
}

static void hide_sheet(Workbook& wb, uint64_t i) {
    commit_pending_range_edit(wb);
    wb.sheets[i].hidden = true;
    // The sheet is already marked hidden, so the search from 0 finds the leftmost sheet still
    // visible. Hiding moves no indexes, so nothing else is reset.
    if (wb.active_sheet == i) activate_sheet(wb, nearest_visible(wb, 0));
}

// Handles the requests in a fixed order, each on the workbook as the earlier ones left it. The
// result is the index of a sheet whose deletion waits for an answer, or empty if none does.
std::optional<uint64_t> apply_sheet_tab_requests(Workbook& wb, const SheetTabRequests& r) {
    std::optional<uint64_t> question;
    if (r.activate && *r.activate < wb.sheets.size()) {
        commit_pending_range_edit(wb);
        activate_sheet(wb, *r.activate);
    }
    if (r.tab_colour && r.tab_colour->first < wb.sheets.size()) {
        std::optional<Rgba> c = r.tab_colour->second;
        // An empty colour is stored as such and clears the tab's colour; a given one is made
        // opaque.
        if (c) c->a = 255;
        wb.sheets[r.tab_colour->first].tab_colour = c;
    }
    if (r.add) add_sheet_at(wb, wb.sheets.size());
    if (r.insert && !python_running(wb)) add_sheet_at(wb, *r.insert);
    if (r.copy && *r.copy < wb.sheets.size() && !python_running(wb)) copy_sheet(wb, *r.copy);
    // A sheet that holds cells is deleted only once the user answered the question.
    if (r.remove && deletable(wb, *r.remove)) {
        if (sheet_holds_cells(wb.sheets[*r.remove]))
            question = *r.remove;
        else
            delete_sheet(wb, *r.remove);
    }
    // At least two visible sheets are required, so that one remains to be activated.
    if (r.hide && visible(wb, *r.hide) && visible_count(wb) >= 2) hide_sheet(wb, *r.hide);
    if (r.unhide && *r.unhide < wb.sheets.size()) {
        commit_pending_range_edit(wb);
        wb.sheets[*r.unhide].hidden = false;
        wb.sheets[*r.unhide].very_hidden = false;
        activate_sheet(wb, *r.unhide);
    }
    // Comes last because an insertion, copy or deletion above resets rename_sheet_state and would
    // drop a rename started earlier.
    if (r.rename && *r.rename < wb.sheets.size())
        wb.rename_sheet_state = RenameSheetState{*r.rename, wb.sheets[*r.rename].name};
    return question;
}

std::string delete_sheet_question_text(std::string_view name) {
    return "Delete sheet '" + std::string(name) + "'? This cannot be undone.";
}

// ---- commit_sheet_rename ------------------------------------------------------------------

bool commit_sheet_rename(Workbook& wb, uint64_t index, std::string_view text) {
    // False means that nothing changed, which includes a name equal to the old one. That
    // comparison is exact, so a change of case alone does go through.
    if (index >= wb.sheets.size()) return false;
    SheetNameCheck check = check_sheet_name(wb.sheets, index, text);
    if (!check.valid) return false;
    // A copy, because the sheet's name is overwritten next while the old one is still needed to
    // find the references.
    std::string old_name = wb.sheets[index].name;
    if (old_name == check.name) return false;
    wb.sheets[index].name = check.name;
    wb.grid_ui.place_renamed_from = old_name;
    wb.grid_ui.place_renamed_to = check.name;
    rename_defined_names_sheet(wb.defined_names, old_name, check.name);
    rename_chart_links_sheet(wb.sheets, old_name, check.name);
    // Goes through all sheets, since a formula on any of them may refer to the renamed one.
    for (Sheet& sheet : wb.sheets) {
        bool changed = false;
        for (auto& [key, formula] : sheet.formulas) {
            if (!formula) continue;
            std::optional<std::string> renamed = rename_sheet_references(*formula, old_name, check.name);
            if (!renamed) continue;
            // A formula shown with its names keeps them: its names' texts follow above.
            auto named = sheet.named_formulas.find(key);
            SharedText renamed_text = make_shared_text(std::move(*renamed));
            // Compared before formula is replaced below. Afterwards expanded and formula hold the
            // same text again, so this test also succeeds at the next rename.
            if (named != sheet.named_formulas.end() && named->second.expanded == formula) {
                if (std::optional<std::string> w = rename_sheet_references(*named->second.written, old_name, check.name))
                    named->second.written = make_shared_text(std::move(*w));
                named->second.expanded = renamed_text;
            }
            formula = std::move(renamed_text);
            changed = true;
        }
        // Raised once per sheet however many formulas changed, and not at all for a sheet without
        // a changed formula.
        if (changed) sheet.formula_revision++;
    }
    wb.dependency_graph.reset();
    wb.workbook_links.reset();
    recalc_all_sheets(wb);
    return true;
}

// ---- colours ----------------------------------------------------------------------------------

static uint8_t mix_channel(uint8_t tab, uint8_t background) {
    // The weights add up to 1, so equal inputs come back unchanged. A tab channel of 0 on a
    // background of 255 gives 140.25, rounded to 140.
    float v = std::round(0.45f * (float)tab + 0.55f * (float)background);
    return (uint8_t)std::min(255.0f, std::max(0.0f, v));
}

// The alpha of both inputs is ignored and the result is opaque.
Rgba mix_tab_colour(Rgba tab, Rgba background) {
    return Rgba{mix_channel(tab.r, background.r), mix_channel(tab.g, background.g), mix_channel(tab.b, background.b),
                255};
}

#define C(hex) Rgba{(uint8_t)((hex >> 16) & 0xFF), (uint8_t)((hex >> 8) & 0xFF), (uint8_t)(hex & 0xFF), 255}
const Rgba TAB_EXTRA_COLOURS[30] = {
    C(0xF4CCCC), C(0xFCE4D6), C(0xFFF2CC), C(0xD9EAD3), C(0xD0E0E3), C(0xCFE2F3), C(0xD9D2E9), C(0xEADCF8),
    C(0xD5A6BD), C(0x868E96), C(0xEA9999), C(0xE64980), C(0xF9CB9C), C(0xFFE599), C(0xB6D7A8), C(0x00A676),
    C(0xA2C4C9), C(0x9FC5E8), C(0xB4A7D6), C(0x6E56CF), C(0x990000), C(0x74121D), C(0xB45F06), C(0xF08C00),
    C(0x38761D), C(0x2F9E44), C(0x134F5C), C(0x1C7ED6), C(0x4C116B), C(0xA0522D),
};
#undef C
