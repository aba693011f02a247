// The program under address-space limits (prlimit --as, ulimit -v): long chains of formulas
// give their values or the depth error "#CALC!", never a signal or an abort. The workbooks
// are written by openpyxl and the saved results read back by it.
#include <gtest/gtest.h>

#include <string>

#include "support/test_support.h"

namespace {

const std::string PROGRAM = QX_BINARY_DIR "/src/tessarolune";

// AddressSanitizer reserves terabytes of shadow memory at start, which passes any limit on
// the address space: these runs need a build without it.
bool address_sanitizer_build() {
#if defined(__SANITIZE_ADDRESS__)
    return true;
#else
    return false;
#endif
}

TEST(ResourceLimits, LongChainsGiveValuesOrTheDepthErrorUnderAddressLimits) {
    if (address_sanitizer_build()) GTEST_SKIP() << "needs a build without AddressSanitizer";
    ASSERT_EQ(run_command("python3 -c 'import openpyxl'"), 0) << "openpyxl is needed";
    ASSERT_EQ(run_command("command -v prlimit >/dev/null"), 0) << "prlimit is needed";
    TempDir dir;
    // Column A runs down (A{n} = A{n-1}+1), column B up (B{n} = B{n+1}+1), both 100,000
    // cells long; C1 and C2 read their far ends. No cached results: the run computes them.
    write_file_text(dir.path / "make.py", R"(import openpyxl, sys
rows = int(sys.argv[1])
wb = openpyxl.Workbook()
ws = wb.active
ws.title = 'Chain'
ws.cell(1, 1, 1)
ws.cell(rows, 2, 1)
for r in range(2, rows + 1):
    ws.cell(r, 1, '=A%d+1' % (r - 1))
for r in range(1, rows):
    ws.cell(r, 2, '=B%d+1' % (r + 1))
ws['C1'] = '=A%d' % rows
ws['C2'] = '=B1'
wb.save(sys.argv[2])
)");
    write_file_text(dir.path / "check.py", R"(import openpyxl, sys
ws = openpyxl.load_workbook(sys.argv[1], data_only=True)['Chain']
print(ws['C1'].value, ws['C2'].value)
)");
    write_file_text(dir.path / "s.zzz", "print(\"run\")\n");
    std::string cd = "cd '" + dir.path.string() + "' && ";
    ASSERT_EQ(run_command(cd + "python3 make.py 100000 chain100k.xlsx && python3 make.py 60000 chain60k.xlsx"), 0);
    struct Case {
        const char* name;
        std::string limit;  // the shell words before the program
        const char* book;
        const char* full;   // the far ends' value when the chain fits
    };
    const Case cases[] = {
        {"4 GiB of address space", "prlimit --as=4294967296", "chain100k.xlsx", "100000"},
        {"1.5 GiB of address space", "prlimit --as=1610612736", "chain100k.xlsx", "100000"},
        {"ulimit -v, low-memory profile", "ulimit -v 1500000 && QX_PERF=low", "chain60k.xlsx", "60000"},
    };
    for (const Case& c : cases) {
        std::filesystem::remove(dir.path / "out.xlsx");
        std::filesystem::remove(dir.path / "status.txt");
        run_command(cd + "sh -c '" + c.limit + " " + PROGRAM + " --run s.zzz " + c.book +
                    " --save out.xlsx; echo $? >status.txt' >/dev/null 2>&1");
        EXPECT_EQ(read_file_text(dir.path / "status.txt"), "0\n") << c.name;
        std::string shown;
        ASSERT_EQ(run_command(cd + "python3 check.py out.xlsx", &shown), 0) << c.name;
        std::string want = std::string(c.full) + " " + c.full + "\n";
        // Either end: its value, or the depth error where the stack the limits allowed is too small.
        bool ok = shown == want || shown == std::string(c.full) + " #CALC!\n" ||
                  shown == "#CALC! " + std::string(c.full) + "\n" || shown == "#CALC! #CALC!\n";
        EXPECT_TRUE(ok) << c.name << ": " << shown;
    }
}

// The --bench report of every reference workbook is the same under 4 GiB of address space as
// without a limit, times and memory figures aside.
TEST(ResourceLimits, ReferenceWorkbooksBenchTheSameUnderFourGiB) {
    if (address_sanitizer_build()) GTEST_SKIP() << "needs a build without AddressSanitizer";
    ASSERT_EQ(run_command("command -v prlimit >/dev/null"), 0) << "prlimit is needed";
    size_t books = 0;
    for (const auto& entry : std::filesystem::directory_iterator(QX_CORPUS_DIR)) {
        if (entry.path().extension() != ".xlsx") continue;
        ++books;
        std::string file = "'" + entry.path().string() + "'";
        std::string plain, limited;
        int plain_code = run_command("bash -c \"" + PROGRAM + " --bench " + file + " 2>&1; echo exit \\$?\"", &plain);
        int limited_code =
            run_command("bash -c \"prlimit --as=4294967296 " + PROGRAM + " --bench " + file + " 2>&1; echo exit \\$?\"", &limited);
        ASSERT_EQ(plain_code, 0);
        ASSERT_EQ(limited_code, 0);
        // The last line is the exit status; lines with times or memory figures vary from run to run.
        auto steady = [](const std::string& report) {
            std::string out, line;
            for (char ch : report + "\n") {
                if (ch != '\n') {
                    line += ch;
                    continue;
                }
                bool varies = line.find("time") != std::string::npos || line.find("working set") != std::string::npos ||
                              line.find("recompute") != std::string::npos || line.find(" ms") != std::string::npos;
                if (!varies) out += line + "\n";
                line.clear();
            }
            return out;
        };
        EXPECT_EQ(steady(limited), steady(plain)) << entry.path().filename();
    }
    EXPECT_GT(books, 30u);
}

}  // namespace
