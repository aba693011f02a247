// Cell text laid out headless with a fixed-advance measurer (every character 7
// px at size 14, in proportion at other sizes): word wrapping across sections,
// lines on their bottom, the layout choice of a table cell and the spill walk.
#include "grid/cell_text_layout.h"

#include <gtest/gtest.h>

#include "model/format/format_code.h"
#include "model/rich_text_run.h"

#if defined(__SANITIZE_ADDRESS__)
#include <atomic>
// Under the address sanitizer malloc is its own: allocations are counted through its hooks.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*)(const volatile void*, size_t),
                                                         void (*)(const volatile void*));
static std::atomic<uint64_t> g_mallocs{0};
static void count_malloc(const volatile void*, size_t) { g_mallocs.fetch_add(1, std::memory_order_relaxed); }
static void count_free(const volatile void*) {}
static const int g_hooks = __sanitizer_install_malloc_and_free_hooks(count_malloc, count_free);
#endif

namespace {

struct FixedMeasurer final : TextMeasurer {
    float text_width(std::string_view text, const CellTextStyle& style) override {
        return float(text.size()) * 7.0f * style.size / 14.0f;
    }
};

CellTextStyle sized(float size) {
    CellTextStyle s;
    s.size = size;
    return s;
}

TextJob job_of(std::initializer_list<std::pair<const char*, float>> parts, float wrap = 0) {
    TextJob j;
    for (auto [text, size] : parts) {
        TextSection s;
        s.begin = uint32_t(j.text.size());
        j.text += text;
        s.end = uint32_t(j.text.size());
        s.style = sized(size);
        j.sections.push_back(s);
    }
    j.wrap_width = wrap;
    return j;
}

std::string line_texts(const TextJob& j, const LaidOutText& l) {
    std::string out;
    float y = -1;
    for (const LaidOutRun& r : l.runs) {
        if (y >= 0 && r.line_bottom != y) out += "|";
        y = r.line_bottom;
        out += j.text.substr(r.begin, r.end - r.begin) + ".";
    }
    return out;
}

// Like FixedMeasurer, but ")" and "(" are 11 px and "x" 9 px at size 14, as a
// proportional font has them wider than a space.
struct ParenMeasurer final : TextMeasurer {
    float text_width(std::string_view text, const CellTextStyle& style) override {
        float w = 0;
        for (char c : text) w += c == ')' || c == '(' ? 11.0f : c == 'x' ? 9.0f : 7.0f;
        return w * style.size / 14.0f;
    }
};

Sheet text_sheet() {
    Sheet s = new_sheet("S", 3, 6);
    return s;
}

}  // namespace

TEST(CellTextLayout, WrapsWholeWordsAcrossSections) {
    FixedMeasurer m;
    LaidOutText l;
    struct Case {
        TextJob job;
        const char* lines;
        float width, height;
    };
    std::vector<Case> cases;
    cases.push_back({job_of({{"one two three", 14}}), "one.two.three.", 13 * 7, 14});
    cases.push_back({job_of({{"one two three", 14}}, 60), "one.two.|three.", 49, 28});
    // A word wider than the line is not broken; it starts its own line.
    cases.push_back({job_of({{"a incomprehensibilities b", 14}}, 50), "a.|incomprehensibilities.|b.", 21 * 7, 42});
    // Newlines break lines, an empty line keeps its height.
    cases.push_back({job_of({{"x\n\ny", 14}}), "x.|y.", 7, 42});
    // A word across two sections moves whole: "Hel" + "lo" after "say".
    cases.push_back({job_of({{"say Hel", 14}, {"lo", 14}}, 40), "say.|Hel.lo.", 35, 28});
    for (Case& c : cases) {
        layout_text_job(c.job, m, l);
        EXPECT_EQ(line_texts(c.job, l), c.lines) << c.job.text;
        EXPECT_FLOAT_EQ(l.width, c.width) << c.job.text;
        EXPECT_FLOAT_EQ(l.height, c.height) << c.job.text;
    }
    // Sizes on one line: the line is as tall as its tallest piece, all on its bottom.
    TextJob mixed = job_of({{"big ", 28}, {"small", 14}});
    layout_text_job(mixed, m, l);
    ASSERT_EQ(l.runs.size(), 2u);
    EXPECT_FLOAT_EQ(l.height, 28);
    EXPECT_FLOAT_EQ(l.runs[0].y, 0);
    EXPECT_FLOAT_EQ(l.runs[1].y, 14);
    EXPECT_FLOAT_EQ(l.runs[1].x, 4 * 14);
    // Nothing for an empty text.
    TextJob empty = job_of({{"", 14}});
    layout_text_job(empty, m, l);
    EXPECT_TRUE(l.runs.empty());
}

TEST(CellTextLayout, TheLayoutChoiceOfACell) {
    FixedMeasurer m;
    TextJob job;
    Sheet s = text_sheet();
    ResolvedCellStyle st;
    st.text.size = 14;
    st.text.family = table_font_family_name(true, 0, false);
    // A General number too wide is shortened; in bold the same way; in italic not.
    s.grid[0][0] = Cell::make_number(3.14159265358979);
    EXPECT_EQ(cell_text_job(s, 0, 0, "3.14159265358979", st, NUMBER_FIT_INSET + 7 * 6, m, job), CellTextKind::FittedNumber);
    EXPECT_LE(job.text.size(), 6u);
    EXPECT_EQ(job.text.substr(0, 3), "3.1");
    st.text.bold = true;
    EXPECT_EQ(cell_text_job(s, 0, 0, "3.14159265358979", st, NUMBER_FIT_INSET + 7 * 6, m, job), CellTextKind::FittedNumber);
    st.text.bold = false;
    st.text.italic = true;
    EXPECT_EQ(cell_text_job(s, 0, 0, "3.14159265358979", st, NUMBER_FIT_INSET + 7 * 6, m, job), CellTextKind::Plain);
    EXPECT_EQ(job.text, "3.14159265358979");
    st.text.italic = false;
    // A number with a format of its own is never shortened: it fits whole, or "#"
    // fills the cell; a date too.
    st.number_format.kind = NumberFormatKind::Number;
    EXPECT_EQ(cell_text_job(s, 0, 0, "3.14", st, NUMBER_FIT_INSET + 28, m, job), CellTextKind::Plain);
    EXPECT_EQ(job.text, "3.14");
    EXPECT_EQ(cell_text_job(s, 0, 0, "3.14", st, NUMBER_FIT_INSET + 27, m, job), CellTextKind::Hashes);
    EXPECT_EQ(job.text, "###");
    EXPECT_EQ(cell_text_job(s, 0, 0, "3.14", st, 2, m, job), CellTextKind::Hashes);
    EXPECT_EQ(job.text, "#") << "at least one";
    st.number_format.kind = NumberFormatKind::General;
    s.grid[0][0] = Cell::make_datetime(46223);
    EXPECT_EQ(cell_text_job(s, 0, 0, "2026-07-20", st, 40, m, job), CellTextKind::Hashes);
    EXPECT_EQ(job.text, "#####");
    s.grid[0][0] = Cell::make_text("2026-07-20");
    EXPECT_EQ(cell_text_job(s, 0, 0, "2026-07-20", st, 40, m, job), CellTextKind::Plain) << "text is never hashed";
    s.grid[0][0] = Cell::make_number(3.14159265358979);
    // Wrapping 3 px from either edge, at least 8.
    st.wrap = true;
    EXPECT_EQ(cell_text_job(s, 0, 0, "3.14159265358979", st, 100, m, job), CellTextKind::Wrapped);
    EXPECT_FLOAT_EQ(job.wrap_width, 94);
    cell_text_job(s, 0, 0, "x", st, 12, m, job);
    EXPECT_FLOAT_EQ(job.wrap_width, 8);
    st.wrap = false;
    // Rich runs: their own colours over the cell's, bold unset follows the cell.
    auto runs = std::make_shared<std::vector<RichTextRun>>();
    RichTextRun hello;
    hello.text = "Hello ";
    hello.bold = true;
    RichTextRun world;
    world.text = "World";
    world.colour = Rgba{255, 0, 0, 255};
    world.font_size = 200;
    runs->push_back(hello);
    runs->push_back(world);
    s.grid[0][1] = Cell::make_text("Hello World");
    s.rich_text[CellKey{0, 1}] = runs;
    st.text.colour = Rgba{0, 0, 255, 255};
    st.text.bold = false;
    EXPECT_EQ(cell_text_job(s, 0, 1, "Hello World", st, 100, m, job), CellTextKind::Rich);
    ASSERT_EQ(job.sections.size(), 2u);
    EXPECT_EQ(job.text, "Hello World");
    EXPECT_STREQ(job.sections[0].style.family, "TessaroluneTableCalibriBold");
    EXPECT_EQ(job.sections[0].style.colour, (Rgba{0, 0, 255, 255})) << "no colour of its own: the cell's";
    EXPECT_STREQ(job.sections[1].style.family, "TessaroluneTableCalibri") << "bold unset: the cell's";
    EXPECT_EQ(job.sections[1].style.colour, (Rgba{255, 0, 0, 255}));
    EXPECT_FLOAT_EQ(job.sections[1].style.size, 96) << "clamped";
    st.text.bold = true;
    cell_text_job(s, 0, 1, "Hello World", st, 100, m, job);
    EXPECT_STREQ(job.sections[1].style.family, "TessaroluneTableCalibriBold");
    EXPECT_FALSE(cell_text_may_spill(s, 0, 1, true, st)) << "rich text never spills";
}

TEST(CellTextLayout, SpillWalk) {
    Sheet s = text_sheet();  // columns of 130 by default
    s.grid[0][0] = Cell::make_text("long");
    s.grid[0][3] = Cell::make_number(1);
    ResolvedCellStyle st;
    EXPECT_TRUE(cell_text_may_spill(s, 0, 0, true, st));
    // Through B and C, cut at D (not empty).
    CellSpill sp = cell_text_spill(s, 0, 0, 1000, 56, 186, 6);
    EXPECT_FLOAT_EQ(sp.right_edge, 186 + 260);
    EXPECT_EQ(sp.cover_end, 3u);
    // It fits after B: C is left alone.
    sp = cell_text_spill(s, 0, 0, 200, 56, 186, 6);
    EXPECT_FLOAT_EQ(sp.right_edge, 186 + 130);
    EXPECT_EQ(sp.cover_end, 2u);
    // Fits in its cell: no spill, no cover.
    sp = cell_text_spill(s, 0, 0, 100, 56, 186, 6);
    EXPECT_FLOAT_EQ(sp.right_edge, 186);
    EXPECT_EQ(sp.cover_end, 0u);
    // The overflow limit stops the walk; hidden columns add nothing.
    sp = cell_text_spill(s, 0, 0, 1000, 56, 186, 2);
    EXPECT_FLOAT_EQ(sp.right_edge, 186 + 130);
    s.hidden_columns.assign(6, false);
    s.hidden_columns[1] = true;
    sp = cell_text_spill(s, 0, 0, 1000, 56, 186, 6);
    EXPECT_FLOAT_EQ(sp.right_edge, 186 + 130);
    EXPECT_EQ(sp.cover_end, 3u);
    // Right-aligned and centred text spill too; wrapped text does not.
    for (uint8_t a : {ALIGN_CENTER, ALIGN_RIGHT}) {
        st.h_align = a;
        EXPECT_TRUE(cell_text_may_spill(s, 0, 0, true, st));
    }
    st.h_align = ALIGN_LEFT;
    st.wrap = true;
    EXPECT_FALSE(cell_text_may_spill(s, 0, 0, true, st));
    st.wrap = false;
    EXPECT_FALSE(cell_text_may_spill(s, 0, 0, false, st)) << "numbers do not spill";
    EXPECT_FALSE(cell_text_may_spill(s, 9, 0, true, st)) << "outside the grid";
}

// Right-aligned text spills to the left, centred text half its excess either side,
// each over empty cells only.
TEST(CellTextLayout, SpillLeftAndBothWays) {
    Sheet s = text_sheet();  // columns of 130 by default
    s.grid[0].resize(6);
    s.grid[0][3] = Cell::make_text("title");
    s.grid[0][5] = Cell::make_number(1);
    struct Case {
        uint64_t col;
        uint8_t align;
        float width;
        float left, right;  // edges relative to the cell's own
        uint64_t cover_begin, cover_end;
    };
    const Case cases[] = {
        {3, ALIGN_RIGHT, 200, -130, 0, 2, 0},     // over C
        {3, ALIGN_RIGHT, 1000, -390, 0, 0, 0},    // over A to C, the sheet's first column stops it
        {3, ALIGN_RIGHT, 100, 0, 0, 3, 0},        // fits: no spill
        {3, ALIGN_CENTER, 300, -130, 130, 2, 5},  // a little over C and E
        {3, ALIGN_CENTER, 1000, -390, 130, 0, 5}, // F is not empty: cut there
        {3, ALIGN_LEFT, 1000, 0, 130, 3, 5},
    };
    for (const Case& c : cases) {
        float x0 = 56 + 130.0f * float(c.col), x1 = x0 + 130;
        CellSpill sp = cell_text_spill(s, 0, c.col, c.width, x0, x1, 8, c.align);
        EXPECT_FLOAT_EQ(sp.left_edge - x0, c.left) << int(c.align) << " " << c.width;
        EXPECT_FLOAT_EQ(sp.right_edge - x1, c.right) << int(c.align) << " " << c.width;
        EXPECT_EQ(sp.cover_begin, c.cover_begin) << int(c.align) << " " << c.width;
        EXPECT_EQ(sp.cover_end, c.cover_end) << int(c.align) << " " << c.width;
    }
}

// A format code's "*x" fill is repeated until the text fills the cell; a number
// too wide for its text without the fill still shows "#".
TEST(CellTextLayout, AFillRepeatsAcrossTheCell) {
    FixedMeasurer m;
    TextJob job;
    Sheet s = text_sheet();
    s.custom_formats = {"_($* #,##0.00_);_($* (#,##0.00);_($* \"-\"??_);_(@_)", "0;0;0;@*."};
    ResolvedCellStyle st;
    st.text.size = 14;
    st.text.family = table_font_family_name(true, 0, false);
    st.number_format = NumberFormat::custom(0);
    s.grid[0][0] = Cell::make_number(1234.5);
    // " $1,234.50 " is 11 characters (77 px); 140 px take 9 blanks more.
    EXPECT_EQ(cell_text_job(s, 0, 0, " $1,234.50 ", st, NUMBER_FIT_INSET + 140, m, job), CellTextKind::Filled);
    EXPECT_EQ(job.text, " $" + std::string(9, ' ') + "1,234.50 ");
    EXPECT_EQ(cell_text_job(s, 0, 0, " $1,234.50 ", st, NUMBER_FIT_INSET + 80, m, job), CellTextKind::Filled);
    EXPECT_EQ(job.text, " $1,234.50 ") << "no whole blank left";
    EXPECT_EQ(cell_text_job(s, 0, 0, " $1,234.50 ", st, NUMBER_FIT_INSET + 76, m, job), CellTextKind::Hashes);
    // A text under a fourth section with a fill: dots to the edge.
    st.number_format = NumberFormat::custom(1);
    s.grid[0][1] = Cell::make_text("abc");
    EXPECT_EQ(cell_text_job(s, 0, 1, "abc", st, NUMBER_FIT_INSET + 45, m, job), CellTextKind::Filled);
    EXPECT_EQ(job.text, "abc...");
    // Without a fill nothing is added.
    s.custom_formats[1] = "0.00";
    EXPECT_EQ(cell_text_job(s, 0, 1, "abc", st, NUMBER_FIT_INSET + 45, m, job), CellTextKind::Plain);
    EXPECT_EQ(job.text, "abc");
}

// Glyphs 7.43 px wide that whole pixels make 7, as the other programs measure them.
struct FractionalMeasurer final : TextMeasurer {
    float text_width(std::string_view text, const CellTextStyle&) override { return float(text.size()) * 7.43f; }
    float fit_width(std::string_view text, const CellTextStyle&) override { return float(text.size()) * 7.0f; }
};

// A formatted number fits by its width in whole-pixel glyphs: "17,433,870" in a
// column 2 px either side wider than ten 7 px glyphs is drawn, not "#".
TEST(CellTextLayout, NumbersFitByWholePixelGlyphs) {
    FractionalMeasurer m;
    TextJob job;
    Sheet s = text_sheet();
    s.custom_formats = {"#,##0"};
    ResolvedCellStyle st;
    st.text.size = 14;
    st.text.family = table_font_family_name(true, 0, false);
    st.number_format = NumberFormat::custom(0);
    s.grid[0][0] = Cell::make_number(17433870);
    EXPECT_EQ(cell_text_job(s, 0, 0, "17,433,870", st, NUMBER_FIT_INSET + 70, m, job), CellTextKind::Plain);
    EXPECT_EQ(job.text, "17,433,870");
    EXPECT_EQ(cell_text_job(s, 0, 0, "17,433,870", st, NUMBER_FIT_INSET + 69, m, job), CellTextKind::Hashes);
}

// The blanks a fraction's placeholders leave after a whole number keep their width:
// "0    " under "# ?/?" ends its digit where the integer part of "1 1/2" ends, as
// the other programs draw it, not at the cell's right edge.
TEST(CellTextLayout, TrailingBlanksOfANumberKeepTheirWidth) {
    FixedMeasurer m;
    TextJob job;
    LaidOutText laid;
    Sheet s = text_sheet();
    s.custom_formats = {"# ?/?"};
    ResolvedCellStyle st;
    st.text.size = 14;
    st.text.family = table_font_family_name(true, 0, false);
    st.number_format = NumberFormat::custom(0);
    s.grid[0][0] = Cell::make_number(0);
    EXPECT_EQ(cell_text_job(s, 0, 0, "0    ", st, 200, m, job), CellTextKind::Plain);
    layout_text_job(job, m, laid);
    EXPECT_FLOAT_EQ(laid.width, 5 * 7);
    // A text keeps its trailing spaces out of its width.
    s.grid[0][1] = Cell::make_text("ab  ");
    st.number_format = NumberFormat::general();
    cell_text_job(s, 0, 1, "ab  ", st, 200, m, job);
    layout_text_job(job, m, laid);
    EXPECT_FLOAT_EQ(laid.width, 2 * 7);
}

// A format code's "_)" is as wide as ")": a positive and a negative number under
// "#,##0_);(#,##0)" end their digits at the same place; the blank counts at the
// end of the line and in a fill.
TEST(CellTextLayout, ABlankIsAsWideAsItsCharacter) {
    ParenMeasurer m;
    TextJob job;
    LaidOutText laid;
    Sheet s = text_sheet();
    s.custom_formats = {"#,##0_);(#,##0)", "_($* #,##0.00_);_($* (#,##0.00);_($* \"-\"??_);_(@_)", "_x0"};
    ResolvedCellStyle st;
    st.text.size = 14;
    st.text.family = table_font_family_name(true, 0, false);
    st.number_format = NumberFormat::custom(0);
    s.grid[0][0] = Cell::make_number(1234);
    s.grid[0][1] = Cell::make_number(-1234);
    EXPECT_EQ(cell_text_job(s, 0, 0, "1,234 ", st, 200, m, job), CellTextKind::Plain);
    layout_text_job(job, m, laid);
    EXPECT_FLOAT_EQ(laid.width, 5 * 7 + 11) << "the digits and the width of \")\"";
    cell_text_job(s, 0, 1, "(1,234)", st, 200, m, job);
    layout_text_job(job, m, laid);
    EXPECT_FLOAT_EQ(laid.width, 5 * 7 + 22);
    // Too narrow for the digits and the blank: "#".
    EXPECT_EQ(cell_text_job(s, 0, 0, "1,234 ", st, NUMBER_FIT_INSET + 45, m, job), CellTextKind::Hashes);
    // A leading "_x": the text starts one x in.
    st.number_format = NumberFormat::custom(2);
    s.grid[0][2] = Cell::make_number(5);
    cell_text_job(s, 0, 2, " 5", st, 200, m, job);
    layout_text_job(job, m, laid);
    ASSERT_EQ(laid.runs.size(), 1u);
    EXPECT_FLOAT_EQ(laid.runs[0].x, 9);
    // The accounting format: the fill takes what the blanks leave. " $1,234.50 " is
    // 9 characters of 7 px and the two blanks of 11: 85 px; 120 px take 5 blanks more.
    st.number_format = NumberFormat::custom(1);
    s.grid[0][3] = Cell::make_number(1234.5);
    EXPECT_EQ(cell_text_job(s, 0, 3, " $1,234.50 ", st, NUMBER_FIT_INSET + 120, m, job), CellTextKind::Filled);
    EXPECT_EQ(job.text, " $" + std::string(5, ' ') + "1,234.50 ");
    layout_text_job(job, m, laid);
    EXPECT_FLOAT_EQ(laid.width, 85 + 5 * 7);
    // A parenthesised number format without a blank (#,##0;(#,##0), as LibreOffice
    // writes it): the positive number ends at the edge, as the other programs draw it.
    st.number_format = NumberFormat::number(true, false, true, false, 0);
    EXPECT_EQ(cell_text_job(s, 0, 0, "1,234", st, 200, m, job), CellTextKind::Plain);
    layout_text_job(job, m, laid);
    EXPECT_FLOAT_EQ(laid.width, 5 * 7);
    cell_text_job(s, 0, 1, "(1,234)", st, 200, m, job);
    layout_text_job(job, m, laid);
    EXPECT_FLOAT_EQ(laid.width, 5 * 7 + 22);
}

// A warm layout of a cell with a fill or blanks allocates nothing: the grid lays
// out every visible cell on every frame.
TEST(CellTextLayout, AWarmFillAllocatesNothing) {
#if !defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "allocations are counted under the address sanitizer";
#else
    ASSERT_EQ(g_hooks, 1);
    ParenMeasurer m;
    TextJob job;
    LaidOutText laid;
    Sheet s = text_sheet();
    s.custom_formats = {"_($* #,##0.00_);_($* (#,##0.00);_($* \"-\"??_);_(@_)",
                        "0;0;0;@*-", "#,##0.00_);[Red](#,##0.00);\"-\"_);* @_)"};
    ResolvedCellStyle st;
    st.text.size = 14;
    st.text.family = table_font_family_name(true, 0, false);
    struct Lay { uint64_t col; uint32_t code; Cell cell; };
    const Lay lays[] = {
        {0, 0, Cell::make_number(-1234.5)},
        {1, 1, Cell::make_text("A text long enough to be kept outside the string itself")},
        {2, 2, Cell::make_text("Section header with a fill before it")},
        {3, 0, Cell::make_text("label")},
    };
    for (const Lay& l : lays) s.grid[0][l.col] = l.cell;
    auto lay_out_all = [&](bool count) {
        for (const Lay& l : lays) {
            st.number_format = NumberFormat::custom(l.code);
            const std::string text = format_with_code(l.cell, s.custom_formats[l.code]);
            uint64_t before = g_mallocs.load();
            cell_text_job(s, 0, l.col, text, st, 600, m, job);
            layout_text_job(job, m, laid);
            uint64_t after = g_mallocs.load();
            if (count) EXPECT_EQ(after - before, 0u) << job.text;
        }
    };
    lay_out_all(false);  // warm-up: the buffers grow
    lay_out_all(true);
#endif
}
