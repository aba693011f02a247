// load_paths_compare.h: one file loaded on two paths must give the same Workbook,
// formula maps included: the same entries, walked in the same order (the file's).
//
//   expect_same_workbook(load_on_path(p, PerfProfile::Balanced, false), load_on_path(p, PerfProfile::LowMemory, false), "what");
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "files/load/load_workbook.h"
#include "model/workbook.h"

// Both settings go into the record before the load, because load_workbook takes no such arguments.
// Nothing is asserted here: a failed load comes back as a Workbook too, with its reason in
// error_notice, which expect_same_workbook compares first.
inline Workbook load_on_path(const std::filesystem::path& p, PerfProfile profile, bool header) {
    Workbook wb = new_workbook_record();
    wb.perf_profile = profile;
    wb.first_row_is_header = header;
    load_workbook(wb, p);
    return wb;
}

// The size check comes first because the loop tests i alone and moves j along with it; a shorter b
// would run past its end. ASSERT leaves this function but not its caller, so the remaining sheets
// are still compared.
inline void expect_same_map(const CellKeyMap<SharedText>& a, const CellKeyMap<SharedText>& b, const std::string& what) {
    ASSERT_EQ(a.size(), b.size()) << what;
    auto i = a.begin();
    auto j = b.begin();
    for (; i != a.end(); ++i, ++j) {
        ASSERT_TRUE(i->first == j->first) << what << ": the maps are walked in another order";
        // Checked before the texts are dereferenced: a null in either map ends the comparison
        // here.
        ASSERT_TRUE(i->second && j->second) << what;
        EXPECT_EQ(*i->second, *j->second) << what;
    }
}

inline void expect_same_workbook(const Workbook& a, const Workbook& b, const std::string& what) {
    EXPECT_EQ(a.error_notice, b.error_notice) << what;
    ASSERT_EQ(a.sheets.size(), b.sheets.size()) << what;
    for (size_t s = 0; s < a.sheets.size(); ++s) {
        const Sheet& x = a.sheets[s];
        const Sheet& y = b.sheets[s];
        EXPECT_EQ(x.name, y.name) << what;
        EXPECT_EQ(x.origin_row, y.origin_row) << what;
        EXPECT_EQ(x.origin_col, y.origin_col) << what;
        EXPECT_EQ(x.column_labels, y.column_labels) << what;
        // Must stay an ASSERT: the loop below indexes y by the row count of x. The row sizes are
        // asserted for the same reason.
        ASSERT_EQ(x.grid.size(), y.grid.size()) << what;
        for (size_t r = 0; r < x.grid.size(); ++r) {
            ASSERT_EQ(x.grid[r].size(), y.grid[r].size()) << what << " row " << r;
            for (size_t c = 0; c < x.grid[r].size(); ++c) EXPECT_TRUE(cells_equal(x.grid[r][c], y.grid[r][c])) << what;
        }
        expect_same_map(x.formulas, y.formulas, what + " " + x.name);
    }
}

