// The built program run as a process: usage lines, messages, exit codes, search order
// and the window path's failure without a display.
#include <gtest/gtest.h>

#include "app/instance_handoff.h"
#include "platform/tcp_socket.h"
#include "support/test_support.h"

static const std::string PROGRAM = QX_BINARY_DIR "/src/tessarolune";

struct Outcome {
    int code = -1;
    std::string out, err;
};

static std::string shell_quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) {
        if (c == '\'')
            q += "'\\''";
        else
            q += c;
    }
    return q + "'";
}

// Runs the program in a fresh folder; `env` is a prefix such as "env -u DISPLAY".
static Outcome run_program(const std::vector<std::string>& args, const std::string& env = "") {
    TempDir dir;
    std::string cmd = "cd " + shell_quote(dir.path.string()) + " && " + env + " " + shell_quote(PROGRAM);
    for (const std::string& a : args) cmd += " " + shell_quote(a);
    cmd += " >out.txt 2>err.txt </dev/null";
    Outcome o;
    o.code = run_command(cmd);
    o.out = read_file_text(dir.path / "out.txt");
    o.err = read_file_text(dir.path / "err.txt");
    return o;
}

static std::string join(const std::vector<std::string>& args) {
    std::string s;
    for (const std::string& a : args) s += (s.empty() ? "" : " ") + a;
    return s;
}

struct ModeCase {
    std::vector<std::string> args;
    std::string err;
    int code;
};

static void check_cases(const std::vector<ModeCase>& cases) {
    for (const ModeCase& c : cases) {
        Outcome o = run_program(c.args);
        EXPECT_EQ(o.err, c.err) << join(c.args);
        EXPECT_EQ(o.code, c.code) << join(c.args);
        EXPECT_EQ(o.out, "") << join(c.args);
    }
}

TEST(Program, UsageLinesAndExitCodesOfMissingArguments) {
    check_cases({
        {{"--bench"}, "usage: tessarolune --bench <file>\n", 0},
        {{"--run"}, "usage: tessarolune --run <script.lua> [workbook] [--save <out.xlsx>]\n", 1},
        {{"--run-py"}, "usage: tessarolune --run-py <script.py> [workbook] [--save <out.xlsx>]\n", 1},
        {{"--check-bbg"}, "usage: tessarolune --check-bbg <workbook>\n", 2},
        {{"--flds"}, "usage: tessarolune --flds <query> [security]\n", 1},
        {{"--export-kpis"},
         "usage: tessarolune --export-kpis <workbook> [--out <file.json|.ndjson|.csv>] [--sheet <name>] "
         "[--min-confidence <0..1>]\n",
         2},
        {{"--export-builds"}, "usage: tessarolune --export-builds <workbook>\n", 2},
        {{"--export-statements"}, "usage: tessarolune --export-statements <workbook> [--json]\n", 2},
        {{"--export-traces"}, "usage: tessarolune --export-traces <workbook> [max_depth] [--period <Q2 27|FY27|+3q>]\n",
         2},
        {{"--trace", "w.xlsx", "Sheet1"}, "usage: tessarolune --trace <workbook> <sheet> <cell> [max_depth]\n", 2},
        {{"--tag", "w.xlsx", "Sheet1", "A1"}, "usage: tessarolune --tag <workbook> <sheet> <cell> <text> [note]\n", 2},
        {{"--tags"}, "usage: tessarolune --tags <workbook>\n", 2},
    });
}

TEST(Program, SearchOrderWinsOverPosition) {
    check_cases({
        // --run is searched before --export-kpis, so its missing script decides.
        {{"--export-kpis", "b.xlsx", "--run"}, "usage: tessarolune --run <script.lua> [workbook] [--save <out.xlsx>]\n", 1},
        {{"x.xlsx", "--bench"}, "usage: tessarolune --bench <file>\n", 0},
        {{"--mcp", "--tags"}, "usage: tessarolune --tags <workbook>\n", 2},
        {{"--tags", "w.xlsx", "--tag"}, "usage: tessarolune --tag <workbook> <sheet> <cell> <text> [note]\n", 2},
        {{"--flds", "q", "--run-py"}, "usage: tessarolune --run-py <script.py> [workbook] [--save <out.xlsx>]\n", 1},
    });
}

// Modes whose handlers are not built yet end with their own message and 1;
// each row changes to the real result when its handler lands.
TEST(Program, ModesReachTheirHandlers) {
    const std::string NO_WORKBOOK = "error: couldn't load w.xlsx: Failed to open workbook: couldn't read w.xlsx: No such file or directory\n";
    check_cases({
        {{"a.xlsx", "--export-kpis", "b.xlsx", "--run", "s.lua"}, "error: couldn't read s.lua: No such file or directory\n", 1},
        {{"--run-py", "s.py", "--save", "out.xlsx"}, "error: couldn't read s.py: No such file or directory\n", 1},
        {{"--check-bbg", "w.xlsx"}, "error: couldn't load w.xlsx: Failed to open workbook: couldn't read w.xlsx: No such file or directory\n", 2},
        {{"--flds", " "}, "error: flds: empty search query\n", 1},
        {{"--export-kpis", "w.xlsx", "--out", "k.csv"}, NO_WORKBOOK, 1},
        {{"--export-builds", "w.xlsx"}, NO_WORKBOOK, 1},
        {{"--export-statements", "w.xlsx", "--json"}, NO_WORKBOOK, 1},
        {{"--export-traces", "w.xlsx", "3"}, NO_WORKBOOK, 1},
        {{"--trace", "w.xlsx", "Sheet1", "B5"}, NO_WORKBOOK, 1},
        {{"--tag", "w.xlsx", "Sheet1", "A1", "revenue"}, "error: couldn't open w.xlsx: couldn't read w.xlsx: No such file or directory\n", 1},
        {{"--tags", "missing.xlsx"}, "error: couldn't open missing.xlsx: couldn't read missing.xlsx: No such file or directory\n", 1},
        {{"--mcp"}, "", 0},  // standard input is empty: the server ends at once
    });
}

// Loads without a window read only regular spreadsheet files: a system file, a device, a
// pipe or a link into /proc or /dev is refused at once with the reason.
TEST(Program, HeadlessLoadsReadOnlyRegularSpreadsheetFiles) {
    TempDir dir;
    const std::string env_link = (dir.path / "env.csv").string(), zero_link = (dir.path / "zero.xlsx").string();
    const std::string pipe = (dir.path / "pipe.csv").string();
    std::filesystem::create_symlink("/proc/self/environ", env_link);
    std::filesystem::create_symlink("/dev/zero", zero_link);
    ASSERT_EQ(run_command("mkfifo " + shell_quote(pipe)), 0);
    const std::string NAME = ": not a spreadsheet file (the name must end in .xlsx, .xlsm, .xlsb, .xls, .ods, .csv, .tsv or .txt)\n";
    const std::string SYSTEM = ": files under /proc, /sys and /dev are never read\n";
    struct Case {
        std::vector<std::string> args;
        std::string err;
        int code;
    } cases[] = {
        {{"--trace", "/proc/self/environ", "environ", "A1"}, "error: couldn't load /proc/self/environ" + NAME, 1},
        {{"--export-kpis", "/etc/passwd"}, "error: couldn't load /etc/passwd" + NAME, 1},
        {{"--export-statements", "/dev/zero"}, "error: couldn't load /dev/zero" + NAME, 1},
        {{"--export-builds", env_link}, "error: couldn't load " + env_link + SYSTEM, 1},
        {{"--trace", zero_link, "Sheet1", "A1"}, "error: couldn't load " + zero_link + SYSTEM, 1},
        {{"--export-traces", pipe}, "error: couldn't load " + pipe + ": not a regular file\n", 1},
        {{"--check-bbg", env_link}, "error: couldn't load " + env_link + SYSTEM, 2},
        {{"--tags", "/proc/self/environ"}, "error: couldn't load /proc/self/environ" + NAME, 1},
        {{"--tags", pipe}, "error: couldn't load " + pipe + ": not a regular file\n", 1},
        {{"--tag", zero_link, "S", "A1", "t"}, "error: couldn't load " + zero_link + SYSTEM, 1},
        {{"--bench", "/proc/self/environ"}, "error: couldn't load /proc/self/environ" + NAME, 1},
        {{"--bench", env_link}, "error: couldn't load " + env_link + SYSTEM, 1},
        {{"--bench", zero_link}, "error: couldn't load " + zero_link + SYSTEM, 1},
        {{"--bench", pipe}, "error: couldn't load " + pipe + ": not a regular file\n", 1},
    };
    for (const Case& c : cases) {
        Outcome o = run_program(c.args, "timeout 60");
        EXPECT_EQ(o.err, c.err) << join(c.args);
        EXPECT_EQ(o.code, c.code) << join(c.args);
        EXPECT_EQ(o.out, "") << join(c.args);
    }
}

// Without a display the window cannot start: "Error: " and its description, exit 1, no crash.
TEST(Program, WindowPathWithoutDisplayFailsCleanly) {
    const std::string no_display = "env -u DISPLAY -u WAYLAND_DISPLAY";
    std::vector<std::vector<std::string>> starts = {
        {"--windowed"},
        {},
        {"--pi", "--new"},
        {"a.xlsx", "-", ""},   // the handoff finds no instance, then the window fails
        {"--Run", "s.lua"},    // not a mode word: the window path
    };
    // A start with files hands them to an instance holding the port, if any.
    int probe = tcp_connect_loopback(INSTANCE_PORT, 500);
    bool port_held = probe >= 0;
    tcp_close(probe);
    for (const auto& args : starts) {
        if (port_held && !args.empty() && (args[0] == "a.xlsx" || args[0] == "--Run")) continue;
        Outcome o = run_program(args, no_display);
        EXPECT_EQ(o.code, 1) << join(args);
        EXPECT_EQ(o.err.rfind("Error: ", 0), 0u) << join(args) << ": " << o.err;
        EXPECT_GT(o.err.size(), 8u) << "the description is missing";
        EXPECT_EQ(o.err.find('\n'), o.err.size() - 1) << "one line: " << o.err;
        EXPECT_EQ(o.out, "");
    }
}

// Under a virtual X server the window has the title, sizes, size limit and icon,
// and closing it ends the program with 0.
TEST(Program, WindowUnderVirtualDisplay) {
    const std::string closer = QX_BINARY_DIR "/tests/x_close_window";
    if (!have_program("Xvfb") || !have_program("xwininfo") || !have_program("xprop") ||
        !std::filesystem::exists(closer))
        GTEST_SKIP() << "Xvfb, xwininfo, xprop or x_close_window missing";
    TempDir dir;
    // A private X server (it picks a free display itself) for both starts: each
    // window is measured once its icon is set, then closed as a window manager would.
    std::string script = R"SH(
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>display.txt 2>/dev/null & xvfb=$!
for i in $(seq 1 100); do [ -s display.txt ] && break; sleep 0.1; done
export DISPLAY=":$(cat display.txt)"
probe() {
  ASAN_OPTIONS=detect_leaks=0 "$BIN" "$@" & pid=$!
  for i in $(seq 1 600); do xprop -name Tessarolune _NET_WM_ICON 2>/dev/null | grep -q 'Icon (' && break; sleep 0.1; done
  xwininfo -name Tessarolune | grep -E '^ +(Width|Height):'
  xprop -name Tessarolune WM_NORMAL_HINTS WM_CLASS _NET_WM_ICON | grep -E 'minimum size|WM_CLASS|Icon \('
  # Closing the window ends the program with 0; a program that hangs is stopped.
  "$CLOSER" Tessarolune || kill $pid
  for i in $(seq 1 600); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done
  kill $pid 2>/dev/null
  wait $pid; echo "exit $?"
}
probe --windowed
probe --windowed --pi
kill $xvfb; wait $xvfb 2>/dev/null
exit 0
)SH";
    write_file_text(dir.path / "probe.sh", script);
    std::string out;
    int code = run_command("cd " + shell_quote(dir.path.string()) + " && BIN=" + shell_quote(PROGRAM) +
                               " CLOSER=" + shell_quote(closer) + " timeout 300 sh probe.sh 2>/dev/null",
                           &out);
    ASSERT_EQ(code, 0) << out;
    EXPECT_EQ(out,
              "  Width: 1100\n  Height: 700\n"
              "\t\tprogram specified minimum size: 640 by 400\n"
              "WM_CLASS(STRING) = \"Tessarolune\", \"Tessarolune\"\n"
              "_NET_WM_ICON(CARDINAL) = \tIcon (64 x 64):\n"
              "exit 0\n"
              "  Width: 800\n  Height: 480\n"
              "\t\tprogram specified minimum size: 640 by 400\n"
              "WM_CLASS(STRING) = \"Tessarolune\", \"Tessarolune\"\n"
              "_NET_WM_ICON(CARDINAL) = \tIcon (64 x 64):\n"
              "exit 0\n");
}
