#include <gtest/gtest.h>

#include "files/load/load_stages.h"
#include "files/load/load_workbook.h"
#include "files/xlsx_reader_fixture.h"

namespace {

FixtureBook stage_book(int sheet_count = 3) {
    FixtureBook b;
    b.styles = fixture_date_styles();
    for (int i = 0; i < 20; ++i) b.shared_strings.push_back("<t>s" + std::to_string(i) + "</t>");
    for (int s = 0; s < sheet_count; ++s) {
        std::string data;
        for (int r = 1; r <= 200; ++r) {
            std::string rs = std::to_string(r);
            data += "<row r=\"" + rs + "\"><c r=\"A" + rs + "\" t=\"s\"><v>" + std::to_string(r % 20) + "</v></c><c r=\"B" + rs +
                    "\" s=\"1\"><v>" + rs + "</v></c><c r=\"C" + rs + "\"><f>B" + rs + "*2</f><v>0</v></c></row>";
        }
        b.sheets.push_back({"S" + std::to_string(s), data});
    }
    return b;
}

// Every path fills the stages it goes through; nothing is counted unless asked.
TEST(LoadStages, FilledOnlyWhenAsked) {
    TempDir dir;
    auto path = write_fixture(dir, "stages.xlsx", stage_book());
    for (PerfProfile profile : {PerfProfile::Balanced, PerfProfile::LowMemory, PerfProfile::MinMemory}) {
        LoadStageTimes asked, idle;
        load_stages_ask(&asked);
        Workbook wb = new_workbook_record();
        wb.perf_profile = profile;
        load_workbook(wb, path);
        load_stages_ask(nullptr);
        ASSERT_FALSE(wb.error_notice);
        ASSERT_EQ(wb.sheets.size(), 3u);
        EXPECT_EQ(wb.sheets[1].formulas.size(), 200u);
        int p = (int)profile;
        for (LoadStage s : {LOAD_STAGE_INFLATE, LOAD_STAGE_CELLS, LOAD_STAGE_STORAGE, LOAD_STAGE_SHARED_STRINGS})
            EXPECT_GT(asked.ns[STAGE_PATH_VALUES][s].load(), 0u) << p << " " << load_stage_name(s);
        EXPECT_GT(asked.ns[STAGE_PATH_LAYOUT][LOAD_STAGE_CELLS].load(), 0u) << p;
        EXPECT_GT(asked.ns[STAGE_PATH_LAYOUT][LOAD_STAGE_STYLES].load(), 0u) << p;
        // The parallel values road and the layout path inflate each worksheet part once
        // (with the small parts beside them); the general road reads formulas apart.
        uint64_t sheets_bytes = 0;
        for (const FixtureSheet& s : stage_book().sheets) sheets_bytes += fixture_sheet_part(s).size();
        for (int stage_path = 0; stage_path < STAGE_PATH_COUNT; ++stage_path) {
            if (stage_path == STAGE_PATH_VALUES && profile != PerfProfile::Balanced) continue;
            EXPECT_GT(asked.inflated_bytes[stage_path].load(), sheets_bytes) << p << " road " << stage_path;
            EXPECT_LT(asked.inflated_bytes[stage_path].load(), sheets_bytes + 8192) << p << " road " << stage_path;
        }
        EXPECT_EQ(asked.ns[STAGE_PATH_VALUES][LOAD_STAGE_WAIT].load(), 0u);  // never reported

        Workbook again = new_workbook_record();
        again.perf_profile = profile;
        load_workbook(again, path);
        for (int stage_path = 0; stage_path < STAGE_PATH_COUNT; ++stage_path) {
            EXPECT_EQ(idle.inflated_bytes[stage_path].load(), 0u);
            for (int s = 0; s < LOAD_STAGE_COUNT; ++s) EXPECT_EQ(idle.ns[stage_path][s].load(), 0u);
        }
    }
}

// A one-sheet book's part, which every reader parses, is inflated once for the whole load;
// the memory-saving profiles stream it on each path, and a book of several sheets streams
// each part on each path (above) rather than holding them all until the load ends.
TEST(LoadStages, OneSheetPartInflatedOnceForTheLoad) {
    TempDir dir;
    auto path = write_fixture(dir, "one.xlsx", stage_book(1));
    const uint64_t sheet_bytes = fixture_sheet_part(stage_book(1).sheets[0]).size();
    struct Case {
        PerfProfile profile;
        uint64_t least, below;  // bounds of the bytes inflated over all paths
    };
    // The small parts beside it are read by more than one path, but far less than the sheet.
    for (Case c : {Case{PerfProfile::Balanced, sheet_bytes, 2 * sheet_bytes},
                   Case{PerfProfile::LowMemory, 2 * sheet_bytes, UINT64_MAX}}) {
        LoadStageTimes asked;
        load_stages_ask(&asked);
        Workbook wb = new_workbook_record();
        wb.perf_profile = c.profile;
        load_workbook(wb, path);
        load_stages_ask(nullptr);
        ASSERT_FALSE(wb.error_notice);
        ASSERT_EQ(wb.sheets.size(), 1u);
        EXPECT_EQ(wb.sheets[0].formulas.size(), 200u);
        uint64_t total = 0;
        for (int stage_path = 0; stage_path < STAGE_PATH_COUNT; ++stage_path) total += asked.inflated_bytes[stage_path].load();
        EXPECT_GE(total, c.least) << (int)c.profile;
        EXPECT_LT(total, c.below) << (int)c.profile;
    }
}

}  // namespace
