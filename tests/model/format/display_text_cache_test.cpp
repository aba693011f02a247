// The per-sheet display-text cache and the painted text of grid cells.
#include <gtest/gtest.h>

#include <cstdlib>
#include <type_traits>
#include <vector>
#include <unistd.h>

#include "model/format/display_text.h"
#include "model/format/display_text_cache.h"
#include "model/sheet.h"
#include "support/test_support.h"

namespace {

// The four flags, all off here, are digit grouping, percent, parentheses for negatives and a dash
// for zero; with 2 decimals, 2.5 shows as "2.50".
const NumberFormat kTwoDecimals = NumberFormat::number(false, false, false, false, 2);

// Counts stored entries by reading the container directly, so the count itself never looks up,
// adds or drops an entry.
size_t cache_size(const Sheet& s) { return s.display_text_cache.cache.entries.size(); }

// Hits and recomputations give equal strings, so the test tells them apart by the address of the
// shared text. Each cache test skips under the bypass flag, since nothing is stored then.
TEST(DisplayTextCache, HitsUntilAWriteOrAnotherFormat) {
    if (no_text_cache_flag()) GTEST_SKIP() << "QX_NO_TEXT_CACHE is set";
    Sheet s = new_sheet("S", 10, 5);
    set_cell_from_input(s, 1, 1, "2.5");
    const Cell& cell = s.grid[1][1];

    SharedText a = cached_display_text(s, 1, 1, cell, kTwoDecimals);
    EXPECT_EQ(*a, "2.50");
    SharedText b = cached_display_text(s, 1, 1, cell, kTwoDecimals);
    EXPECT_EQ(a.get(), b.get()) << "a hit shares the stored text";
    EXPECT_EQ(s.display_text_cache.cache.stamp, s.generation);

    // Another format for the same cell recomputes and replaces the entry.
    SharedText g = cached_display_text(s, 1, 1, cell, NumberFormat::general());
    EXPECT_EQ(*g, "2.5");
    EXPECT_EQ(cache_size(s), 1u);
    // The new format replaced the two-decimal entry, so going back recomputes as well. Because a
    // still owns the first text, its address cannot be reused, and a different pointer proves a
    // new text.
    EXPECT_NE(cached_display_text(s, 1, 1, cell, kTwoDecimals).get(), a.get());

    // Any write of the sheet, even of another cell, invalidates everything.
    SharedText before = cached_display_text(s, 1, 1, s.grid[1][1], kTwoDecimals);
    cached_display_text(s, 2, 2, s.grid[2][2], kTwoDecimals);
    EXPECT_EQ(cache_size(s), 2u);
    // This write goes to a cell that was never cached. It changes the sheet's generation, so the
    // stamp no longer matches and both entries are dropped, not just one.
    set_cell_from_input(s, 7, 0, "x");
    SharedText after = cached_display_text(s, 1, 1, s.grid[1][1], kTwoDecimals);
    EXPECT_NE(before.get(), after.get());
    EXPECT_EQ(*after, "2.50");
    // One entry, not two: only the cell asked for after the write is stored again.
    EXPECT_EQ(cache_size(s), 1u);
    EXPECT_EQ(s.display_text_cache.cache.stamp, s.generation);
    EXPECT_EQ(*before, "2.50") << "texts outlive their entries";

    // Formats compare by the parameters of their kind.
    NumberFormat custom0 = NumberFormat::custom(0), custom1 = NumberFormat::custom(1);
    // Both formats are of the custom kind and differ only in their index into this list. A compare
    // by kind alone would hand the "2.5" made for index 0 to the lookup with index 1.
    s.custom_formats = {"0.0", "0.000"};
    EXPECT_EQ(*cached_display_text(s, 1, 1, s.grid[1][1], custom0), "2.5");
    EXPECT_EQ(*cached_display_text(s, 1, 1, s.grid[1][1], custom1), "2.500");
}

TEST(DisplayTextCache, MissAtTheCapEmptiesAndReleases) {
    if (no_text_cache_flag()) GTEST_SKIP() << "QX_NO_TEXT_CACHE is set";
    Sheet s = new_sheet("S", 1, 1);
    Cell one = Cell::make_number(1);
    // The key is the row and column passed in, and the cell is passed separately, so a 1x1 sheet
    // can fill the cache with rows 0 to cap - 1.
    for (uint32_t i = 0; i < k_display_text_cache_cap; ++i) cached_display_text(s, i, 0, one, kTwoDecimals);
    EXPECT_EQ(cache_size(s), k_display_text_cache_cap);
    // Kept for the last check: emptying the entries while holding on to their allocation would
    // leave the capacity unchanged.
    size_t capacity = s.display_text_cache.cache.entries.capacity();
    // A hit at the cap keeps everything.
    cached_display_text(s, 5, 0, one, kTwoDecimals);
    EXPECT_EQ(cache_size(s), k_display_text_cache_cap);
    // A miss at the cap starts over with fresh storage.
    EXPECT_EQ(*cached_display_text(s, 999999, 0, one, kTwoDecimals), "1.00");
    EXPECT_EQ(cache_size(s), 1u);
    EXPECT_LT(s.display_text_cache.cache.entries.capacity(), capacity);
}

TEST(DisplayTextCache, CopiedSheetStartsEmpty) {
    if (no_text_cache_flag()) GTEST_SKIP() << "QX_NO_TEXT_CACHE is set";
    Sheet s = new_sheet("S", 2, 2);
    cached_display_text(s, 0, 0, s.grid[0][0], kTwoDecimals);
    // The copy gets the sheet's data but none of its cached texts, and the source keeps its own
    // entry.
    Sheet copy = s;
    EXPECT_EQ(cache_size(copy), 0u);
    EXPECT_EQ(cache_size(s), 1u);
}

// Growing a vector of sheets moves them only when the move cannot throw; otherwise
// every sheet-tab insert would copy whole grids.
static_assert(std::is_nothrow_move_constructible_v<Sheet> && std::is_nothrow_move_assignable_v<Sheet>);

TEST(DisplayTextCache, MovedSheetKeepsItsCacheAndGridStorage) {
    if (no_text_cache_flag()) GTEST_SKIP() << "QX_NO_TEXT_CACHE is set";
    std::vector<Sheet> sheets;
    sheets.push_back(new_sheet("S", 2, 2));
    cached_display_text(sheets[0], 0, 0, sheets[0].grid[0][0], kTwoDecimals);
    // Moving a vector hands over its buffer, so the address of the first cell stays the same
    // through a move and changes in a copy.
    const Cell* cells = sheets[0].grid[0].data();
    for (int i = 0; i < 8; ++i) sheets.push_back(new_sheet("T", 1, 1));  // reallocates
    EXPECT_EQ(sheets[0].grid[0].data(), cells) << "the grid was copied, not moved";
    EXPECT_EQ(cache_size(sheets[0]), 1u);
    // From here sheets[0] is moved from, so the remaining checks use only the new object.
    Sheet moved = std::move(sheets[0]);
    EXPECT_EQ(cache_size(moved), 1u);
    cached_display_text(moved, 0, 0, moved.grid[0][0], kTwoDecimals);
    EXPECT_EQ(cache_size(moved), 1u) << "the moved entry is still hit";
}

TEST(DisplayTextCacheDeathTest, BrokenLockEndsTheProcess) {
    if (no_text_cache_flag()) GTEST_SKIP() << "QX_NO_TEXT_CACHE is set";
    // In this style the child process starts the test binary afresh and runs this test from its
    // top, so the setup below happens in the child too.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    Sheet s = new_sheet("S", 2, 2);
    s.display_text_cache.poisoned = true;  // a holder failed while formatting
    // The lookup must end the process rather than return a text. The death happens in the child,
    // and the pattern is matched against what it wrote to stderr.
    EXPECT_DEATH(cached_display_text(s, 0, 0, s.grid[0][0], kTwoDecimals), "paint-thread only");
}

TEST(NoTextCacheFlag, AnyValidUnicodeValue) {
    // Null stands for an unset variable. Being set is what counts, so the empty text and "0" both
    // disable the cache, while bytes that are not valid UTF-8 count as unset.
    EXPECT_FALSE(text_cache_disabled_by(nullptr));
    EXPECT_TRUE(text_cache_disabled_by(""));
    EXPECT_TRUE(text_cache_disabled_by("0"));
    EXPECT_TRUE(text_cache_disabled_by("\xC3\xA9"));
    EXPECT_FALSE(text_cache_disabled_by("\xFF"));
    EXPECT_FALSE(text_cache_disabled_by("\xED\xA0\x80"));  // a surrogate
}

// Runs itself again with QX_NO_TEXT_CACHE set to the empty text: the flag is
// read once per process, so only a fresh process shows the bypass.
TEST(NoTextCacheFlag, EmptyValueBypassesTheCache) {
    // The first pass runs without the flag, starts the child and returns. The child finds the flag
    // set and goes on to the checks below, so it does not start another process.
    if (!no_text_cache_flag()) {
        // The path uses this process's id because /proc/self would name whichever process opens
        // it. Failed checks in the child make its exit status non-zero, which is all the parent
        // sees.
        std::string cmd = "QX_NO_TEXT_CACHE= /proc/" + std::to_string(getpid()) +
                          "/exe --gtest_filter=NoTextCacheFlag.EmptyValueBypassesTheCache >/dev/null 2>&1";
        EXPECT_EQ(run_command(cmd), 0);
        return;
    }
    Sheet s = new_sheet("S", 2, 2);
    set_cell_from_input(s, 0, 0, "3");
    SharedText a = cached_display_text(s, 0, 0, s.grid[0][0], kTwoDecimals);
    SharedText b = cached_display_text(s, 0, 0, s.grid[0][0], kTwoDecimals);
    EXPECT_EQ(*a, "3.00");
    // Both texts are alive at once, so different addresses mean each call formatted anew.
    EXPECT_NE(a.get(), b.get());
    EXPECT_EQ(cache_size(s), 0u);
    EXPECT_EQ(s.display_text_cache.cache.stamp, 0u);
    EXPECT_EQ(*grid_cell_text(s, 0, 0).text, "3");
    EXPECT_EQ(cache_size(s), 0u);
}

TEST(GridCellText, EffectiveFormatAndAlignmentHint) {
    Sheet s = new_sheet("S", 3, 3);
    set_cell_from_input(s, 0, 0, "0.5");
    set_cell_from_input(s, 0, 1, "0.5");
    set_cell_from_input(s, 0, 2, "0.5");
    set_cell_from_input(s, 1, 0, "label");
    s.grid[1][1] = Cell::make_datetime(45000.75);
    // Entry 0 keeps the default format. The runs below refer to cells by row and column and to
    // this table by index.
    std::vector<CellFormat> formats(3);
    formats[1].number_format = NumberFormat::number(false, true, false, false, 0);  // 0%
    formats[2].number_format = NumberFormat::datetime(DATETIME_DATE);
    s.cell_formats = std::make_shared<const std::vector<CellFormat>>(formats);
    format_runs_push(s.format_runs, 0, 0, 1);
    format_runs_push(s.format_runs, 0, 1, 1);
    format_runs_push(s.format_runs, 0, 2, 7);  // beyond the style table: General
    format_runs_push(s.format_runs, 1, 1, 2);
    CellStyle style;
    style.number_format = kTwoDecimals;
    // This cell also has a run pointing at 0%, yet "0.50" is expected: a number format in the
    // sheet's own style wins over the imported one.
    s.styles[CellKey{0, 1}] = style;
    CellStyle bold_only;
    bold_only.bold = true;
    s.styles[CellKey{0, 0}] = bold_only;  // sets no format: the imported one applies

    struct Case { uint64_t row, col; const char* text; bool is_text; };
    const Case cases[] = {
        {0, 0, "50%", false},  {0, 1, "0.50", false}, {0, 2, "0.5", false}, {1, 0, "label", true},
        {1, 1, "2023-03-15", false}, {2, 2, "", false}, {50, 0, "", false}, {0, 50, "", false},
    };
    for (const Case& c : cases) {
        GridCellText t = grid_cell_text(s, c.row, c.col);
        // Even cells outside the 3x3 grid must give a text object, an empty one; the assert stops
        // here before the next line dereferences it.
        ASSERT_TRUE(t.text) << c.row << "," << c.col;
        EXPECT_EQ(*t.text, c.text) << c.row << "," << c.col;
        EXPECT_EQ(t.is_text, c.is_text) << c.row << "," << c.col;
    }
    // A style change does not bump the generation; the format compare sees it.
    s.styles[CellKey{0, 1}].number_format = NumberFormat::general();
    EXPECT_EQ(*grid_cell_text(s, 0, 1).text, "0.5");
}

}  // namespace
