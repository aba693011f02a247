// The Bloomberg tab's "Lookup" and "Status" groups in the headless rig, and the
// Insert tab's groups with the work done before them.
#include <gtest/gtest.h>

#include "bloomberg/bloomberg_client.h"
#include "model/sheet.h"
#include "platform/stand_in_log.h"
#include "ribbon/gui/ribbon_frame.h"
#include "ribbon/ribbon_tabs.h"
#include "support/gui/gui_rig.h"

namespace {

// Draws the ribbon on a chosen tab in a rig that records widgets and paints, then finds widgets by
// label, clicks them and checks the workbook. The guard declared here points a global log at a
// local object and resets the pointer on the way out, even when a failed assertion leaves a test
// early. The rig's callback holds the workbook by reference, so changes made between frames show
// up in the next one drawn. The status and refresh tests attach a Bloomberg client and put results
// straight into its cache, so no session is needed.
struct LogScope {
    StandInLog log;
    LogScope() { g_stand_in_log = &log; }
    ~LogScope() { g_stand_in_log = nullptr; }
};

// The ribbon is drawn inside a top panel, and the begin and end calls must stay paired around it.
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

BloombergResult of_kind(BloombergResultKind kind) {
    BloombergResult r;
    r.kind = kind;
    return r;
}

}  // namespace

TEST(BloombergGroups, LookupButtonsOpenTheWindows) {
    LogScope scope;
    Workbook wb = on_tab(RIBBON_TAB_BLOOMBERG);
    GuiRig rig([&](GuiHost& h) { draw(wb, h); });
    rig.frame();
    const GuiRecordedWidget* find = rig.find("Find Fields");
    const GuiRecordedWidget* builder = rig.find("Function Builder");
    // Both lookups return null when the label is missing, so this assertion has to precede the
    // accesses below.
    ASSERT_TRUE(find && builder);
    EXPECT_TRUE(find->enabled && builder->enabled);
    EXPECT_EQ(find->hover_text, "Search the Bloomberg field dictionary (like FLDS) and insert BDP formulas");
    EXPECT_EQ(builder->hover_text, "Build or check =BDP / =BDH formulas, with live field validation");
    EXPECT_LT(find->rect.x1, builder->rect.x0) << "side by side";
    // The gap is measured from the right edge of one button to the left edge of the other.
    EXPECT_NEAR(builder->rect.x0 - find->rect.x1, 5, 0.01);
    for (const char* title : {"Data", "Lookup", "Status"}) EXPECT_TRUE(rig.find(title)) << title;
    rig.frame(2);  // the panel takes the body's height from the frames before
    ASSERT_TRUE(rig.click("Find Fields"));
    EXPECT_TRUE(wb.field_search.open);
    // With no security chosen in the workbook, the search opens on the example one.
    EXPECT_EQ(wb.field_search.security, BBG_EXAMPLE_SECURITY);
    ASSERT_TRUE(rig.click("Function Builder"));
    EXPECT_TRUE(wb.builder.open);
    EXPECT_EQ(wb.builder.security, BBG_EXAMPLE_SECURITY) << "taken from the field search";
}

TEST(BloombergGroups, StatusCountsTheCache) {
    Workbook wb = on_tab(RIBBON_TAB_BLOOMBERG);
    GuiRig rig([&](GuiHost& h) { draw(wb, h); });
    rig.frame();
    const GuiRecordedWidget* line = rig.find("Loaded 0    Pending 0    Errors 0");
    // No library loaded: the note does not claim live data.
    const char* const OFFLINE = "Not connected: no Bloomberg desktop API library is loaded.";
    // The two notes exclude each other, so each state checks that one is there and the other is
    // not.
    EXPECT_FALSE(rig.find("Live from the Bloomberg Terminal (DAPI)."));
    const GuiRecordedWidget* source = rig.find(OFFLINE);
    ASSERT_TRUE(line && source) << "no client";
    EXPECT_NEAR(source->rect.x0, line->rect.x0, 1) << "left-aligned";
    EXPECT_GT(source->rect.y0, line->rect.y0);
    // The recorded widget carries no colour, so the text paint with the same words is searched
    // for. Its height is compared with that of a sample letter at 11 px, which gives the font size
    // indirectly.
    bool muted = false;
    for (const GuiRecordedPaint& p : rig.recorder.paints)
        if (p.kind == GuiPaintKind::Text && p.text == OFFLINE)
            muted = p.colour == IM_COL32(0x66, 0x70, 0x85, 255) &&
                    std::abs(p.rect.height() - ui_text_extent("x", 11).y) < 0.01f;
    EXPECT_TRUE(muted) << "11 px, #667085";

    auto [client, rx] = new_bbg_client();
    wb.bloomberg_client = client;
    // The security is the same each time and only the field differs, so every call makes its own
    // cache entry.
    auto store = [&](const char* field, BloombergResultKind kind) {
        bbg_store_result(*client, BloombergRequest{BloombergRequestKind::Bdp, {"S", field}}, of_kind(kind));
    };
    store("A", BloombergResultKind::Value);
    store("B", BloombergResultKind::Value);
    store("C", BloombergResultKind::Table);
    store("D", BloombergResultKind::Pending);
    store("E", BloombergResultKind::Error);
    store("F", BloombergResultKind::Fields);
    rig.frame();
    // Loaded counts the two values and the table. The field list stored under F adds to none of
    // the three numbers, so six results give 3, 1 and 1.
    EXPECT_TRUE(rig.find("Loaded 3    Pending 1    Errors 1"));
    EXPECT_TRUE(rig.find(OFFLINE)) << "results alone do not make a session";
    // Once the worker has opened its session, the note says where the values come from.
    {
        // The inner block releases the mutex before the next frame is drawn. A std::mutex cannot
        // be taken twice by one thread, so it must not still be held there.
        std::lock_guard<std::mutex> lock(client->cache->mutex);
        client->cache->session_open = true;
    }
    rig.frame();
    EXPECT_TRUE(rig.find("Live from the Bloomberg Terminal (DAPI)."));
    EXPECT_FALSE(rig.find(OFFLINE));
}

TEST(InsertGroups, MenusGetTheRecommendationAndNoChartWithoutAPick) {
    LogScope scope;
    Workbook wb = on_tab(RIBBON_TAB_INSERT);
    // The numbers 1 to 5 go into the first column, and the selection below covers exactly these
    // cells, giving the recommendation data to work from.
    for (uint64_t r = 0; r < 5; ++r) wb.sheets[0].grid[r][0] = Cell::make_number(double(r + 1));
    wb.selection = Selection{0, 0, 4, 0};
    GuiRig rig([&](GuiHost& h) { draw(wb, h); });
    rig.frame();
    EXPECT_TRUE(rig.find("Recommended") && rig.find("Charts"));
    EXPECT_TRUE(rig.find("Recommended \xE2\x96\xBE") && rig.find("Doughnut"));
    // Drawing the tab, with the recommendation worked out, must not create a chart by itself.
    EXPECT_TRUE(wb.sheets[0].charts.empty());
    RibbonFrameRequests requests;
    // The preparation step fills in the recommendation that the menus show; it is called directly
    // here so that its result can be read.
    ribbon_prepare_tab(wb, RIBBON_TAB_INSERT, requests);
    ASSERT_TRUE(requests.recommendation);
    EXPECT_EQ(requests.recommendation->count, 3);
    EXPECT_EQ(requests.recommendation->kinds[0], ChartKind::Pie);
    // Both menus asking: the later one, "Charts", wins; one chart is made.
    requests.chart_kind = ChartKind::Pie;
    requests.chart_kind = ChartKind::Line;
    // Running the deferred work uses up the pick: it makes the chart and clears the field, so the
    // second call below finds nothing to do.
    ribbon_run_deferred(wb, RibbonDeferred::InsertChart, requests);
    ASSERT_EQ(wb.sheets[0].charts.size(), 1u);
    EXPECT_EQ(wb.sheets[0].charts[0].kind, ChartKind::Line);
    EXPECT_FALSE(requests.chart_kind);
    ribbon_run_deferred(wb, RibbonDeferred::InsertChart, requests);
    EXPECT_EQ(wb.sheets[0].charts.size(), 1u) << "a pick lives for one frame";
}

TEST(BloombergGroups, RefreshNowNeedsSheets) {
    LogScope scope;
    Workbook wb = on_tab(RIBBON_TAB_BLOOMBERG);
    GuiRig rig([&](GuiHost& h) { draw(wb, h); });
    // Several frames are drawn before the click for the same reason as in the lookup test: the
    // panel's height settles from earlier frames.
    rig.frame(3);
    const GuiRecordedWidget* refresh = rig.find("⟳  Refresh Now");
    ASSERT_TRUE(refresh);
    EXPECT_TRUE(refresh->enabled);
    EXPECT_EQ(refresh->hover_text, "Clear cached results and re-fetch every BDP / BDH / BQL on the active sheet");
    auto [client, rx] = new_bbg_client();
    wb.bloomberg_client = client;
    // One loaded result is stored first, so that a count of 0 after the click shows the cache was
    // emptied.
    bbg_store_result(*client, BloombergRequest{BloombergRequestKind::Bdp, {"S", "F"}}, of_kind(BloombergResultKind::Value));
    ASSERT_TRUE(rig.click("⟳  Refresh Now"));
    EXPECT_EQ(bbg_result_counts(client.get()).loaded, 0u);
    // This record does not go through new_workbook, so it has no sheets. The button must still be
    // drawn, but disabled.
    Workbook none = new_workbook_record();
    none.ribbon_tab = RIBBON_TAB_BLOOMBERG;
    GuiRig empty([&](GuiHost& h) { draw(none, h); });
    empty.frame();
    ASSERT_TRUE(empty.find("⟳  Refresh Now"));
    EXPECT_FALSE(empty.find("⟳  Refresh Now")->enabled);
}
