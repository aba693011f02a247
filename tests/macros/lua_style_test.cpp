// The Lua style function: on sheets in memory, and saved by --run and read
// back by openpyxl.
#include <gtest/gtest.h>

#include "macros/lua_macro.h"
#include "macros/program_run.h"
#include "model/format/cell_format.h"
#include "model/sheet.h"

// Runs the script with sheet 0 as the starting sheet. A failed run is reported here with its
// script and error, and gives an empty list, so the caller's comparison goes on without touching
// an absent outcome. An ASSERT cannot be used in a function that returns a value.
static std::vector<std::string> run_prints(std::vector<Sheet>& sheets, const std::string& script) {
    LuaMacroResult r = run_lua_macro(sheets, 0, script);
    EXPECT_TRUE(r.outcome) << script << "\n" << r.error;
    return r.outcome ? r.outcome->print_lines : std::vector<std::string>{};
}

static std::vector<Sheet> small_sheet() {
    std::vector<Sheet> sheets;
    sheets.push_back(new_sheet("Sheet1", 10, 10));
    return sheets;
}

// Takes zero-based positions while Lua counts from 1, so style(2,1,...) is looked up as (1, 0). A
// null result means the sheet has no entry for the cell, which is different from an entry with
// nothing set. The pointer refers to the sheet's own entry, not a copy.
static const CellStyle* style_at(const Sheet& s, uint32_t row, uint32_t col) {
    auto it = s.styles.find(CellKey{row, col});
    return it == s.styles.end() ? nullptr : &it->second;
}

TEST(LuaStyle, FormsBoundsAndResults) {
    auto sheets = small_sheet();
    // Two calls succeed: the single-cell form, and the last one, which covers rows 1 to 2 of
    // column 1. The refused ones, in order, lack options, run backwards in rows, start at row 0,
    // run backwards in columns, have text as end cell, lack options again, and have text where the
    // options table belongs.
    EXPECT_EQ(run_prints(sheets, "print(style(2,1,{bold=true}), style(2,1,2,3), style(3,1,2,1,{bold=true}), "
                                 "style(0,1,1,1,{bold=true}), style(1,2,1,1,{bold=true}), style(1,1,'a','b',{}), "
                                 "style(1,1,2,2), style(1,1,2,2,'x'), style(1,1,2.9,1.5,{italic=true}))"),
              std::vector<std::string>{"true\tfalse\tfalse\tfalse\tfalse\tfalse\tfalse\tfalse\ttrue"});
    const Sheet& s = sheets[0];
    ASSERT_TRUE(style_at(s, 1, 0));
    EXPECT_TRUE(style_at(s, 1, 0)->bold);
    EXPECT_TRUE(style_at(s, 1, 0)->italic) << "2.9 truncates to row 2";
    EXPECT_FALSE(style_at(s, 1, 1)) << "1.5 truncates to column 1";
    // Only A1 (italic) and A2 (bold, then italic too) have entries, so none of the refused calls
    // left anything behind.
    EXPECT_EQ(s.styles.size(), 2u);
    // The first two arguments are stricter than the end cell: a wrong type there raises a Lua
    // error instead of returning false. Searching with rfind from position 0 tests for a prefix,
    // so whatever follows in the message is not fixed.
    LuaMacroResult r = run_lua_macro(sheets, 0, "style('x', 1, {bold=true})");
    EXPECT_EQ(r.error.rfind("zzz:1: bad argument #1 to 'style' (integer expected, got string)", 0), 0u) << r.error;
    r = run_lua_macro(sheets, 0, "style(1, nil, {bold=true})");
    EXPECT_EQ(r.error.rfind("zzz:1: bad argument #2 to 'style'", 0), 0u) << r.error;
}

TEST(LuaStyle, CellLimitAndGrowth) {
    auto sheets = small_sheet();
    sheets[0].styles[CellKey{0, 0}] = CellStyle{};  // an empty entry is not kept
    CellStyle bold;
    bold.bold = true;
    sheets[0].styles[CellKey{0, 1}] = bold;
    // The limit is 1000 * 1000 = 1000000 cells inclusive; one more column makes 1001000 and is
    // refused. The product of two math.maxinteger sides does not fit in 64 bits, and that call
    // must still return false. Empty options style nothing, yet the accepted call grows the sheet
    // to the full range.
    EXPECT_EQ(run_prints(sheets, "print(style(1,1,1000,1000,{}), style(1,1,1000,1001,{}), "
                                 "style(1,1,math.maxinteger,math.maxinteger,{})) print(rows(), cols())"),
              (std::vector<std::string>{"true\tfalse\tfalse", "1000\t1000"}));
    const Sheet& s = sheets[0];
    EXPECT_EQ(s.grid.size(), 1000u);
    for (const auto& row : s.grid) ASSERT_EQ(row.size(), 1000u);
    // The empty entry placed by hand at A1 is gone and the bold one stays. The other cells of the
    // range got no entries, so an empty style costs no storage.
    EXPECT_EQ(s.styles.size(), 1u);
    EXPECT_TRUE(style_at(s, 0, 1)->bold);
    // Past the worksheet (the origin counts): false, nothing grows.
    std::vector<Sheet> shifted;
    shifted.push_back(new_sheet("S", 5, 5));
    // With this origin, worksheet column 16384 has zero-based index 16383 and falls on stored
    // index 3, inside the five existing columns. The one accepted call therefore needs no growth
    // either.
    shifted[0].origin_col = 16380;
    EXPECT_EQ(run_prints(shifted, "print(style(1,16384,{bold=true}), style(1,16385,{bold=true}), style(2000000,1,{bold=true}),"
                                  " style(1,4,{bold=true}))"),
              std::vector<std::string>{"true\tfalse\tfalse\tfalse"})
        << "worksheet columns: XFD is the last, D lies left of the stored grid";
    EXPECT_EQ(shifted[0].column_labels.size(), 5u);
    EXPECT_EQ(shifted[0].styles.size(), 1u);
}

TEST(LuaStyle, OptionsReplaceTheirPartsOnly) {
    auto sheets = small_sheet();
    CellStyle start;
    start.font_id = 3;
    start.italic = true;
    start.fill_colour = Rgba{1, 2, 3, 255};
    sheets[0].styles[CellKey{0, 0}] = start;
    // Each value is in a loose form that must still be accepted: 1 counts as true, the doubled #
    // is dropped, and the spaces around right are trimmed.
    run_prints(sheets, "style(1, 1, {bold=1, color='##1F4E79', size=96, align=' right '})");
    const CellStyle* s = style_at(sheets[0], 0, 0);
    ASSERT_TRUE(s);
    EXPECT_TRUE(s->bold);
    EXPECT_TRUE(s->italic);
    EXPECT_EQ(s->font_id, std::optional<uint16_t>(3)) << "the font id is never changed";
    EXPECT_EQ(s->fill_colour, (std::optional<Rgba>(Rgba{1, 2, 3, 255})));
    EXPECT_EQ(s->text_colour, (std::optional<Rgba>(Rgba{0x1F, 0x4E, 0x79, 255})));
    // The comparison is exact, so the expected value repeats the same float multiplication instead
    // of being written as 128.
    EXPECT_EQ(s->font_size, std::optional<float>(96 * 1.3333334f)) << "96 points, kept as pixels";
    EXPECT_EQ(s->align, std::optional<uint8_t>(ALIGN_RIGHT));
    // Unusable values are ignored one by one.
    run_prints(sheets, "style(1, 1, {color='blue', fill='', align='Center', size=3, italic=false})");
    // The pointer still refers to the entry in the sheet, so these checks see the second call.
    // That call mixes refused values with a usable one: the colour name, the capitalised alignment
    // and the size of 3 change nothing, while italic=false is applied.
    EXPECT_EQ(s->text_colour, (std::optional<Rgba>(Rgba{0x1F, 0x4E, 0x79, 255})));
    EXPECT_EQ(s->align, std::optional<uint8_t>(ALIGN_RIGHT));
    EXPECT_EQ(s->font_size, std::optional<float>(96 * 1.3333334f));
    EXPECT_FALSE(s->italic);
    // bold=false on a cell with nothing else removes its entry.
    run_prints(sheets, "style(2, 2, {bold=true}) style(2, 2, {bold=false})");
    EXPECT_FALSE(style_at(sheets[0], 1, 1));
}

TEST(LuaStyle, NumberFormatRules) {
    struct Case {
        const char* options;
        std::optional<NumberFormat> format;
    };
    // The table fixes both limits and precedence. Decimal places are truncated and clamped to 0 to
    // 6, so 2.9 gives 2, 9 gives 6, -2 gives 0, and NaN gives 0 too. A true date beats percent,
    // and percent beats thousands, while date=false counts as absent. Plain decimals switch the
    // thousands separator on, and thousands=false alone still sets a format. A boolean percent or
    // a quoted number sets none.
    const Case cases[] = {
        {"{percent=1}", NumberFormat::number(false, true, false, false, 1)},
        {"{percent=9}", NumberFormat::number(false, true, false, false, 6)},
        {"{percent=-2, thousands=true}", NumberFormat::number(false, true, false, false, 0)},
        {"{percent=2.9}", NumberFormat::number(false, true, false, false, 2)},
        {"{percent=true}", std::nullopt},
        {"{thousands=false}", NumberFormat::number(false, false, false, false, 0)},
        {"{decimals=2}", NumberFormat::number(true, false, false, false, 2)},
        {"{decimals=0/0, parens=1}", NumberFormat::number(true, false, true, false, 0)},
        {"{decimals='3'}", std::nullopt},
        {"{date=true, percent=1}", NumberFormat::datetime(DATETIME_DATE)},
        {"{date=false, decimals=1}", NumberFormat::number(true, false, false, false, 1)},
        {"{bold=true}", std::nullopt},
    };
    for (const Case& c : cases) {
        // Options are merged into the style a cell already has, so each case needs a fresh sheet
        // to keep the previous format out.
        auto sheets = small_sheet();
        run_prints(sheets, std::string("style(1, 1, ") + c.options + ")");
        const CellStyle* s = style_at(sheets[0], 0, 0);
        // A cell without an entry and an entry without a format count as the same result here:
        // {bold=true} leaves an entry but no number format.
        std::optional<NumberFormat> got = s ? s->number_format : std::nullopt;
        ASSERT_EQ(got.has_value(), c.format.has_value()) << c.options;
        if (got) EXPECT_TRUE(number_formats_equal(*got, *c.format)) << c.options;
    }
}

TEST(LuaStyle, OptionsAreReadOnceAndNotCounted) {
    auto sheets = small_sheet();
    // The table stays empty and its __index function returns nothing, so each lookup of an option
    // reaches the counter and reads as nil. Styling 100 cells makes 11 reads in total, which shows
    // that the options are read once per call and not once per cell.
    LuaMacroResult r = run_lua_macro(sheets, 0,
                                     "local reads = 0 "
                                     "local o = setmetatable({}, {__index = function(t, k) reads = reads + 1 end}) "
                                     "print(style(1, 1, 10, 10, o), reads)");
    ASSERT_TRUE(r.outcome) << r.error;
    EXPECT_EQ(r.outcome->print_lines, std::vector<std::string>{"true\t11"});
    EXPECT_EQ(r.outcome->cells_set, 0u);
    EXPECT_EQ(sheets[0].generation, 0u) << "style never touches values";
}

// The notes' probes through --run and --save, read back by openpyxl.
TEST(LuaStyle, SavedStylesReadByOpenpyxl) {
    if (run_command("python3 -c 'import openpyxl' 2>/dev/null") != 0) GTEST_SKIP() << "openpyxl missing";
    TempDir dir;
    // Row 1 holds the number formats, with 0.5 set in each cell, and row 2 the colours, alignments
    // and sizes. A3 is made bold and then plain again, so it must end up without a style. The
    // print line doubles as a check of return values and makes A2 bold as well.
    write_file_text(dir.path / "s.zzz", R"LUA(
style(1,1,{percent=9}) style(1,2,{thousands=false}) style(1,3,{decimals=2}) style(1,4,{date=true, percent=1})
style(1,5,{percent=true}) style(1,6,{decimals=1, parens=true})
style(2,1,{color='##1F4E79'}) style(2,2,{color='FF1F4E79'}) style(2,3,{color='blue'}) style(2,4,{align='Center'})
style(2,5,{align=' centre ', size=96}) style(2,6,{size=100}) style(2,7,{color='#1F4E79', fill='DDEBF7'})
style(2,8,{color='1F4E79', bold=true, italic=true})
style(3,1,{bold=true}) style(3,1,{bold=false})
for c = 1, 6 do set(1, c, 0.5) end
print(style(2,1,{bold=true}), style(2,1,2,3), style(3,1,2,1,{bold=true}), style(0,1,1,1,{bold=true}))
)LUA");
    ProgramRun r = run_program_in(dir.path, {"--run", "s.zzz", "--save", "s.xlsx"});
    ASSERT_EQ(r.code, 0) << r.err;
    // Script output goes to stdout and the summary to stderr, so each can be compared whole.
    EXPECT_EQ(r.out, "true\tfalse\tfalse\tfalse\n");
    EXPECT_EQ(r.err, "ok: 6 cell(s) changed\nsaved s.xlsx\n") << "style does not count";
    // The refused size of 100 is checked against the font size of Z9, an untouched cell, so the
    // test does not depend on what the default is. For the date only its kind is tested, not the
    // exact format text. A cell whose colour or alignment was refused must report none at all.
    write_file_text(dir.path / "check.py", R"PY(
import openpyxl
from openpyxl.styles.numbers import is_date_format
ws = openpyxl.load_workbook("s.xlsx").active
fmt = [ws.cell(1, c).number_format for c in range(1, 7)]
assert fmt[0] == "0.000000%", fmt
assert fmt[1] == "0", fmt
assert fmt[2] == "#,##0.00", fmt
assert is_date_format(fmt[3]), fmt
assert fmt[4] == "General", fmt
assert fmt[5] == "#,##0.0;(#,##0.0)", fmt
def rgb(ref):
    c = ws[ref].font.color
    return c.rgb if c is not None and c.type == "rgb" else None
for ref in ("A2", "B2", "G2", "H2"):
    assert rgb(ref) == "FF1F4E79", (ref, rgb(ref))
assert rgb("C2") is None, rgb("C2")
assert ws["D2"].alignment.horizontal is None, ws["D2"].alignment.horizontal
assert ws["E2"].alignment.horizontal == "center", ws["E2"].alignment.horizontal
assert ws["E2"].font.sz == 96, ws["E2"].font.sz  # size is in points
default = ws["Z9"].font.sz
assert ws["F2"].font.sz == default, (ws["F2"].font.sz, default)
assert ws["G2"].fill.fgColor.rgb == "FFDDEBF7", ws["G2"].fill.fgColor.rgb
assert ws["H2"].font.b and ws["H2"].font.i
assert ws["A2"].font.b  # from the print line's first call
assert not ws["A3"].has_style, ws["A3"].style_id
)PY");
    // The check runs with warnings as errors, so a style that openpyxl reads only with a complaint
    // fails too.
    std::string out;
    EXPECT_EQ(run_command("cd " + dir.path.string() + " && python3 -W error check.py 2>&1", &out), 0) << out;
}
