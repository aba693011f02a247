// open_file and the delimited path: extensions, records checked against Python's csv
// module, header labels and padding, conversions, encodings, and what survives failures.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "files/delimited/delimited_text.h"
#include "files/load/open_file.h"
#include "formula/calc/formula_cache.h"
#include "model/cell_budget.h"
#include "model/workbook.h"
#include "support/test_support.h"

namespace {

// An in-memory byte source for the CSV reader. pos counts the bytes already handed out, chunk caps
// a single read so that tests can cut the input anywhere, and fail_after makes reads fail once
// that many bytes have gone out. The default npos is never reached, so such a source ends
// normally.
struct MemSource {
    std::string data;
    size_t pos = 0;
    size_t chunk = 8192;
    size_t fail_after = std::string::npos;  // bytes delivered before the failure
};

// Read callback over the MemSource passed as ctx. It returns the number of bytes copied, 0 once
// the data is used up, or -1 with *error set at the failure point. The failure is tested before
// the end of data, so a fail_after equal to the data size fails instead of ending.
int64_t mem_read(void* ctx, char* dst, size_t cap, std::string* error) {
    auto* m = static_cast<MemSource*>(ctx);
    if (m->pos >= m->fail_after) {
        *error = "Input/output error";
        return -1;
    }
    // The smallest of the four limits wins. With chunk 8192, fail_after 9000, enough data and a
    // large enough cap, the first read gives 8192 bytes, the second 808 and the third fails. Since
    // n is bounded by both differences, pos cannot pass either end and the unsigned subtractions
    // do not wrap.
    size_t n = std::min({cap, m->chunk, m->data.size() - m->pos, m->fail_after - m->pos});
    std::memcpy(dst, m->data.data() + m->pos, n);
    m->pos += n;
    return int64_t(n);
}

// Collects records until csv_next_record returns anything but 1, so an error would look like the
// end of input here. The reader is given a pointer to m, which therefore has to outlive it.
std::vector<std::vector<std::string>> read_records(const std::string& data, char delim, size_t chunk) {
    MemSource m{data, 0, chunk};
    CsvReader r;
    csv_reader_init(r, ByteSource{mem_read, &m}, delim);
    std::vector<std::vector<std::string>> out;
    std::vector<std::string> rec;
    std::string err;
    while (csv_next_record(r, rec, &err) == 1) out.push_back(rec);
    return out;
}

std::string hex(const std::string& s) {
    static const char* d = "0123456789abcdef";
    std::string o;
    // unsigned char keeps a byte such as 0xe9 at 233; as a negative char it would give a negative
    // index. The result "e9" is also what Python's bytes.hex() prints.
    for (unsigned char c : s) { o += d[c >> 4]; o += d[c & 15]; }
    return o;
}

// A workbook with history, caches, a macro and a graph, so the common steps show.
Workbook busy_workbook() {
    Workbook wb = new_workbook_record();
    new_workbook(wb);
    // A name and path that no test opens, so later checks can tell whether the previous workbook
    // is still in place.
    wb.sheets[0].name = "Previous";
    wb.path = "/old/path.csv";
    wb.undo_stack.push_back(UndoEntry{});
    wb.redo_stack.push_back(UndoEntry{});
    wb.used_font_ids = {3};
    // One entry per cache is enough to show that it was cleared: a nullopt value still makes the
    // map non-empty.
    engine_cache(wb.ast_cache).map[make_shared_text("=A1")] = std::nullopt;
    engine_cache(wb.program_cache).map[make_shared_text("=A1")] = ProgramEntry{};
    static int dummy;
    // The graph only has to be a non-null pointer. It points at a static int that is not a graph,
    // so the deleter does nothing, and the code under test may drop the pointer but must not look
    // through it.
    wb.dependency_graph = std::shared_ptr<DependencyGraph>(reinterpret_cast<DependencyGraph*>(&dummy), [](DependencyGraph*) {});
    wb.embedded_macro = EmbeddedMacro{"m", "print(1)"};
    wb.selection = Selection{};
    wb.edit_text = "typing";
    wb.grid_ui.dragging = true;
    return wb;
}

// Checks the state that open_file drops whether or not the file can be read. Tests call it after
// successful opens and after failed ones, so anything that depends on the outcome, such as sheets,
// path or selection, has to stay out of it.
void expect_common_steps_ran(const Workbook& wb) {
    EXPECT_TRUE(wb.undo_stack.empty());
    EXPECT_TRUE(wb.redo_stack.empty());
    EXPECT_TRUE(wb.used_font_ids.empty());
    EXPECT_TRUE(engine_cache(wb.ast_cache).map.empty());
    EXPECT_TRUE(engine_cache(wb.program_cache).map.empty());
    EXPECT_FALSE(wb.dependency_graph);
    EXPECT_FALSE(wb.embedded_macro);
}

// The kind is a prefix so that the number 12 and the text "12" differ. std::to_string prints six
// decimals, which is why expected numbers look like "n:12.000000".
std::string cell_repr(const Cell& c) {
    switch (c.kind) {
    case CellKind::Empty: return "_";
    case CellKind::Number: return "n:" + std::to_string(c.number);
    case CellKind::Text: return "t:" + std::string(c.text());
    default: return "?";
    }
}

}  // namespace

// The input mixes \r\n, \n and a lone \r as record ends with blank lines, doubled quotes, a quoted
// line break, text after a closing quote, rows of uneven width, bytes that are not UTF-8 and a
// quote still open at the end.
TEST(DelimitedText, RecordsAgreeWithPythonCsv) {
    std::string data =
        "\xEF\xBB\xBFid,name,note\r\n"
        "1,\"Smith, J\",\"said \"\"hi\"\"\"\n"
        "\n"
        "2,\"multi\r\nline\",x\r"
        "3,caf\xe9,\"\xc3\xa9t\xc3\xa9\"\n"
        "\r\n"
        "4\n"
        ",,\n"
        "\"\"\n"
        "5,\"ab\"cd,e\"f\n"
        " 6 , padded ,\t\n"
        "7,a,b,c,d,e\n"
        "8,\"unterminated";
    std::vector<std::vector<std::string>> ours = read_records(data, ',', 8192);
    // Small chunks cut the input inside the three-byte mark, between \r and \n and between doubled
    // quotes, so the reader has to carry its state from one read to the next.
    for (size_t chunk : {1, 2, 5}) EXPECT_EQ(read_records(data, ',', chunk), ours) << chunk;
    ASSERT_GE(ours.size(), 10u);
    EXPECT_EQ(ours[0][0], "id");  // the mark is not part of the first field

    if (!have_program("python3")) GTEST_SKIP() << "python3 missing";
    TempDir dir;
    // substr(3) removes the byte order mark, which Python would read as three Latin-1 characters
    // of the first field.
    write_file_text(dir.path / "in.csv", data.substr(3));
    // Latin-1 maps each byte to one character and back, so the script prints the file's own bytes
    // in hex. newline='' leaves line ends to the csv module. Blank lines are dropped because the
    // reader gives no record for them either, while the line holding just a pair of quotes is a
    // row with one empty field and prints as a lone bar.
    write_file_text(dir.path / "read.py",
                    "import csv,sys\n"
                    "with open(sys.argv[1], newline='', encoding='latin-1') as f:\n"
                    "  for row in csv.reader(f):\n"
                    "    if row: print(' '.join(x.encode('latin-1').hex() for x in row) + '|')\n");
    std::string py;
    ASSERT_EQ(run_command("python3 " + (dir.path / "read.py").string() + " " + (dir.path / "in.csv").string(), &py), 0);
    std::string mine;
    for (const auto& rec : ours) {
        std::string line;
        for (size_t i = 0; i < rec.size(); ++i) line += (i ? " " : "") + hex(rec[i]);
        mine += line + "|\n";
    }
    EXPECT_EQ(mine, py);
}

// Valid UTF-8 comes back unchanged. Otherwise each byte becomes the code point of the same value:
// 0xe9 turns into c3 a9, and 0x80 into c2 80, not into a euro sign as in Windows-1252.
TEST(DelimitedText, DecodeTextFallback) {
    EXPECT_EQ(decode_text_fallback("caf\xc3\xa9"), "caf\xc3\xa9");
    EXPECT_EQ(decode_text_fallback("caf\xe9"), "caf\xc3\xa9");
    EXPECT_EQ(decode_text_fallback("\x80\xff"), "\xc2\x80\xc3\xbf");
    EXPECT_EQ(decode_text_fallback(""), "");
}

// A dot that starts the last path component does not begin an extension, so ".csv" has none, while
// the second dot of "..csv" does. Trailing slashes and "/." are ignored, an extension that is not
// valid UTF-8 counts as none, and lowercasing reaches beyond ASCII.
TEST(OpenFile, Extensions) {
    struct Case {
        const char* path;
        const char* ext;  // nullptr: none
    } cases[] = {
        {"Book.XLSX", "xlsx"}, {"dir/old.Xls", "xls"}, {"data.TSV", "tsv"}, {"data.tsv.txt", "txt"},
        {"noext", nullptr}, {"name.", nullptr}, {".csv", nullptr}, {"dir/.csv", nullptr}, {"..csv", "csv"},
        {"a/..", nullptr}, {"a/b.csv/", "csv"}, {"a/b.csv/.", "csv"}, {"/", nullptr}, {".", nullptr},
        {"x.\xff", nullptr}, {"x.\xc3\x89T\xc3\xa9", "\xc3\x89t\xc3\xa9"},
    };
    for (const Case& c : cases) {
        auto e = file_extension_lower(c.path);
        if (!c.ext) EXPECT_FALSE(e) << c.path << " " << e.value_or("");
        else EXPECT_EQ(e.value_or("<none>"), c.ext) << c.path;
    }
}

TEST(OpenFile, PathsAndSheetNames) {
    TempDir dir;
    struct Case {
        const char* name;
        bool workbook_path_name;
        const char* first_row;  // cells of row 0 joined by |
    } cases[] = {
        {"Book.XLSX", true, nullptr},
        {"old.Xls", true, nullptr},
        {"data.TSV", false, "t:a,b|t:c"},
        {"data.tsv.txt", false, "t:a|t:b\tc"},
        {"data.txt", false, "t:a|t:b\tc"},
        {"noext", false, "t:a|t:b\tc"},
        {"name.", false, "t:a|t:b\tc"},
        {".csv", false, "t:a|t:b\tc"},
    };
    for (const Case& c : cases) {
        // The same line shows which delimiter was chosen: split at tabs it gives "a,b" and "c",
        // split at commas "a" and "b\tc". Names without an extension, ".csv" among them, are read
        // with commas.
        write_file_text(dir.path / c.name, "a,b\tc\n");
        Workbook wb = busy_workbook();
        open_file(wb, dir.path / c.name);
        expect_common_steps_ran(wb);
        if (c.workbook_path_name) {
            ASSERT_TRUE(wb.error_notice) << c.name;
            // The content is plain text, so the workbook extensions must fail, and the prefix
            // shows that the name alone sent the file to the workbook loader. rfind with position
            // 0 tests for a prefix.
            EXPECT_EQ(wb.error_notice->rfind("Failed to open workbook: ", 0), 0u) << *wb.error_notice;
            continue;
        }
        EXPECT_FALSE(wb.error_notice) << c.name;
        ASSERT_EQ(wb.sheets.size(), 1u);
        EXPECT_EQ(wb.sheets[0].name, c.name);
        EXPECT_EQ(wb.path, dir.path / c.name);
        std::string row;
        for (const Cell& cell : wb.sheets[0].grid[0]) row += (row.empty() ? "" : "|") + cell_repr(cell);
        EXPECT_EQ(row, c.first_row) << c.name;
        // The selection and editing state starts afresh, the cursor on the first cell.
        EXPECT_EQ(wb.selection, (Selection{0, 0, 0, 0}));
        EXPECT_TRUE(wb.edit_text.empty());
        EXPECT_FALSE(wb.grid_ui.dragging);
    }
}

// The widest record, header included, sets the width of the labels and of each row. Labels come
// from the header untrimmed, and columns past its end get their letter: a two-field header over a
// four-field row gives " Name ", " 2024", "C", "D". A file with just a header keeps its labels and
// has no rows.
TEST(OpenFile, HeaderLabelsAndPadding) {
    TempDir dir;
    struct Case {
        const char* text;
        bool header;
        const char* labels;  // joined by |
        size_t rows;
        size_t width;
    } cases[] = {
        {"", false, "", 0, 0},
        {"", true, "", 0, 0},
        {"x,y\n", true, "x|y", 0, 2},
        {" Name , 2024\n1,2,3,4\n5\n", true, " Name | 2024|C|D", 2, 4},
        {"a,b,c,d,e\n1\n2,3\n", true, "a|b|c|d|e", 2, 5},
        {"1,2\n3\n", false, "A|B", 2, 2},
        {"1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28\n", false, "", 1, 28},
    };
    for (const Case& c : cases) {
        write_file_text(dir.path / "t.csv", c.text);
        Workbook wb = new_workbook_record();
        wb.first_row_is_header = c.header;
        open_file(wb, dir.path / "t.csv");
        ASSERT_FALSE(wb.error_notice) << c.text;
        const Sheet& s = wb.sheets.at(0);
        EXPECT_EQ(s.grid.size(), c.rows) << c.text;
        EXPECT_EQ(s.column_labels.size(), c.width) << c.text;
        for (const auto& row : s.grid) EXPECT_EQ(row.size(), c.width) << c.text;
        // Checks the step from one letter to two: index 25 is Z, 26 is AA and 27 is AB. The labels
        // entry of this case is not compared.
        if (c.width == 28 && !c.header) {
            EXPECT_EQ(s.column_labels[25], "Z");
            EXPECT_EQ(s.column_labels[27], "AB");
            continue;
        }
        std::string labels;
        for (const auto& l : s.column_labels) labels += (labels.empty() ? "" : "|") + l;
        EXPECT_EQ(labels, c.labels) << c.text;
    }
    // Padding cells are Empty.
    write_file_text(dir.path / "p.csv", "h1,h2\n1,2,3,4\n5\n");
    Workbook wb = new_workbook_record();
    wb.first_row_is_header = true;
    open_file(wb, dir.path / "p.csv");
    // The header took the first record, so row 1 is the lone 5, and columns 1 to 3 pad it to the
    // widest record.
    ASSERT_EQ(wb.sheets.at(0).grid.at(1).size(), 4u);
    for (size_t c = 1; c < 4; ++c) EXPECT_TRUE(wb.sheets[0].grid[1][c].is_empty());
}

// Plain decimal forms become numbers, with blanks around them ignored. Grouped digits, percent
// signs, hex, nan and infinities stay text, as does a leading "=", which makes no formula here. A
// field of blanks alone is Empty, but blanks around text are kept.
TEST(OpenFile, FieldConversions) {
    struct Case {
        const char* field;
        const char* cell;
    } cases[] = {
        {"12", "n:12.000000"}, {"  12  ", "n:12.000000"}, {"1e3", "n:1000.000000"}, {"+5", "n:5.000000"},
        {".5", "n:0.500000"}, {"5.", "n:5.000000"}, {"\"1,234\"", "t:1,234"}, {"5%", "t:5%"}, {"0x10", "t:0x10"},
        {"TRUE", "t:TRUE"}, {"=A1+1", "t:=A1+1"}, {"nan", "t:nan"}, {"Inf", "t:Inf"}, {"-Infinity", "t:-Infinity"},
        {"   ", "_"}, {"\" a \"", "t: a "}, {"\"x\"\"y\"", "t:x\"y"}, {"\"l1\nl2\"", "t:l1\nl2"},
        {"caf\xe9", "t:caf\xc3\xa9"}, {"\xc3\xa9t\xc3\xa9", "t:\xc3\xa9t\xc3\xa9"},
    };
    TempDir dir;
    std::string text;
    // The comma adds an empty second field, and the line break inside quotes starts no new record,
    // so row i of the grid belongs to case i. The mark written in front must not keep the first
    // field, 12, from being a number.
    for (const Case& c : cases) text += std::string(c.field) + ",\n";
    write_file_text(dir.path / "f.csv", "\xEF\xBB\xBF" + text);
    Workbook wb = new_workbook_record();
    open_file(wb, dir.path / "f.csv");
    ASSERT_FALSE(wb.error_notice);
    const Sheet& s = wb.sheets.at(0);
    ASSERT_EQ(s.grid.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(cell_repr(s.grid[i][0]), cases[i].cell) << cases[i].field;
}

TEST(OpenFile, FailuresKeepWhatThePartSays) {
    TempDir dir;
    // An unreadable path: nothing replaced, history gone all the same.
    for (auto p : {dir.path / "missing.csv", dir.path}) {
        Workbook wb = busy_workbook();
        open_file(wb, p);
        expect_common_steps_ran(wb);
        ASSERT_TRUE(wb.error_notice);
        EXPECT_EQ(wb.error_notice->rfind("Failed to open file: ", 0), 0u) << *wb.error_notice;
        EXPECT_EQ(wb.sheets.at(0).name, "Previous");
        EXPECT_EQ(wb.path, "/old/path.csv");
    }
    // Root may read a file whatever its permission bits say, so the case cannot fail as expected
    // there.
    if (::geteuid() != 0) {
        write_file_text(dir.path / "locked.csv", "1\n");
        std::filesystem::permissions(dir.path / "locked.csv", std::filesystem::perms::none);
        Workbook wb = busy_workbook();
        open_file(wb, dir.path / "locked.csv");
        EXPECT_EQ(wb.error_notice, "Failed to open file: Permission denied");
    }

    // A read failure at the header keeps the previous sheets and path.
    {
        Workbook wb = busy_workbook();
        wb.first_row_is_header = true;
        // The source fails after "h1,", before the header record is complete.
        MemSource m{"h1,h2\n1,2\n", 0, 8192, 3};
        read_delimited_into_workbook(wb, "new.csv", ',', ByteSource{mem_read, &m});
        EXPECT_EQ(wb.error_notice, "Header parse error: Input/output error");
        EXPECT_EQ(wb.sheets.at(0).name, "Previous");
        EXPECT_EQ(wb.path, "/old/path.csv");
    }
    // A failure after some records installs the rows read so far, path set, notice kept.
    {
        Workbook wb = busy_workbook();
        wb.first_row_is_header = true;
        std::string data = "h1,h2\n";
        for (int i = 0; i < 2000; ++i) data += std::to_string(i) + ",x\n";
        // Rows 0 to 999 end at byte 5896 and later rows take 7 bytes each, so 9000 bytes hold 1443
        // whole rows and the start of another. The row checks below use wide bounds and do not
        // depend on how the reader buffers.
        MemSource m{data, 0, 8192, 9000};
        read_delimited_into_workbook(wb, "dir/new.csv", ',', ByteSource{mem_read, &m});
        EXPECT_EQ(wb.error_notice, "Parse error: Input/output error");
        ASSERT_EQ(wb.sheets.size(), 1u);
        const Sheet& s = wb.sheets[0];
        EXPECT_EQ(s.name, "new.csv");
        EXPECT_EQ(wb.path, "dir/new.csv");
        EXPECT_EQ(s.column_labels, (std::vector<std::string>{"h1", "h2"}));
        EXPECT_GT(s.grid.size(), 100u);
        EXPECT_LT(s.grid.size(), 2000u);
        EXPECT_EQ(cell_repr(s.grid[0][0]), "n:0.000000");
        // Calling the reader directly leaves no selection, whereas a successful open_file ends
        // with the first cell selected.
        EXPECT_FALSE(wb.selection);
    }
}

TEST(OpenFile, ReloadEmptiesHistoryAndAFailedRereadKeepsTheSheets) {
    TempDir dir;
    write_file_text(dir.path / "r.csv", "a,b\n1,2\n");
    Workbook wb = new_workbook_record();
    open_file(wb, dir.path / "r.csv");
    ASSERT_FALSE(wb.error_notice);
    wb.undo_stack.push_back(UndoEntry{});
    wb.first_row_is_header = true;  // the header switch re-reads the same file
    // With the header switch on, the first of the two records becomes the labels and one row is
    // left.
    open_file(wb, dir.path / "r.csv");
    EXPECT_TRUE(wb.undo_stack.empty());
    EXPECT_EQ(wb.sheets.at(0).column_labels, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(wb.sheets[0].grid.size(), 1u);
    std::filesystem::remove(dir.path / "r.csv");
    // The reload emptied the stack, so a new entry is needed to show that a failed open empties it
    // too.
    wb.undo_stack.push_back(UndoEntry{});
    open_file(wb, dir.path / "r.csv");
    EXPECT_TRUE(wb.undo_stack.empty());
    ASSERT_TRUE(wb.error_notice);
    EXPECT_EQ(wb.sheets.at(0).column_labels, (std::vector<std::string>{"a", "b"}));
}

// Rows padded to the widest record make the grid: past the workbook's cell budget the
// open is refused and the previous sheets, path and selection stay.
TEST(OpenFile, DelimitedGridPastTheCellBudgetChangesNothing) {
    TempDir dir;
    std::string text = "a,b,c\n";
    for (int i = 0; i < 49; ++i) text += std::to_string(i) + "\n";  // padded to three cells each
    write_file_text(dir.path / "wide.csv", text);
    struct Case { uint64_t limit; bool header; const char* notice; };
    // Fifty records of three cells make 150. With a header, 49 rows make 147, as labels do not
    // count. A grid exactly at the limit is accepted; one cell less is refused.
    for (Case c : {Case{149, false, "Failed to open file: workbook too large: 150 cells (limit 149)"},
                   Case{150, false, nullptr}, Case{146, true, "Failed to open file: workbook too large: 147 cells (limit 146)"},
                   Case{147, true, nullptr}}) {
        SCOPED_TRACE(testing::Message() << c.limit << (c.header ? " with header" : ""));
        Workbook wb = busy_workbook();
        wb.first_row_is_header = c.header;
        wb.cell_limit = c.limit;
        open_file(wb, dir.path / "wide.csv");
        if (!c.notice) {
            EXPECT_FALSE(wb.error_notice);
            EXPECT_EQ(wb.sheets.at(0).grid.size(), c.header ? 49u : 50u);
            continue;
        }
        EXPECT_EQ(wb.error_notice, c.notice);
        ASSERT_EQ(wb.sheets.size(), 1u);
        EXPECT_EQ(wb.sheets[0].name, "Previous");
        EXPECT_EQ(wb.path, "/old/path.csv");
        EXPECT_TRUE(wb.selection);
    }
    // One record as wide as a worksheet under a column of short ones: refused long before
    // the padding would be made.
    std::string wide(16383, ',');
    wide += "\n";
    for (int i = 0; i < 50000; ++i) wide += "x\n";
    write_file_text(dir.path / "xfd.csv", wide);
    Workbook wb = busy_workbook();
    // For 24 GiB the limit comes to 402653184 cells, one per 64 bytes, which is 24576 rows of
    // 16384 cells.
    wb.cell_limit = workbook_cell_limit_for_memory(uint64_t(24) << 30);
    open_file(wb, dir.path / "xfd.csv");
    // The count in the notice is 24577 × 16384, one row over the limit. All 50001 records would
    // make 819216384 cells, so the check runs while records are read and stops at the first row
    // that does not fit.
    EXPECT_EQ(wb.error_notice, "Failed to open file: workbook too large: 402669568 cells (limit 402653184)");
    EXPECT_EQ(wb.sheets.at(0).name, "Previous");
}
