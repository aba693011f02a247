// Mode search and argument positions, in process.
#include <gtest/gtest.h>

#include "app/command_line.h"

using O = std::optional<std::string>;

TEST(CommandLine, ModeArguments) {
    // The target is the word right after the chosen mode word, and which mode wins depends on the
    // search order, not on the position: --bench beats an earlier --mcp. A --save without a value
    // is ignored without an error, and a lone "-" is accepted as a workbook name.
    struct Case {
        ArgList args;
        CliMode mode;
        std::string target;
        O workbook, save;
    } cases[] = {
        // --run is earlier in the search order, wherever it stands; the workbook is found anywhere.
        {{"a.xlsx", "--export-kpis", "b.xlsx", "--run", "s.lua"}, CliMode::Run, "s.lua", "a.xlsx", {}},
        {{"--run-py", "s.py", "--save", "out.xlsx"}, CliMode::RunPy, "s.py", {}, "out.xlsx"},
        {{"--run", "s.lua", "--save", "out.xlsx", "w.xlsx"}, CliMode::Run, "s.lua", "w.xlsx", "out.xlsx"},
        // Only the value of the first --save is skipped.
        {{"--run", "s.lua", "--save", "a.xlsx", "--save", "b.xlsx"}, CliMode::Run, "s.lua", "b.xlsx", "a.xlsx"},
        {{"--run", "s.lua", "--save"}, CliMode::Run, "s.lua", {}, {}},
        {{"--run", "s.lua", "-"}, CliMode::Run, "s.lua", "-", {}},
        {{"--mcp", "--bench", "f.xlsx"}, CliMode::Bench, "f.xlsx", {}, {}},
        {{"--flds", "--run-py", "x.py"}, CliMode::RunPy, "x.py", {}, {}},
        {{"--tags", "--tag", "w", "S", "A1", "t"}, CliMode::Tag, "w", {}, {}},
        {{"--export-builds", "b.xlsx", "--export-statements", "c.xlsx"}, CliMode::ExportBuilds, "b.xlsx", {}, {}},
    };
    for (const Case& c : cases) {
        ModeRequest r = find_mode(c.args);
        // Labels failures by the first argument, so every case in this table needs at least one.
        std::string where = c.args[0] + " ...";
        EXPECT_EQ(r.mode, c.mode) << where;
        EXPECT_FALSE(r.missing_argument) << where;
        EXPECT_EQ(r.target, c.target) << where;
        EXPECT_EQ(r.workbook, c.workbook) << where;
        EXPECT_EQ(r.save, c.save) << where;
    }
}

TEST(CommandLine, DepthsPeriodsAndTrailingArguments) {
    // With --export-traces the depth is an optional argument after the workbook and defaults to 4.
    ModeRequest r = find_mode({"--export-traces", "b.xlsx", "--period", "FY27"});
    EXPECT_EQ(r.max_depth, 4u);  // the argument after the workbook begins with "--"
    EXPECT_EQ(r.period, O("FY27"));
    EXPECT_EQ(find_mode({"--export-traces", "b.xlsx", "+7"}).max_depth, 7u);
    // A malformed depth isn't an error; the default simply stays in place.
    EXPECT_EQ(find_mode({"--export-traces", "b.xlsx", "7x"}).max_depth, 4u);
    EXPECT_EQ(find_mode({"--export-traces", "b.xlsx", "--period"}).period, O());

    r = find_mode({"--trace", "b.xlsx", "Sheet1", "B5", "x"});
    EXPECT_EQ(r.mode, CliMode::Trace);
    EXPECT_EQ(r.sheet, "Sheet1");
    EXPECT_EQ(r.cell, "B5");
    // --trace has its own default depth of 6, which "x" leaves unchanged.
    EXPECT_EQ(r.max_depth, 6u);
    EXPECT_EQ(find_mode({"--trace", "b.xlsx", "Sheet1", "B5", "12"}).max_depth, 12u);

    // The security follows the query whatever it looks like.
    EXPECT_EQ(find_mode({"--flds", "px last", "--json"}).security, O("--json"));
    EXPECT_EQ(find_mode({"--flds", "px last"}).security, O());

    // --json counts even before the mode word, but only in this exact spelling.
    EXPECT_TRUE(find_mode({"b.xlsx", "--json", "--export-statements", "b.xlsx"}).json);
    EXPECT_FALSE(find_mode({"--export-statements", "b.xlsx", "--JSON"}).json);

    r = find_mode({"--tag", "w.xlsx", "Sheet1", "A1", "revenue"});
    EXPECT_EQ(r.text, "revenue");
    // An absent note is no value at all, which differs from an empty note.
    EXPECT_EQ(r.note, O());
    EXPECT_EQ(find_mode({"--tag", "w.xlsx", "Sheet1", "A1", "revenue", "from 10-K"}).note, O("from 10-K"));
}

TEST(CommandLine, MissingArgumentsAndNoMode) {
    // When arguments are missing, the mode is still reported, so the caller can tell which command
    // was incomplete. --trace needs three words after it and --tag needs four.
    struct Case {
        ArgList args;
        CliMode mode;
        bool missing;
    } cases[] = {
        {{"--trace", "w.xlsx", "Sheet1"}, CliMode::Trace, true},
        {{"--tag", "w.xlsx", "Sheet1", "A1"}, CliMode::Tag, true},
        {{"w.xlsx", "--bench"}, CliMode::Bench, true},  // arguments before the mode word do not count
        {{"--mcp"}, CliMode::Mcp, false},
        {{}, CliMode::None, false},
        {{"--windowed", "a.xlsx", "--pi", "--new"}, CliMode::None, false},
        {{"--Run", "--bench=f.xlsx", "-bench", "bench"}, CliMode::None, false},  // exact whole words only
    };
    for (const Case& c : cases) {
        ModeRequest r = find_mode(c.args);
        EXPECT_EQ(r.mode, c.mode);
        EXPECT_EQ(r.missing_argument, c.missing);
    }
}

TEST(CommandLine, DepthParsing) {
    // Accepts digits with at most one leading plus sign; blanks, a minus sign or trailing
    // characters make the whole text invalid. "0" is a valid depth, so callers must test for an
    // absent value and not for zero.
    struct Case {
        const char* text;
        std::optional<uint64_t> want;
    } cases[] = {
        {"7", 7},
        {"+7", 7},
        {"0", 0},
        {"007", 7},
        {"18446744073709551615", UINT64_MAX},
        {"18446744073709551616", std::nullopt},  // overflow
        {"", std::nullopt},
        {"+", std::nullopt},
        {"++7", std::nullopt},
        {"-1", std::nullopt},
        {"7x", std::nullopt},
        {" 7", std::nullopt},
        {"7 ", std::nullopt},
        {"1e3", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_depth(c.text), c.want) << '"' << c.text << '"';
}

TEST(CommandLine, OptionHelpers) {
    // --out appears twice to show that the first one wins, and --sheet comes last so that it has
    // no value.
    ArgList args = {"--out", "a.json", "x", "--out", "b.json", "--sheet"};
    EXPECT_EQ(option_index(args, "--out"), std::optional<size_t>(0));
    EXPECT_EQ(option_value(args, "--out"), O("a.json"));
    EXPECT_EQ(option_value(args, "--sheet"), O());  // last argument: no value
    EXPECT_FALSE(has_option(args, "--OUT"));
    EXPECT_FALSE(has_option(args, "--ou"));
}

TEST(CommandLine, TagLinesLeaveAbsentFieldsEmpty) {
    // Each line has six fields and so five tabs, even when the optional ones are absent: the
    // second tag ends in three tabs for its missing note, author and time.
    std::vector<CellTag> tags(2);
    tags[0] = {"Sheet1", "B5", "revenue", "note", "agent", "2026-01-02T03:04:05Z"};
    tags[1] = {"P&L", "C7", "kpi", std::nullopt, std::nullopt, std::nullopt};
    EXPECT_EQ(cell_tag_lines(tags),
              "Sheet1\tB5\trevenue\tnote\tagent\t2026-01-02T03:04:05Z\n"
              "P&L\tC7\tkpi\t\t\t\n");
    EXPECT_EQ(cell_tag_lines({}), "");
    // Tabs and line breaks inside a field are escaped: one tag, one line of six fields.
    tags = {{"P&L", "B2", "a\tb", "line one\nline two\r", "c:\\x", std::nullopt}};
    // The backslash itself is doubled as well. Otherwise a field holding a backslash and a t would
    // look the same as an escaped tab, and a reader couldn't restore the text.
    EXPECT_EQ(cell_tag_lines(tags), "P&L\tB2\ta\\tb\tline one\\nline two\\r\tc:\\\\x\t\n");
}
