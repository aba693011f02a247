// The load's parts inflated once: which parts are kept (declared sizes that lie, a wrong
// CRC, stored entries, the caps), that the readers given the kept parts read every
// file exactly as the streaming lease does, failures and their messages included, and
// that the parts are let go when the last lease leaves.
#include <gtest/gtest.h>
#include <zip.h>

#include <cstring>

#include "files/load/spreadsheet_reader.h"
#include "files/load/load_stages.h"
#include "files/package/inflated_parts.h"
#include "files/xlsx_reader_fixture.h"

namespace {

std::string fixture(const char* name) { return std::string(QX_SOURCE_DIR) + "/tests/files/fixtures/" + name; }

// Numbers, shared strings, formulas and a shared-formula group over enough rows that the
// sheet part spans several of the stream's buffers.
FixtureBook formula_book() {
    FixtureBook b;
    std::string rows;
    for (int r = 1; r <= 3000; ++r) {
        std::string n = std::to_string(r);
        rows += "<row r=\"" + n + "\"><c r=\"A" + n + "\"><v>" + n + ".5</v></c><c r=\"B" + n + "\" t=\"s\"><v>" +
                std::to_string(r % 2) + "</v></c><c r=\"C" + n + "\">" +
                (r == 1 ? std::string("<f t=\"shared\" ref=\"C1:C3000\" si=\"0\">A1*2</f>") : std::string("<f t=\"shared\" si=\"0\"/>")) +
                "</c><c r=\"D" + n + "\"><f>SUM(A1:A" + n + ")</f><v>1</v></c></row>";
    }
    b.sheets = {{"Data", rows}, {"Small", "<row r=\"1\"><c r=\"A1\"><v>7</v></c></row>"}};
    b.shared_strings = {"<t>even</t>", "<t>odd</t>"};
    return b;
}

const char* SHEET = "xl/worksheets/sheet1.xml";

// Sets a 32-bit field of the named entry in its local header and central directory
// record alike (offsets: CRC 14 and 16, compressed size 18 and 20, size 22 and 24).
enum Field { CRC, SIZE };
void patch_entry(std::string& zip, const std::string& name, Field field, uint32_t value) {
    auto put = [&](size_t at) { std::memcpy(&zip[at], &value, 4); };
    for (size_t at = 0; (at = zip.find("PK\x03\x04", at)) != std::string::npos; at += 4)
        if (zip.compare(at + 30, name.size(), name) == 0) put(at + (field == CRC ? 14 : 22));
    for (size_t at = 0; (at = zip.find("PK\x01\x02", at)) != std::string::npos; at += 4)
        if (zip.compare(at + 46, name.size(), name) == 0) put(at + (field == CRC ? 16 : 24));
}
uint32_t entry_field(const std::string& zip, const std::string& name, Field field) {
    uint32_t v = 0;
    for (size_t at = 0; (at = zip.find("PK\x01\x02", at)) != std::string::npos; at += 4)
        if (zip.compare(at + 46, name.size(), name) == 0) std::memcpy(&v, &zip[at + (field == CRC ? 16 : 24)], 4);
    return v;
}

// The package again with every entry stored, not deflated.
std::string stored_copy(const std::string& bytes) {
    std::string err;
    std::unique_ptr<ZipReader> in = zip_open_bytes(std::make_shared<const std::string>(bytes), &err);
    zip_error_t ze;
    zip_error_init(&ze);
    zip_source_t* mem = zip_source_buffer_create(nullptr, 0, 0, &ze);
    zip_t* out = zip_open_from_source(mem, ZIP_TRUNCATE, &ze);
    zip_source_keep(mem);
    std::vector<std::string> texts(zip_entry_count(*in));
    for (uint64_t i = 0; i < texts.size(); ++i) {
        zip_read_whole(*in, int64_t(i), texts[i], &err);
        zip_source_t* s = zip_source_buffer(out, texts[i].data(), texts[i].size(), 0);
        zip_int64_t idx = zip_file_add(out, zip_entry_name(*in, i).c_str(), s, 0);
        zip_set_file_compression(out, uint64_t(idx), ZIP_CM_STORE, 0);
    }
    zip_close(out);
    zip_stat_t st;
    zip_source_stat(mem, &st);
    std::string archive(size_t(st.size), '\0');
    zip_source_open(mem);
    zip_source_read(mem, archive.data(), st.size);
    zip_source_close(mem);
    zip_source_free(mem);
    zip_error_fini(&ze);
    return archive;
}

// What the xlsx reader gives for every sheet: status, message and cells.
std::string read_everything(const std::filesystem::path& path, InflatedParts* held, uint64_t cap = ZIP_INFLATE_CAP) {
    SpreadsheetReaderOpen opened = open_spreadsheet_reader(path, held);
    if (!opened.reader) return "open failed: " + opened.error;
    opened.reader->xlsx.archive->inflate_cap = cap;
    std::string out;
    for (const std::string& name : spreadsheet_sheet_names(*opened.reader)) {
        ValueRange values;
        FormulaRange formulas;
        XlsxReadStatus v = read_xlsx_values(opened.reader->xlsx, name, values);
        XlsxReadStatus f = read_xlsx_formulas(opened.reader->xlsx, name, formulas);
        out += name + ": " + std::to_string(int(v.error)) + " " + v.message + " / " + std::to_string(int(f.error)) + " " +
               f.message + "\n";
        for (const ReaderCell& c : values.cells)
            out += std::to_string(c.row) + "," + std::to_string(c.col) + " " + std::to_string(int(c.kind)) + " " +
                   std::to_string(c.kind == ReaderValueKind::Integer ? double(c.integer) : c.number) + " " +
                   std::string(c.kind == ReaderValueKind::Text ? reader_cell_text(values, c) : "") + "\n";
        for (const FormulaCell& c : formulas.cells)
            out += std::to_string(c.row) + "," + std::to_string(c.col) + " =" + c.text + "\n";
    }
    return out;
}

size_t held_count(InflatedParts& parts) {
    size_t n = 0;
    for (auto& [index, p] : parts.by_index) n += p->ok;
    return n;
}

}  // namespace

TEST(InflatedParts, KeptOnlyWhenTheEntryIsExact) {
    TempDir dir;
    const std::string intact = fixture_bytes(formula_book());
    const uint32_t size = entry_field(intact, SHEET, SIZE);
    ASSERT_GT(size, 100000u);
    struct Case {
        const char* what;
        std::string bytes;
        bool held;
    };
    auto patched = [&](Field field, uint32_t value) {
        std::string b = intact;
        patch_entry(b, SHEET, field, value);
        return b;
    };
    const Case cases[] = {
        {"intact", intact, true},
        {"declared size one byte short", patched(SIZE, size - 1), false},
        {"declared size one byte long", patched(SIZE, size + 1), false},
        {"declared size beyond any deflate ratio", patched(SIZE, 0xF0000000u), false},
        {"declared size zero", patched(SIZE, 0), false},
        {"wrong CRC", patched(CRC, entry_field(intact, SHEET, CRC) ^ 1), false},
        {"stored entries", stored_copy(intact), false},
    };
    // Inflated in one call, and in the stream's chunks as a larger part is.
    for (uint64_t whole_max : {INFLATED_WHOLE_MAX, uint64_t(0)}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (whole_max ? ", whole" : ", in chunks"));
            std::filesystem::path p = dir.path / "book.xlsx";
            write_file_text(p, c.bytes);
            {
                InflatedParts parts;
                parts.whole_max = whole_max;
                std::string err;
                std::unique_ptr<ZipReader> z = zip_open_file(p, &err);
                ASSERT_TRUE(z) << err;
                z->inflated = &parts;
                int64_t index = zip_find(*z, SHEET);
                std::string_view held;
                EXPECT_EQ(zip_inflated_part(*z, index, held), c.held);
                // A second reader of the same file is answered from the first inflate.
                std::unique_ptr<ZipReader> again = zip_open_file(p, &err);
                again->inflated = &parts;
                std::string_view second;
                EXPECT_EQ(zip_inflated_part(*again, index, second), c.held);
                if (c.held) {
                    EXPECT_EQ(second.data(), held.data());
                    std::string streamed;
                    ASSERT_TRUE(zip_read_whole(*z, index, streamed, &err)) << err;
                    EXPECT_EQ(held, streamed);
                }
                EXPECT_EQ(parts.total, c.held ? uint64_t(size) : 0u);
            }
            // Whatever is kept, the readers give what the streaming lease gives.
            InflatedParts parts;
            parts.whole_max = whole_max;
            EXPECT_EQ(read_everything(p, &parts), read_everything(p, nullptr));
            std::string err;
            const int64_t index = zip_find(*zip_open_file(p, &err), SHEET);
            EXPECT_EQ(parts.by_index.count(uint64_t(index)) && parts.by_index[uint64_t(index)]->ok, c.held);
        }
    }
}

TEST(InflatedParts, CapsOfTheAskingReader) {
    TempDir dir;
    std::filesystem::path p = write_fixture(dir, "book.xlsx", formula_book());
    const uint64_t size = entry_field(read_file_text(p), SHEET, SIZE);
    InflatedParts parts;
    std::string err;
    std::unique_ptr<ZipReader> low = zip_open_file(p, &err), normal = zip_open_file(p, &err);
    low->inflated = normal->inflated = &parts;
    low->inflate_cap = size - 1;
    const int64_t index = zip_find(*low, SHEET);
    std::string_view held;
    EXPECT_FALSE(zip_inflated_part(*low, index, held));
    EXPECT_TRUE(zip_inflated_part(*normal, index, held));
    EXPECT_FALSE(zip_inflated_part(*low, index, held));  // held by now, still over its cap
    // A reader over its cap fails the part as its stream does, message and all.
    const std::string streamed = read_everything(p, nullptr, size - 1);
    EXPECT_NE(streamed.find("part too large when inflated"), std::string::npos) << streamed;
    EXPECT_EQ(read_everything(p, &parts, size - 1), streamed);
    EXPECT_EQ(read_everything(p, &parts, size), read_everything(p, nullptr, size));
}

TEST(InflatedParts, ReadersAgreeOnFilesFromOtherPrograms) {
    TempDir dir;
    std::vector<std::filesystem::path> files = {write_fixture(dir, "formulas.xlsx", formula_book())};
    for (const char* name : {"styled.xlsx", "lo_styled.xlsx", "gn_styled.xlsx", "charts_in.xlsx", "lo_chart_kinds.xlsx"})
        files.push_back(fixture(name));
    for (const std::filesystem::path& p : files) {
        SCOPED_TRACE(p.filename().string());
        InflatedParts parts;
        EXPECT_EQ(read_everything(p, &parts), read_everything(p, nullptr));
        EXPECT_GT(held_count(parts), 0u);
    }
}

TEST(InflatedParts, FreedWhenTheLastLeaseLeaves) {
    TempDir dir;
    std::filesystem::path p = write_fixture(dir, "book.xlsx", formula_book());
    InflatedParts parts;
    inflated_parts_enter(&parts);
    inflated_parts_enter(&parts);
    std::string err;
    std::unique_ptr<ZipReader> z = zip_open_file(p, &err);
    z->inflated = &parts;
    const int64_t index = zip_find(*z, SHEET);
    std::string_view held;
    ASSERT_TRUE(zip_inflated_part(*z, index, held));
    const std::string copy(held);
    {
        InflatedPartsLease lease{&parts};
        lease.leave();
        lease.leave();  // once only
    }
    std::string_view again;
    ASSERT_TRUE(zip_inflated_part(*z, index, again));  // one lease is still in
    EXPECT_EQ(again, copy);
    inflated_parts_leave(&parts);
    EXPECT_EQ(parts.total, 0u);
    EXPECT_FALSE(zip_inflated_part(*z, index, again));  // asked later: streamed
    inflated_parts_leave(&parts);  // more leaves than leases change nothing
    EXPECT_EQ(read_everything(p, &parts), read_everything(p, nullptr));
}

// Once the load's stop is asked for no part is inflated, and a part inflated in chunks checks
// it between them: the inflate ends, keeps nothing (the pages go back) and every reader
// streams the part as without the cache.
TEST(InflatedParts, StopEndsTheInflateAndKeepsNothing) {
    TempDir dir;
    std::filesystem::path p = write_fixture(dir, "book.xlsx", formula_book());
    for (uint64_t whole_max : {INFLATED_WHOLE_MAX, uint64_t(0)}) {
        SCOPED_TRACE(whole_max ? "whole" : "in chunks");
        InflatedParts parts;
        parts.whole_max = whole_max;
        std::stop_source stop;
        parts.stop = stop.get_token();
        stop.request_stop();
        std::string err;
        std::unique_ptr<ZipReader> z = zip_open_file(p, &err);
        ASSERT_TRUE(z) << err;
        z->inflated = &parts;
        const int64_t index = zip_find(*z, SHEET);
        std::string_view held;
        LoadStageTimes times;
        load_stages_ask(&times);
        {
            StageScope scope(STAGE_PATH_VALUES, LOAD_STAGE_OTHER);
            EXPECT_FALSE(zip_inflated_part(*z, index, held));
        }
        load_stages_ask(nullptr);
        EXPECT_LT(times.inflated_bytes[STAGE_PATH_VALUES].load(), 100000u) << "the part is not inflated to its end";
        EXPECT_EQ(held_count(parts), 0u);
        EXPECT_EQ(parts.total, 0u);
        EXPECT_EQ(read_everything(p, &parts), read_everything(p, nullptr));
    }
}
