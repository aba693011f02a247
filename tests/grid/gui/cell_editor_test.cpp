// The in-cell editor and the cells' pointer input through the real per-workbook
// frame, input scripted through the rig; the result saved and read back by
// openpyxl and LibreOffice.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "app/gui/workbook_frame.h"
#include <imgui_internal.h>
#include "files/save/save_workbook.h"
#include "model/format/display_text.h"
#include "support/gui/gui_rig.h"
#include "support/test_support.h"

namespace {

// Drives one workbook through the real frame: each helper feeds input, runs frames and leaves the
// outcome in wb or in the recorded paints. The rig's callback captures this, so the workbook is
// declared first to exist before the rig and outlive it, and a copied EditorRig would still update
// the original's workbook.
struct EditorRig {
    Workbook wb = new_workbook_record();
    GuiRig rig;
    EditorRig() : rig([this](GuiHost& h) { update_workbook_frame(wb, h); }) {
        new_workbook(wb);
        rig.frame(3);  // the ribbon's wrapped rows settle in the third frame
    }
    // Returns the first painted text that matches exactly, or null. The pointer leads into the
    // recorder's list, so callers copy what they need before running more frames.
    const GuiRecordedPaint* text(std::string_view t) const {
        for (const GuiRecordedPaint& p : rig.recorder.paints)
            if (p.kind == GuiPaintKind::Text && p.text == t) return &p;
        return nullptr;
    }
    // The centre of a cell from its column and row headers.
    ImVec2 cell(const char* column, const char* row) const {
        const GuiRecordedPaint* c = text(column);
        const GuiRecordedPaint* r = text(row);
        EXPECT_TRUE(c && r) << column << row;
        if (!c || !r) return ImVec2(0, 0);
        return ImVec2((c->rect.x0 + c->rect.x1) / 2, (r->rect.y0 + r->rect.y1) / 2);
    }
    void mouse(ImVec2 at, bool down) {
        // ImGui keeps its input state per context, so this rig's context must be current before
        // the position and button are written.
        ImGui::SetCurrentContext(rig.host.imgui);
        ImGui::GetIO().MousePos = at;
        ImGui::GetIO().MouseDown[0] = down;
        rig.frame();
    }
    // Press and release get a frame each, because ImGui samples the button once per frame and
    // would miss a press undone before the frame ran.
    void click(ImVec2 at) {
        mouse(at, true);
        mouse(at, false);
    }
    // A double-click, and a frame for the editor to take the keyboard focus.
    void double_click(ImVec2 at) {
        click(at);
        click(at);
        rig.frame();
    }
    void type(std::string_view s) {
        rig.text(s);
        rig.frame();
    }
    void key(GuiKey k) {
        rig.key(k);
        rig.frame(2);
    }
    bool listed(const char* name) const { return rig.find(name) != nullptr; }
};

// Double-click A1, 5, Enter; double-click B1, "=SUM(", click A1, drag to A3, ")",
// Enter: openpyxl reads 5 and the formula, LibreOffice computes it.
TEST(CellEditor, TypedCellsSaveForOtherPrograms) {
    if (!have_program("python3")) GTEST_SKIP() << "python3 missing";
    TempDir dir;
    EditorRig g;
    // The centres are looked up before anything is typed, while the headers are the only source of
    // these labels.
    ImVec2 a1 = g.cell("A", "1"), b1 = g.cell("B", "1"), a3 = g.cell("A", "3");
    g.double_click(a1);
    ASSERT_TRUE(g.wb.open_edit);
    g.type("5");
    g.key(GuiKey::Enter);
    EXPECT_FALSE(g.wb.open_edit);
    EXPECT_EQ(g.wb.selection->cursor_row, 1u) << "Enter moved down";
    EXPECT_EQ(g.wb.undo_stack.size(), 1u) << "one undo step";
    g.double_click(b1);
    ASSERT_TRUE(g.wb.open_edit);
    g.type("=SUM(");
    // The text ends in "(", so the press inserts a reference instead of selecting. The button
    // stays down over A2 and A3, and the reference is stretched to A1:A3 until the release.
    g.mouse(a1, true);
    EXPECT_EQ(g.wb.edit_text, "=SUM(A1");
    g.mouse(g.cell("A", "2"), true);
    g.mouse(a3, true);
    g.mouse(a3, false);
    EXPECT_EQ(g.wb.edit_text, "=SUM(A1:A3");
    EXPECT_EQ(g.wb.selection->cursor_col, 1u) << "point mode leaves the selection on B1";
    g.type(")");
    g.key(GuiKey::Enter);
    ASSERT_FALSE(g.wb.open_edit);
    EXPECT_EQ(cell_input_text(g.wb.sheets[0], 0, 1), "=SUM(A1:A3)");
    // A2 and A3 are empty, so the sum is the 5 typed in A1.
    EXPECT_EQ(g.wb.sheets[0].grid[0][1].number, 5) << "recalculated by the frame";
    // An edit ended with Escape changes nothing.
    g.double_click(a3);
    g.type("99");
    g.key(GuiKey::Escape);
    EXPECT_FALSE(g.wb.open_edit);
    EXPECT_EQ(cell_input_text(g.wb.sheets[0], 2, 0), "");
    std::filesystem::path book = dir.path / "typed.xlsx";
    // The save returns something that tests false on success.
    ASSERT_FALSE(save_workbook(g.wb, book));
    write_file_text(dir.path / "read.py", "import openpyxl\nws = openpyxl.load_workbook(" + py_string(book.string()) +
                                              ").active\nprint(ws['A1'].value, ws['B1'].value, ws['A3'].value)\n");
    std::string out;
    ASSERT_EQ(run_command("python3 '" + (dir.path / "read.py").string() + "'", &out), 0) << out;
    // openpyxl gives the formula text by default rather than its result, and None for an empty
    // cell, so A3 shows that the cancelled 99 was not saved.
    EXPECT_EQ(out, "5 =SUM(A1:A3) None\n");
    if (!have_program("soffice")) GTEST_SKIP() << "soffice missing";
    // A profile inside the temporary directory keeps the run apart from the user's own LibreOffice
    // settings and from an instance already open. The cd matters because the CSV is written to the
    // current directory.
    std::string cmd = "cd '" + dir.path.string() + "' && soffice -env:UserInstallation=file://" + dir.path.string() +
                      "/profile --headless --convert-to csv typed.xlsx > /dev/null 2>&1";
    ASSERT_EQ(run_command(cmd), 0);
    std::vector<std::vector<std::string>> csv = read_csv(read_file_text(dir.path / "typed.csv"));
    ASSERT_FALSE(csv.empty());
    ASSERT_GE(csv[0].size(), 2u);
    // The CSV carries results instead of formulas, so B1 reads as 5.
    EXPECT_EQ(csv[0][1], "5");
}

TEST(CellEditor, SuggestionsTakeEnterAndEscape) {
    EditorRig g;
    ImVec2 a1 = g.cell("A", "1");
    g.double_click(a1);
    g.type("=SU");
    g.rig.frame();
    ASSERT_TRUE(g.listed("SUBSTITUTE"));
    EXPECT_TRUE(g.listed("SUMPRODUCT"));
    const GuiRecordedWidget* first = g.rig.find("SUBSTITUTE");
    // a1 is the centre of the cell, so this asks only that the list start no higher than the
    // cell's middle.
    EXPECT_GE(first->rect.y0, a1.y) << "the list opens under the editor";
    // The first entry is SUBSTITUTE, and one step down reaches SUM.
    g.key(GuiKey::Down);
    EXPECT_TRUE(g.rig.find("SUM")->selected);
    g.key(GuiKey::Enter);
    ASSERT_TRUE(g.wb.open_edit) << "Enter accepted the suggestion and kept editing";
    EXPECT_EQ(g.wb.edit_text, "=SUM(");
    g.type("1,2");
    g.key(GuiKey::Enter);
    EXPECT_FALSE(g.wb.open_edit) << "a second Enter commits";
    // The formula is stored as typed; the closing bracket is not added.
    EXPECT_EQ(cell_input_text(g.wb.sheets[0], 0, 0), "=SUM(1,2");
    // Escape with the list open closes only the list; a second one cancels.
    g.double_click(g.cell("C", "1"));
    g.type("=VLO");
    g.rig.frame();
    ASSERT_TRUE(g.listed("VLOOKUP"));
    g.key(GuiKey::Escape);
    EXPECT_TRUE(g.wb.open_edit);
    EXPECT_FALSE(g.listed("VLOOKUP"));
    g.key(GuiKey::Escape);
    EXPECT_FALSE(g.wb.open_edit);
}

TEST(CellEditor, ClicksWhileEditingAndSettingsOff) {
    EditorRig g;
    g.double_click(g.cell("A", "1"));
    // This text ends in a complete reference, so point mode is not armed and the click on C3 only
    // moves the selection.
    g.type("=A1");
    g.click(g.cell("C", "3"));
    EXPECT_TRUE(g.wb.open_edit) << "a click moves the selection, the edit stays";
    EXPECT_EQ(g.wb.selection->cursor_row, 2u);
    EXPECT_EQ(g.wb.edit_text, "=A1");
    g.key(GuiKey::Escape);
    // Click-to-insert off: a click in "=SUM(" selects.
    g.wb.click_cells_insert_refs = false;
    g.wb.suggest_functions = false;
    g.double_click(g.cell("A", "1"));
    g.type("=SU");
    g.rig.frame();
    EXPECT_FALSE(g.listed("SUM")) << "suggestions off";
    // Now the text is "=SUM(", which would take a reference from the click if the setting were on,
    // so the unchanged text shows that the setting is obeyed.
    g.type("M(");
    g.click(g.cell("B", "2"));
    EXPECT_EQ(g.wb.edit_text, "=SUM(");
    EXPECT_EQ(g.wb.selection->cursor_col, 1u);
}

}  // namespace
