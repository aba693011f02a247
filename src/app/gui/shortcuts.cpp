// shortcuts.cpp: the workbook-level keyboard shortcuts of the frame.
//
// Index:
//   the input queries
//   file_shortcuts        Ctrl+N, Ctrl+O, Ctrl+Shift+S, Ctrl+S, whatever has focus
//   selected_chart_keys   Escape, Delete, Backspace on the selected chart
//   editing_shortcuts     undo and redo, the Alt+H key tips, the state-0 shortcuts
//   ribbon_collapse_key   Ctrl+F1
#include "app/gui/shortcut_keys.h"

#include "app/gui/frame_steps.h"
#include "app/open_path.h"
#include "charts/chart_editor.h"
#include "files/clipboard/copy_selection.h"
#include "files/clipboard/paste.h"
#include "files/save/save_commands.h"
#include "formula/calc/recalc_edits.h"
#include "grid/gui/keyboard_nav_keys.h"
#include "model/format/cell_style.h"
#include "model/range_edit.h"
#include "ribbon/colour_pick.h"
#include "ribbon/file_commands.h"

// ---- the input queries --------------------------------------------------------------------

static bool command_held(const GuiHost& host) { return gui_frame_modifiers(host).command; }

// A count rather than a yes or no, so that editing_shortcuts can undo twice when Z arrives twice
// in one frame.
int key_presses(const GuiHost& host, GuiKey key) {
    int n = 0;
    for (const GuiEvent& e : host.input.events)
        if (e.kind == GuiEventKind::Key && e.pressed && !e.consumed && e.key == key) n++;
    return n;
}

bool format_cells_key(const GuiHost& host) { return command_held(host) && gui_key_pressed(host, GuiKey::Num1); }

std::pair<bool, bool> bold_italic_keys(const GuiHost& host) {
    if (!command_held(host)) return {false, false};
    return {gui_key_pressed(host, GuiKey::B), gui_key_pressed(host, GuiKey::I)};
}

std::pair<bool, bool> sheet_switch_keys(const GuiHost& host) {
    if (!command_held(host)) return {false, false};
    return {gui_key_pressed(host, GuiKey::PageUp), gui_key_pressed(host, GuiKey::PageDown)};
}

bool select_all_key(const GuiHost& host) { return command_held(host) && gui_key_pressed(host, GuiKey::A); }

// An empty paste still gives a present optional holding an empty string, so callers test for both.
std::pair<bool, std::optional<std::string>> clipboard_events(const GuiHost& host) {
    bool copy = false;
    std::optional<std::string> paste;
    for (const GuiEvent& e : host.input.events) {
        if (e.kind == GuiEventKind::Copy) copy = true;
        if (e.kind == GuiEventKind::Paste) paste = e.text;
    }
    return {copy, std::move(paste)};
}

bool shift_held(const GuiHost& host) { return gui_frame_modifiers(host).shift; }

// ---- file shortcuts -----------------------------------------------------------------------

void file_shortcuts(Workbook& wb, GuiHost& host) {
    if (!command_held(host)) return;
    bool n = gui_key_pressed(host, GuiKey::N), o = gui_key_pressed(host, GuiKey::O);
    bool s = gui_key_pressed(host, GuiKey::S);
    // Leaves before the commit below, so holding command alone does not end an open edit.
    if (!n && !o && !s) return;
    // The command sees what was typed: an open edit is written into its cell first.
    commit_pending_range_edit(wb);
    // One command runs per frame: N goes before O, and O before S. Shift is looked at for S alone.
    if (n) {
        file_new_command(wb);
    } else if (o) {
        open_file_dialog(wb);
    } else if (shift_held(host)) {
        save_workbook_as(wb);
    } else {
        save_current_workbook(wb);
    }
}

// ---- the selected chart -------------------------------------------------------------------

bool selected_chart_keys(Workbook& wb, GuiHost& host) {
    // True tells update_workbook_frame to skip editing_shortcuts this frame, so the same press
    // does not act twice. Escape only deselects, and wins when Delete arrives in the same frame.
    bool escape = gui_key_pressed(host, GuiKey::Escape);
    bool remove = gui_key_pressed(host, GuiKey::Delete) || gui_key_pressed(host, GuiKey::Backspace);
    if (!escape && !remove) return false;
    // The same removal as the chart window's "Delete chart".
    if (!escape && wb.grid_ui.selected_chart) remove_chart(wb, *wb.grid_ui.selected_chart);
    // Cleared after a removal too, or the selection would still refer to the removed chart.
    wb.grid_ui.selected_chart.reset();
    wb.selected_chart_part = CHART_PART_WHOLE;
    return true;
}

// ---- editing shortcuts --------------------------------------------------------------------

// A key other than the modifiers, or a pointer press, ends a key-tip sequence.
static bool any_press(const GuiHost& host) {
    for (const GuiEvent& e : host.input.events) {
        // A pointer press counts even when consumed; a consumed key does not.
        if (e.kind == GuiEventKind::PointerButton && e.pressed) return true;
        if (e.kind != GuiEventKind::Key || !e.pressed || e.consumed) continue;
        uint16_t k = (uint16_t)e.key;
        if (k >= 340 && k <= 347) continue;  // Shift, Ctrl, Alt, Super on either side
        return true;
    }
    return false;
}

// The whole selection gets one value, the opposite of the cursor cell's: if that cell is bold, a
// mixed selection ends up with no bold at all.
static void toggle_bold(Workbook& wb) { set_selection_bold_undoable(wb, !cursor_cell_style(wb).bold); }
static void toggle_italic(Workbook& wb) { set_selection_italic_undoable(wb, !cursor_cell_style(wb).italic); }

// One step of the sequence per frame. State 1 follows Alt+H and either acts or moves on to 2
// (alignment) or 3 (text colour), so Alt+H, A, C runs 1, 2, 0 and centres. The expected keys are
// tested before any_press, which would match them too and end the sequence. With no press the
// state waits for a later frame.
static void key_tip_keys(Workbook& wb, GuiHost& host) {
    auto pressed = [&](GuiKey k) { return gui_key_pressed(host, k); };
    uint8_t& state = wb.key_tip_state;
    if (state == 1) {
        // The comma makes both parts one statement under the if; the state is cleared before the
        // action runs.
        if (pressed(GuiKey::Num1)) state = 0, toggle_bold(wb);
        else if (pressed(GuiKey::Num2)) state = 0, toggle_italic(wb);
        else if (pressed(GuiKey::H)) state = 0, open_colour_popup(wb, ColourTarget::Fill);
        else if (pressed(GuiKey::A)) state = 2;
        else if (pressed(GuiKey::F)) state = 3;
        else if (any_press(host)) state = 0;
    } else if (state == 2) {
        bool l = pressed(GuiKey::L), c = pressed(GuiKey::C), r = pressed(GuiKey::R);
        if (l || c || r) {
            state = 0;
            set_selection_alignment_undoable(wb, l ? 0 : c ? 1 : 2);
        } else if (any_press(host)) {
            state = 0;
        }
    } else if (state == 3) {
        if (pressed(GuiKey::C)) state = 0, open_colour_popup(wb, ColourTarget::Text);
        else if (any_press(host)) state = 0;
    }
}

// Right wins when both are pressed. There is no wrapping: on the last of 3 sheets 2 + 1 < 3 fails,
// so the index stays 2, yet the selection and editing are still reset.
static void switch_sheet(Workbook& wb, bool left, bool right) {
    if (right) {
        if (wb.active_sheet + 1 < wb.sheets.size()) wb.active_sheet++;
    } else if (left && wb.active_sheet > 0) {
        wb.active_sheet--;
    }
    reset_selection_and_editing(wb);
    // The view stays where this sheet was left (the grid restores its place).
    const Sheet& sheet = wb.sheets[wb.active_sheet];
    // A sheet without rows or columns has no first cell to select.
    if (sheet_row_count(sheet) > 0 && sheet_column_count(sheet) > 0) wb.selection = Selection{0, 0, 0, 0};
}

// The first match returns, so the order of the tests is their priority and at most one action runs
// per frame. The caller must have checked active_sheet, which indexes the sheets below.
static void state_zero_keys(Workbook& wb, GuiHost& host) {
    if (format_cells_key(host)) {
        load_format_cells_dialog(wb);
        return;
    }
    auto [bold, italic] = bold_italic_keys(host);
    if (bold) return toggle_bold(wb);
    if (italic) return toggle_italic(wb);
    auto [sheet_left, sheet_right] = sheet_switch_keys(host);
    if (wb.sheets.size() >= 2 && (sheet_left || sheet_right)) return switch_sheet(wb, sheet_left, sheet_right);
    // Copy and paste work on a sheet with no stored cells too, as the ribbon's do.
    auto [copy, paste] = clipboard_events(host);
    // Copy wins over a paste in the same frame.
    if (copy) {
        copy_selection_to_clipboard(wb, host.clipboard_out);
        return;
    }
    if (paste && !paste->empty()) {
        paste_from_clipboard(wb, std::move(*paste));
        return;
    }
    const Sheet& sheet = wb.sheets[wb.active_sheet];
    uint64_t rows = sheet_row_count(sheet), cols = sheet_column_count(sheet);
    // Also keeps the unsigned rows - 1 and cols - 1 below from wrapping round at 0. A sheet of 10
    // rows and 4 columns is selected as 0, 0 to 9, 3.
    if (rows == 0 || cols == 0) return;
    if (select_all_key(host)) {
        wb.selection = Selection{0, 0, rows - 1, cols - 1};
        return;
    }
    // With one sheet Ctrl+PageUp and Ctrl+PageDown get here; with command they page nothing.
    if (wb.selection)
        navigate_grid_by_keys(host, wb, std::max<uint64_t>(wb.rows_per_page, 1), shift_held(host));
}

void editing_shortcuts(Workbook& wb, GuiHost& host) {
    // state_zero_keys and switch_sheet index the sheets without a check of their own and rely on
    // this one.
    if (wb.active_sheet >= wb.sheets.size()) return;
    if (command_held(host)) {
        int y = key_presses(host, GuiKey::Y), z = key_presses(host, GuiKey::Z);
        // With Shift, Y and Z both redo, so Ctrl+Shift+Z pressed twice redoes twice. Without it
        // any Y makes the frame a redo and Z is ignored: one Y and two Z redo once, two Z alone
        // undo twice.
        bool redo = shift_held(host) ? (y + z > 0) : y > 0;
        int times = shift_held(host) ? y + z : (redo ? y : z);
        if (times > 0) {
            for (int i = 0; i < times; i++) redo ? redo_last_action(wb) : undo_last_action(wb);
            return;
        }
    }
    // Tested before key_tip_keys, and returns, because H in state 1 opens the fill colours: the
    // press that starts the sequence must not also be read as its next key. Alt+H during a
    // sequence starts it over.
    if (gui_frame_modifiers(host).alt && gui_key_pressed(host, GuiKey::H)) {
        wb.key_tip_state = 1;
        return;
    }
    // During a sequence the plain shortcuts are not read, even in a frame whose press ends it.
    if (wb.key_tip_state != 0) return key_tip_keys(wb, host);
    state_zero_keys(wb, host);
}

// ---- Ctrl+F1 ------------------------------------------------------------------------------

void ribbon_collapse_key(Workbook& wb, GuiHost& host) {
    // Tests ctrl itself, where the file and undo shortcuts test command.
    if (gui_frame_modifiers(host).ctrl && gui_key_pressed(host, GuiKey::F1)) wb.ribbon_collapsed = !wb.ribbon_collapsed;
}
