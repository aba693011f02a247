// update_app_frame and create_app in the headless rig: the tab strip, clicks on
// it, closing, queued requests, the inbox and the steps of creation.
#include <gtest/gtest.h>

#include <thread>

#include "app/gui/app_frame.h"
#include "formula/graph/dependency_graph.h"
#include "platform/gui/ui_layout.h"
#include "platform/stand_in_log.h"
#include "grid/gui/fonts.h"
#include "support/gui/gui_rig.h"
#include "support/test_support.h"

namespace {

struct AppRig {
    App app;
    GuiRig rig{[this](GuiHost& h) { update_app_frame(app, h); }};

    AppRig(std::initializer_list<const char*> paths, PerfProfile profile = PerfProfile::Balanced) {
        FakeLoader::reset();
        app.load_file = FakeLoader::load;
        app.perf_profile = profile;
        for (const char* p : paths) open_in_tab(app, p);
    }
    std::string tabs() const {
        std::string s;
        for (const auto& wb : app.workbooks) s += (s.empty() ? "" : ",") + workbook_tab_label(*wb);
        return s;
    }
};

}  // namespace

TEST(AppFrame, TabStripShowsEveryTab) {
    AppRig r{"/d/a.csv", "/d/b.csv"};
    r.rig.frame();
    const GuiRecordedWidget* files = r.rig.find("Files:");
    ASSERT_NE(files, nullptr);
    const GuiRecordedWidget* a = r.rig.find("a");
    const GuiRecordedWidget* b = r.rig.find("b");
    ASSERT_TRUE(a && b);
    EXPECT_FALSE(a->selected);
    EXPECT_TRUE(b->selected) << "the active tab";
    ASSERT_EQ(r.rig.count("\xC3\x97"), 2);
    const GuiRecordedWidget* x0 = r.rig.find("\xC3\x97", 0);
    const GuiRecordedWidget* x1 = r.rig.find("\xC3\x97", 1);
    EXPECT_EQ(x0->hover_text, "Close");
    // One row, left to right: Files:, a, ×, b, ×.
    EXPECT_LT(files->rect.x1, a->rect.x0);
    EXPECT_LT(a->rect.x1, x0->rect.x0);
    EXPECT_LT(x0->rect.x1, b->rect.x0);
    EXPECT_LT(b->rect.x1, x1->rect.x0);
    EXPECT_EQ(a->rect.y0, b->rect.y0);
    // The active tab's frame runs below the strip: its grid's first column header.
    const GuiRecordedPaint* header = nullptr;
    for (const GuiRecordedPaint& p : r.rig.recorder.paints)
        if (p.kind == GuiPaintKind::Text && p.text == "A" && !header) header = &p;
    ASSERT_NE(header, nullptr);
    EXPECT_GT(header->rect.y0, files->rect.y1);
}

TEST(AppFrame, SingleTabHasNoStrip) {
    AppRig r{"/d/a.csv"};
    r.app.workbooks[0]->installed_font_ids = {4};
    r.rig.frame();
    EXPECT_EQ(r.rig.find("Files:"), nullptr);
    EXPECT_EQ(r.rig.find("\xC3\x97"), nullptr);
    EXPECT_TRUE(r.app.workbooks[0]->installed_font_ids.empty());
}

TEST(AppFrame, ClickingATabActivatesIt) {
    AppRig r({"/d/a.csv", "/d/b.csv", "/d/c.csv"}, PerfProfile::LowMemory);
    r.app.workbooks[2]->dependency_graph = std::make_shared<DependencyGraph>();
    r.app.workbooks[0]->last_zoomed_sheet = 0;
    r.app.workbooks[0]->sheets[0].zoom = 150;
    r.app.workbooks[1]->used_font_ids = {7};
    r.app.workbooks[2]->used_font_ids = {2, 7};
    r.rig.frame();
    ASSERT_TRUE(r.rig.click("a"));
    EXPECT_EQ(r.app.active_tab, 0u);
    EXPECT_EQ(r.app.workbooks[2]->dependency_graph, nullptr) << "the tab left released its caches";
    // The tab's own zoom is applied again in the frame that activated it.
    EXPECT_FLOAT_EQ(gui_zoom_factor(r.rig.host), 1.5f);
    EXPECT_EQ(r.app.workbooks[0]->last_zoomed_sheet, 0u);
    EXPECT_EQ(r.app.workbooks[0]->installed_font_ids, (std::vector<uint16_t>{7, 2}));
    r.rig.frame();
    EXPECT_TRUE(r.rig.find("a")->selected);
}

TEST(AppFrame, ClosingTabs) {
    {
        // Left of the active one: the same workbook stays active.
        AppRig r{"/d/a.csv", "/d/b.csv", "/d/c.csv"};
        r.rig.frame();
        ASSERT_TRUE(r.rig.click("\xC3\x97", 0));
        EXPECT_EQ(r.tabs(), "b,c");
        EXPECT_EQ(workbook_tab_label(*r.app.workbooks[r.app.active_tab]), "c");
    }
    {
        // The active last one: the new last becomes active.
        AppRig r{"/d/a.csv", "/d/b.csv", "/d/c.csv"};
        r.rig.frame();
        ASSERT_TRUE(r.rig.click("\xC3\x97", 2));
        EXPECT_EQ(r.tabs(), "a,b");
        EXPECT_EQ(r.app.active_tab, 1u);
        // With one tab left the strip is gone.
        ASSERT_TRUE(r.rig.click("\xC3\x97", 1));
        r.rig.frame();
        EXPECT_EQ(r.tabs(), "a");
        EXPECT_EQ(r.rig.find("Files:"), nullptr);
        EXPECT_FALSE(r.rig.host.close_requested);
    }
    {
        // The last tab closed: the next frame asks the window to close, drawing nothing.
        AppRig r{"/d/a.csv"};
        r.rig.frame();
        close_tab(r.app, 0);
        EXPECT_FALSE(r.rig.host.close_requested);
        r.rig.frame();
        EXPECT_TRUE(r.rig.host.close_requested);
        EXPECT_TRUE(r.rig.recorder.widgets.empty());
    }
}

// A request queued by the active tab during its frame is carried out at the end
// of that same frame.
TEST(AppFrame, QueuedNewWorkbookOpensAtTheEndOfTheFrame) {
    AppRig r{"/d/a.csv"};
    r.rig.frame();
    r.app.workbooks[0]->pending_open_requests.push_back({OpenRequest::Kind::NewWorkbook, ""});
    r.rig.frame();
    EXPECT_EQ(r.tabs(), "a,Book1");
    EXPECT_EQ(r.app.active_tab, 1u);
    EXPECT_EQ(r.rig.find("Files:"), nullptr) << "this frame drew the single tab a";
    r.rig.frame();
    EXPECT_TRUE(r.rig.find("Book1")->selected);
}

TEST(AppFrame, InboxPathsOpenAndTheWindowTakesTheFocus) {
    AppRig r{"/d/a.csv"};
    auto [sender, receiver] = make_channel<std::string>();
    r.app.inbox = std::move(receiver);
    r.rig.frame();
    EXPECT_FALSE(r.rig.host.focus_requested) << "nothing arrived";
    std::thread t([sender = std::move(sender)] {
        channel_send(sender, std::string("/d/b.csv"));
        channel_send(sender, std::string("/d/a.csv"));
    });
    t.join();
    r.rig.frame();
    EXPECT_EQ(r.tabs(), "a,b");
    EXPECT_EQ(r.app.active_tab, 0u);
    EXPECT_TRUE(r.rig.host.focus_requested);
    EXPECT_EQ(FakeLoader::loads, 2);
}

TEST(CreateAppInWindow, StepsInOrder) {
    TempDir dir;
    write_file_text(dir.path / "a.csv", "1\n");
    write_file_text(dir.path / "b.csv", "2\n");
    StandInLog log;
    g_stand_in_log = &log;
    std::unique_ptr<App> app;
    GuiRig rig([&](GuiHost& h) { update_app_frame(*app, h); });
    GuiTextStyles defaults;
    StartupOptions opts;
    opts.file_args = {(dir.path / "a.csv").string(), (dir.path / "b.csv").string()};
    opts.pi_mode = true;
    uint64_t fonts_before = font_registration_count();
    app = create_app(rig.host, std::move(opts));
    g_stand_in_log = nullptr;
    EXPECT_EQ(font_registration_count(), fonts_before + 1) << "the program's fonts, before the first frame";
    EXPECT_TRUE(log.calls.empty());
    // --pi starts under Min memory, whose GUI part is in place at once.
    EXPECT_EQ(gui_animation_time(rig.host), 0.0f);
    EXPECT_FALSE(ImGui::GetStyle().AntiAliasedFill);
    for (int s = 0; s < (int)GuiTextStyle::Count; s++)
        EXPECT_FLOAT_EQ(rig.host.text_styles.size[s], defaults.size[s] * 1.05f);
    EXPECT_EQ(app->perf_profile, PerfProfile::MinMemory);
    ASSERT_EQ(app->workbooks.size(), 2u);
    EXPECT_EQ(app->active_tab, 1u);
    EXPECT_EQ(app->workbooks[0]->perf_profile, PerfProfile::MinMemory);
    EXPECT_EQ(app->workbooks[0]->sheets.size(), 1u) << "a.csv was read";
    EXPECT_FALSE(app->inbox) << "no listener";
    rig.frame();
    EXPECT_TRUE(rig.find("b")->selected);
}
