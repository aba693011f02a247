// Delimited text wider than the worksheet: records stop at its 16,384 columns, the fields
// past them cost no memory, and the load says what it left out.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "files/delimited/delimited_text.h"
#include "model/workbook.h"
#include "model/worksheet_limits.h"

namespace {

struct Text {
    std::string data;
    size_t pos = 0;
};

int64_t read_text(void* ctx, char* dst, size_t cap, std::string*) {
    Text* t = static_cast<Text*>(ctx);
    size_t n = std::min(cap, t->data.size() - t->pos);
    std::memcpy(dst, t->data.data() + t->pos, n);
    t->pos += n;
    return (int64_t)n;
}

std::string fields_line(size_t count, char first) {
    std::string line(1, first);
    for (size_t i = 1; i < count; i++) line += ",x";
    return line;
}

TEST(DelimitedColumns, RecordsStopAtTheWorksheetColumns) {
    // A line of 8 million delimiters: without the stop each would be a field of its own.
    struct Case {
        std::string text;
        size_t fields;
        bool cut;
    };
    std::vector<Case> cases = {
        {std::string(8u << 20, ','), WORKSHEET_COLUMNS, true},
        {fields_line(WORKSHEET_COLUMNS, 'a'), WORKSHEET_COLUMNS, false},
        {fields_line(WORKSHEET_COLUMNS + 1, 'a'), WORKSHEET_COLUMNS, true},
        {"\"q,\"\"\"" + std::string(20000, ',') + "\"quoted past the end\"", WORKSHEET_COLUMNS, true},
    };
    for (Case& c : cases) {
        Text t{c.text + "\nnext,line\n"};
        CsvReader r;
        csv_reader_init(r, ByteSource{read_text, &t}, ',');
        r.max_fields = WORKSHEET_COLUMNS;
        std::vector<std::string> fields;
        std::string error;
        ASSERT_EQ(csv_next_record(r, fields, &error), 1);
        EXPECT_EQ(fields.size(), c.fields);
        EXPECT_EQ(r.record_cut, c.cut);
        ASSERT_EQ(csv_next_record(r, fields, &error), 1);
        EXPECT_EQ(fields, (std::vector<std::string>{"next", "line"}));
        EXPECT_FALSE(r.record_cut);
    }
}

TEST(DelimitedColumns, LoadNamesTheFirstRowCut) {
    Text t{"a,b\n" + fields_line(WORKSHEET_COLUMNS + 5, 'w') + "\nc,d\n" + std::string(100000, ';') + "\n"};
    Workbook wb = new_workbook_record();
    wb.first_row_is_header = false;
    read_delimited_into_workbook(wb, "wide.csv", ',', ByteSource{read_text, &t});
    ASSERT_EQ(wb.sheets.size(), 1u);
    const Sheet& s = wb.sheets[0];
    ASSERT_EQ(s.grid.size(), 4u);  // every row kept, each cut at the last column
    EXPECT_EQ(s.grid[0].size(), WORKSHEET_COLUMNS);
    EXPECT_EQ(s.column_labels.size(), WORKSHEET_COLUMNS);
    EXPECT_EQ(wb.error_notice, "Fields past the worksheet's 16384 columns were left out (first in row 2)");
}

}  // namespace
