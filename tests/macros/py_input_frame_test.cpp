// Input frames as pyarrow and polars read them.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "macros/py_macro.h"
#include "model/sheet.h"
#include "support/test_support.h"

namespace {

using nlohmann::json;

// Shorthands that let a test grid read as rows of values. A date is a serial day number whose
// fraction is the time of day: 45292 is 2024-01-01 and 45292.5 is noon on that day. An empty cell
// is simply a default-constructed Cell.
Cell num(double v) { return Cell::make_number(v); }
Cell text(const std::string& s) { return Cell::make_text(s); }
Cell date(double v) { return Cell::make_datetime(v); }
Cell flag(bool v) { return Cell::make_bool(v); }
Cell empty() { return Cell(); }

// Rows go into the grid as given, with no padding to the number of labels. The short-rows case
// relies on this, because padding here would hide how the writer treats a missing cell.
Sheet sheet_of(std::vector<std::string> labels, std::vector<std::vector<Cell>> rows) {
    Sheet s;
    s.column_labels = std::move(labels);
    s.grid = std::move(rows);
    return s;
}

// For every frame in the folder: what pyarrow sees (batches, fields, values,
// data buffers per column, whether every buffer is a zero-copy slice of the
// file at an 8-byte aligned offset) and what polars sees.
const char* const PEER_SCRIPT = R"(
import json, os, sys
import pyarrow as pa, pyarrow.ipc as ipc, polars as pl
out = {}
for name in sorted(os.listdir(sys.argv[1])):
    path = os.path.join(sys.argv[1], name)
    data = open(path, 'rb').read()
    buf = pa.py_buffer(data)
    r = ipc.open_file(pa.BufferReader(buf))
    t = r.read_all()
    slices_ok = True
    buffers = []
    for col in t.columns:
        n = 0
        for chunk in col.chunks:
            bs = chunk.buffers()
            n = max(n, len(bs) - 2)
            for b in bs:
                if b is None or b.size == 0:
                    continue
                off = b.address - buf.address
                if off < 0 or off + b.size > len(data) or off % 8:
                    slices_ok = False
        buffers.append(n)
    df = pl.read_ipc(path)
    out[name] = {
        'magic': data[:6] == b'ARROW1' and data[-6:] == b'ARROW1',
        'batches': r.num_record_batches,
        'fields': [[f.name, str(f.type), f.nullable] for f in t.schema],
        'values': [c.to_pylist() for c in t.columns],
        'data_buffers': buffers,
        'slices_ok': slices_ok,
        'polars_types': [str(d) for d in df.dtypes],
        'polars_names': df.columns,
        'polars_values': [df.get_column(c).to_list() for c in df.columns] if df.width else [],
    }
print(json.dumps(out))
)";

// One sheet with what both readers must report for it. The sheet's grid goes row by row but the
// expected values go column by column, so grid rows {1, "a"} and {2, "b"} are expected as
// [[1,2],["a","b"]]. The file name is also the key under which the script reports the frame.
struct FrameCase {
    std::string file;
    Sheet sheet;
    json fields;  // [name, type] per column
    json values;  // per column
};

// The expectations are literals and owe nothing to the writer's own conversions. Column E of the
// first case shows the text rule: its last cell is a text, so the whole column becomes text and
// the date 45292 is expected as "2024-01-01", 0.1 + 0.2 as "0.3" and true as "TRUE". Column D
// holds dates without any text and keeps the bare serials.
std::vector<FrameCase> frame_cases() {
    std::vector<FrameCase> cases;
    // Numbers with one text make a string column; booleans, empties and dates stay floats.
    cases.push_back({"mixed.arrow",
                     sheet_of({"A", "B", "C", "D", "E"},
                              {{num(1), flag(true), empty(), date(45292), date(45292)},
                               {num(2), flag(false), empty(), date(45292.5), num(0.1 + 0.2)},
                               {text("n/a"), empty(), empty(), empty(), flag(true)},
                               {num(-1.5e-7), num(3), empty(), num(7), text("x")}}),
                     json::parse(R"([["A","string_view"],["B","double"],["C","double"],["D","double"],["E","string_view"]])"),
                     json::parse(R"([["1","2","n/a","-0.00000015"],[1.0,0.0,null,3.0],[null,null,null,null],
                                     [45292.0,45292.5,null,7.0],["2024-01-01","0.3","TRUE","x"]])")});
    // A column of nothing but booleans is still a column of doubles: true reads back as 1.0 and
    // false as 0.0.
    cases.push_back({"bools.arrow", sheet_of({"A", "B"}, {{flag(true), flag(false)}, {flag(false), flag(false)}}),
                     json::parse(R"([["A","double"],["B","double"]])"), json::parse(R"([[1.0,0.0],[0.0,0.0]])")});
    // No rows: every named column, zero long.
    cases.push_back({"no_rows.arrow", sheet_of({"A", "B", "C"}, {}),
                     json::parse(R"([["A","double"],["B","double"],["C","double"]])"), json::parse("[[],[],[]]")});
    // Rows shorter than the column count (one row holds nothing at all).
    cases.push_back({"short_rows.arrow",
                     sheet_of({"A", "B", "C"}, {{num(1)}, {}, {num(2), text("t"), num(3)}, {empty(), num(4)}}),
                     json::parse(R"([["A","double"],["B","string_view"],["C","double"]])"),
                     json::parse(R"([[1.0,null,2.0,null],[null,null,"t","4"],[null,null,3.0,null]])")});
    // Non-ASCII texts and names, an empty name, views at the 12-byte inline limit and just past it.
    cases.push_back({"texts.arrow",
                     sheet_of({"", "Umsätze €", "C"},
                              {{text("twelve bytes"), text("Größe"), text("thirteen byte")},
                               {text(""), text("日本語のテキスト"), text("abcdefghijkl")},
                               {empty(), text("é"), text("abcdefghijklm")}}),
                     json::parse(R"([["","string_view"],["Umsätze €","string_view"],["C","string_view"]])"),
                     json::parse(R"([["twelve bytes","",null],["Größe","日本語のテキスト","é"],
                                     ["thirteen byte","abcdefghijkl","abcdefghijklm"]])")});
    return cases;
}

// A text of just over 1000 bytes, far too long to sit inside a view. For i = 27 it is "row 27 "
// followed by a thousand times 'b', since 27 % 26 is 1. The number in front keeps the texts
// distinct, so a swapped or shifted row shows up.
std::string long_text(int i) { return "row " + std::to_string(i) + " " + std::string(1000, char('a' + i % 26)); }

// Writes every case to a folder, has a single Python process read them all, then compares its JSON
// report case by case. The test is skipped where either Python library cannot be imported.
TEST(InputFrame, PeersReadWhatWeWrite) {
    if (run_command("python3 -c 'import pyarrow, polars' 2>/dev/null") != 0) GTEST_SKIP() << "pyarrow or polars missing";
    TempDir dir;
    // The frames get a folder of their own because the script opens everything it finds in the
    // folder it is given. peer.py therefore goes one level up, where it is not taken for a frame.
    std::filesystem::create_directories(dir.path / "frames");
    std::vector<FrameCase> cases = frame_cases();
    // Enough long texts for several data buffers, beside numbers.
    FrameCase many{"long_texts.arrow", sheet_of({"T", "N"}, {}), json::parse(R"([["T","string_view"],["N","double"]])"),
                   json::array({json::array(), json::array()})};
    // 3000 texts of about 1007 bytes come to roughly 3 MB, which the check on data buffers further
    // down depends on. Grid and expected values are filled in the same pass so that they stay in
    // step.
    for (int i = 0; i < 3000; ++i) {
        many.sheet.grid.push_back({text(long_text(i)), num(i)});
        many.values[0].push_back(long_text(i));
        many.values[1].push_back(double(i));
    }
    cases.push_back(std::move(many));
    for (const FrameCase& c : cases) {
        std::optional<std::string> err = write_sheet_arrow(dir.path / "frames" / c.file, c.sheet);
        // The streamed *err is evaluated only when the assertion fails, which is when the optional
        // holds a message.
        ASSERT_FALSE(err) << c.file << ": " << *err;
    }
    write_file_text(dir.path / "peer.py", PEER_SCRIPT);
    std::string out;
    // Standard error is merged into the captured output so that a Python traceback appears in the
    // failure message. In return a successful run must print nothing but the JSON line, or the
    // parse below throws.
    ASSERT_EQ(run_command("python3 " + (dir.path / "peer.py").string() + " " + (dir.path / "frames").string() + " 2>&1", &out), 0)
        << out;
    json seen = json::parse(out);
    for (const FrameCase& c : cases) {
        SCOPED_TRACE(c.file);
        // at() throws for a frame missing from the report, where operator[] on the non-const
        // object would quietly insert a null. f itself is const, so the keys looked up in it have
        // to exist: they must match the names the script writes.
        const json& f = seen.at(c.file);
        EXPECT_TRUE(f["magic"].get<bool>());
        // This holds for the frame without rows too: it still carries one batch, of length zero.
        EXPECT_EQ(f["batches"], 1);
        EXPECT_TRUE(f["slices_ok"].get<bool>()) << "a buffer is compressed, copied or misaligned";
        // Has to be an ASSERT, since the loop below indexes both lists with the same j.
        ASSERT_EQ(f["fields"].size(), c.fields.size());
        // What polars should report is derived from the expected Arrow fields: double maps to
        // Float64, and the only other type used in the cases, string_view, maps to String.
        json polars_types = json::array(), names = json::array();
        for (size_t j = 0; j < c.fields.size(); ++j) {
            EXPECT_EQ(f["fields"][j][0], c.fields[j][0]);
            EXPECT_EQ(f["fields"][j][1], c.fields[j][1]);
            EXPECT_TRUE(f["fields"][j][2].get<bool>()) << "nullable";
            names.push_back(c.fields[j][0]);
            polars_types.push_back(c.fields[j][1] == "double" ? "Float64" : "String");
        }
        EXPECT_EQ(f["values"], c.values);
        EXPECT_EQ(f["polars_names"], names);
        EXPECT_EQ(f["polars_types"], polars_types);
        if (!c.fields.empty()) {
            EXPECT_EQ(f["polars_values"], c.values);
        }
    }
    // The script counts a column's buffers less two, for the validity bitmap and the views, and
    // takes the largest count of its chunks. The 3 MB of text in column T must therefore be spread
    // over three or more data buffers.
    EXPECT_GE(seen["long_texts.arrow"]["data_buffers"][0].get<int>(), 3);
    // Column C mixes texts of 12 and 13 bytes. A view holds up to 12 bytes itself, so
    // "abcdefghijkl" needs no data buffer while the 13-byte texts share a single one.
    EXPECT_EQ(seen["texts.arrow"]["data_buffers"][2], 1) << "only the 13-byte text leaves the view";
}

// Column names in a frame must be unique. The sheet has two columns called "Net", and the write
// has to fail with a message that names the label and leave no file behind.
TEST(InputFrame, DuplicateLabelsFailWithoutAFile) {
    TempDir dir;
    Sheet s = sheet_of({"A", "Net", "Net"}, {{num(1), num(2), num(3)}});
    std::optional<std::string> err = write_sheet_arrow(dir.path / "f.arrow", s);
    ASSERT_TRUE(err);
    // rfind with position 0 can match only at the very start, so a result of 0 means that the
    // message begins with this prefix.
    EXPECT_EQ(err->rfind("building DataFrame: ", 0), 0u) << *err;
    EXPECT_NE(err->find("Net"), std::string::npos) << *err;
    EXPECT_FALSE(std::filesystem::exists(dir.path / "f.arrow"));
}

TEST(InputFrame, CreationFailuresNameThePath) {
    TempDir dir;
    Sheet s = sheet_of({"A"}, {{num(1)}});
    // The parent folder does not exist and the writer does not create it, so the system's own
    // error text ends up behind the full path.
    std::filesystem::path missing = dir.path / "no-such-folder" / "f.arrow";
    std::optional<std::string> err = write_sheet_arrow(missing, s);
    ASSERT_TRUE(err);
    EXPECT_EQ(*err, "creating " + missing.string() + ": No such file or directory");
    // A new file never replaces what is there, nor follows a planted link.
    std::filesystem::create_symlink(dir.path / "target", dir.path / "link.arrow");
    // The link points to a target that does not exist. A writer that followed it would create that
    // target, which is what the check for its absence detects.
    err = write_sheet_arrow(dir.path / "link.arrow", s, OutputFileMode::CreateNew);
    ASSERT_TRUE(err);
    EXPECT_EQ(err->rfind("creating ", 0), 0u);
    EXPECT_FALSE(std::filesystem::exists(dir.path / "target"));
    // Replace mode must refuse the link as well: permission to overwrite a file does not extend to
    // writing through a link.
    err = write_sheet_arrow(dir.path / "link.arrow", s, OutputFileMode::Replace);
    ASSERT_TRUE(err);
    EXPECT_FALSE(std::filesystem::exists(dir.path / "target"));
}

TEST(InputFrame, WriteFailureRemovesTheFile) {
    // A file size limit makes the write fail part way (EFBIG instead of the signal).
    TempDir dir;
    Sheet s = sheet_of({"A"}, {});
    // A thousand doubles take 8000 bytes, well over the 512-byte limit set below, so the file can
    // be created but not completed.
    for (int i = 0; i < 1000; ++i) s.grid.push_back({num(i)});
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    // By default SIGXFSZ ends the process, and the whole test program with it. Ignored, it lets
    // the write return an error that the writer can report.
    auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    // Only the soft limit is lowered. The hard limit stays as it was, so the process may raise the
    // soft one again without privileges.
    small.rlim_cur = 512;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    std::optional<std::string> err = write_sheet_arrow(dir.path / "f.arrow", s);
    // Limit and handler are restored before the first assertion on the result. Both apply to the
    // whole process, and a failing ASSERT returns at once, which would leave later tests with
    // files of at most 512 bytes.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, old_handler);
    ASSERT_TRUE(err);
    EXPECT_EQ(*err, "writing Arrow IPC: File too large");
    EXPECT_FALSE(std::filesystem::exists(dir.path / "f.arrow"));
}

}  // namespace
