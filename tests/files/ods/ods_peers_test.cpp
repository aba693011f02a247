// .ods files written by LibreOffice and gnumeric from the .xlsx books of the reader
// tests load to the same Sheets as those books.
#include <gtest/gtest.h>

#include "files/load/load_workbook.h"
#include "files/workbook_twins.h"
#include "files/xlsx_reader_fixture.h"
#include "files/peer_books.h"

namespace {

Workbook load(const std::filesystem::path& p) {
    Workbook wb = new_workbook_record();
    load_workbook(wb, p);
    return wb;
}

// LibreOffice writes the logical constants as the functions TRUE() and FALSE() in .xlsx
// too; Excel and our engine read them as the constants the .ods reader gives.
std::string libreoffice_rule(std::string f) {
    return twin_replace_outside_strings(twin_replace_outside_strings(std::move(f), "TRUE()", "TRUE"), "FALSE()", "FALSE");
}

// gnumeric writes CONCATENATE as COM.MICROSOFT.CONCAT in OpenDocument: the same function.
std::string gnumeric_rule(std::string f) { return twin_replace_outside_strings(std::move(f), "CONCATENATE(", "CONCAT("); }

// gnumeric's .xlsx writer drops formulas that are an error constant (=#N/A); its .ods
// keeps them, and so do we.
void drop_error_constant_formulas(Workbook& wb) {
    for (Sheet& s : wb.sheets)
        for (auto it = s.formulas.begin(); it != s.formulas.end();) {
            const std::string& f = *it->second;
            bool constant = f == "=#NULL!" || f == "=#DIV/0!" || f == "=#VALUE!" || f == "=#REF!" || f == "=#NAME?" ||
                            f == "=#NUM!" || f == "=#N/A";
            if (constant) it = s.formulas.erase(it);
            else ++it;
        }
}

// Cells where the two files of one peer hold different things, each for a stated reason.
const std::map<std::string, std::set<std::string>> k_allowed = {
    // NOW() is computed afresh for each file written.
    {"lo templates_gantt_project_tracker", {"METADATA!B2"}},
    {"lo templates_invoice", {"METADATA!B2"}},
    {"gn templates_gantt_project_tracker", {"METADATA!B2"}},
    {"gn templates_invoice", {"METADATA!B2"}},
    // LibreOffice's Err:539 (an inline array it cannot hold) is #N/A in its .xlsx and
    // #VALUE! for every error code without an Excel name here.
    {"lo LOGICAL_IF_ARRAY", {"Sheet1!D22", "Sheet1!E22", "Sheet1!F22"}},
    {"lo TEXT_REPT", {"Sheet1!C16"}},
    // LibreOffice stores another result of COUNTIF over a whole row in each file.
    {"lo STATISTICAL_COUNTIF", {"Columns!*"}},
};

// Each peer writes every book as .ods and as .xlsx: the twins hold the same content,
// as far as the peer keeps it in both formats.
TEST(OdsPeers, LibreOfficeAndGnumericFilesMatchTheirXlsxTwins) {
    if (!have_program("soffice") || !have_program("ssconvert")) GTEST_SKIP() << "soffice or ssconvert missing";
    TempDir dir;
    std::vector<std::filesystem::path> books = write_peer_source_books(dir.path / "src");
    ASSERT_GT(books.size(), 30u) << "the reference workbooks are missing from " << QX_CORPUS_DIR;
    run_cached_peer_jobs({soffice_job(books, "ods", dir.path / "lo"), soffice_job(books, "xlsx", dir.path / "lo"),
                          ssconvert_job(books, "Gnumeric_OpenCalc:odf", "ods", dir.path / "gn"),
                          ssconvert_job(books, "Gnumeric_Excel:xlsx2", "xlsx", dir.path / "gn")});
    for (const char* out : {"lo", "gn"})
        for (const char* ext : {"ods", "xlsx"}) ASSERT_TRUE(peer_outputs_exist(books, dir.path / out, ext)) << out << " " << ext;
    for (std::string peer : {"lo", "gn"}) {
        TwinTally all;
        for (const auto& b : books) {
            std::string key = peer + " " + b.stem().string();
            auto allowed = k_allowed.count(key) ? k_allowed.at(key) : std::set<std::string>{};
            std::filesystem::path ods = dir.path / peer / (b.stem().string() + ".ods");
            Workbook ours = load(ods);
            if (peer == "gn") drop_error_constant_formulas(ours);
            TwinTally t = expect_twin_sheets(ours, load(std::filesystem::path(ods).replace_extension(".xlsx")), key, allowed,
                                             peer == "lo" ? libreoffice_rule : gnumeric_rule);
            all.cells += t.cells;
            all.formulas += t.formulas;
        }
        EXPECT_GT(all.cells, 1000u) << peer;
        EXPECT_GT(all.formulas, 500u) << peer;
    }
}

}  // namespace
