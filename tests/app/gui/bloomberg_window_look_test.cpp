// The Bloomberg tab with both market-data windows open, and the Insert tab, in a real
// window under a private X server. The pictures stay in test-output/bloomberg_*.png.
#include <gtest/gtest.h>

#include <cstdlib>

#include "app/gui/workbook_frame.h"
#include "bloomberg/bloomberg_windows.h"
#include "imgui_internal.h"
#include "platform/gui/ui_kit.h"
#include "platform/gui/gui_window.h"
#include "support/gui/xvfb_kit.h"
#include "support/test_support.h"

namespace {

// Draws the workbook frame in a real window for eighteen frames and checks three of them. The test
// fills the workbook and the client's cache by hand, then gives run_test_window three callbacks:
// start attaches the recorder, frame changes the state at set frame numbers and draws, and
// after_render copies pixels, widgets and window sizes into a Shot. The expectations read those
// copies once the run has returned. The callbacks share one frame counter, so the numbers in frame
// and after_render have to be changed together.
struct Shot {
    Image img;
    GuiRecorder rec;
    // Zero when ImGui knows no window of that title. A closed window is still found, so a size
    // does not prove that it was on screen.
    ImVec2 search_size, builder_size;
    bool has(const std::string& label) const {
        for (const GuiRecordedWidget& w : rec.widgets)
            if (w.label == label) return true;
        return false;
    }
};

}  // namespace

TEST(BloombergWindowLook, TabsAndWindowsInARealWindow) {
    if (!have_program("Xvfb")) GTEST_SKIP() << "Xvfb missing";
    XvfbServer x;
    ASSERT_TRUE(x.start(1280, 800));
    // Copied before setenv, which may invalidate the pointer getenv returned. Unset and empty both
    // become "", and both end in unsetenv below.
    std::string old_display = getenv("DISPLAY") ? getenv("DISPLAY") : "";
    setenv("DISPLAY", x.display.c_str(), 1);
    // Makes Mesa's software renderer draw without worker threads; it has to be set before the
    // window is created.
    setenv("LP_NUM_THREADS", "0", 1);

    Workbook wb = new_workbook_record();
    new_workbook(wb);
    wb.ribbon_tab = RIBBON_TAB_BLOOMBERG;
    bbg_open_field_search(wb);
    bbg_open_function_builder(wb);
    // A client whose cache the test fills: a search already answered, with live values.
    auto [client, rx] = new_bbg_client();
    wb.bloomberg_client = client;
    {
        // The values below stand for a terminal's answers: the worker's session is open.
        std::lock_guard<std::mutex> lock(client->cache->mutex);
        client->cache->session_open = true;
    }
    wb.field_search.search_text = "price";
    // The same word as in the Flds request stored below, which ties the open search to the three
    // stored fields.
    wb.field_search.search_query = "price";
    BloombergResult found;
    found.kind = BloombergResultKind::Fields;
    found.fields = {{"PX_LAST", "Last Price", "Double"}, {"PX_OPEN", "Open Price", "Double"},
                    {"PX_VOLUME", "Volume traded today on the primary exchange of the security", "Int64"}};
    bbg_store_result(*client, BloombergRequest{BloombergRequestKind::Flds, {"price"}}, found);
    BloombergResult last;
    last.kind = BloombergResultKind::Value;
    last.value.is_number = true;
    last.value.number = 187.53;
    bbg_store_result(*client, BloombergRequest{BloombergRequestKind::Bdp, {BBG_EXAMPLE_SECURITY, "PX_LAST"}}, last);
    BloombergResult nodata;
    nodata.kind = BloombergResultKind::Error;
    nodata.message = "no data";
    // PX_OPEN gets no stored answer, so the three rows cover a value, an error and a field still
    // without a result.
    bbg_store_result(*client, BloombergRequest{BloombergRequestKind::Bdp, {BBG_EXAMPLE_SECURITY, "PX_VOLUME"}}, nodata);
    // The builder: a history formula of a checked field, the same search, a sheet check.
    wb.builder.field = "PX_LAST";
    wb.builder.mode = BuilderMode::History;
    wb.builder.start = "20240101";
    // A cell reference where start holds a date: the expected formula quotes "20240101" but leaves
    // B2 bare.
    wb.builder.end = "B2";
    wb.builder.periodicity = "M";
    wb.builder.search_text = "price";
    wb.builder.search_query = "price";
    wb.sheets[0].formulas[CellKey{3, 1}] = make_shared_text("=BDP(\"IBM US Equity\")");
    bbg_scan_active_sheet(wb);
    GuiWindowOptions options;
    options.title = "Bloomberg";
    options.app_name = "Bloomberg";
    options.width = 1280;
    options.height = 800;
    // One recorder serves the whole run, so each kept frame needs its own copy of it.
    GuiRecorder rec;
    std::vector<Shot> shots;
    int frame = 0;
    GuiWindowApp app;
    app.start = [&](GuiHost& host) {
        host.recorder = &rec;
        return true;
    };
    app.frame = [&](GuiHost& host) {
        // Counted before drawing, so after_render sees the number of the frame just drawn,
        // starting at 1.
        ++frame;
        // Changes come after one picture and well before the next: the Insert tab is drawn in
        // frames 8 to 12 before its picture, the disconnected state in frames 14 to 18.
        if (frame == 8) {
            wb.ribbon_tab = RIBBON_TAB_INSERT;
            wb.field_search.open = wb.builder.open = false;
        }
        if (frame == 14) {  // back on the Bloomberg tab, with no library loaded
            wb.ribbon_tab = RIBBON_TAB_BLOOMBERG;
            std::lock_guard<std::mutex> lock(client->cache->mutex);
            // The lock ends with this block, before the frame is drawn; a std::mutex must not be
            // locked twice by one thread.
            client->cache->session_open = false;
        }
        update_workbook_frame(wb, host);
        // Keeps frames coming without any input, as the close request waits for frame 18.
        request_repaint(*host.repaint);
    };
    app.after_render = [&](GuiHost& host) {
        if (frame != 6 && frame != 12 && frame != 18) return;
        Shot s;
        int w = 0, h = 0;
        std::vector<uint8_t> pixels = gui_read_framebuffer(&w, &h);
        s.img = Image{w, h, pixels};
        s.rec = rec;
        if (ImGuiWindow* win = ImGui::FindWindowByName("Find Fields  ·  FLDS")) s.search_size = win->Size;
        if (ImGuiWindow* win = ImGui::FindWindowByName("Function Builder  ·  BDP / BDH")) s.builder_size = win->Size;
        // Named before the push, so the pictures are numbered 0, 1 and 2, like their index in
        // shots.
        write_png(test_output_dir() / ("bloomberg_" + std::to_string(shots.size()) + ".png"), pixels.data(), w, h);
        shots.push_back(std::move(s));
        if (frame == 18) host.close_requested = true;
    };
    std::optional<std::string> failure = run_test_window(options, app);
    // Restored ahead of the assertions, because a failing ASSERT leaves the test at once.
    if (old_display.empty()) unsetenv("DISPLAY");
    else setenv("DISPLAY", old_display.c_str(), 1);
    ASSERT_FALSE(failure) << *failure;
    // Fatal, since the checks below index shots 0 to 2.
    ASSERT_EQ(shots.size(), 3u);
    // Without a loaded library the note says so and claims no live data.
    EXPECT_TRUE(shots[2].has("Not connected: no Bloomberg desktop API library is loaded."));
    EXPECT_FALSE(shots[2].has("Live from the Bloomberg Terminal (DAPI)."));
    const Shot& bbg = shots[0];
    for (const char* label : {"Data", "Lookup", "Status", "Find Fields", "Function Builder",
                              "Loaded 1    Pending 1    Errors 1", "Live from the Bloomberg Terminal (DAPI)."})
        EXPECT_TRUE(bbg.has(label)) << label;
    EXPECT_EQ(bbg.search_size.x, 580);
    EXPECT_EQ(bbg.search_size.y, 460);
    EXPECT_EQ(bbg.builder_size.x, 560);
    EXPECT_EQ(bbg.builder_size.y, 420);
    // The source line is drawn in #667085: some of its pixels come out near it.
    int muted = 0;
    // The casts cut off fractions, so 1 is added at the far edges: 300.6 gives 301, not 300. If
    // the label was not recorded, muted stays 0 and the check fails.
    for (const GuiRecordedWidget& w : bbg.rec.widgets)
        if (w.label == "Live from the Bloomberg Terminal (DAPI).")
            muted = count_pixels_near(bbg.img, (int)w.rect.x0, (int)w.rect.y0, (int)w.rect.x1 + 1, (int)w.rect.y1 + 1,
                                      {0x66, 0x70, 0x85}, 40);
    EXPECT_GT(muted, 5);
    for (const char* label : {"3 of 3 field(s) · click a mnemonic to insert =BDP", "PX_LAST", "187.53", "no data"})
        EXPECT_TRUE(bbg.has(label)) << label;
    // The tick's 187.53 is the PX_LAST answer stored above, and "monthly" is the periodicity "M".
    for (const char* label : {"BDH  ·  history", "✓ 187.53", "PX_OPEN  —  Open Price", "monthly",
                              "=BDH(\"IBM US Equity\",\"PX_LAST\",\"20240101\",B2,\"M\")", "📋 Copy", "Insert into A1"})
        EXPECT_TRUE(bbg.has(label)) << label;
    // The live check's tick is drawn in #2E7D32.
    int good = 0;
    for (const GuiRecordedWidget& w : bbg.rec.widgets)
        if (w.label == "✓ 187.53")
            good = count_pixels_near(bbg.img, (int)w.rect.x0, (int)w.rect.y0, (int)w.rect.x1 + 1, (int)w.rect.y1 + 1,
                                     {0x2E, 0x7D, 0x32}, 40);
    EXPECT_GT(good, 5);
    const Shot& insert = shots[1];
    EXPECT_TRUE(insert.has("Recommended") && insert.has("Charts"));
    EXPECT_FALSE(insert.has("Find Fields"));
}
