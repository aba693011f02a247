// The built program under a private X server: a value typed on one sheet reaches the
// formulas of the other sheets before the next frame, and Ctrl+S saves their new results,
// which openpyxl reads. The book was saved with its results by LibreOffice
// (fixtures/make_three_sheets.sh). Screenshots stay in test-output/workbook_calc_*.png.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "app/app.h"
#include "app/gui/app_frame.h"
#include "model/workbook.h"
#include "support/gui/gui_rig.h"
#include "support/gui/xvfb_kit.h"
#include "support/test_support.h"

static const std::string PROGRAM = QX_BINARY_DIR "/src/tessarolune";

namespace {

int xdo(const XvfbServer& x, const std::string& args) {
    return run_command("DISPLAY=" + x.display + " xdotool " + args + " 2>/dev/null");
}

void pause_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

std::string poll_output(const std::string& command, const std::string& want) {
    std::string out;
    for (int i = 0; i < 300; i++) {
        out.clear();
        run_command(command, &out);
        if (out == want) break;
        pause_ms(200);
    }
    return out;
}

}  // namespace

TEST(WorkbookCalcWindow, TypedInputReachesOtherSheetsAndIsSaved) {
    if (!have_x_test_tools()) GTEST_SKIP() << "Xvfb, xdotool or ImageMagick missing";
    if (run_command("python3 -c 'import openpyxl' 2>/dev/null") != 0) GTEST_SKIP() << "openpyxl missing";
    XvfbServer x;
    ASSERT_TRUE(x.start()) << "Xvfb did not start";
    TempDir dir;
    std::filesystem::path book = dir.path / "three.xlsx";
    std::filesystem::copy_file(QX_SOURCE_DIR "/tests/app/gui/fixtures/three_sheets.xlsx", book);

    // Where the Inputs tab and cell A1 are, from the rig laid out as the program lays out.
    std::unique_ptr<App> app;
    GuiRig rig{[&](GuiHost& h) { update_app_frame(*app, h); }, 1100, 700};
    StartupOptions o;
    o.file_args = {book.string()};
    app = create_app(rig.host, std::move(o));
    rig.frame(6);
    const GuiRecordedWidget* inputs = rig.find("Inputs");
    ASSERT_TRUE(inputs);
    GuiRect tab = inputs->rect;
    GuiRect central = gui_panel_rect(rig.host, "##central_panel");
    int a1_x = (int)central.x0 + 8 + 56 + 60, a1_y = (int)central.y0 + 8 + 24 + 10;
    ASSERT_EQ(app->workbooks[0]->sheets.size(), 3u);

    XProgram program;
    ASSERT_TRUE(program.start(x, PROGRAM, {"--windowed", "three.xlsx"}, dir.path));
    std::optional<std::string> window = x_find_window(x, "Tessarolune");
    ASSERT_TRUE(window);
    pause_ms(3000);  // the first frames lay the panels out
    ASSERT_TRUE(x_click(x, *window, (int)((tab.x0 + tab.x1) / 2), (int)((tab.y0 + tab.y1) / 2)));
    pause_ms(800);
    ASSERT_TRUE(x_click(x, *window, a1_x, a1_y));
    pause_ms(500);
    ASSERT_EQ(xdo(x, "type --delay 80 10"), 0);
    ASSERT_EQ(xdo(x, "key Return"), 0);
    pause_ms(800);
    x_screenshot(x, test_output_dir() / "workbook_calc_typed.png");
    ASSERT_EQ(xdo(x, "key ctrl+s"), 0);
    std::string want = "21 10 20\n";
    std::string read = poll_output("python3 -c \"import openpyxl; wb = openpyxl.load_workbook('" + book.string() +
                                       "', data_only=True); print(wb['Summary']['A1'].value, wb['Summary']['A2'].value, "
                                       "wb['Calc']['A1'].value)\" 2>/dev/null",
                                   want);
    EXPECT_EQ(read, want);
}

// A formula typed with a defined name of the opened book shows its value at once and
// Ctrl+S saves that value (openpyxl reads it). Screenshot: test-output/workbook_calc_name.png.
TEST(WorkbookCalcWindow, TypedFormulaWithADefinedNameEvaluatesAtOnce) {
    if (!have_x_test_tools()) GTEST_SKIP() << "Xvfb, xdotool or ImageMagick missing";
    if (run_command("python3 -c 'import openpyxl' 2>/dev/null") != 0) GTEST_SKIP() << "openpyxl missing";
    XvfbServer x;
    ASSERT_TRUE(x.start()) << "Xvfb did not start";
    TempDir dir;
    std::filesystem::path book = dir.path / "names.xlsx";
    std::filesystem::copy_file(QX_SOURCE_DIR "/tests/files/fixtures/names.xlsx", book);

    std::unique_ptr<App> app;
    GuiRig rig{[&](GuiHost& h) { update_app_frame(*app, h); }, 1100, 700};
    StartupOptions o;
    o.file_args = {book.string()};
    app = create_app(rig.host, std::move(o));
    rig.frame(6);
    GuiRect central = gui_panel_rect(rig.host, "##central_panel");
    int a1_x = (int)central.x0 + 8 + 56 + 60, a1_y = (int)central.y0 + 8 + 24 + 10;

    XProgram program;
    ASSERT_TRUE(program.start(x, PROGRAM, {"--windowed", "names.xlsx"}, dir.path));
    std::optional<std::string> window = x_find_window(x, "Tessarolune");
    ASSERT_TRUE(window);
    pause_ms(3000);
    ASSERT_TRUE(x_click(x, *window, a1_x, a1_y));
    pause_ms(500);
    // A1 to G1, the first free column.
    for (int i = 0; i < 6; ++i) ASSERT_EQ(xdo(x, "key Right"), 0);
    pause_ms(300);
    ASSERT_EQ(xdo(x, "type --delay 60 '=SUM(RevRange)*2'"), 0);
    ASSERT_EQ(xdo(x, "key Return"), 0);
    pause_ms(800);
    x_screenshot(x, test_output_dir() / "workbook_calc_name.png");
    ASSERT_EQ(xdo(x, "key ctrl+s"), 0);
    std::string want = "920 =SUM(RevRange)*2\n";
    std::string read = poll_output("python3 -c \"import openpyxl; v = openpyxl.load_workbook('" + book.string() +
                                       "', data_only=True)['Data Sheet']['G1'].value; f = openpyxl.load_workbook('" +
                                       book.string() + "')['Data Sheet']['G1'].value; print(v, f)\" 2>/dev/null",
                                   want);
    EXPECT_EQ(read, want);
}
