// A file read on a thread of its own (files/load/background_open.h) ends as open_file leaves
// it, touching nothing else of the tab, with its results computed on the thread; dropping
// it stops the load; its progress passes the steps in order; and the progress record's
// percentages.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <stop_token>
#include <thread>

#include "files/load/background_open.h"
#include "files/load/load_progress.h"
#include "files/load/load_stages.h"
#include "files/load/load_workbook.h"
#include "files/load/load_paths_compare.h"
#include "files/load/open_file.h"
#include "files/load/sheet_runs.h"
#include "files/xlsx_reader_fixture.h"
#include "model/format/display_text.h"
#include "model/sheet.h"
#include "support/endless_pipe.h"

namespace {

// Two sheets; Sheet2 has a formula without a stored value, which the open computes.
FixtureBook two_sheets() {
    FixtureBook b;
    b.sheets.push_back({"Data", R"(<row r="1"><c r="A1"><v>4</v></c><c r="B1" t="s"><v>0</v></c></row>)"
                                R"(<row r="2"><c r="A2"><f>A1*2</f><v>8</v></c></row>)"});
    b.sheets.push_back({"Sheet2", R"(<row r="1"><c r="A1"><v>5</v></c><c r="B1"><f>A1+1</f></c></row>)"});
    b.shared_strings = {"<t>label</t>"};
    return b;
}

void wait_done(const Workbook& wb) {
    for (int i = 0; i < 6000 && !wb.background_open->done.load(); i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(wb.background_open->done.load()) << "the load did not end";
}

}  // namespace

TEST(BackgroundOpen, EndsAsOpenFileLeavesTheWorkbook) {
    TempDir dir;
    std::filesystem::path path = write_fixture(dir, "two.xlsx", two_sheets());
    for (PerfProfile profile : {PerfProfile::Balanced, PerfProfile::MinMemory}) {
        Workbook direct = new_workbook_record();
        direct.perf_profile = profile;
        open_file(direct, path);

        Workbook tab = new_workbook_record();
        tab.perf_profile = profile;
        tab.title = "kept";
        tab.pinned_files = std::vector<std::filesystem::path>{"/tmp/pinned.xlsx"};
        int wakes = 0;
        start_background_open(tab, path, RepaintHandle{[&wakes] { wakes++; }});
        ASSERT_TRUE(tab.background_open);
        wait_done(tab);
        ASSERT_TRUE(take_background_open(tab));
        // The frame is asked for after done is set: counted once the take has joined the thread.
        EXPECT_EQ(wakes, 1) << "the thread asks for one frame when it is done";
        EXPECT_FALSE(tab.background_open);

        expect_same_workbook(direct, tab, "profile " + std::to_string((int)profile));
        EXPECT_EQ(tab.path, direct.path);
        EXPECT_EQ(tab.active_sheet, direct.active_sheet);
        EXPECT_EQ(tab.selection, direct.selection);
        EXPECT_EQ(tab.file_edit_counter, tab.edit_counter);
        // The formula the file stored no value for was computed on this thread.
        ASSERT_EQ(tab.sheets.size(), 2u);
        EXPECT_EQ(cell_display_text(tab.sheets[1].grid[0][1]), "6");
        // The tab's own state stays.
        EXPECT_EQ(tab.title, "kept");
        ASSERT_TRUE(tab.pinned_files);
        EXPECT_EQ(tab.pinned_files->size(), 1u);
    }
}

// The results a file did not store are computed on the load's thread, so the window's
// first frame after the hand-over has them and the hand-over computes nothing.
TEST(BackgroundOpen, ResultsWithoutStoredValuesAreComputedBeforeTheHandOver) {
    TempDir dir;
    std::filesystem::path path = write_fixture(dir, "two.xlsx", two_sheets());
    Workbook tab = new_workbook_record();
    start_background_open(tab, path, RepaintHandle{});
    ASSERT_TRUE(tab.background_open);
    wait_done(tab);
    const Workbook& read = *tab.background_open->read;
    ASSERT_EQ(read.sheets.size(), 2u);
    EXPECT_EQ(cell_display_text(cell_at(read.sheets[1], 0, 1)), "6") << "computed before the hand-over";
    ASSERT_TRUE(take_background_open(tab));
    EXPECT_EQ(cell_display_text(tab.sheets[1].grid[0][1]), "6");
    EXPECT_TRUE(tab.dependency_graph || tab.workbook_links) << "what the computation built comes with the sheets";
}

// Dropping the record of a load still running (a tab closed, another file opened in it)
// stops the load instead of waiting for it to end; the tab keeps its sheets.
TEST(BackgroundOpen, DroppingARunningLoadStopsIt) {
    TempDir dir;
    EndlessPipe pipe(dir.path / "endless.csv");
    ASSERT_TRUE(pipe.made);
    Workbook tab = new_workbook_record();
    new_workbook(tab);
    set_cell_from_input(tab.sheets[0], 0, 0, "7");
    start_background_open(tab, pipe.path, RepaintHandle{});
    ASSERT_TRUE(tab.background_open);
    for (int i = 0; i < 6000 && pipe.lines < 20; i++) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_GE(pipe.lines.load(), 20u) << "the load reads the pipe";
    EXPECT_FALSE(tab.background_open->done.load());
    // Dropped on another thread; the pipe goes on until the drop has returned or half a minute passed.
    std::future<void> dropped = std::async(std::launch::async, [&tab] { tab.background_open.reset(); });
    const bool returned = dropped.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    pipe.stop = true;
    dropped.wait();
    EXPECT_TRUE(returned) << "dropping the record waited for a load that does not end";
    ASSERT_EQ(tab.sheets.size(), 1u);
    EXPECT_EQ(cell_display_text(tab.sheets[0].grid[0][0]), "7");
}

// A stop asked for before an xlsx load ends leaves the tab as a failed open leaves it.
TEST(BackgroundOpen, StoppedLoadGivesTheTabNothing) {
    FixtureBook many;
    for (int s = 0; s < 12; s++) {
        std::string rows;
        for (int r = 1; r <= 400; r++)
            rows += "<row r=\"" + std::to_string(r) + "\"><c r=\"A" + std::to_string(r) + "\"><v>" + std::to_string(r) +
                    "</v></c></row>";
        many.sheets.push_back({"S" + std::to_string(s), rows});
    }
    TempDir dir;
    std::filesystem::path path = write_fixture(dir, "many.xlsx", many);
    for (PerfProfile profile : {PerfProfile::Balanced, PerfProfile::LowMemory}) {
        Workbook tab = new_workbook_record();
        tab.perf_profile = profile;
        new_workbook(tab);
        set_cell_from_input(tab.sheets[0], 0, 0, "7");
        start_background_open(tab, path, RepaintHandle{});
        ASSERT_TRUE(tab.background_open);
        stop_background_open(*tab.background_open);
        wait_done(tab);
        ASSERT_TRUE(take_background_open(tab));
        EXPECT_FALSE(tab.path) << "profile " << (int)profile;
        ASSERT_EQ(tab.sheets.size(), 1u);
        EXPECT_EQ(cell_display_text(tab.sheets[0].grid[0][0]), "7");
    }
}

// A one-sheet book read with a stop asked for: the layout's thread, which streams the sheet
// in the memory-saving profile, stops at the sheet's next row, and in the fast profiles the
// part inflated once for every reader stops between its chunks, so the load inflates a few
// of the part's bytes, not all of them, before it ends as stopped.
TEST(BackgroundOpen, StoppedLoadReadsNoMoreOfTheSheet) {
    std::string rows;
    for (int r = 1; r <= 20000; r++) {
        const std::string n = std::to_string(r);
        rows += "<row r=\"" + n + "\" ht=\"20\" customHeight=\"1\"><c r=\"A" + n + "\"><v>" + n + "</v></c><c r=\"B" + n +
                "\"><f>A" + n + "*2</f><v>0</v></c></row>";
    }
    FixtureBook one;
    one.sheets.push_back({"S", rows, "worksheets", "", ""});
    const size_t part_bytes = fixture_sheet_part(one.sheets[0]).size();
    TempDir dir;
    std::filesystem::path path = write_fixture(dir, "one.xlsx", one);
    for (PerfProfile profile : {PerfProfile::LowMemory, PerfProfile::Balanced, PerfProfile::MaxSpeed}) {
        Workbook wb = new_workbook_record();
        wb.perf_profile = profile;
        LoadProgress progress;
        std::stop_source stop;
        progress.stop = stop.get_token();
        stop.request_stop();
        LoadStageTimes times;
        load_stages_ask(&times);
        EXPECT_THROW(load_workbook(wb, path, &progress), LoadStopped);
        load_stages_ask(nullptr);
        uint64_t inflated = 0;
        for (const auto& bytes : times.inflated_bytes) inflated += bytes.load();
        EXPECT_LT(inflated, part_bytes / 4) << "of " << part_bytes << " bytes, profile " << (int)profile;
        EXPECT_TRUE(wb.sheets.empty());
    }
}

// Computing the results a file did not store checks the stop between sheets and batches:
// a stopped computation ends as a stopped load, with nothing computed (the tab that asked
// is closing, and the content is never handed over).
TEST(BackgroundOpen, StoppedComputationComputesNothing) {
    FixtureBook none, some;
    for (int s = 0; s < 3; s++) {
        std::string rows, kept;
        for (int r = 1; r <= 50; r++) {
            const std::string n = std::to_string(r);
            rows += "<row r=\"" + n + "\"><c r=\"A" + n + "\"><v>" + n + "</v></c><c r=\"B" + n + "\"><f>A" + n +
                    "*2</f></c></row>";
            kept += "<row r=\"" + n + "\"><c r=\"A" + n + "\"><v>" + n + "</v></c><c r=\"B" + n + "\"><f>A" + n +
                    "*2</f>" + (r % 2 ? "<v>" + std::to_string(2 * r) + "</v>" : std::string()) + "</c></row>";
        }
        none.sheets.push_back({"S" + std::to_string(s), rows});
        some.sheets.push_back({"S" + std::to_string(s), kept});
    }
    TempDir dir;
    // Every result missing (whole sheets), and every other one (the walk from the missing ones).
    const std::filesystem::path paths[] = {write_fixture(dir, "none.xlsx", none), write_fixture(dir, "some.xlsx", some)};
    for (const std::filesystem::path& path : paths) {
        Workbook wb = new_workbook_record();
        read_file_content(wb, path, nullptr);
        ASSERT_EQ(wb.sheets.size(), 3u) << path;
        LoadProgress progress;
        std::stop_source stop;
        progress.stop = stop.get_token();
        stop.request_stop();
        EXPECT_THROW(compute_file_results(wb, path, OpenOptions{.progress = &progress}), LoadStopped) << path;
        int computed = 0;
        for (const Sheet& sheet : wb.sheets)
            for (uint64_t r = 1; r < 50; r += 2) computed += !cell_at(sheet, r, 1).is_empty();
        EXPECT_EQ(computed, 0) << path << ": results computed after the stop";
        // Without a stop the same workbook is computed.
        compute_file_results(wb, path, OpenOptions{});
        EXPECT_EQ(cell_display_text(cell_at(wb.sheets[2], 49, 1)), "100") << path;
    }
}

TEST(BackgroundOpen, FailureGivesOpenFilesNoticeAndKeepsTheSheets) {
    TempDir dir;
    std::filesystem::path missing = dir.path / "none.xlsx";
    Workbook direct = new_workbook_record();
    open_file(direct, missing);
    ASSERT_TRUE(direct.error_notice);

    Workbook tab = new_workbook_record();
    new_workbook(tab);  // one sheet, which a failed open leaves in place
    set_cell_from_input(tab.sheets[0], 0, 0, "7");
    start_background_open(tab, missing, RepaintHandle{});
    wait_done(tab);
    ASSERT_TRUE(take_background_open(tab));
    EXPECT_EQ(tab.error_notice, direct.error_notice);
    ASSERT_EQ(tab.sheets.size(), 1u);
    EXPECT_EQ(cell_display_text(tab.sheets[0].grid[0][0]), "7");
    EXPECT_FALSE(tab.path);
}

TEST(BackgroundOpen, NotTakenWhileTheThreadRuns) {
    Workbook tab = new_workbook_record();
    EXPECT_TRUE(take_background_open(tab)) << "nothing to wait for";
    TempDir dir;
    std::filesystem::path path = write_fixture(dir, "two.xlsx", two_sheets());
    start_background_open(tab, path, RepaintHandle{});
    // Until done, the tab is not changed; once done it is taken.
    while (!take_background_open(tab)) EXPECT_TRUE(tab.sheets.empty());
    EXPECT_EQ(tab.sheets.size(), 2u);
}

// A watcher samples the progress while a book loads on each path: the steps and
// percentages only go forward, the cells' parts are counted (sheets, sheet jobs, or the
// runs of one large sheet's rows), and the load ends in the layout step.
static std::string numbered_rows(int count) {
    std::string rows;
    for (int r = 1; r <= count; r++)
        rows += "<row r=\"" + std::to_string(r) + "\"><c r=\"A" + std::to_string(r) + "\"><v>" + std::to_string(r) +
                "</v></c><c r=\"B" + std::to_string(r) + "\"><f>A" + std::to_string(r) + "*2</f><v>" +
                std::to_string(2 * r) + "</v></c></row>";
    return rows;
}

TEST(BackgroundOpen, ProgressGoesForwardThroughTheSteps) {
    FixtureBook many, one;
    for (int s = 0; s < 12; s++) many.sheets.push_back({"S" + std::to_string(s), numbered_rows(400)});
    one.sheets.push_back({"Only", numbered_rows(20000)});  // rows enough for runs
    TempDir dir;
    struct Case {
        std::filesystem::path path;
        PerfProfile profile;
        size_t sheets;
        uint32_t parts;  // at least, in the cells step
        bool runs;
    } cases[] = {
        {write_fixture(dir, "many.xlsx", many), PerfProfile::MaxSpeed, 12, 12, false},
        {dir.path / "many.xlsx", PerfProfile::LowMemory, 12, 12, false},
        {write_fixture(dir, "one.xlsx", one), PerfProfile::MaxSpeed, 1, 2, true},
        {dir.path / "one.xlsx", PerfProfile::LowMemory, 1, 1, false},
    };
    for (const Case& c : cases) {
        std::string what = c.path.filename().string() + " profile " + std::to_string((int)c.profile);
        LoadProgress progress;
        std::atomic<bool> stop{false};
        std::vector<std::pair<uint8_t, uint32_t>> seen;
        uint32_t most_parts = 0;
        std::jthread watcher([&] {
            while (!stop.load()) {
                LoadProgressView v = load_progress_view(progress);
                seen.emplace_back(v.step, load_progress_percent(progress));
                if (v.step == LOAD_STEP_CELLS) most_parts = std::max(most_parts, v.parts_total);
                std::this_thread::yield();
            }
        });
        const uint64_t runs_before = sheet_runs_loads();
        Workbook wb = new_workbook_record();
        wb.perf_profile = c.profile;
        load_workbook(wb, c.path, &progress);
        stop = true;
        watcher.join();
        ASSERT_EQ(wb.sheets.size(), c.sheets) << what;
        EXPECT_EQ(sheet_runs_loads() - runs_before, c.runs ? 1u : 0u) << what << ": the path meant";
        EXPECT_EQ(load_progress_view(progress).step, LOAD_STEP_LAYOUT) << what;
        EXPECT_EQ(load_progress_percent(progress), 85u) << what;
        EXPECT_GE(most_parts, c.parts) << what << ": the cells step counts its parts";
        for (size_t i = 1; i < seen.size(); i++) {
            ASSERT_LE(seen[i - 1].first, seen[i].first) << what << ": step went back at sample " << i;
            ASSERT_LE(seen[i - 1].second, seen[i].second) << what << ": percentage went back at sample " << i;
        }
    }
}

TEST(LoadProgress, PercentFollowsStepsAndParts) {
    LoadProgress p;
    EXPECT_EQ(load_progress_percent(p), 0u);
    EXPECT_STREQ(load_step_text(load_progress_view(p).step), "opening");
    load_progress_enter(&p, LOAD_STEP_CELLS, 4);
    EXPECT_EQ(load_progress_percent(p), 5u);
    load_progress_part_done(&p);
    load_progress_part_done(&p);
    EXPECT_EQ(load_progress_percent(p), 5u + 75u * 2 / 4);
    // An earlier step is ignored; the same one again starts its count over.
    load_progress_enter(&p, LOAD_STEP_OPENING);
    EXPECT_EQ(load_progress_view(p).step, LOAD_STEP_CELLS);
    load_progress_enter(&p, LOAD_STEP_CELLS, 3);
    EXPECT_EQ(load_progress_percent(p), 5u);
    // More parts than announced fill the step, no further.
    for (int i = 0; i < 5; i++) load_progress_part_done(&p);
    EXPECT_EQ(load_progress_percent(p), 80u);
    load_progress_enter(&p, LOAD_STEP_LAYOUT);
    EXPECT_EQ(load_progress_percent(p), 85u);
    EXPECT_STREQ(load_step_text(LOAD_STEP_LAYOUT), "reading layout");
    load_progress_enter(&p, LOAD_STEP_DONE);
    EXPECT_EQ(load_progress_percent(p), 100u);
    load_progress_enter(nullptr, LOAD_STEP_CELLS, 2);  // no record: nothing
    load_progress_part_done(nullptr);
}
