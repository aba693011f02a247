// The formula check of the bench report on the reference books as other programs save
// them in the formats we only read: the files give no bug suspect (an error of ours
// where the file stores a value) that the .xlsx book does not give too, except where the
// saving program computed a value Excel does not.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>

#include "app/bench_report.h"
#include "files/load/open_file.h"
#include "files/peer_books.h"
#include "formula/eval/eval.h"
#include "model/workbook.h"
#include "support/test_support.h"

namespace {

std::vector<std::filesystem::path> corpus_books() {
    std::filesystem::path corpus = QX_CORPUS_DIR;
    std::vector<std::filesystem::path> files;
    if (!std::filesystem::exists(corpus)) return files;
    for (const auto& e : std::filesystem::directory_iterator(corpus))
        if (e.path().extension() == ".xlsx") files.push_back(e.path());
    std::sort(files.begin(), files.end());
    return files;
}

struct SuspectJob {
    Workbook* wb;
    FormulaCheck result;
};

// "sheet!cell formula ours" of every formula where we give an error and the file a value.
std::set<std::string> bug_suspects(const std::filesystem::path& file, uint64_t& computable) {
    Workbook wb = new_workbook_record();
    open_file(wb, file);
    EXPECT_FALSE(wb.error_notice) << file << ": " << wb.error_notice.value_or("");
    SuspectJob job{&wb, {}};
    run_with_eval_stack([](void* p) {
        auto* j = (SuspectJob*)p;
        j->result = check_workbook_formulas(*j->wb);
    }, &job);
    std::set<std::string> out;
    for (const FormulaDifference& d : job.result.differences)
        if (d.kind == FormulaDifference::Suspect) out.insert(d.sheet + "!" + d.cell + " " + d.formula + " ours " + d.ours);
    computable += job.result.computable;
    return out;
}

// LibreOffice recomputes the books when it saves them; where its functions give a value
// and Excel's gave an error (Excel's result is what the .xlsx book stores, and ours
// agrees with it), the .ods stores LibreOffice's value. Keys are "book!sheet!cell".
const std::map<std::string, const char*> k_libreoffice_values = {
    {"DATE_AND_TIME_DATE!Sheet1!D5", "DATE of year 10000 is a date"},
    {"LOOKUP_AND_REFERENCE_MATCH!Sheet1!C37", "an exact MATCH finds the text 13 among numbers"},
    {"LOOKUP_AND_REFERENCE_MATCH!Sheet1!G24", "an exact MATCH finds a number text among numbers"},
    {"LOOKUP_AND_REFERENCE_MATCH!Sheet1!G28", "an exact MATCH finds a number text among numbers"},
    {"LOOKUP_AND_REFERENCE_XMATCH!Sheet1!D6", "XMATCH takes regular expressions"},
    {"LOOKUP_AND_REFERENCE_XMATCH!Sheet1!D7", "XMATCH takes regular expressions"},
    {"TEXT_FIND_SEARCH!Sheet1!D13", "FIND gives a position where Excel gave #VALUE!"},
};

// SEARCH in LibreOffice takes wildcards and regular expressions: every SEARCH row of
// this book gives a position where Excel gave #VALUE!.
bool libreoffice_search_row(const std::string& key) { return key.rfind("TEXT_FIND_SEARCH!Sheet1!E", 0) == 0; }

TEST(BenchPeerFormats, LibreOfficeOdsHasNoBugSuspects) {
    std::vector<std::filesystem::path> books = corpus_books();
    ASSERT_GT(books.size(), 30u) << "the reference workbooks are missing from " << QX_CORPUS_DIR;
    if (!have_program("soffice")) GTEST_SKIP() << "soffice missing";
    TempDir dir;
    ASSERT_TRUE(run_cached_peer_jobs({soffice_job(books, "ods", dir.path)}));
    std::set<std::string> seen;
    uint64_t computable = 0, book_computable = 0;
    for (const auto& b : books) {
        std::filesystem::path ods = dir.path / (b.stem().string() + ".ods");
        ASSERT_TRUE(std::filesystem::exists(ods)) << ods;
        std::set<std::string> known = bug_suspects(b, book_computable);
        for (const std::string& s : bug_suspects(ods, computable)) {
            if (known.count(s)) continue;
            std::string key = b.stem().string() + "!" + s.substr(0, s.find(' '));
            seen.insert(key);
            EXPECT_TRUE(k_libreoffice_values.count(key) || libreoffice_search_row(key)) << b.stem().string() << "!" << s;
        }
    }
    EXPECT_GT(computable, 1000u);
    EXPECT_GT(computable, book_computable * 9 / 10);
    for (const auto& [key, why] : k_libreoffice_values) EXPECT_TRUE(seen.count(key)) << key << " now agrees (" << why << ")";
}

}  // namespace
