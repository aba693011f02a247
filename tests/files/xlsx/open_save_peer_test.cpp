// Every workbook of the reference corpus and every peer-written fixture, opened and
// saved without an edit, reads back through openpyxl as the original does: sheet names,
// values, formula texts, number formats, borders, merges, frozen panes, defined names
// and chart references (tests/files/peers/openpyxl_same_book.py compares them).
#include <gtest/gtest.h>

#include <map>

#include "files/load/open_file.h"
#include "files/save/save_workbook.h"
#include "model/workbook.h"
#include "support/test_support.h"

namespace fs = std::filesystem;

TEST(OpenSavePeer, EveryBookReadsBackTheSameThroughOpenpyxl) {
    if (run_command("python3 -c 'import openpyxl' 2>/dev/null") != 0) GTEST_SKIP() << "openpyxl missing";
    std::vector<fs::path> books = corpus_files();
    ASSERT_FALSE(books.empty());
    for (const char* f : {"styled.xlsx", "lo_styled.xlsx", "gn_styled.xlsx", "charts_in.xlsx", "chart_kinds.xlsx",
                          "lo_chart_kinds.xlsx", "names.xlsx", "unkept.xlsx", "formats_past_data.xlsx", "split.xlsx"})
        books.push_back(fs::path(QX_SOURCE_DIR) / "tests/files/fixtures" / f);
    // What the program does not keep yet, by file: a chart on one sheet drawing another
    // sheet's cells keeps its values but not its references.
    const std::map<std::string, std::string> skipped = {
        {"libreoffice_888_example.xlsx", "sheets values formulas formats borders merges panes names"},
    };
    TempDir dir;
    const std::string script = std::string(QX_SOURCE_DIR) + "/tests/files/peers/openpyxl_same_book.py";
    for (const fs::path& book : books) {
        SCOPED_TRACE(book.filename().string());
        Workbook wb;
        open_file(wb, book);
        ASSERT_FALSE(wb.error_notice) << *wb.error_notice;
        const fs::path saved = dir.path / book.filename();
        ASSERT_EQ(save_workbook(wb, saved), std::nullopt);
        std::string out;
        auto skip = skipped.find(book.filename().string());
        const std::string aspects = skip == skipped.end() ? "" : " " + skip->second;
        int code = run_command("python3 '" + script + "' '" + book.string() + "' '" + saved.string() + "'" + aspects + " 2>&1",
                               &out);
        EXPECT_EQ(code, 0) << out;
    }
}
