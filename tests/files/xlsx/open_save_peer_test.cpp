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
    // One comparison run for all the pairs: it prints each book's differences under its name.
    std::string pairs;
    for (const fs::path& book : books) {
        SCOPED_TRACE(book.filename().string());
        Workbook wb;
        open_file(wb, book);
        ASSERT_FALSE(wb.error_notice) << *wb.error_notice;
        const fs::path saved = dir.path / book.filename();
        ASSERT_EQ(save_workbook(wb, saved), std::nullopt);
        auto skip = skipped.find(book.filename().string());
        pairs += book.string() + "\t" + saved.string() + "\t" + (skip == skipped.end() ? "" : skip->second) + "\n";
    }
    const fs::path list = dir.path / "pairs.txt";
    write_file_text(list, pairs);
    std::string out;
    int code = run_command("python3 '" + script + "' --pairs '" + list.string() + "' 2>&1", &out);
    EXPECT_EQ(code, 0) << out;
    // Every pair was compared: one name line each.
    size_t named = 0;
    for (size_t at = 0; (at = out.find(":\n", at)) != std::string::npos; at += 2) ++named;
    EXPECT_GE(named, books.size()) << out;
}
