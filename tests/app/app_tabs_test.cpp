// The application object's tabs without a window: labels, names of new tabs,
// opening and switching, closing, the inbox, the profile spread and requests.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "app/app.h"
#include "app/open_path.h"
#include "files/load/background_open.h"
#include "formula/calc/recalc.h"
#include "formula/graph/dependency_graph.h"
#include "model/undo.h"
#include "support/endless_pipe.h"
#include "support/test_support.h"

static int g_loads = 0;

// Opening without reading: the path and one sheet named after the stem.
static void fake_load(Workbook& wb, const std::filesystem::path& path) {
    g_loads++;
    wb.path = path;
    wb.sheets.clear();
    wb.sheets.push_back(new_sheet(path.stem().string(), 4, 4));
}

static App app_with_fake_loader() {
    g_loads = 0;
    App app;
    app.load_file = fake_load;
    return app;
}

static Workbook& add_titled(App& app, const std::string& title) {
    auto wb = std::make_unique<Workbook>(new_workbook_record());
    wb->title = title;
    app.workbooks.push_back(std::move(wb));
    return *app.workbooks.back();
}

TEST(AppTabs, Labels) {
    struct Case {
        std::optional<std::string> path;
        std::string title, label, name;
    } cases[] = {
        {"/data/q3.xlsx", "", "q3", "q3.xlsx"},
        {std::nullopt, "Book2", "Book2", "Book2"},
        {std::nullopt, "", "Untitled", "Untitled"},
        {"/data/model.v2.xlsm", "ignored", "model.v2", "model.v2.xlsm"},
        {"/data/.hidden", "", ".hidden", ".hidden"},
        {"/data/", "", "Workbook", "Workbook"},
        {"noext", "", "noext", "noext"},
        {std::string("/d/bad\xff.csv"), "", "bad\xEF\xBF\xBD", "bad\xEF\xBF\xBD.csv"},
    };
    std::string into = "a long previous label that the next one overwrites";
    for (const Case& c : cases) {
        Workbook wb = new_workbook_record();
        if (c.path) wb.path = *c.path;
        wb.title = c.title;
        EXPECT_EQ(workbook_tab_label(wb), c.label) << c.label;
        EXPECT_EQ(workbook_tab_name(wb), c.name) << c.name;
        workbook_tab_label_into(wb, into);
        EXPECT_EQ(into, c.label) << "the in-place label agrees";
    }
}

TEST(AppTabs, SamePathComponents) {
    struct Case {
        const char *a, *b;
        bool same;
    } cases[] = {
        {"/x/a.csv", "/x/a.csv", true},   {"/x/a.csv", "/x//a.csv", true},   {"/x/./a.csv", "/x/a.csv", true},
        {"./a.csv", "a.csv", true},       {"x/a.csv/", "x/a.csv", true},     {"//x/a.csv", "/x/a.csv", true},
        {"/x/a.csv", "/x/A.csv", false},  {"/x/a.csv", "x/a.csv", false},    {"/x/a.csv", "/x/b/../a.csv", false},
        {"/x/a.csv", "/x/a.csv/b", false}, {"", ".", true},                  {"a", "", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(same_path_components(c.a, c.b), c.same) << c.a << " vs " << c.b;
        EXPECT_EQ(same_path_components(c.b, c.a), c.same) << c.b << " vs " << c.a;
    }
}

TEST(AppTabs, NewWorkbookTakesTheFirstFreeBookName) {
    {
        App app;
        add_titled(app, "Book1");
        add_titled(app, "Book3");
        new_workbook_tab(app);
        EXPECT_EQ(app.workbooks.back()->title, "Book2");
        EXPECT_EQ(app.active_tab, 2u);
        EXPECT_EQ(app.workbooks.back()->sheets.size(), 1u);
    }
    {
        // Names with a path keep their extension, so Book1.xlsx leaves Book1 free.
        App app;
        add_titled(app, "").path = "/tmp/Book1.xlsx";
        new_workbook_tab(app);
        EXPECT_EQ(app.workbooks.back()->title, "Book1");
    }
    {
        // "Untitled" and names past 999 take nothing.
        App app;
        for (int n = 1; n <= 999; n++) add_titled(app, "Book" + std::to_string(n));
        add_titled(app, "Book1000");
        new_workbook_tab(app);
        EXPECT_EQ(app.workbooks.back()->title, "Book");
        app.workbooks.erase(app.workbooks.begin() + 499);  // Book500 closed
        new_workbook_tab(app);
        EXPECT_EQ(app.workbooks.back()->title, "Book500");
    }
}

TEST(AppTabs, OpeningAnOpenPathOnlySwitches) {
    App app = app_with_fake_loader();
    app.perf_profile = PerfProfile::LowMemory;
    open_in_tab(app, "/data/x/a.csv");
    open_in_tab(app, "/data/x/b.csv");
    ASSERT_EQ(app.workbooks.size(), 2u);
    EXPECT_EQ(app.workbooks[0]->perf_profile, PerfProfile::LowMemory) << "a new tab takes the App's profile";
    EXPECT_EQ(app.active_tab, 1u);
    for (const char* spelling : {"/data/x/a.csv", "/data/./x/a.csv", "/data//x//a.csv"}) {
        app.active_tab = 1;
        app.workbooks[1]->dependency_graph = std::make_shared<DependencyGraph>();
        app.workbooks[0]->last_zoomed_sheet = 0;
        open_in_tab(app, spelling);
        EXPECT_EQ(app.active_tab, 0u) << spelling;
        EXPECT_EQ(app.workbooks.size(), 2u) << spelling;
        EXPECT_EQ(app.workbooks[1]->dependency_graph, nullptr) << "the tab left gives up its caches";
        EXPECT_FALSE(app.workbooks[0]->last_zoomed_sheet) << "the sheet's zoom is applied again";
    }
    EXPECT_EQ(g_loads, 2) << "nothing was loaded again";
    // Already active: nothing is released.
    app.workbooks[0]->dependency_graph = std::make_shared<DependencyGraph>();
    open_in_tab(app, "/data/x/a.csv");
    EXPECT_NE(app.workbooks[0]->dependency_graph, nullptr);
}

// A tab opened from a relative start argument, and the absolute path a second
// start hands over for the same file: one tab.
TEST(AppTabs, RelativeAndAbsoluteSpellingsAreOneTab) {
    App app = app_with_fake_loader();
    open_in_tab(app, "rel.csv");
    open_in_tab(app, "/data/x/b.csv");
    open_in_tab(app, (std::filesystem::current_path() / "rel.csv").string());
    EXPECT_EQ(app.workbooks.size(), 2u);
    EXPECT_EQ(app.active_tab, 0u);
    open_in_tab(app, "/elsewhere/rel.csv");
    EXPECT_EQ(app.workbooks.size(), 3u) << "another folder is another file";
    EXPECT_EQ(g_loads, 3);
}

TEST(AppTabs, AFailedOpenStillGetsItsTab) {
    TempDir dir;
    App app;
    open_in_tab(app, (dir.path / "missing.csv").string());
    ASSERT_EQ(app.workbooks.size(), 1u);
    EXPECT_TRUE(app.workbooks[0]->error_notice) << "the failure is the tab's notice";
    open_in_tab(app, (dir.path / "missing.xlsx").string());
    EXPECT_EQ(app.workbooks.size(), 2u);
    EXPECT_EQ(app.active_tab, 1u);
}

// (tabs before, active before, closed) -> (tabs after, active after); tabs are named by letters.
TEST(AppTabs, ClosingKeepsTheActiveWorkbook) {
    struct Case {
        std::string before;
        uint64_t active, closed;
        std::string after;
        uint64_t active_after;
    } cases[] = {
        {"abc", 2, 0, "bc", 1},  // left of the active: same workbook stays active
        {"abc", 1, 1, "ac", 1},  // the active one: the tab moving into its place
        {"abc", 2, 2, "ab", 1},  // the active last one: the new last
        {"abc", 0, 2, "ab", 0},  // right of the active: nothing moves
        {"ab", 0, 0, "b", 0},
        {"a", 0, 0, "", 0},      // the last tab: none left, the index stays at 0
        {"ab", 1, 5, "ab", 1},   // no such tab
    };
    for (const Case& c : cases) {
        App app;
        for (char ch : c.before) add_titled(app, std::string(1, ch));
        app.active_tab = c.active;
        close_tab(app, c.closed);
        std::string after;
        for (const auto& wb : app.workbooks) after += wb->title;
        EXPECT_EQ(after, c.after) << c.before << " closing " << c.closed;
        EXPECT_EQ(app.active_tab, c.active_after) << c.before << " closing " << c.closed;
    }
}

TEST(AppTabs, RequestsRunInOrderAndEmptyTheList) {
    App app = app_with_fake_loader();
    open_in_tab(app, "/d/a.csv");
    Workbook& a = *app.workbooks[0];
    a.pending_open_requests.push_back({OpenRequest::Kind::NewWorkbook, ""});
    a.pending_open_requests.push_back({OpenRequest::Kind::Path, "/d/b.csv"});
    a.pending_open_requests.push_back({OpenRequest::Kind::Path, "/d/a.csv"});
    carry_out_open_requests(app);
    ASSERT_EQ(app.workbooks.size(), 3u);
    EXPECT_EQ(app.workbooks[1]->title, "Book1");
    EXPECT_EQ(app.workbooks[2]->path, std::filesystem::path("/d/b.csv"));
    EXPECT_EQ(app.active_tab, 0u) << "the last request switched back to a.csv";
    EXPECT_TRUE(app.workbooks[0]->pending_open_requests.empty());
    EXPECT_EQ(g_loads, 2);
}

TEST(AppTabs, InboxPathsOpenInArrivalOrder) {
    App app = app_with_fake_loader();
    EXPECT_FALSE(take_inbox_paths(app)) << "no inbox";
    auto [sender, receiver] = make_channel<std::string>();
    app.inbox = std::move(receiver);
    std::thread t([sender = std::move(sender)] {
        for (const char* p : {"/d/one.csv", "/d/two.csv", "/d/one.csv"}) channel_send(sender, std::string(p));
    });
    t.join();
    EXPECT_TRUE(take_inbox_paths(app));
    ASSERT_EQ(app.workbooks.size(), 2u);
    EXPECT_EQ(app.active_tab, 0u) << "the repeated path only activated its tab";
    EXPECT_EQ(g_loads, 2);
    EXPECT_FALSE(take_inbox_paths(app)) << "the inbox is empty";
}

// A handed-over path that does not exist opens no tab: the active tab's notice names it.
TEST(AppTabs, AMissingHandedPathIsANotice) {
    App app;  // the real loader
    add_titled(app, "Book1").sheets.push_back(new_sheet("Sheet1", 2, 2));
    auto [sender, receiver] = make_channel<std::string>();
    app.inbox = std::move(receiver);
    TempDir dir;
    const std::string missing = (dir.path / "gone.csv").string();
    channel_send(sender, missing);
    EXPECT_TRUE(take_inbox_paths(app));
    ASSERT_EQ(app.workbooks.size(), 1u) << "no tab for it";
    EXPECT_EQ(app.active_tab, 0u);
    EXPECT_EQ(app.workbooks[0]->error_notice, "Couldn't open " + missing + ": No such file or directory");
    EXPECT_EQ(app.workbooks[0]->sheets.size(), 1u);
}

TEST(AppTabs, AppliedFontsAreTheOtherTabsUsedOnes) {
    App app;
    add_titled(app, "a").used_font_ids = {3, 1};
    add_titled(app, "b").used_font_ids = {9};
    add_titled(app, "c").used_font_ids = {1, 4, 3};
    app.active_tab = 1;
    collect_applied_font_ids(app);
    EXPECT_EQ(app.workbooks[1]->installed_font_ids, (std::vector<uint16_t>{3, 1, 4}));
}

static UndoEntry entry_of_size(uint64_t text_bytes) {
    UndoEntry e;
    CellChange c;
    c.after.cell = Cell::make_text(std::string(text_bytes, 'x'));
    e.changes.push_back(c);
    e.size_bytes = undo_entry_size(e);
    return e;
}

// Balanced to Low memory in one tab: every tab's history within 100 steps and
// 16 MiB, the background tabs' dependency graphs gone, the active tab's kept.
TEST(AppTabs, ProfileChangeSpreadsAndTrims) {
    App app;
    app.perf_profile = PerfProfile::Balanced;
    for (const char* t : {"a", "b"}) {
        Workbook& wb = add_titled(app, t);
        for (int i = 0; i < 300; i++) wb.undo_stack.push_back(entry_of_size(10));
        for (int i = 0; i < 150; i++) wb.redo_stack.push_back(entry_of_size(10));
        wb.dependency_graph = std::make_shared<DependencyGraph>();
    }
    // b's history is also too large in bytes: 40 entries of 1 MiB.
    for (int i = 0; i < 40; i++) app.workbooks[1]->undo_stack.push_back(entry_of_size(1 << 20));
    app.active_tab = 0;
    app.workbooks[0]->perf_profile = PerfProfile::LowMemory;
    spread_perf_profile(app);
    EXPECT_EQ(app.perf_profile, PerfProfile::LowMemory);
    for (size_t i = 0; i < 2; i++) {
        Workbook& wb = *app.workbooks[i];
        EXPECT_EQ(wb.perf_profile, PerfProfile::LowMemory);
        EXPECT_LE(wb.undo_stack.size(), 100u) << i;
        EXPECT_LE(wb.redo_stack.size(), 100u) << i;
        uint64_t bytes = 0;
        for (const UndoEntry& e : wb.undo_stack) bytes += undo_entry_size(e);
        for (const UndoEntry& e : wb.redo_stack) bytes += undo_entry_size(e);
        EXPECT_LE(bytes, 16u << 20) << i;
        EXPECT_EQ(wb.undo_stack.capacity(), wb.undo_stack.size()) << "spare capacity released";
    }
    EXPECT_EQ(app.workbooks[0]->undo_stack.size(), 100u);
    EXPECT_NE(app.workbooks[0]->dependency_graph, nullptr) << "the active tab keeps its graph";
    EXPECT_EQ(app.workbooks[1]->dependency_graph, nullptr) << "background tabs drop theirs";
    // Nothing changes while the profile stays.
    app.workbooks[1]->dependency_graph = std::make_shared<DependencyGraph>();
    app.workbooks[0]->undo_stack.push_back(entry_of_size(1));
    spread_perf_profile(app);
    EXPECT_NE(app.workbooks[1]->dependency_graph, nullptr);
    EXPECT_EQ(app.workbooks[0]->undo_stack.size(), 101u);
}

// In the window a tab's file is read on a thread: the tab is there at once, labelled
// with the file, and a second open of the file finds it; the content comes when the
// thread is done, with the open_path of a sheet-less tab doing the same in place. A
// path handed over by another start is still read at once (its failure makes no tab).
TEST(AppTabs, FilesReadOnAThreadInTheWindow) {
    TempDir dir;
    std::filesystem::path path = dir.path / "q3.csv";
    write_file_text(path, "1,2\n3,4\n");
    std::atomic<int> wakes{0};
    App app = app_with_fake_loader();
    app.open_on_thread = RepaintHandle{[&wakes] { wakes++; }};
    open_startup_tabs(app, {path.string()}, false);
    ASSERT_EQ(app.workbooks.size(), 1u);
    Workbook& tab = *app.workbooks[0];
    EXPECT_EQ(g_loads, 0) << "not the caller's loader";
    ASSERT_TRUE(tab.background_open);
    EXPECT_EQ(workbook_tab_label(tab), "q3");
    open_in_tab(app, path.string());
    EXPECT_EQ(app.workbooks.size(), 1u) << "the file being read is the one open";
    while (!take_background_open(tab)) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_EQ(wakes.load(), 1);
    ASSERT_EQ(tab.sheets.size(), 1u);
    EXPECT_EQ(tab.sheets[0].grid.size(), 2u);
    EXPECT_EQ(tab.path, path);

    // New tabs carry the way of opening, and a sheet-less one opens in place on a thread.
    open_startup_tabs(app, {}, false);
    Workbook& welcome = *app.workbooks.back();
    ASSERT_TRUE(welcome.open_on_thread);
    std::filesystem::path other = dir.path / "other.csv";
    write_file_text(other, "5\n");
    open_path(welcome, other);
    ASSERT_TRUE(welcome.background_open);
    while (!take_background_open(welcome)) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_EQ(welcome.path, other);

    // Without the option the loader runs in the caller, as before.
    App plain = app_with_fake_loader();
    open_in_tab(plain, path.string());
    EXPECT_EQ(g_loads, 1);
    EXPECT_FALSE(plain.workbooks[0]->background_open);
    EXPECT_FALSE(plain.workbooks[0]->open_on_thread);
}

// A tab closed while its file loads goes at once: its load is asked to stop and kept
// aside until the thread has ended, then dropped by the frame's step.
TEST(AppTabs, ClosingALoadingTabStopsItsLoad) {
    TempDir dir;
    EndlessPipe pipe(dir.path / "endless.csv");
    ASSERT_TRUE(pipe.made);
    App app = app_with_fake_loader();
    app.open_on_thread = RepaintHandle{};
    add_titled(app, "kept");
    open_in_tab(app, pipe.path.string());
    ASSERT_EQ(app.workbooks.size(), 2u);
    ASSERT_TRUE(app.workbooks[1]->background_open);
    for (int i = 0; i < 6000 && pipe.lines < 20; i++) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_GE(pipe.lines.load(), 20u) << "the load reads the pipe";
    // Closed on another thread; the pipe goes on until the close has returned or half a minute passed.
    std::future<void> closed = std::async(std::launch::async, [&app] { close_tab(app, 1); });
    const bool returned = closed.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    pipe.stop = true;
    closed.wait();
    EXPECT_TRUE(returned) << "closing the tab waited for a load that does not end";
    ASSERT_EQ(app.workbooks.size(), 1u);
    EXPECT_EQ(app.workbooks[0]->title, "kept");
    ASSERT_EQ(app.stopping_opens.size(), 1u);
    for (int i = 0; i < 6000 && !app.stopping_opens.empty(); i++) {
        drop_ended_opens(app);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(app.stopping_opens.empty()) << "the stopped load was not dropped";
}
