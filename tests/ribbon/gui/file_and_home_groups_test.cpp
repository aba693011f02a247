// The File tab's groups and the Home tab's Clipboard, History, Editing and Assistant
// groups in the headless rig: enable rules, hover texts, clicks, the Paste Special
// menu, the clipboard's failure, Cut with its undo, and the chat panel's flag.
#include <gtest/gtest.h>

#include "platform/clipboard_formats.h"

#include "files/clipboard/copy_selection.h"
#include "formula/calc/recalc_edits.h"
#include "model/format/cell_style.h"
#include "model/undo.h"
#include "platform/clipboard_formats.h"
#include "platform/file_dialog.h"
#include "ribbon/file_commands.h"
#include "ribbon/gui/ribbon_frame.h"
#include "ribbon/home_commands.h"
#include "support/gui/gui_rig.h"
#include "support/test_support.h"

namespace {

// Lays out one frame of the ribbon. ribbon_host has to run between the begin and end calls so that
// its widgets land in the panel, and each rig's lambda calls this with its workbook by reference,
// so a change made to the book between frames shows in the next one.
void draw(Workbook& wb, GuiHost& host) {
    gui_begin_top_panel(host, "##ribbon", GuiPanelFrame{});
    ribbon_host(wb, host);
    gui_end_panel(host);
}

// Hands back a book with a sheet and an empty undo stack; tests that count undo entries rely on
// that stack.
Workbook with_sheet(RibbonTab tab) {
    Workbook wb = new_workbook_record();
    new_workbook(wb);
    wb.ribbon_tab = tab;
    return wb;
}

// Sets the single cell r,c through the undoable edit, so "=1+1" is stored as a formula with the
// result 2. It also leaves undo entries behind: a test that counts them clears the stack or takes
// a baseline first.
void put(Workbook& wb, uint64_t r, uint64_t c, const char* input) {
    CellRange range{r, c, r, c};
    set_cell_value_undoable(wb, range, wb.selection, wb.selection, input, r, c);
}

// "Formulas" is also a tab header: the menu's entry is the second widget so named.
bool enabled(const GuiRig& rig, const char* label) {
    // The index counts from 0, so 1 asks for the second match. Wrapping the label in a string_view
    // compares the characters; == on two const char* would compare addresses.
    const GuiRecordedWidget* w = rig.find(label, std::string_view(label) == "Formulas" ? 1 : 0);
    // A missing widget fails here by name. Without this check the false returned below would let
    // an EXPECT_FALSE(enabled(...)) pass for a button that was never drawn.
    EXPECT_TRUE(w) << label;
    return w && w->enabled;
}

// The Editing group's "Clear": the colour groups before it have buttons so named.
int clear_formatting_nth(const GuiRig& rig) {
    // Counts only widgets labelled "Clear", so with two such colour buttons ahead of it the result
    // is 2. That is the index rig.find and rig.click take beside the label.
    int nth = 0;
    for (const GuiRecordedWidget& w : rig.recorder.widgets) {
        if (w.label != "Clear") continue;
        if (w.hover_text == "Clear formatting from the selection") return nth;
        nth++;
    }
    // -1 means no "Clear" had that hover text; check for it before using the result as an index.
    return -1;
}

// Copies the shared file hooks when constructed and puts them back in the destructor, which also
// runs when an ASSERT leaves the test early. Declare it before replacing a hook, or the
// replacement itself is what gets saved and restored.
struct DialogsScope {
    FileTabCalls saved_calls = file_tab_calls();
    FileDialogs saved_dialogs = file_dialogs();
    ~DialogsScope() {
        file_tab_calls() = saved_calls;
        file_dialogs() = saved_dialogs;
    }
};

}  // namespace

TEST(FileGroups, ButtonsAndTheirRules) {
    DialogsScope scope;
    int saves_asked = 0;
    // Answers like a cancelled dialog, with no path, and counts how often it was asked.
    file_dialogs().save = [&](const std::vector<FileDialogFilter>&, const std::string&) {
        saves_asked++;
        return std::optional<std::filesystem::path>();
    };
    // Leaves a mark in the status line, so the test can tell that the click reached this hook.
    file_tab_calls().open_dialog = [](Workbook& w) { w.status_line = "open asked"; };

    // new_workbook is not called here, so the book has no sheets: that is the state in which both
    // save buttons must be disabled.
    Workbook wb = new_workbook_record();
    wb.ribbon_tab = RIBBON_TAB_FILE;
    GuiRig rig([&](GuiHost& h) { draw(wb, h); });
    rig.frame(3);  // the panel takes its content's height from the frame before
    for (const char* label : {"📄  New", "📂  Open…", "⟳  Reload", "💾  Save", "💾  Save As…", "First row is header"})
        ASSERT_TRUE(rig.find(label)) << label;
    EXPECT_EQ(rig.find("📄  New")->hover_text, "New workbook in a new window (Ctrl+N)");
    EXPECT_EQ(rig.find("💾  Save")->hover_text, "Ctrl+S");
    EXPECT_EQ(rig.find("💾  Save As…")->hover_text, "Ctrl+Shift+S");
    EXPECT_FALSE(enabled(rig, "💾  Save"));
    EXPECT_FALSE(enabled(rig, "💾  Save As…"));
    EXPECT_TRUE(rig.find("File") && rig.find("Import"));
    rig.click("💾  Save");
    EXPECT_EQ(saves_asked, 0) << "disabled";
    rig.click("📂  Open…");
    EXPECT_EQ(wb.status_line, std::string("open asked")) << "works without a workbook";
    // New without sheets: this tab becomes a one-sheet book.
    rig.click("📄  New");
    ASSERT_EQ(wb.sheets.size(), 1u);
    EXPECT_TRUE(wb.pending_open_requests.empty());
    // The enabled flag is recorded when a button is drawn, so the new sheet shows in it only after
    // another frame.
    rig.frame();
    EXPECT_TRUE(enabled(rig, "💾  Save"));
    rig.click("💾  Save");  // no path: Save As
    rig.click("💾  Save As…");
    // One request from Save without a path and one from Save As; the click on the disabled button
    // added none.
    EXPECT_EQ(saves_asked, 2);
    // With sheets New queues one request.
    rig.click("📄  New");
    EXPECT_EQ(wb.pending_open_requests.size(), 1u);
    // The check box: a new book only changes the flag.
    rig.click("First row is header");
    EXPECT_TRUE(wb.first_row_is_header);
}

TEST(FileGroups, SaveWritesTheTypedTextFirst) {
    DialogsScope scope;
    TempDir dir;
    Workbook wb = with_sheet(RIBBON_TAB_FILE);
    // With a path set, Save can write straight to the file and needs no dialog.
    wb.path = dir.path / "book.csv";
    // The cell at 0,0 is still being edited: "typed" is only in edit_text, not in the grid, so it
    // reaches the file only if Save commits the open edit first.
    wb.open_edit = CellEdit{0, 0};
    wb.edit_text = "typed";
    GuiRig rig([&](GuiHost& h) { draw(wb, h); });
    rig.frame(3);
    rig.click("💾  Save");
    EXPECT_FALSE(wb.error_notice);
    // Only the first five characters are compared, which leaves the line ending out of the test.
    EXPECT_EQ(read_file_text(dir.path / "book.csv").substr(0, 5), "typed");
}

TEST(HomeGroups, WithoutASelection) {
    Workbook wb = with_sheet(RIBBON_TAB_HOME);
    GuiRig rig([&](GuiHost& h) { draw(wb, h); });
    rig.frame(3);  // the panel takes its content's height from the frame before
    EXPECT_FALSE(enabled(rig, "📋  Paste"));
    EXPECT_FALSE(enabled(rig, "Copy"));
    EXPECT_FALSE(enabled(rig, "Cut"));
    // Stops the test before a -1 is used as an index in the next line.
    ASSERT_GE(clear_formatting_nth(rig), 0);
    // Unlike Copy and Cut, this button stays enabled without a selection; the click at the end of
    // the test shows that it then changes nothing.
    EXPECT_TRUE(rig.find("Clear", clear_formatting_nth(rig))->enabled);
    EXPECT_FALSE(enabled(rig, "Undo"));
    EXPECT_FALSE(enabled(rig, "Redo"));
    EXPECT_EQ(rig.find("📋  Paste")->hover_text, "Paste (Ctrl+V)");
    EXPECT_EQ(rig.find("▾")->hover_text, "Paste Special (copy within Tessarolune first)");
    EXPECT_EQ(rig.find("Copy")->hover_text, "Copy (Ctrl+C)");
    EXPECT_EQ(rig.find("Cut")->hover_text, "Copy, then clear the selection");
    EXPECT_EQ(rig.find("Undo")->hover_text, "Ctrl+Z");
    EXPECT_EQ(rig.find("Redo")->hover_text, "Ctrl+Y / Ctrl+Shift+Z");
    EXPECT_EQ(rig.find("🤖  AI Chat")->hover_text, "Show or hide the AI assistant side panel");
    // The menu opens and shows its entries disabled.
    ASSERT_TRUE(rig.click("▾"));
    rig.frame();
    EXPECT_TRUE(rig.find("Paste Special"));
    for (const char* entry : {"Paste All", "Values", "Formulas", "Formatting"}) EXPECT_FALSE(enabled(rig, entry)) << entry;
    rig.click("Clear", clear_formatting_nth(rig));
    EXPECT_TRUE(wb.undo_stack.empty()) << "Clear without a selection does nothing";
}

TEST(HomeGroups, PasteReadsTheClipboard) {
    Workbook wb = with_sheet(RIBBON_TAB_HOME);
    wb.selection = Selection{0, 0, 0, 0};
    GuiRig rig([&](GuiHost& h) { draw(wb, h); });
    // The reader captures this by reference, so each click sees its current state: nullopt is a
    // failed read, "" an empty text, anything else the text to paste.
    std::optional<std::string> board;
    rig.host.read_clipboard_text = [&] { return board; };
    rig.frame(3);
    EXPECT_TRUE(enabled(rig, "📋  Paste"));
    ASSERT_TRUE(rig.click("▾"));
    rig.frame();
    for (const char* entry : {"Paste All", "Values", "Formulas", "Formatting"})
        EXPECT_FALSE(enabled(rig, entry)) << "no copy made inside the program";
    ASSERT_TRUE(rig.click("▾"));  // closes it again
    rig.frame();

    rig.click("📋  Paste");
    EXPECT_EQ(wb.error_notice, std::string("Clipboard paste failed: ") + k_clipboard_unavailable);
    // Cleared so that the next check sees only what the following paste reports.
    wb.error_notice.reset();
    board = "";
    rig.click("📋  Paste");
    EXPECT_FALSE(wb.error_notice);
    EXPECT_FALSE(wb.status_line);
    EXPECT_TRUE(wb.undo_stack.empty()) << "an empty text changes nothing";
    // Tabs part the columns and line breaks the rows, so from the selected cell 0,0 this fills a
    // two by two block and the 4 lands in grid[1][1]. The four cells together make one undo entry.
    board = "1\t2\n3\t4";
    rig.click("📋  Paste");
    EXPECT_EQ(wb.sheets[0].grid[1][1].number, 4);
    EXPECT_EQ(wb.undo_stack.size(), 1u);
}

// Each way a clipboard read fails is named in the error notice in the user's words.
TEST(HomeGroups, ClipboardFailuresSayWhatFailed) {
    // The descriptions are compared character for character, so a change of wording in
    // clipboard_failure_description has to be made here as well.
    struct Case {
        ClipboardFailure failure;
        const char* description;
    } cases[] = {
        {ClipboardFailure::ContentNotAvailable,
         "The clipboard contents were not available in the requested format or the clipboard is empty."},
        {ClipboardFailure::NotSupported, "The selected clipboard is not supported with the current system configuration."},
        {ClipboardFailure::Occupied, "The native clipboard is not accessible due to being held by another party."},
        {ClipboardFailure::ConversionFailure,
         "The image or the text that was about the be transferred to/from the clipboard could not be converted to the "
         "appropriate format."},
        {ClipboardFailure::Unknown, "Unknown error while interacting with the clipboard: X11: the owner vanished"},
    };
    // Each case gets its own workbook and rig, so a notice or undo entry from one cannot satisfy
    // or spoil the next.
    for (const Case& c : cases) {
        Workbook wb = with_sheet(RIBBON_TAB_HOME);
        wb.selection = Selection{0, 0, 0, 0};
        GuiRig rig([&](GuiHost& h) { draw(wb, h); });
        rig.host.read_clipboard_text = [&]() -> std::optional<std::string> {
            // The reason is recorded before nullopt is returned, because nullopt alone does not
            // say what failed. The detail text is passed in every case but appears only in the
            // description for Unknown.
            record_clipboard_text_failure(clipboard_failure_description(c.failure, "X11: the owner vanished"));
            return std::nullopt;
        };
        rig.frame(3);
        rig.click("📋  Paste");
        EXPECT_EQ(wb.error_notice, std::string("Clipboard paste failed: ") + c.description);
        EXPECT_TRUE(wb.undo_stack.empty());
    }
}

TEST(HomeGroups, CutKeepsTheCellsInTheCopyBufferAndOneUndoRestoresThem) {
    Workbook wb = with_sheet(RIBBON_TAB_HOME);
    put(wb, 0, 0, "1");
    put(wb, 1, 0, "two");
    // Drops the entries of the two put calls, so that the count after the cut is the cut's own.
    wb.undo_stack.clear();
    // The order is row, column, row, column with both ends included: two rows of the first column.
    wb.selection = Selection{0, 0, 1, 0};
    GuiRig rig([&](GuiHost& h) { draw(wb, h); });
    rig.frame(3);  // the panel takes its content's height from the frame before
    rig.click("Cut");
    ASSERT_TRUE(wb.copy_buffer);
    // The rows are joined by a line break with none after the last.
    EXPECT_EQ(rig.clipboard, "1\ntwo");
    EXPECT_TRUE(wb.sheets[0].grid[0][0].is_empty());
    EXPECT_TRUE(wb.sheets[0].grid[1][0].is_empty());
    EXPECT_EQ(wb.undo_stack.size(), 1u);
    // Undo was last drawn disabled; the click works only once a frame has drawn it with the cut on
    // the stack.
    rig.frame();
    EXPECT_TRUE(enabled(rig, "Undo"));
    rig.click("Undo");
    EXPECT_EQ(wb.sheets[0].grid[0][0].number, 1);
    EXPECT_EQ(wb.sheets[0].grid[1][0].text(), "two");
    rig.frame();
    EXPECT_TRUE(enabled(rig, "Redo"));
    rig.click("Redo");
    EXPECT_TRUE(wb.sheets[0].grid[0][0].is_empty());
}

TEST(HomeGroups, CutPastTheCopyLimitClearsNothing) {
    Workbook wb = with_sheet(RIBBON_TAB_HOME);
    put(wb, 0, 0, "1");
    uint64_t limit = copy_cell_limit(wb.perf_profile);
    // Both ends count, so rows 0 to limit in one column are limit + 1 cells: a limit of 100 would
    // give 101.
    wb.selection = Selection{0, 0, limit, 0};  // one row more than a copy takes
    std::string text;
    EXPECT_FALSE(cut_selection(wb, text));
    EXPECT_EQ(wb.sheets[0].grid[0][0].number, 1) << "the cells would have been lost";
}

TEST(HomeGroups, PasteSpecialValuesAndFormatting) {
    Workbook wb = with_sheet(RIBBON_TAB_HOME);
    // The source cell has both a formula and a bold style, so that each Paste Special entry can be
    // seen to take one part and leave the other.
    put(wb, 0, 0, "=1+1");
    set_selection_bold(wb, 0, 0, 0, 0, true);
    put(wb, 0, 1, "7");
    put(wb, 0, 2, "8");
    wb.selection = Selection{0, 0, 0, 0};
    GuiRig rig([&](GuiHost& h) { draw(wb, h); });
    rig.frame(3);  // the panel takes its content's height from the frame before
    rig.click("Copy");
    EXPECT_EQ(rig.clipboard, "2");
    ASSERT_TRUE(wb.copy_buffer);

    // The frames between the steps matter: one draws the ribbon for the new selection, one draws
    // the opened menu so its entries exist, and one lets the closed menu vanish. An ASSERT in here
    // leaves only the lambda, and the test goes on.
    auto paste_special = [&](const char* entry, uint64_t col) {
        wb.selection = Selection{0, col, 0, col};
        rig.frame();
        ASSERT_TRUE(rig.click("▾"));
        rig.frame();
        ASSERT_TRUE(enabled(rig, entry));
        rig.click(entry);
        rig.frame();
        EXPECT_FALSE(rig.find(entry)) << "the menu closes";
    };
    paste_special("Values", 1);
    // The copied result 2 has replaced the 7.
    EXPECT_EQ(wb.sheets[0].grid[0][1].number, 2);
    EXPECT_FALSE(wb.sheets[0].formulas.count(CellKey{0, 1})) << "results without formulas";
    paste_special("Formatting", 2);
    EXPECT_EQ(wb.sheets[0].grid[0][2].number, 8) << "the value stays";
    // Must hold before the next line, since at() throws for a missing key.
    ASSERT_TRUE(wb.sheets[0].styles.count(CellKey{0, 2}));
    EXPECT_TRUE(wb.sheets[0].styles.at(CellKey{0, 2}).bold);

    // Clear takes the own style off as one undoable edit.
    wb.selection = Selection{0, 0, 0, 2};
    // The puts, the bold and the pastes came before, so the clear is measured against this count
    // and not against zero.
    size_t entries = wb.undo_stack.size();
    rig.frame();
    rig.click("Clear", clear_formatting_nth(rig));
    EXPECT_FALSE(wb.sheets[0].styles.count(CellKey{0, 2}));
    EXPECT_EQ(wb.sheets[0].grid[0][2].number, 8);
    EXPECT_EQ(wb.undo_stack.size(), entries + 1);
}

TEST(HomeGroups, AiChatTogglesThePanelFlag) {
    Workbook wb = with_sheet(RIBBON_TAB_HOME);
    GuiRig rig([&](GuiHost& h) { draw(wb, h); });
    rig.frame(3);  // the panel takes its content's height from the frame before
    EXPECT_FALSE(rig.find("🤖  AI Chat")->selected);
    rig.click("🤖  AI Chat");
    EXPECT_TRUE(wb.chat.panel_open);
    // The click flips the flag at once, but the button's selected look is recorded only when it is
    // drawn again.
    rig.frame();
    EXPECT_TRUE(rig.find("🤖  AI Chat")->selected);
    rig.click("🤖  AI Chat");
    EXPECT_FALSE(wb.chat.panel_open);
}
