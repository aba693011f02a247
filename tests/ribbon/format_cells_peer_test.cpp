// Number formats chosen in the Format Cells dialog, saved as .xlsx: openpyxl
// reads the codes, and LibreOffice shows the cells as the dialog's sample did.
#include <gtest/gtest.h>

#include "files/save/save_workbook.h"
#include "model/format/cell_style.h"
#include "model/workbook.h"
#include "ribbon/format_cells.h"
#include "support/test_support.h"

namespace {

// Walks one row of column A per case through the dialog: it stores a value, loads the dialog on
// that cell, overrides its fields, keeps the sample text and applies the format. The workbook is
// then saved once, and two outside programs judge the file. openpyxl must give back the codes of
// the table, and LibreOffice's CSV export must show the kept sample texts. Row, case index and
// sample index are the same number throughout, so a new case also needs a fitting value and a
// longer row range in the Python script.
struct DialogCase {
    uint8_t category;
    const char* pattern;  // date, time or custom code
    const char* code;     // as openpyxl reads it back
};

const DialogCase kCases[] = {
    {FORMAT_CATEGORY_NUMBER, nullptr, "#,##0.00"},
    {FORMAT_CATEGORY_PERCENTAGE, nullptr, "0.00%"},
    {FORMAT_CATEGORY_DATE, "d-mmm-yyyy", "d-mmm-yyyy"},
    {FORMAT_CATEGORY_TIME, "hh:mm:ss", "hh:mm:ss"},
    {FORMAT_CATEGORY_CUSTOM, "#,##0.00;(#,##0.00)", "#,##0.00;(#,##0.00)"},
};

// A final newline adds no empty element, while an empty line in the middle is kept: "a\n\nb\n"
// gives "a", "", "b".
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        // Text that stops without a newline still yields its last line.
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        out.push_back(line);
        start = end + 1;
    }
    return out;
}

}  // namespace

TEST(FormatCellsPeer, SavedFormatsReadAndShownByPeers) {
    if (!have_program("soffice") || !have_program("python3")) GTEST_SKIP() << "soffice or python3 missing";
    // Having python3 does not mean the module is there, so a trial import decides on the skip.
    if (run_command("python3 -c 'import openpyxl' 2>/dev/null") != 0) GTEST_SKIP() << "openpyxl missing";
    Workbook wb = new_workbook_record();
    new_workbook(wb);
    std::vector<std::string> samples;
    for (size_t i = 0; i < std::size(kCases); i++) {
        const DialogCase& c = kCases[i];
        uint64_t row = i;
        // The time is whole seconds: LibreOffice cuts 15:22:59.98 down, we round it up as Excel does.
        const char* value = i == 3 ? "45658.625" : i == 4 ? "-45658.640972" : "45658.640972";
        set_cell_from_input(wb.sheets[0], row, 0, value);
        wb.selection = Selection{row, 0, row, 0};
        // Loading comes before the overrides below, because it fills the dialog's fields from the
        // cursor's cell and would overwrite them.
        load_format_cells_dialog(wb);
        FormatCellsDialog& d = wb.format_cells;
        d.category = c.category;
        d.decimals = 2;
        d.thousands = c.category == FORMAT_CATEGORY_NUMBER;
        if (c.category == FORMAT_CATEGORY_DATE) d.date_pattern = c.pattern;
        if (c.category == FORMAT_CATEGORY_TIME) d.time_pattern = c.pattern;
        if (c.category == FORMAT_CATEGORY_CUSTOM) d.custom_code = c.pattern;
        // The sample is taken before the format is applied, so it shows what the dialog promised
        // for this value.
        samples.push_back(format_cells_sample_text(wb));
        apply_format_cells(wb);
    }
    // The percentage sample, index 1, has no fixed text here; it is only compared with
    // LibreOffice's output at the end.
    EXPECT_EQ(samples[0], "45,658.64");
    EXPECT_EQ(samples[2], "1-Jan-2025");
    EXPECT_EQ(samples[3], "15:00:00");
    // The value is negative, so the second section of the custom code applies: parentheses and no
    // minus sign.
    EXPECT_EQ(samples[4], "(45,658.64)");

    TempDir dir;
    // A value returned by the save is its failure message, so an empty result means success.
    ASSERT_FALSE(save_workbook(wb, dir.path / "formats.xlsx"));
    std::string script = "import openpyxl\nws = openpyxl.load_workbook(" +
                         py_string((dir.path / "formats.xlsx").string()) +
                         ").active\nfor r in range(1, 6):\n    print(ws.cell(row=r, column=1).number_format)\n";
    write_file_text(dir.path / "read.py", script);
    std::string out;
    // Error output is merged into the captured text so that a Python traceback appears in the
    // failure message.
    ASSERT_EQ(run_command("python3 " + (dir.path / "read.py").string() + " 2>&1", &out), 0) << out;
    std::vector<std::string> codes = lines_of(out);
    // The count must match first, since the loop uses the same index into the table.
    ASSERT_EQ(codes.size(), std::size(kCases)) << out;
    for (size_t i = 0; i < codes.size(); i++) EXPECT_EQ(codes[i], kCases[i].code) << i;

    // Separator, quote, UTF-8, from line 1, ..., save cell contents as shown.
    std::string cmd = "cd " + dir.path.string() + " && soffice -env:UserInstallation=file://" + dir.path.string() +
                      "/profile --headless --convert-to 'csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,true'"
                      " --outdir out formats.xlsx >/dev/null 2>&1";
    // The profile lies inside the temporary directory, so the run shares no settings or lock with
    // a LibreOffice already open for this user.
    ASSERT_EQ(run_command(cmd), 0);
    // Shown values such as 45,658.64 contain the separator and arrive quoted, hence a CSV reader
    // and not a plain split.
    std::vector<std::vector<std::string>> shown = read_csv(read_file_text(dir.path / "out" / "formats.csv"));
    ASSERT_EQ(shown.size(), std::size(kCases));
    for (size_t i = 0; i < shown.size(); i++) {
        ASSERT_FALSE(shown[i].empty());
        EXPECT_EQ(shown[i][0], samples[i]) << kCases[i].code;
    }
}
