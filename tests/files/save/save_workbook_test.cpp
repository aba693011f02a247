// Saving by extension, and a save that fails at each step leaving the original intact.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "files/save/save_workbook.h"
#include "model/workbook.h"
#include "support/test_support.h"

namespace fs = std::filesystem;

// Checks how a workbook is saved: the path's extension picks CSV, TSV or an .xlsx package, and a
// failed save returns an error text and leaves an existing file as it was. The cases save a
// workbook built in memory into a temporary folder, then read back the bytes and the folder
// listing, which would show a leftover temporary file. Failures come from calls replaced in the
// shared state behind atomic_file_calls(), which has to be reset after each case, and from a real
// size limit set in a forked child.
static std::vector<std::string> folder_names(const fs::path& dir) {
    std::vector<std::string> v;
    for (const auto& e : fs::directory_iterator(dir)) v.push_back(e.path().filename().string());
    // directory_iterator gives entries in no specified order, so sorting is what lets callers
    // compare the list with ==.
    std::sort(v.begin(), v.end());
    return v;
}

static Workbook small_workbook() {
    Workbook wb;
    wb.sheets.push_back(new_sheet("Data", 2, 2));
    wb.sheets[0].grid[0][0] = Cell::make_text("a,b");
    wb.sheets[0].grid[0][1] = Cell::make_number(1.5);
    wb.sheets[0].grid[1][0] = Cell::make_bool(true);
    return wb;
}

// Every text is different: row 1, column 2 holds "text 120567", from 2 * 7919 + 1 * 104729. The
// variety keeps even the compressed package above the 4096 bytes that the child process may write.
static Workbook big_workbook() {
    Workbook wb;
    wb.sheets.push_back(new_sheet("Big", 2000, 10));
    for (auto& row : wb.sheets[0].grid)
        for (auto& c : row) c = Cell::make_text("text " + std::to_string((&c - &row[0]) * 7919 + (&row - &wb.sheets[0].grid[0]) * 104729));
    return wb;
}

TEST(SaveWorkbook, ExtensionPicksTheFormat) {
    struct Case {
        const char* path;
        const char* ext;
    };
    // The extension is what follows the last dot of the file name, with ASCII letters lowered and
    // other bytes kept. A name that starts with its dot, ends with it, or has invalid UTF-8 after
    // it gives an empty extension.
    const Case cases[] = {
        {"out.csv", "csv"}, {"dir/OUT.CSV", "csv"}, {"a.TsV", "tsv"}, {"a.csv.bak", "bak"},
        {".csv", ""},       {"noext", ""},          {"dir/..", ""},   {"dir/", ""},
        {"a.b.xlsx", "xlsx"}, {"a.", ""},           {"a.\xff", ""},   {"r\xc3\xa9.\xc3\x89X", "\xc3\x89x"},
    };
    for (const Case& c : cases) EXPECT_EQ(save_path_extension(c.path), c.ext) << c.path;
}

TEST(SaveWorkbook, CsvAndTsvByExtensionInAnyCase) {
    TempDir dir;
    Workbook wb = small_workbook();
    EXPECT_EQ(save_workbook(wb, dir.path / "o.CSV"), std::nullopt);
    // The comma inside the first text forces quotes in CSV but not in TSV, and the empty last cell
    // still gets its separator.
    EXPECT_EQ(read_file_text(dir.path / "o.CSV"), "\"a,b\",1.5\nTRUE,\n");
    EXPECT_EQ(save_workbook(wb, dir.path / "o.tsv"), std::nullopt);
    EXPECT_EQ(read_file_text(dir.path / "o.tsv"), "a,b\t1.5\nTRUE\t\n");
}

// Every extension but csv and tsv, and no extension, gets an .xlsx package.
TEST(SaveWorkbook, OtherPathsReceiveAnXlsxPackage) {
    TempDir dir;
    Workbook wb = small_workbook();
    for (const char* name : {"a.xlsx", "b.XLSX", "c.txt", "noext", "e.csv.bak", ".csv"}) {
        EXPECT_EQ(save_workbook(wb, dir.path / name), std::nullopt) << name;
        // rfind with position 0 can match only at the start, so this tests for the zip signature
        // as a prefix.
        EXPECT_EQ(read_file_text(dir.path / name).rfind("PK\x03\x04", 0), 0u) << name;
    }
    EXPECT_EQ(save_xlsx(wb, dir.path / "forced.csv"), std::nullopt);
    EXPECT_EQ(read_file_text(dir.path / "forced.csv").rfind("PK\x03\x04", 0), 0u);
}

TEST(SaveWorkbook, WorkbookWithoutSheetsTouchesNothing) {
    TempDir dir;
    Workbook wb;
    for (const char* name : {"a.csv", "a.tsv", "a.xlsx", "a"}) {
        EXPECT_EQ(save_workbook(wb, dir.path / name), std::string("nothing to save (no sheets)")) << name;
    }
    write_file_text(dir.path / "keep.csv", "keep");
    EXPECT_EQ(save_workbook(wb, dir.path / "keep.csv"), std::string("nothing to save (no sheets)"));
    EXPECT_EQ(read_file_text(dir.path / "keep.csv"), "keep");
    EXPECT_EQ(folder_names(dir.path), std::vector<std::string>{"keep.csv"});
}

TEST(SaveWorkbook, MissingFolderFailsWithTheSystemMessage) {
    TempDir dir;
    Workbook wb = small_workbook();
    EXPECT_EQ(save_workbook(wb, dir.path / "none" / "x.csv"), std::string(std::strerror(ENOENT)));
    EXPECT_TRUE(folder_names(dir.path).empty());
}

// The replaced calls are global, so the destructor restores them at the end of each pass, before
// the next one writes its files.
struct CallsGuard {
    ~CallsGuard() { reset_atomic_file_calls(); }
};

// Every step of the replacement fails in turn, through the seam, for each format.
TEST(SaveWorkbook, InjectedFailureAtEachStepKeepsTheOriginal) {
    // Static so that the lambdas below can read it without a capture, which keeps them convertible
    // to plain function pointers.
    static int injected = 0;
    const char* steps[] = {"open", "write", "fsync", "rename"};
    const int errors[] = {EACCES, ENOSPC, EIO, EXDEV};
    Workbook wb = big_workbook();
    for (const char* name : {"t.csv", "t.tsv", "t.xlsx"}) {
        for (int k = 0; k < 4; ++k) {
            SCOPED_TRACE(std::string(name) + " " + steps[k]);
            CallsGuard guard;
            TempDir dir;
            const std::string original = "original\r\nbytes\0!";
            write_file_text(dir.path / name, original);
            injected = errors[k];
            AtomicFileCalls& calls = atomic_file_calls();
            // One call is replaced per pass and the others stay real. With k = 2 the open and the
            // writes succeed, so a temporary file exists when fsync reports EIO and the save has
            // to remove it.
            switch (k) {
            case 0: calls.open = [](const char*, int, mode_t) { errno = injected; return -1; }; break;
            case 1: calls.write = [](int, const void*, size_t) -> ssize_t { errno = injected; return -1; }; break;
            case 2: calls.fsync = [](int) { errno = injected; return -1; }; break;
            default: calls.rename = [](const char*, const char*) { errno = injected; return -1; }; break;
            }
            EXPECT_EQ(save_workbook(wb, dir.path / name), std::string(std::strerror(errors[k])));
            EXPECT_EQ(read_file_text(dir.path / name), original);
            EXPECT_EQ(folder_names(dir.path), std::vector<std::string>{name});
        }
    }
}

// A real write failure: the child may write only 4 KiB per file, so the
// temporary file hits EFBIG (SIGXFSZ ignored); this holds for root too.
TEST(SaveWorkbook, FileSizeLimitInAChildKeepsTheOriginal) {
    for (const char* name : {"big.csv", "big.tsv", "big.xlsx"}) {
        SCOPED_TRACE(name);
        TempDir dir;
        fs::path target = dir.path / name;
        const std::string original(1000, 'o');
        write_file_text(target, original);
        Workbook wb = big_workbook();
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::close(fds[0]);
            // By default this signal would kill the child; when it is ignored, the write past the
            // limit returns EFBIG instead.
            std::signal(SIGXFSZ, SIG_IGN);
            struct rlimit lim = {4096, 4096};
            if (::setrlimit(RLIMIT_FSIZE, &lim) != 0) _exit(2);
            FileError e = save_workbook(wb, target);
            std::string msg = e ? *e : "success";
            ssize_t ignored = ::write(fds[1], msg.data(), msg.size());
            (void)ignored;
            // _exit skips destructors and exit handlers, so the child's copy of dir runs no
            // cleanup on the folder the parent still has to inspect.
            _exit(0);
        }
        ::close(fds[1]);
        // The parent's write end must be closed by now, or read would never return 0 after the
        // child exits.
        std::string msg;
        char buf[256];
        ssize_t n;
        while ((n = ::read(fds[0], buf, sizeof buf)) > 0) msg.append(buf, (size_t)n);
        ::close(fds[0]);
        int status = 0;
        ::waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFEXITED(status));
        ASSERT_EQ(WEXITSTATUS(status), 0);
        EXPECT_EQ(msg, std::strerror(EFBIG));
        EXPECT_EQ(read_file_text(target), original);
        EXPECT_EQ(folder_names(dir.path), std::vector<std::string>{name});
    }
}
