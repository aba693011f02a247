// The reader against files that polars and pyarrow wrote, files it must
// refuse, damaged files, and our own writer's files.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "arrow/arrow_ipc_reader.h"
#include "arrow/arrow_ipc_writer.h"
#include "platform/private_files.h"
#include "platform/whole_file.h"
#include "support/test_support.h"

namespace {

using nlohmann::json;

// Goes through the same whole-file loading as the other tests here, so a test needs to name only
// the path and, where it matters, the limits.
std::optional<ArrowTable> read_path(const std::filesystem::path& p, const ArrowReadLimits& limits = {}) {
    return read_arrow_ipc_file(read_whole_file(p), limits);
}

// The values of one column over every batch.
std::vector<ArrowValue> column_values(const ArrowTable& t, size_t column) {
    // Batches are appended in order, so an index into the result is a row number of the whole
    // table. b.columns maps a column to its entry in the batch's arrays.
    std::vector<ArrowValue> out;
    for (const ArrowBatch& b : t.batches)
        for (int64_t i = 0; i < b.length; ++i) out.push_back(arrow_value(b, b.columns[column], i));
    return out;
}

// Python's value against ours: None null, bool, int and float numbers, str text,
// {"display": ...} for lists and byte strings.
std::string mismatch(const json& want, const ArrowValue& got) {
    // An empty string means that the values agree; any other result is the message to show.
    if (want.is_null()) return got.kind == ArrowValueKind::Null ? "" : "expected null";
    if (want.is_boolean())
        return got.kind == ArrowValueKind::Bool && got.boolean == want.get<bool>() ? "" : "expected " + want.dump();
    // Integers and floats are both compared as doubles, exactly and with no tolerance.
    if (want.is_number()) {
        if (got.kind != ArrowValueKind::Number) return "expected number " + want.dump();
        return got.number == want.get<double>() ? "" : "expected " + want.dump() + ", got " + std::to_string(got.number);
    }
    if (want.is_string())
        return got.kind == ArrowValueKind::Text && got.text == want.get<std::string>() ? "" : "expected text " + want.dump() + ", got " + got.text;
    // at() throws when the key is absent, so an expected value of some other shape fails the test
    // and cannot pass as a match.
    std::string display = want.at("display").get<std::string>();
    return got.kind == ArrowValueKind::Display && got.text == display ? "" : "expected display " + display + ", got " + got.text;
}

// The Python script runs once and all tests of the suite read its files, so no test may change
// them. The pointers tell three states apart: no dir_ means that the Python modules are missing,
// dir_ without expected_ means that the script failed and error_ has its output, and dir_ with
// expected_ means ready.
class PeerFrames : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Returning with dir_ still null is the signal on which SetUp skips each test.
        if (run_command("python3 -c 'import pyarrow, polars' 2>/dev/null") != 0) return;
        dir_ = new TempDir;
        std::string out;
        // The error stream is joined to the output, so a Python traceback ends up in the message
        // that SetUp prints.
        int rc = run_command("python3 " + std::string(QX_SOURCE_DIR) + "/tests/arrow/make_frames.py " + dir_->path.string() + " 2>&1", &out);
        if (rc == 0) expected_ = new json(json::parse(read_file_text(dir_->path / "expected.json")));
        else error_ = new std::string(out);
    }
    static void TearDownTestSuite() {
        delete dir_;
        delete expected_;
        delete error_;
        // Googletest can run a suite several times in one process, so the pointers go back to null
        // and the next round starts from the same state.
        dir_ = nullptr;
        expected_ = nullptr;
        error_ = nullptr;
    }
    void SetUp() override {
        if (!dir_) GTEST_SKIP() << "pyarrow or polars missing";
        // A fatal failure in SetUp keeps the test body from running, so the bodies may use
        // expected_ unchecked. The message reads error_ only on failure, when it has been set.
        ASSERT_TRUE(expected_) << *error_;
    }
    static TempDir* dir_;
    static json* expected_;
    static std::string* error_;
};
TempDir* PeerFrames::dir_ = nullptr;
json* PeerFrames::expected_ = nullptr;
std::string* PeerFrames::error_ = nullptr;

TEST_F(PeerFrames, ReadToThePythonValues) {
    // Without a minimum, an empty list would let the loop pass with nothing compared.
    ASSERT_GE((*expected_)["readable"].size(), 8u);
    for (auto& [file, want] : (*expected_)["readable"].items()) {
        SCOPED_TRACE(file);
        std::optional<ArrowTable> t = read_path(dir_->path / file);
        ASSERT_TRUE(t) << "not read";
        EXPECT_EQ(json(t->names), want["names"]);
        ASSERT_EQ(t->names.size(), want["columns"].size());
        for (size_t j = 0; j < t->names.size(); ++j) {
            std::vector<ArrowValue> got = column_values(*t, j);
            const json& col = want["columns"][j];
            ASSERT_EQ(got.size(), col.size()) << t->names[j];
            // Ties the table's own row count to the values actually gathered from its batches.
            EXPECT_EQ(t->rows, col.size());
            for (size_t i = 0; i < got.size(); ++i) {
                std::string m = mismatch(col[i], got[i]);
                EXPECT_EQ(m, "") << t->names[j] << " row " << i;
                // One mismatch per column is reported; the rows after it would often repeat the
                // same fault.
                if (!m.empty()) break;
            }
        }
    }
    std::optional<ArrowTable> batches = read_path(dir_->path / "pyarrow_batches.arrow");
    ASSERT_TRUE(batches);
    // The reader keeps the file's batches apart and does not merge them.
    EXPECT_EQ(batches->batches.size(), 3u);
}

TEST_F(PeerFrames, RefuseOtherTypesAndDamage) {
    ASSERT_GE((*expected_)["refused"].size(), 20u);
    for (const json& file : (*expected_)["refused"]) {
        EXPECT_FALSE(read_path(dir_->path / file.get<std::string>())) << file;
    }
}

TEST_F(PeerFrames, RowLimitStopsAtABatch) {
    ArrowReadLimits limits;
    // The limit of 3 is not yet reached after the first batch. The second brings the count to 4,
    // and the third is left unread.
    limits.max_rows = 3;
    std::optional<ArrowTable> t = read_path(dir_->path / "pyarrow_batches.arrow", limits);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->batches.size(), 2u);  // the batch that reaches the limit is read whole
    EXPECT_EQ(t->rows, 4u);
}

TEST_F(PeerFrames, InflateBudgetRefusesLargerBodies) {
    ArrowReadLimits limits;
    // The same file is read with the default limits right after, which shows that the budget
    // causes the refusal and not the file.
    limits.max_inflated_bytes = 64;
    EXPECT_FALSE(read_path(dir_->path / "polars_zstd.arrow", limits));
    EXPECT_TRUE(read_path(dir_->path / "polars_zstd.arrow"));
}

// Cuts and single-bit flips all over a small compressed file read or are
// refused, never crash (the sanitizers watch); the fuzz target goes further.
TEST_F(PeerFrames, CutsAndBitFlipsNeverCrash) {
    std::shared_ptr<const std::string> whole = read_whole_file(dir_->path / "polars_zstd.arrow");
    ASSERT_TRUE(whole);
    // A shortened file has lost at least its last byte, part of the mark that closes an Arrow
    // file.
    for (size_t n = 0; n < whole->size(); n += 5)
        EXPECT_FALSE(read_arrow_ipc_file(std::make_shared<const std::string>(whole->substr(0, n)))) << n;
    size_t readable = 0;
    for (size_t i = 0; i < whole->size(); ++i) {
        std::string b = *whole;
        // The bit position follows the byte index, so any eight neighbouring bytes have all eight
        // positions flipped once.
        b[i] = char(b[i] ^ (1 << (i % 8)));
        std::optional<ArrowTable> t = read_arrow_ipc_file(std::make_shared<const std::string>(std::move(b)));
        if (!t) continue;
        ++readable;
        // Opening a damaged file is only half of the check: a bad offset may matter only when a
        // value is fetched. The loop therefore visits each array of a batch, not just those listed
        // as columns.
        for (const ArrowBatch& batch : t->batches)
            for (int32_t a = 0; a < (int32_t)batch.arrays.size(); ++a)
                for (int64_t r = 0; r < batch.arrays[(size_t)a].length; ++r) arrow_value(batch, a, r);
    }
    EXPECT_GT(readable, 0u) << "flips in padding and names still read";
}

TEST(ArrowReader, GarbageIsRefused) {
    // A fixed seed gives the same bytes in each run, so a failure can be repeated.
    std::mt19937 rng(7);
    for (size_t size : {0, 5, 18, 64, 4096}) {
        std::string b(size, '\0');
        for (char& c : b) c = char(rng());
        EXPECT_FALSE(read_arrow_ipc_file(std::make_shared<const std::string>(b))) << size;
        // Correct marks at both ends take the random bytes past the first check, so the refusal
        // has to come from the parts between them. Sizes 0 and 5 have no room for two marks.
        if (size >= 18) {
            std::memcpy(b.data(), "ARROW1", 6);
            std::memcpy(b.data() + size - 6, "ARROW1", 6);
            EXPECT_FALSE(read_arrow_ipc_file(std::make_shared<const std::string>(b))) << size;
        }
    }
    EXPECT_FALSE(read_arrow_ipc_file(nullptr));
}

// Inputs the fuzzer found, kept with their mends: each is refused, never undefined behaviour.
TEST(ArrowReader, FuzzFindingsAreRefused) {
    const std::string dir = std::string(QX_SOURCE_DIR) + "/tests/fuzz/crashes/arrow_read";
    // The folder is read at run time, so a new input needs no code here; the count catches an
    // empty folder.
    size_t seen = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        auto bytes = read_whole_file(e.path().string());
        ASSERT_TRUE(bytes) << e.path();
        EXPECT_FALSE(read_arrow_ipc_file(bytes)) << e.path();
        ++seen;
    }
    EXPECT_GE(seen, 1u);
}

// Our writer's files read back value for value, across several view buffers.
TEST(ArrowReader, ReadsOurWriter) {
    // About 8000 of the rows have texts of up to 699 characters, some 2.5 million in all after the
    // nulls, which is enough to need more than one data buffer.
    const uint64_t rows = 12000;
    std::vector<ArrowColumnBuffers> cols;
    cols.push_back(arrow_column_start("num", ArrowColumnKind::Float64, rows));
    cols.push_back(arrow_column_start("txt", ArrowColumnKind::Utf8View, rows));
    // Mixes the two forms of a string view: up to 12 bytes are stored in the view itself, longer
    // texts in a data buffer. Row 700 gives an empty text, which must come back as text and not as
    // null.
    auto text_of = [](uint64_t i) { return i % 3 ? std::string(i % 700, char('a' + i % 26)) : "short" + std::to_string(i); };
    for (uint64_t i = 0; i < rows; ++i) {
        // The null patterns of 7 and 11 have no common factor, so each pairing of null and value
        // across the two columns occurs within 77 rows.
        if (i % 7 == 0) arrow_append_null(cols[0]);
        else arrow_append_number(cols[0], double(i) / 4);
        if (i % 11 == 0) arrow_append_null(cols[1]);
        else ASSERT_TRUE(arrow_append_text(cols[1], text_of(i)));
    }
    EXPECT_GE(cols[1].data.size(), 2u);
    TempDir dir;
    int fd = -1;
    // Both calls give back an error when they fail, hence the checks for false.
    ASSERT_FALSE(open_output_file(dir.path / "o.arrow", OutputFileMode::CreateNew, fd));
    EXPECT_FALSE(write_arrow_ipc_file(fd, cols, rows));
    ::close(fd);
    std::optional<ArrowTable> t = read_path(dir.path / "o.arrow");
    ASSERT_TRUE(t);
    ASSERT_EQ(t->rows, rows);
    EXPECT_EQ(t->names, (std::vector<std::string>{"num", "txt"}));
    std::vector<ArrowValue> nums = column_values(*t, 0), texts = column_values(*t, 1);
    for (uint64_t i = 0; i < rows; ++i) {
        if (i % 7 == 0) EXPECT_EQ(nums[i].kind, ArrowValueKind::Null);
        else EXPECT_EQ(nums[i].number, double(i) / 4);
        if (i % 11 == 0) EXPECT_EQ(texts[i].kind, ArrowValueKind::Null);
        else EXPECT_EQ(texts[i].text, text_of(i)) << i;
    }
}

TEST(ArrowWriter, ReportsWriteFailuresAndWrongLengths) {
    std::vector<ArrowColumnBuffers> cols;
    cols.push_back(arrow_column_start("a", ArrowColumnKind::Float64, 2));
    arrow_append_number(cols[0], 1);
    // One value is present where two are claimed. The descriptor is invalid as well, yet the
    // message names the column, so lengths are checked before anything is written.
    std::optional<std::string> e = write_arrow_ipc_file(-1, cols, 2);
    ASSERT_TRUE(e);
    EXPECT_EQ(*e, "column 'a' does not hold 2 values");
    // With the length now right, the write itself is reached and the system's text for the invalid
    // descriptor comes back.
    arrow_append_number(cols[0], 2);
    e = write_arrow_ipc_file(-1, cols, 2);
    ASSERT_TRUE(e);
    EXPECT_EQ(*e, "Bad file descriptor");
}

}  // namespace
