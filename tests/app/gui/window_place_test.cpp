// Where the user works, through the real per-workbook frame in the headless rig: the
// cursor a file opens with, each sheet's own scroll place, the formula bar and the cell
// showing one text, the selection the chart editor takes, and the sheet deletion that
// asks first and whose undo says what it cannot do.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/gui/workbook_frame.h"
#include "files/load/open_file.h"
#include "imgui_internal.h"
#include "model/format/display_text.h"
#include "ribbon/sheet_commands.h"
#include "support/gui/gui_rig.h"
#include "support/test_support.h"

namespace {

std::filesystem::path place_file(const char* name) {
    return std::filesystem::path(QX_SOURCE_DIR) / "tests/app/gui/places" / name;
}

Workbook opened(const std::filesystem::path& path) {
    Workbook wb = new_workbook_record();
    open_file(wb, path);
    return wb;
}

// The row-header label drawn highest in the grid: the first row the view shows.
std::string top_row_label(const GuiRig& rig) {
    GuiRect central = gui_panel_rect(rig.host, "##central_panel");
    const GuiRecordedPaint* best = nullptr;
    for (const GuiRecordedPaint& p : rig.recorder.paints) {
        if (p.kind != GuiPaintKind::Text || p.text.empty() || p.rect.x0 > central.x0 + 8 + 56) continue;
        if (p.text.find_first_not_of("0123456789") != std::string::npos) continue;
        if (p.rect.y0 < central.y0 + 8 + 24 - 2) continue;  // under the column headers
        if (!best || p.rect.y0 < best->rect.y0) best = &p;
    }
    return best ? best->text : std::string();
}

// A secondary click on the widget (two frames).
void right_click(GuiRig& rig, const char* label) {
    const GuiRecordedWidget* w = rig.find(label);
    ASSERT_TRUE(w) << label;
    ImGui::SetCurrentContext(rig.host.imgui);
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = ImVec2((w->rect.x0 + w->rect.x1) / 2, (w->rect.y0 + w->rect.y1) / 2);
    io.MouseDown[1] = true;
    rig.frame();
    io.MouseDown[1] = false;
    rig.frame();
}

void type_line(GuiRig& rig, const char* text) {
    rig.text(text);
    rig.frame(2);
    rig.key(GuiKey::Enter);
    rig.frame(2);
}

}  // namespace

// After a file opens the cursor is where it saved it, on the sheet it saved as active,
// else on A1 of the first visible sheet; typing lands there before any click.
TEST(WindowPlace, CursorFromTheStart) {
    TempDir dir;
    write_file_text(dir.path / "data.csv", "a,b\n1,2\n");
    struct Case {
        std::filesystem::path file;
        uint64_t sheet, row, col;
    } cases[] = {
        {place_file("active_c5_on_second.xlsx"), 1, 4, 2},
        {place_file("no_view.xlsx"), 0, 0, 0},
        {place_file("first_hidden.xlsx"), 1, 0, 0},
        {dir.path / "data.csv", 0, 0, 0},
    };
    for (const Case& c : cases) {
        Workbook wb = opened(c.file);
        ASSERT_FALSE(wb.sheets.empty()) << c.file;
        GuiRig rig([&](GuiHost& h) { update_workbook_frame(wb, h); });
        rig.frame(2);
        EXPECT_EQ(wb.active_sheet, c.sheet) << c.file;
        ASSERT_TRUE(wb.selection) << c.file;
        EXPECT_EQ(*wb.selection, (Selection{c.row, c.col, c.row, c.col})) << c.file;
        type_line(rig, "7");
        ASSERT_LT(wb.active_sheet, wb.sheets.size());
        EXPECT_EQ(cell_input_text(wb.sheets[c.sheet], c.row, c.col), "7") << c.file;
        EXPECT_EQ(*wb.selection, (Selection{c.row + 1, c.col, c.row + 1, c.col})) << c.file;
    }
}

// Each sheet keeps its scroll place: the second sheet shown first starts at row 1, the
// first one comes back where it was left, and a new workbook's sheet starts unscrolled.
TEST(WindowPlace, EachSheetKeepsItsOwnPlace) {
    Workbook wb = opened(place_file("two_long.xlsx"));
    ASSERT_EQ(wb.sheets.size(), 2u);
    GuiRig rig([&](GuiHost& h) { update_workbook_frame(wb, h); });
    rig.frame(2);
    ASSERT_EQ(top_row_label(rig), "1");
    rig.key(GuiKey::Down, GUI_CTRL);  // to the data's end, row 600
    rig.frame(4);
    std::string left_at = top_row_label(rig);
    ASSERT_NE(left_at, "1");
    ASSERT_FALSE(left_at.empty());
    rig.click("Also");
    rig.frame(3);
    EXPECT_EQ(wb.active_sheet, 1u);
    EXPECT_EQ(top_row_label(rig), "1") << "a sheet shown for the first time starts at the top";
    EXPECT_EQ(*wb.selection, (Selection{0, 0, 0, 0})) << "a sheet switch puts the cursor on A1";
    rig.click("Long");
    rig.frame(3);
    EXPECT_EQ(top_row_label(rig), left_at) << "back where it was left";
    // A second workbook in the same window starts at the top.
    Workbook other = opened(place_file("two_long.xlsx"));
    GuiRig::Body body = [&](GuiHost& h) { update_workbook_frame(other, h); };
    GuiRig second(body);
    second.frame(3);
    EXPECT_EQ(top_row_label(second), "1");
}

// A renamed sheet keeps its scroll place, as a switch away and back does.
TEST(WindowPlace, RenamedSheetKeepsItsPlace) {
    Workbook wb = opened(place_file("two_long.xlsx"));
    ASSERT_EQ(wb.sheets.size(), 2u);
    GuiRig rig([&](GuiHost& h) { update_workbook_frame(wb, h); });
    rig.frame(2);
    rig.key(GuiKey::Down, GUI_CTRL);  // to the data's end
    rig.frame(4);
    std::string left_at = top_row_label(rig);
    ASSERT_NE(left_at, "1");
    ASSERT_TRUE(commit_sheet_rename(wb, 0, "Longer"));
    rig.frame(3);
    EXPECT_EQ(wb.sheets[0].name, "Longer");
    EXPECT_EQ(top_row_label(rig), left_at) << "the rename keeps the place";
    rig.click("Also");
    rig.frame(3);
    rig.click("Longer");
    rig.frame(3);
    EXPECT_EQ(top_row_label(rig), left_at) << "and it stays the sheet's";
}

// The formula bar shows the in-cell editor's text as it changes, and the cell shows the
// formula bar's while that is edited; the chart editor's selection copy follows the
// selection every frame.
TEST(WindowPlace, FormulaBarAndCellAgree) {
    Workbook wb = new_workbook_record();
    new_workbook(wb);
    set_cell_from_input(wb.sheets[0], 0, 0, "5");
    wb.selection = Selection{0, 0, 0, 0};
    GuiRig rig([&](GuiHost& h) { update_workbook_frame(wb, h); });
    rig.frame(2);
    EXPECT_EQ(wb.formula_bar_text, "5");
    rig.text("=1+");
    rig.frame(3);
    ASSERT_TRUE(wb.open_edit);
    EXPECT_EQ(wb.edit_text, "=1+");
    EXPECT_EQ(wb.formula_bar_text, "=1+") << "the bar follows the in-cell edit";
    rig.text("2");
    rig.frame(3);
    EXPECT_EQ(wb.formula_bar_text, "=1+2");
    rig.key(GuiKey::Escape);
    rig.frame(2);
    EXPECT_EQ(wb.formula_bar_text, "5") << "a cancelled edit shows the cell's own text again";

    // The selection copy for "Use selection".
    wb.selection = Selection{1, 1, 3, 2};
    rig.frame();
    ASSERT_TRUE(wb.last_selection);
    EXPECT_EQ(*wb.last_selection, (Selection{1, 1, 3, 2}));
    wb.selection.reset();
    rig.frame();
    ASSERT_TRUE(wb.last_selection) << "kept after the selection is cleared";
    EXPECT_EQ(*wb.last_selection, (Selection{1, 1, 3, 2}));
}

// The cell under the cursor draws the formula bar's text while the bar is edited, with
// and without frozen panes, in the frozen part and in the scrolling one.
TEST(WindowPlace, CellShowsTheFormulaBarsText) {
    struct Case {
        uint64_t frozen_rows, frozen_cols, row, col;
    } cases[] = {{0, 0, 0, 0}, {1, 1, 0, 0}, {1, 1, 3, 2}, {2, 0, 1, 3}};
    for (const Case& c : cases) {
        Workbook wb = new_workbook_record();
        new_workbook(wb);
        wb.sheets[0].frozen_rows = c.frozen_rows;
        wb.sheets[0].frozen_cols = c.frozen_cols;
        set_cell_from_input(wb.sheets[0], c.row, c.col, "5");
        wb.selection = Selection{c.row, c.col, c.row, c.col};
        GuiRig rig([&](GuiHost& h) { update_workbook_frame(wb, h); });
        rig.frame(2);
        wb.formula_bar_editing = true;
        wb.formula_bar_dirty = true;
        wb.formula_bar_text = "typed in the bar";
        rig.frame();
        bool drawn = false;
        GuiRect central = gui_panel_rect(rig.host, "##central_panel");
        for (const GuiRecordedPaint& p : rig.recorder.paints)
            drawn = drawn || (p.kind == GuiPaintKind::Text && p.text == "typed in the bar" && p.rect.y0 > central.y0);
        EXPECT_TRUE(drawn) << "the cell shows the bar's text; frozen " << c.frozen_rows << "x" << c.frozen_cols << " at "
                           << c.row << "," << c.col;
    }
}

// Deleting a sheet that holds cells asks first; Cancel keeps it, Delete removes it; an
// empty sheet goes at once. Ctrl+Z right after says it cannot bring the sheet back and
// leaves the other sheets' edits alone.
TEST(WindowPlace, NoSheetLostByOneClick) {
    Workbook wb = new_workbook_record();
    new_workbook(wb);
    wb.sheets.push_back(new_sheet("Two", 10, 4));
    wb.sheets.push_back(new_sheet("Empty", 10, 4));
    set_cell_from_input(wb.sheets[1], 2, 1, "kept?");
    wb.selection = Selection{0, 0, 0, 0};
    GuiRig rig([&](GuiHost& h) { update_workbook_frame(wb, h); });
    rig.frame(2);
    type_line(rig, "41");  // an undoable edit on Sheet1
    ASSERT_EQ(cell_input_text(wb.sheets[0], 0, 0), "41");
    const char* question = "Delete sheet 'Two'? This cannot be undone.";
    right_click(rig, "Two");
    rig.frame();
    ASSERT_TRUE(rig.click("Delete"));
    rig.frame();
    ASSERT_TRUE(rig.find(question)) << "asked first";
    EXPECT_EQ(wb.sheets.size(), 3u);
    ASSERT_TRUE(rig.find("Cancel"));
    rig.click("Cancel");
    rig.frame();
    EXPECT_FALSE(rig.find(question));
    EXPECT_EQ(wb.sheets.size(), 3u) << "Cancel keeps the sheet";
    right_click(rig, "Two");
    rig.frame();
    ASSERT_TRUE(rig.click("Delete"));
    rig.frame();
    ASSERT_TRUE(rig.find(question));
    ASSERT_TRUE(rig.click("Delete"));
    rig.frame();
    ASSERT_EQ(wb.sheets.size(), 2u);
    EXPECT_EQ(wb.sheets[1].name, "Empty");
    // The empty one goes without a question.
    right_click(rig, "Empty");
    rig.frame();
    ASSERT_TRUE(rig.click("Delete"));
    rig.frame();
    EXPECT_FALSE(rig.find("Delete sheet 'Empty'? This cannot be undone."));
    ASSERT_EQ(wb.sheets.size(), 1u);
    // Undo right after a deletion.
    rig.key(GuiKey::Z, GUI_CTRL);
    rig.frame(2);
    ASSERT_TRUE(wb.status_line);
    EXPECT_EQ(*wb.status_line, "Nothing to undo for the deleted sheet");
    EXPECT_EQ(cell_input_text(wb.sheets[0], 0, 0), "41") << "no unrelated edit undone";
}

// Ctrl+V works on a sheet with no stored cells, as the ribbon's Paste does: the grid
// grows to take the clipboard's cells.
TEST(WindowPlace, PasteOnASheetWithNoCells) {
    Workbook wb = new_workbook_record();
    new_workbook(wb);
    wb.sheets[0] = new_sheet("Bare", 0, 0);
    wb.selection = Selection{0, 0, 0, 0};
    GuiRig rig([&](GuiHost& h) { update_workbook_frame(wb, h); });
    rig.frame();
    rig.clipboard = "a\tb\n1\t2\n";
    rig.hold_modifiers(GUI_CTRL);
    rig.key(GuiKey::V, GUI_CTRL);
    rig.paste();
    rig.frame();
    rig.hold_modifiers(GUI_NO_MODS);
    rig.frame();
    ASSERT_GE(sheet_row_count(wb.sheets[0]), 2u);
    EXPECT_EQ(cell_input_text(wb.sheets[0], 0, 1), "b");
    EXPECT_EQ(cell_input_text(wb.sheets[0], 1, 0), "1");
}

// With frozen panes Ctrl+Home scrolls the scrolling part back to its first row.
TEST(WindowPlace, CtrlHomeWithFrozenPanesScrollsBack) {
    Workbook wb = opened(place_file("two_long.xlsx"));
    wb.sheets[0].frozen_rows = 1;
    wb.sheets[0].frozen_cols = 1;
    GuiRig rig([&](GuiHost& h) { update_workbook_frame(wb, h); });
    rig.frame(2);
    // The row-header labels under the column headers, top to bottom.
    auto labels = [&] {
        GuiRect central = gui_panel_rect(rig.host, "##central_panel");
        std::vector<std::pair<float, std::string>> found;
        for (const GuiRecordedPaint& p : rig.recorder.paints)
            if (p.kind == GuiPaintKind::Text && !p.text.empty() && p.rect.x0 <= central.x0 + 8 + 56 &&
                p.text.find_first_not_of("0123456789") == std::string::npos && p.rect.y0 >= central.y0 + 8 + 24 - 2)
                found.emplace_back(p.rect.y0, p.text);
        std::sort(found.begin(), found.end());
        std::vector<std::string> out;
        for (auto& f : found) out.push_back(f.second);
        return out;
    };
    ASSERT_GE(labels().size(), 2u);
    EXPECT_EQ(labels()[1], "2");
    rig.key(GuiKey::Down, GUI_CTRL);
    rig.frame(4);
    ASSERT_GE(labels().size(), 2u);
    ASSERT_NE(labels()[1], "2") << "scrolled down to the data's end";
    rig.key(GuiKey::Home, GUI_CTRL);
    rig.frame(4);
    EXPECT_EQ(*wb.selection, (Selection{0, 0, 0, 0}));
    ASSERT_GE(labels().size(), 2u);
    EXPECT_EQ(labels()[1], "2") << "the scrolling part is back at its first row";
}
