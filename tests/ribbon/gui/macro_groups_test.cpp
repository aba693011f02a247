// The macro groups of the Formulas and Developer tabs and the Templates tab in
// the headless rig, with scripted file dialogs and a scripted Python runner.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "macros/python_macro_file.h"
#include "model/sheet.h"
#include "ribbon/gui/ribbon_frame.h"
#include "ribbon/ribbon_tabs.h"
#include "support/gui/gui_rig.h"
#include "support/test_support.h"

namespace fs = std::filesystem;

namespace {

// Runs macros and templates from the ribbon without opening a file dialog or starting Python. A
// fixture swaps the shared dialog and runner tables for scripted ones and puts them back
// afterwards. Lua macros and built-in models finish within the click, so their cells can be read
// at once. A Python run instead leaves wb.python_run set, and its outcome must be received from
// the channel before the test looks at what ran or drops the run.
const char* const RUN_PYTHON = "\xF0\x9F\x90\x8D  Run Python\xE2\x80\xA6";
const char* const CANCEL = "\xE2\x8F\xB9  Cancel";
const char* const HOT_RELOAD = "\xF0\x9F\x94\x81  Hot reload";

void draw(Workbook& wb, GuiHost& host) {
    GuiPanelFrame frame;
    gui_begin_top_panel(host, "##ribbon", frame);
    ribbon_host(wb, host);
    gui_end_panel(host);
}

Workbook on_tab(RibbonTab tab) {
    Workbook wb = new_workbook_record();
    new_workbook(wb);
    wb.ribbon_tab = tab;
    return wb;
}

// Dialogs, PATH (no "code" on it) and the Python runner put back after each test.
struct Scripted : ::testing::Test {
    // The copies are taken as the fixture is built, before SetUp or a test replaces anything.
    FileDialogs dialogs = file_dialogs();
    PythonRunnerCalls runner = python_runner_calls();
    // getenv may return null, which a std::string can't be built from.
    std::string path = getenv("PATH") ? getenv("PATH") : "";
    TempDir dir;
    // Set by the scripted runner; the tests read it only after settle has received the outcome.
    std::string ran_source;
    void SetUp() override {
        // PATH is left with just the empty temporary folder, so looking for `code` fails the same
        // way on every machine.
        setenv("PATH", dir.path.c_str(), 1);
        python_runner_calls().run_process = [this](const PythonRunRequest& r, const std::atomic<bool>& cancel) {
            // The source is read before the run folder is deleted, and deleting it is the runner's
            // job, also in the scripted version.
            ran_source = read_file_text(r.run_dir / "macro.py");
            fs::remove_all(r.run_dir);
            PythonMacroOutcome o;
            if (cancel.load()) o.error = "cancelled.";
            return o;
        };
    }
    void TearDown() override {
        // Both calls give access to shared tables. The scripted entries capture the fixture or a
        // test's locals, so they must not outlive the test.
        file_dialogs() = dialogs;
        python_runner_calls() = runner;
        setenv("PATH", path.c_str(), 1);
    }
    // Waits for the outcome and then drops the run. With no run there is no channel to wait on,
    // hence the early return.
    static void settle(Workbook& wb) {
        if (!wb.python_run) return;
        (void)channel_receive(wb.python_run->outcome);
        wb.python_run.reset();
    }
};

}  // namespace

TEST_F(Scripted, DeveloperTabEnablesWithALastMacro) {
    Workbook wb = on_tab(RIBBON_TAB_DEVELOPER);
    GuiRig rig([&](GuiHost& h) { draw(wb, h); });
    rig.frame(3);
    for (const char* label : {"Run last", "Open in VS Code", HOT_RELOAD, "Run embedded"}) {
        const GuiRecordedWidget* w = rig.find(label);
        ASSERT_TRUE(w) << label;
        EXPECT_FALSE(w->enabled) << label;
    }
    EXPECT_EQ(rig.find("Run embedded")->hover_text, "This workbook has no embedded macro");
    EXPECT_EQ(rig.find("Run last")->hover_text, "") << "disabled buttons keep quiet";
    EXPECT_FALSE(rig.find(CANCEL));
    const GuiRecordedWidget* lua = rig.find("\xE2\x97\x86  Run Lua\xE2\x80\xA6");
    ASSERT_TRUE(lua && rig.find(RUN_PYTHON));
    EXPECT_EQ(lua->hover_text, "Run a .zzz Lua macro (sandboxed) against this workbook");

    fs::path target = dir.path / "new.zzz";
    file_dialogs().save = [&](const std::vector<FileDialogFilter>&, const std::string&) { return target; };
    ASSERT_TRUE(rig.click("New Lua\xE2\x80\xA6"));
    // The new file becomes the last macro although no editor could be opened; the missing `code`
    // only leaves a notice.
    EXPECT_EQ(wb.last_macro_path, target);
    EXPECT_TRUE(fs::exists(target));
    EXPECT_NE(wb.error_notice.value_or("").find("`code` isn't on PATH"), std::string::npos);
    rig.frame();
    for (const char* label : {"Run last", "Open in VS Code", HOT_RELOAD}) EXPECT_TRUE(rig.find(label)->enabled) << label;
    EXPECT_EQ(rig.find("Run last")->hover_text, "Re-run the most recent macro (.zzz or .py)");

    // Hot reload: on records the file's time (nothing runs), off forgets it.
    ASSERT_TRUE(rig.click(HOT_RELOAD));
    EXPECT_TRUE(wb.hot_reload);
    EXPECT_TRUE(wb.macro_modified_time);
    // A macro run would leave an undo step, so an empty stack shows that nothing ran.
    EXPECT_TRUE(wb.undo_stack.empty()) << "switching on never runs the macro";
    rig.frame();
    EXPECT_TRUE(rig.find(HOT_RELOAD)->selected);
    ASSERT_TRUE(rig.click(HOT_RELOAD));
    EXPECT_FALSE(wb.hot_reload);
    EXPECT_FALSE(wb.macro_modified_time);

    // "Run last" on the Developer tab runs the starter as Lua.
    wb.sheets[0] = new_sheet("Sheet1", 3, 1);
    // The sheet starts as one column holding 1, 2, 3. The copies of rows 0, 1 and 2 go to columns
    // 1, 2 and 3, so the value 3 ends up in row 2, column 3.
    for (uint64_t r = 0; r < 3; ++r) wb.sheets[0].grid[r][0] = Cell::make_number(double(r + 1));
    ASSERT_TRUE(rig.click("Run last"));
    // cols() is read again on each pass, so each row's copy lands one column further out.
    EXPECT_EQ(cell_at(wb.sheets[0], 2, 3).number, 3) << wb.error_notice.value_or("");
    // The words are parted by tabs, as Lua's print does with its arguments.
    EXPECT_NE(wb.status_line.value_or("").find("copied\t3\trows"), std::string::npos) << wb.status_line.value_or("");
}

TEST_F(Scripted, PythonRunShowsCancelUntilItLands) {
    Workbook wb = on_tab(RIBBON_TAB_DEVELOPER);
    fs::path macro = dir.path / "m.py";
    write_file_text(macro, "print('hi')\n");
    std::vector<FileDialogFilter> filters;
    file_dialogs().open = [&](const std::vector<FileDialogFilter>& f) {
        filters = f;
        return std::optional<fs::path>(macro);
    };
    // The runner waits for the cancel, so the run stays in flight.
    python_runner_calls().run_process = [](const PythonRunRequest& r, const std::atomic<bool>& cancel) {
        while (!cancel.load()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        // This runner replaces the fixture's, so it has to remove the run folder itself.
        fs::remove_all(r.run_dir);
        PythonMacroOutcome o;
        o.error = "cancelled.";
        return o;
    };
    GuiRig rig([&](GuiHost& h) { draw(wb, h); });
    rig.frame(3);
    ASSERT_TRUE(rig.click(RUN_PYTHON));
    ASSERT_EQ(filters.size(), 2u);
    EXPECT_EQ(filters[0].name, "Python macro (*.py)");
    EXPECT_EQ(filters[1].name, "All files");
    ASSERT_TRUE(wb.python_run);
    // Cancel is drawn only while a run exists, so a frame has to pass before it can be found.
    rig.frame();
    const GuiRecordedWidget* cancel = rig.find(CANCEL);
    ASSERT_TRUE(cancel);
    EXPECT_EQ(cancel->hover_text, "Stop the running Python macro");
    ASSERT_TRUE(rig.click(CANCEL));
    // Blocks until the runner has seen the cancel and returned, so no timed wait is needed.
    std::optional<PythonMacroOutcome> outcome = channel_receive(wb.python_run->outcome);
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->error, "cancelled.");
    // The test drops the run itself; the next frame then draws no Cancel.
    wb.python_run.reset();
    rig.frame();
    EXPECT_FALSE(rig.find(CANCEL));
}

TEST_F(Scripted, FormulasTabRunsEmbeddedAndDispatchesRunLastByExtension) {
    Workbook wb = on_tab(RIBBON_TAB_FORMULAS);
    GuiRig rig([&](GuiHost& h) { draw(wb, h); });
    rig.frame(3);
    ASSERT_TRUE(rig.find("Run embedded") && rig.find("Embed\xE2\x80\xA6"));
    EXPECT_FALSE(rig.find("Run embedded")->enabled);
    EXPECT_EQ(rig.find("\xE2\x97\x86  Run Lua\xE2\x80\xA6")->hover_text, "Run a .zzz Lua macro against this workbook");

    // Lua cells count from 1, so set(1, 1, 42) fills row 0, column 0.
    wb.embedded_macro = EmbeddedMacro{"fill.zzz", "set(1, 1, 42)"};
    rig.frame();
    EXPECT_TRUE(rig.find("Run embedded")->enabled);
    EXPECT_EQ(rig.find("Run embedded")->hover_text, "Run the macro saved in this workbook");
    ASSERT_TRUE(rig.click("Run embedded"));
    EXPECT_EQ(cell_at(wb.sheets[0], 0, 0).number, 42);
    EXPECT_EQ(wb.undo_stack.size(), 1u);

    // A .py last macro goes to the Python runner, never to Lua.
    fs::path py = dir.path / "m.py";
    write_file_text(py, "print('x')\n");
    wb.last_macro_path = py;
    rig.frame();
    ASSERT_TRUE(rig.click("Run last"));
    EXPECT_TRUE(wb.python_run);
    // Must come before ran_source is read, since the runner may still be at work until its outcome
    // arrives.
    settle(wb);
    EXPECT_EQ(ran_source, "print('x')\n");
    // gtest evaluates the streamed text only on failure, so the notice is dereferenced only when
    // there is one.
    EXPECT_FALSE(wb.error_notice) << *wb.error_notice;
}

TEST_F(Scripted, TemplatesTabPresetsAndRuns) {
    Workbook wb = on_tab(RIBBON_TAB_TEMPLATES);
    GuiRig rig([&](GuiHost& h) { draw(wb, h); });
    rig.frame(3);
    const char* names[] = {"Classic Blue", "Forest", "Slate", "Amber", "Plain"};
    // Starting y at -1 lets the first row pass the check that each row begins below the one
    // before.
    float x0 = rig.find(names[0])->rect.x0, y = -1;
    for (int i = 0; i < 5; ++i) {
        const GuiRecordedWidget* row = rig.find(names[i]);
        ASSERT_TRUE(row) << names[i];
        EXPECT_EQ(row->selected, i == 0) << names[i];
        EXPECT_NEAR(row->rect.x0, x0, 0.5) << "one left-aligned column";
        EXPECT_GT(row->rect.y0, y);
        y = row->rect.y0;
    }
    // Four two-coloured swatches, one hollow grey outline.
    int halves = 0, hollow = 0;
    // A filled swatch is two halves of 9 x 12 side by side, so four presets give 8 of them. The
    // hollow one is a single 18 x 12 outline, the size of both halves together.
    for (const GuiRecordedPaint& p : rig.recorder.paints) {
        if (p.kind == GuiPaintKind::FilledRect && p.rect.width() == 9 && p.rect.height() == 12) ++halves;
        if (p.kind == GuiPaintKind::Rect && p.rect.width() == 18 && p.rect.height() == 12) {
            ++hollow;
            EXPECT_EQ(p.colour, IM_COL32(0x66, 0x70, 0x85, 255));
            EXPECT_EQ(p.width, 1);
        }
    }
    EXPECT_EQ(halves, 8);
    EXPECT_EQ(hollow, 1);
    ASSERT_TRUE(rig.click("Slate"));
    // The preset is stored as its position in the list, counted from 0.
    EXPECT_EQ(wb.template_style_preset, 2u);

    // There are only five presets, so 7 is out of range. It must neither select a row nor break
    // the build of a model, which then comes out unstyled.
    wb.template_style_preset = 7;
    rig.frame();
    for (const char* n : names) EXPECT_FALSE(rig.find(n)->selected) << n;
    const GuiRecordedWidget* dcf = rig.find("DCF valuation");
    ASSERT_TRUE(dcf);
    EXPECT_EQ(dcf->hover_text,
              "Build this model into the active sheet as live Excel formulas (one undo step; saves to xlsx)");
    ASSERT_TRUE(rig.click("DCF valuation"));
    EXPECT_EQ(wb.undo_stack.size(), 1u) << "run once, in the click's frame";
    EXPECT_EQ(cell_at(wb.sheets[0], 0, 0).text(), "Discounted Cash Flow (DCF) Model");
    EXPECT_TRUE(wb.sheets[0].styles.empty()) << "7 acts as Plain";
    // Two more frames would show a second run if the click had also left a request behind.
    rig.frame(2);
    EXPECT_EQ(wb.undo_stack.size(), 1u) << "never queued";

    const char* tool = "Black-Scholes & Greeks (solve IV)";
    ASSERT_TRUE(rig.find(tool));
    EXPECT_EQ(rig.find(tool)->hover_text,
              "Runs as an un-sandboxed Python macro via uv (dependencies are provisioned on first run) and writes "
              "results back as values");
    ASSERT_TRUE(rig.click(tool));
    ASSERT_TRUE(wb.python_run);
    EXPECT_EQ(wb.python_run->macro_name, tool);
    settle(wb);
    // rfind with position 0 matches only at the very start, so this checks that the source does
    // not begin with STYLE.
    EXPECT_EQ(ran_source.rfind("STYLE", 0), std::string::npos) << "no preset before a tool";
    // That line opens the inline metadata block from which uv reads a script's dependencies.
    EXPECT_NE(ran_source.find("# /// script"), std::string::npos);
}
