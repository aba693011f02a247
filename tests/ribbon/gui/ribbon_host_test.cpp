// The ribbon in the headless rig: what the strip and the body draw, clicks on
// headers and on the collapse button, the accent bar, placeholders, the groups'
// stand-ins in order, and wrapping in a narrow window.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>

#include "model/sheet.h"
#include "platform/stand_in_log.h"
#include "ribbon/gui/ribbon_frame.h"
#include "ribbon/gui/ribbon_groups.h"
#include "ribbon/gui/ribbon_host.h"
#include "support/gui/gui_rig.h"

using Names = std::vector<std::string>;

namespace {

struct LogScope {
    StandInLog log;
    LogScope() { g_stand_in_log = &log; }
    ~LogScope() { g_stand_in_log = nullptr; }
};

// The ribbon in a top panel framed as the per-workbook frame frames it.
void draw(Workbook& wb, GuiHost& host) {
    GuiPanelFrame frame;
    frame.fill = IM_COL32(0xF7, 0xF8, 0xFA, 255);
    frame.stroke = IM_COL32(0xD9, 0xDE, 0xE7, 255);
    frame.stroke_width = 1;
    frame.margin = ImVec2(8, 5);
    gui_begin_top_panel(host, "##ribbon", frame);
    ribbon_host(wb, host);
    gui_end_panel(host);
}

Workbook with_sheet() {
    Workbook wb = new_workbook_record();
    new_workbook(wb);
    return wb;
}

Names widgets_of(const GuiRig& rig, GuiWidgetKind kind) {
    Names out;
    for (const GuiRecordedWidget& w : rig.recorder.widgets)
        if (w.kind == kind) out.push_back(w.label);
    return out;
}

ImU32 rgb(uint32_t c) { return IM_COL32((c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF, 255); }

// The 3-px accent bars the last frame painted.
std::vector<GuiRecordedPaint> accent_bars(const GuiRig& rig) {
    std::vector<GuiRecordedPaint> out;
    for (const GuiRecordedPaint& p : rig.recorder.paints)
        if (p.kind == GuiPaintKind::FilledRect && p.rect.height() == 3) out.push_back(p);
    return out;
}

}  // namespace

TEST(RibbonHost, StripAndHomeBody) {
    LogScope scope;
    Workbook wb = with_sheet();
    wb.title = "Book2";
    GuiRig rig([&](GuiHost& h) { draw(wb, h); });
    rig.frame();
    Names selectables = widgets_of(rig, GuiWidgetKind::Selectable);
    selectables.resize(std::min<size_t>(selectables.size(), 9));  // the headers come first
    EXPECT_EQ(selectables,
              (Names{"File", "Home", "Colours", "Insert", "View", "Formulas", "Templates", "Developer", "Bloomberg"}));
    ASSERT_TRUE(rig.find("Tessarolune"));
    ASSERT_TRUE(rig.find("Book2  |  100 rows x 26 cols"));
    const GuiRecordedWidget* arrow = rig.find("▴");
    ASSERT_TRUE(arrow);
    EXPECT_EQ(arrow->hover_text, "Collapse the ribbon (Ctrl+F1)");
    EXPECT_GE(arrow->rect.width(), 28);
    EXPECT_GE(arrow->rect.height(), 26);
    // Headers: label width at 13.5 px plus 26, 30 high, side by side.
    const GuiRecordedWidget* file = rig.find("File");
    const GuiRecordedWidget* home = rig.find("Home");
    EXPECT_FLOAT_EQ(home->rect.height(), 30);
    EXPECT_NEAR(home->rect.width(), ui_text_extent("Home", 13.5f).x + 26, 0.01);
    EXPECT_FLOAT_EQ(home->rect.x0, file->rect.x1);
    // The summary sits left of the button, the button at the right edge.
    EXPECT_LT(rig.find("Book2  |  100 rows x 26 cols")->rect.x1, arrow->rect.x0);
    EXPECT_NEAR(arrow->rect.x1, 1280 - 8, 0.5);
    // Home's groups through their contents, in order, each with its title.
    EXPECT_TRUE(scope.log.calls.empty()) << "every Home group is built";
    for (const char* label : {"📋  Paste", "Undo", "Clear", "🤖  AI Chat"}) EXPECT_TRUE(rig.find(label)) << label;
    for (const char* title : {"Clipboard", "History", "Font", "My Styles", "Alignment", "Editing", "Assistant"})
        EXPECT_TRUE(rig.find(title)) << title;
    EXPECT_EQ(rig.count("Colours"), 2) << "the header and the Home group";
    // One accent bar, centred under Home, in the accent colour.
    std::vector<GuiRecordedPaint> bars = accent_bars(rig);
    ASSERT_EQ(bars.size(), 1u);
    EXPECT_EQ(bars[0].colour, rgb(0x0F766E));
    EXPECT_NEAR((bars[0].rect.x0 + bars[0].rect.x1) / 2, (home->rect.x0 + home->rect.x1) / 2, 0.01);
    EXPECT_NEAR(bars[0].rect.width(), std::max(home->rect.width() - 16, 24.0f), 0.01);
}

TEST(RibbonHost, HeaderClicksAndCollapse) {
    LogScope scope;
    Workbook wb = with_sheet();
    GuiRig rig([&](GuiHost& h) { draw(wb, h); });
    rig.frame();
    ASSERT_TRUE(rig.click("▴"));
    EXPECT_TRUE(wb.ribbon_collapsed);
    scope.log.calls.clear();
    rig.frame();
    EXPECT_TRUE(scope.log.calls.empty()) << "no group runs while collapsed";
    ASSERT_TRUE(rig.find("▾"));
    EXPECT_EQ(rig.find("▾")->hover_text, "Pin the ribbon (Ctrl+F1)");
    EXPECT_FALSE(rig.find("Clipboard"));
    EXPECT_EQ(accent_bars(rig).size(), 1u) << "the bar stays while collapsed";
    // The active header leaves it collapsed; another header selects and expands.
    rig.frame(30);  // past the double-click time
    rig.click("Home");
    EXPECT_TRUE(wb.ribbon_collapsed);
    rig.frame(30);
    rig.click("Developer");
    EXPECT_EQ(wb.ribbon_tab, RIBBON_TAB_DEVELOPER);
    EXPECT_FALSE(wb.ribbon_collapsed);
    rig.frame();
    std::vector<GuiRecordedPaint> bars = accent_bars(rig);
    ASSERT_EQ(bars.size(), 1u);
    EXPECT_EQ(bars[0].colour, rgb(0x7C3AED));
    // A double click on an inactive header: selected by the first click, collapsed by the second.
    rig.frame(30);
    rig.click("View");
    rig.click("View");
    EXPECT_EQ(wb.ribbon_tab, RIBBON_TAB_VIEW);
    EXPECT_TRUE(wb.ribbon_collapsed);
    // And again expands it.
    rig.frame(30);
    rig.click("View");
    rig.click("View");
    EXPECT_FALSE(wb.ribbon_collapsed);
}

TEST(RibbonHost, AccentBarSlidesToTheNewHeader) {
    Workbook wb = with_sheet();
    GuiRig rig([&](GuiHost& h) { draw(wb, h); });
    rig.frame();
    float home_x = (rig.find("Home")->rect.x0 + rig.find("Home")->rect.x1) / 2;
    const GuiRecordedWidget* bb = rig.find("Bloomberg");
    float bloomberg_x = (bb->rect.x0 + bb->rect.x1) / 2;
    wb.ribbon_tab = RIBBON_TAB_BLOOMBERG;
    rig.frame(2);
    std::vector<GuiRecordedPaint> bars = accent_bars(rig);
    ASSERT_EQ(bars.size(), 1u);
    float x = (bars[0].rect.x0 + bars[0].rect.x1) / 2;
    EXPECT_GT(x, home_x);
    EXPECT_LT(x, bloomberg_x) << "under way after two frames of 1/60 s";
    EXPECT_EQ(bars[0].colour, rgb(0xF26722));
    rig.frame(12);  // 0.2 s
    bars = accent_bars(rig);
    EXPECT_NEAR((bars[0].rect.x0 + bars[0].rect.x1) / 2, bloomberg_x, 0.01);
    // Without animations it jumps.
    gui_set_animation_time(rig.host, 0);
    wb.ribbon_tab = RIBBON_TAB_FILE;
    rig.frame();
    bars = accent_bars(rig);
    const GuiRecordedWidget* file = rig.find("File");
    EXPECT_NEAR((bars[0].rect.x0 + bars[0].rect.x1) / 2, (file->rect.x0 + file->rect.x1) / 2, 0.01);
}

TEST(RibbonHost, HiddenActiveTabHasNoBarButItsGroups) {
    LogScope scope;
    Workbook wb = with_sheet();
    wb.templates_tab_hidden = true;
    wb.ribbon_tab = RIBBON_TAB_TEMPLATES;
    GuiRig rig([&](GuiHost& h) { draw(wb, h); });
    rig.frame();
    EXPECT_FALSE(rig.find("Templates"));
    EXPECT_TRUE(accent_bars(rig).empty());
    for (const char* content : {"Classic Blue", "DCF valuation", "Black-Scholes & Greeks (solve IV)"})
        EXPECT_TRUE(rig.find(content)) << content;
    for (const char* title : {"My style", "Models", "Tools (Python)"}) EXPECT_TRUE(rig.find(title)) << title;
    // Developer follows Formulas directly.
    EXPECT_FLOAT_EQ(rig.find("Developer")->rect.x0, rig.find("Formulas")->rect.x1);
}

TEST(RibbonHost, WithoutSheets) {
    struct Case {
        RibbonTab tab;
        const char* placeholder;
        Names contents;  // when the groups show
    } cases[] = {
        {RIBBON_TAB_HOME, "Open a file to use these tools.", {}},
        {RIBBON_TAB_COLOURS, "Open a file to use colour tools.", {}},
        {RIBBON_TAB_INSERT, "Open a file to insert a chart.", {}},
        {RIBBON_TAB_FORMULAS, "Open a file to use these tools.", {}},
        {RIBBON_TAB_TEMPLATES, "Open or start a workbook to drop in a template.", {}},
        {RIBBON_TAB_DEVELOPER, "Open or start a workbook to write a macro.", {}},
        {RIBBON_TAB_FILE, nullptr, {}},
        {RIBBON_TAB_VIEW, nullptr, {}},
        {RIBBON_TAB_BLOOMBERG, nullptr, {}},
    };
    for (const Case& c : cases) {
        LogScope scope;
        Workbook wb = new_workbook_record();
        wb.ribbon_tab = c.tab;
        GuiRig rig([&](GuiHost& h) { draw(wb, h); });
        rig.frame();
        EXPECT_TRUE(rig.find("No workbook open")) << (int)c.tab;
        EXPECT_EQ(scope.log.calls, c.contents) << (int)c.tab;
        if (c.placeholder) {
            const GuiRecordedWidget* w = rig.find(c.placeholder);
            ASSERT_TRUE(w) << c.placeholder;
            bool muted = false;
            for (const GuiRecordedPaint& p : rig.recorder.paints)
                if (p.kind == GuiPaintKind::Text && p.text == c.placeholder) muted = p.colour == rgb(0x667085);
            EXPECT_TRUE(muted) << c.placeholder;
        }
    }
}

TEST(RibbonHost, EveryTabDrawsItsGroupsThroughTheFrame) {
    for (RibbonTab tab = 0; tab < RIBBON_TAB_COUNT; tab++) {
        LogScope scope;
        Workbook wb = with_sheet();
        wb.ribbon_tab = tab;
        GuiRig rig([&](GuiHost& h) { draw(wb, h); });
        rig.frame();
        RibbonTabPlan plan = ribbon_tab_plan(wb);
        int count = 0;
        ribbon_group_contents(tab, &count);
        EXPECT_EQ(count, plan.group_count) << (int)tab;
        EXPECT_LE((int)scope.log.calls.size(), plan.group_count) << (int)tab << ": built groups log nothing";
        // Every title once per group that bears it, in the muted colour at 10.5 px.
        for (int i = 0; i < plan.group_count; i++) {
            int painted = 0;
            for (const GuiRecordedPaint& p : rig.recorder.paints)
                if (p.kind == GuiPaintKind::Text && p.text == plan.groups[i] && p.colour == rgb(0x667085)) painted++;
            int expected = (int)std::count_if(plan.groups, plan.groups + plan.group_count,
                                              [&](const char* t) { return std::string(t) == plan.groups[i]; });
            EXPECT_EQ(painted, expected) << plan.groups[i];
        }
    }
}

TEST(RibbonHost, NarrowWindowWrapsGroupsByLastFramesWidths) {
    // Home: eight groups with titles of their own (View's two "Performance" groups
    // share one remembered width).
    Workbook wb = with_sheet();
    GuiRig rig([&](GuiHost& h) { draw(wb, h); }, 360, 800);
    // The title rows' recorded rectangles start at the group's content, whatever its width.
    const std::set<std::string> titles{"Clipboard", "History",   "Font",    "Colours",
                                       "My Styles", "Alignment", "Editing", "Assistant"};
    auto title_rows = [&] {
        std::vector<std::pair<float, float>> at;  // (y, x) of each group title
        for (const GuiRecordedWidget& w : rig.recorder.widgets)
            if (w.kind == GuiWidgetKind::Label && titles.count(w.label) && w.rect.height() == 12)
                at.push_back({w.rect.y0, w.rect.x0});
        return at;
    };
    // A taller group's title sits lower in its row, but never by a whole row (64 px and more).
    auto same_row = [](float a, float b) { return std::abs(a - b) < 40; };
    auto body_rows = [&](const std::vector<std::pair<float, float>>& at) {
        std::vector<float> rows;
        for (auto& [y, x] : at)
            if (std::none_of(rows.begin(), rows.end(), [&](float r) { return same_row(r, y); })) rows.push_back(y);
        return rows;
    };
    rig.frame();
    EXPECT_EQ(body_rows(title_rows()).size(), 1u) << "groups never drawn before never force a new row";
    rig.frame();
    std::vector<std::pair<float, float>> at = title_rows();
    ASSERT_EQ(at.size(), 8u);  // the "Colours" header is a selectable, not a title
    std::vector<float> rows = body_rows(at);
    EXPECT_GE(rows.size(), 2u);
    // Each title stays within the window; the first group of every row starts at the body's
    // left, so its title (centred over the group) lies in the window's left half.
    float left = 8 + 6 + 9;
    for (float y : rows) {
        float first = 1e9f;
        for (auto& [ty, tx] : at)
            if (same_row(ty, y)) first = std::min(first, tx);
        EXPECT_GE(first, left - 0.5f);
        EXPECT_LT(first, 360 / 2);
    }
    // The body grew to hold the rows: the panel, sized by the last frame, is taller.
    rig.frame();
    GuiRect narrow = gui_panel_rect(rig.host, "##ribbon");
    GuiRig wide([&](GuiHost& h) { draw(wb, h); });
    wide.frame(3);
    EXPECT_GT(narrow.height(), gui_panel_rect(wide.host, "##ribbon").height());
}
