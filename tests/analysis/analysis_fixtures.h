// analysis_fixtures.h: the workbooks of tests/analysis/fixtures (make_fixtures.py) and
// small sheets built in memory.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "files/load/open_file.h"
#include "model/workbook.h"

// Gives the analysis tests their workbooks, either loaded from a fixture file under the source
// tree or built in memory from rows of text. Loading and sheet lookup report problems as test
// failures and still return something, so the calling test runs on.
inline std::filesystem::path analysis_fixture(const std::string& name) {
    return std::filesystem::path(QX_SOURCE_DIR) / "tests" / "analysis" / "fixtures" / name;
}

inline Workbook load_analysis_fixture(const std::string& name) {
    Workbook wb = new_workbook_record();
    open_file(wb, analysis_fixture(name));
    // The notice is read only when the expectation fails, which is when there is one.
    EXPECT_FALSE(wb.error_notice) << *wb.error_notice;
    return wb;
}

inline const Sheet& sheet_named(const Workbook& wb, const std::string& name) {
    for (const Sheet& s : wb.sheets)
        if (s.name == name) return s;
    ADD_FAILURE() << "no sheet " << name;
    // A reference must be returned even after the failure; at() throws if the workbook has no
    // sheets.
    return wb.sheets.at(0);
}

// A sheet from rows of typed texts: "" empty, numbers as Number, "=..." as a formula
// (its stored result given after a "|", as "=C3/C2|0.2"), everything else as Text.
inline Sheet sheet_from_rows(const std::string& name, const std::vector<std::vector<std::string>>& rows) {
    Sheet s;
    s.name = name;
    uint64_t cols = 0;
    for (const auto& r : rows) cols = std::max<uint64_t>(cols, r.size());
    s.column_labels.clear();
    for (uint64_t r = 0; r < rows.size(); ++r) {
        std::vector<Cell> row;
        for (uint64_t c = 0; c < rows[r].size(); ++c) {
            const std::string& t = rows[r][c];
            if (t.empty()) {
                // The blank cell keeps later cells in their columns.
                row.emplace_back();
            } else if (t[0] == '=') {
                size_t bar = t.find('|');
                s.formulas[CellKey{(uint32_t)r, (uint32_t)c}] = make_shared_text(t.substr(0, bar));
                // A formula needs its "|" and a number: without the bar, bar + 1 wraps to 0 and
                // stod throws on the "=".
                row.push_back(Cell::make_number(std::stod(t.substr(bar + 1))));
            } else {
                char* end = nullptr;
                double v = std::strtod(t.c_str(), &end);
                // Both tests matter: strtod stops early in "2027-06-30", leaving it Text, and the
                // character check turns away "1e5" or "inf", which strtod would accept.
                if (end && *end == 0 && t.find_first_not_of("0123456789.-") == std::string::npos)
                    row.push_back(Cell::make_number(v));
                else
                    row.push_back(Cell::make_text(t));
            }
        }
        s.grid.push_back(std::move(row));
    }
    return s;
}
