// The quick-open window: in the headless rig (the rows, the highlight, typing,
// the keys, a click) and in a real window under Xvfb (a screenshot).
#include <gtest/gtest.h>

#include <fstream>

#include "app/gui/workbook_frame.h"
#include "app/quick_open.h"
#include "grid/gui/fonts.h"
#include "imgui_internal.h"
#include "platform/gui/gui_window.h"
#include "support/gui/gui_rig.h"
#include "support/gui/xvfb_kit.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
const char* TITLE = "\xF0\x9F\x94\x8D  Find file";

void small_tree(const fs::path& root) {
    for (const char* f : {"notes.csv", "q1 budget.xlsx", "zeta.csv", "report.xlsx", "plans/budget.xlsx"}) {
        fs::create_directories((root / f).parent_path());
        std::ofstream(root / f).put('x');
    }
}

std::vector<std::string> row_labels(const GuiRig& rig) {
    std::vector<std::string> out;
    for (const GuiRecordedWidget& w : rig.recorder.widgets)
        // Below the ribbon, with the row's folder as hover text (the sheet tabs have none).
        if (w.kind == GuiWidgetKind::Selectable && w.rect.y0 > 100 && w.hover_text.find('/') != std::string::npos)
            out.push_back(w.label);
    return out;
}

Workbook workbook_with_sheet() {
    Workbook wb = new_workbook_record();
    new_workbook(wb);
    return wb;
}

}  // namespace

TEST(QuickOpenWindow, RowsTypingKeysAndAClick) {
    TempDir dir;
    small_tree(dir.path);
    Workbook wb = workbook_with_sheet();
    GuiRig rig([&](GuiHost& h) { update_workbook_frame(wb, h); });
    rig.frame();
    EXPECT_EQ(rig.count("notes.csv"), 0) << "closed: nothing drawn";
    build_quick_open_index(wb, dir.path);
    rig.frame(2);
    EXPECT_EQ(row_labels(rig), (std::vector<std::string>{"notes.csv", "budget.xlsx", "q1 budget.xlsx", "report.xlsx", "zeta.csv"}));
    ASSERT_TRUE(rig.find("budget.xlsx"));
    EXPECT_EQ(rig.find("budget.xlsx")->hover_text, (dir.path / "plans").string());
    EXPECT_TRUE(rig.find("notes.csv")->selected) << "the first row highlighted";
    EXPECT_FALSE(wb.quick_open->focus_pending) << "the field took the focus";
    ImGuiWindow* window = ImGui::FindWindowByName(TITLE);
    ASSERT_TRUE(window);
    EXPECT_EQ(window->Size.x, 580);
    EXPECT_EQ(window->Pos.y, 90);
    EXPECT_EQ(window->Pos.x + window->Size.x / 2, 640) << "top centre";

    rig.text("bud");
    rig.frame(2);
    EXPECT_EQ(wb.quick_open->query, "bud");
    EXPECT_EQ(row_labels(rig), (std::vector<std::string>{"budget.xlsx", "q1 budget.xlsx"}));
    rig.key(GuiKey::Down);
    rig.frame();
    EXPECT_EQ(wb.quick_open->selected, 1u);
    rig.key(GuiKey::Enter);
    rig.frame();
    EXPECT_FALSE(wb.quick_open) << "opened: the state is gone";
    ASSERT_EQ(wb.pending_open_requests.size(), 1u);
    EXPECT_EQ(wb.pending_open_requests[0].path, (dir.path / "q1 budget.xlsx").string());

    // No match: the label, Enter keeps it open, Escape closes; a click on a row opens.
    wb.pending_open_requests.clear();
    build_quick_open_index(wb, dir.path);
    wb.quick_open->query = "qqq";
    rig.frame();
    EXPECT_TRUE(rig.find("No matching files."));
    rig.key(GuiKey::Enter);
    rig.frame();
    EXPECT_TRUE(wb.quick_open);
    rig.key(GuiKey::Escape);
    rig.frame();
    EXPECT_FALSE(wb.quick_open);
    build_quick_open_index(wb, dir.path);
    rig.frame(2);
    ASSERT_TRUE(rig.click("zeta.csv"));
    rig.frame();
    EXPECT_FALSE(wb.quick_open);
    ASSERT_EQ(wb.pending_open_requests.size(), 1u);
    EXPECT_EQ(wb.pending_open_requests[0].path, (dir.path / "zeta.csv").string());
    build_quick_open_index(wb, dir.path);
    rig.frame();
    rig.key(GuiKey::Escape);
    rig.frame();
    EXPECT_FALSE(wb.quick_open);
}

// What a user sees: the window at the top centre with the hint in its field
// and the names as rows, the first highlighted; after "bud" the budget files lead.
TEST(QuickOpenWindow, ScreenshotUnderXvfb) {
    XvfbServer x;
    if (!x.start()) GTEST_SKIP() << "Xvfb missing";
    setenv("DISPLAY", x.display.c_str(), 1);
    setenv("LP_NUM_THREADS", "0", 1);
    TempDir dir;
    small_tree(dir.path);
    GuiWindowOptions options;
    options.title = "Tessarolune";
    options.app_name = "Tessarolune";
    options.width = 1100;
    options.height = 700;
    Workbook wb = workbook_with_sheet();
    GuiRecorder recorder;
    std::vector<GuiRecordedWidget> first_rows, typed_rows;
    std::vector<uint8_t> shot_open, shot_typed;
    int w = 0, h = 0, frames = 0;
    GuiWindowApp callbacks;
    callbacks.start = [&](GuiHost& host) {
        host.recorder = &recorder;
        register_fonts(host, {});  // with the symbol fallback, as the program starts
        build_quick_open_index(wb, dir.path);
        return true;
    };
    callbacks.frame = [&](GuiHost& host) {
        frames++;
        if (frames == 6) ImGui::GetIO().AddInputCharactersUTF8("bud");  // typed into the focused field
        update_workbook_frame(wb, host);
        request_repaint(*host.repaint);
    };
    callbacks.after_render = [&](GuiHost& host) {
        if (frames == 5) {
            shot_open = gui_read_framebuffer(&w, &h);
            first_rows = recorder.widgets;
        }
        if (frames == 12) {
            shot_typed = gui_read_framebuffer(&w, &h);
            typed_rows = recorder.widgets;
            host.close_requested = true;
        }
    };
    std::optional<std::string> failure = run_test_window(options, callbacks);
    unsetenv("DISPLAY");
    ASSERT_FALSE(failure) << *failure;
    fs::path open_png = test_output_dir() / "quick_open_window.png", typed_png = test_output_dir() / "quick_open_bud.png";
    ASSERT_TRUE(write_png(open_png, shot_open.data(), w, h));
    ASSERT_TRUE(write_png(typed_png, shot_typed.data(), w, h));
    auto selectables = [](const std::vector<GuiRecordedWidget>& ws) {
        std::vector<const GuiRecordedWidget*> out;
        for (const GuiRecordedWidget& x : ws)
            // Below the ribbon's first row (the Home tab's AI Chat switch may wrap below it too),
            // with the row's folder as hover text (the sheet tabs have none).
            if (x.kind == GuiWidgetKind::Selectable && x.rect.y0 > 100 && x.label != "🤖  AI Chat" && !x.hover_text.empty())
                out.push_back(&x);
        return out;
    };
    std::vector<const GuiRecordedWidget*> rows = selectables(first_rows), typed = selectables(typed_rows);
    ASSERT_EQ(rows.size(), 5u);
    ASSERT_EQ(typed.size(), 2u);
    EXPECT_EQ(typed[0]->label, "budget.xlsx");
    EXPECT_EQ(typed[1]->label, "q1 budget.xlsx");
    std::optional<Image> img = read_png(open_png);
    ASSERT_TRUE(img);
    // The highlighted first row: ImGui's header colour behind its name, text in it.
    const GuiRecordedWidget& top = *rows[0];
    int x0 = (int)top.rect.x0, y0 = (int)top.rect.y0, x1 = (int)top.rect.x1, y1 = (int)top.rect.y1;
    EXPECT_GT(count_dark_pixels(*img, x0, y0, x1, y1), 10) << open_png;
    EXPECT_GE(x0, 1100 / 2 - 290) << "inside the 580-wide window at the top centre";
    EXPECT_LE(x1, 1100 / 2 + 290);
    EXPECT_GT(y0, 90);
    int highlighted = count_pixels_near(*img, x0, y0, x1, y1, {0xB0, 0xCE, 0xF5}, 40);
    int plain = count_pixels_near(*img, (int)rows[1]->rect.x0, (int)rows[1]->rect.y0, (int)rows[1]->rect.x1,
                                  (int)rows[1]->rect.y1, {0xB0, 0xCE, 0xF5}, 40);
    EXPECT_GT(highlighted, plain + 100) << "the first row is drawn highlighted: " << open_png;
}
