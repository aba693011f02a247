// Row labels and unit words: candidates, scores and the unit-only captions.
#include <gtest/gtest.h>

#include "analysis/row_labels.h"

namespace {

// Position in the braces becomes the column number: the tests compare it with
// LabelCandidate::column and pass it as value_column, so inserting a cell shifts the expectations
// behind it.
std::vector<Cell> row_of(std::initializer_list<Cell> cells) { return std::vector<Cell>(cells); }
Cell text(const char* s) { return Cell::make_text(s); }

TEST(RowLabels, WhitespaceIsNormalisedOverTheUnicodeList) {
    EXPECT_EQ(normalize_whitespace("  Gross   margin "), "Gross margin");
    EXPECT_EQ(normalize_whitespace("\t\n\v\f\r "), "");
    // NBSP, ideographic space, U+2028 and U+205F split words; U+200B (zero width) does not.
    EXPECT_EQ(normalize_whitespace("a\xc2\xa0" "b\xe3\x80\x80" "c\xe2\x80\xa8" "d\xe2\x81\x9f" "e\xe2\x80\x8b" "f"),
              "a b c d e\xe2\x80\x8b" "f");
    // The leading U+0085 is trimmed, while U+1680, U+200A and U+202F each become one plain space.
    EXPECT_EQ(normalize_whitespace("\xc2\x85x\xe1\x9a\x80y\xe2\x80\x8az\xe2\x80\xafw"), "x y z w");
    // The words are string views, so the text they are cut from has to outlive them; a literal
    // does.
    std::vector<std::string_view> words = split_whitespace_vec(" Net\tincome (loss) ");
    ASSERT_EQ(words.size(), 3u);
    EXPECT_EQ(words[2], "(loss)");
}

TEST(RowLabels, UnitOnlyTexts) {
    // Empty text, a lone dash and "n/a" count as unit-only too. The yen literal is split before
    // "b" because b is a hex digit and would be swallowed by the \xa5 escape.
    for (const char* t : {"USD m", "(in thousands)", "% chg yoy", "EUR 000s", "", "-", "(%)", "$m", "$", "us$", "£bn",
                          "\xe2\x82\xac'000", "hk$000", "usd", "eurm", "gbpbn", "[USD mn]", "x", "n/a", "chg vs. yoy",
                          "bps", "Sequential growth", "(JPY bn)", "\xc2\xa5" "b", "  ( units ) "}) {
        SCOPED_TRACE(t);
        EXPECT_TRUE(is_unit_only_text(t));
    }
    // One word that is no unit is enough to refuse the text, and a glued unit has to match whole:
    // "usd" passes above, "usdx" does not.
    for (const char* t : {"Revenue (USD m)", "Q1", "2024", "usd/eur", "usdx", "$mx", "abcd$", "Margin %",
                          "m\xc3\xa9" "m", "cash"}) {
        SCOPED_TRACE(t);
        EXPECT_FALSE(is_unit_only_text(t));
    }
}

TEST(RowLabels, FloatLiterals) {
    for (const char* t : {"1.5e3", "-inf", "NaN", "+Infinity", "12", ".5", "5.", "-1E-7", "0"}) {
        SCOPED_TRACE(t);
        EXPECT_TRUE(is_float_literal(t));
    }
    // The thousands comma makes "1,234" no literal, which is why it survives as a candidate in the
    // next test, with a word count of 0.
    for (const char* t : {"1,234", "1.2.3", "e5", "1e", "1e+", "--1", "inf.", "", "+", "."}) {
        SCOPED_TRACE(t);
        EXPECT_FALSE(is_float_literal(t));
    }
}

TEST(RowLabels, CandidatesSkipFormulasNumbersHeadersAndUnits) {
    std::vector<Cell> row = row_of({text("#DIV/0!"), text("=A1+B1"), text("1.5e3"), text("-inf"), text("NaN"),
                                    text("FY24"), text("USD m"), Cell::make_number(7), text("   "), text("1,234"),
                                    text("  Net   income (loss) "), Cell::make_bool(true), text("EPS - Q4")});
    std::vector<LabelCandidate> c = collect_label_candidates(row);
    ASSERT_EQ(c.size(), 3u);
    EXPECT_EQ(c[0].text, "1,234");
    EXPECT_EQ(c[0].column, 9u);
    EXPECT_EQ(c[0].word_count, 0u);
    EXPECT_EQ(c[1].text, "Net income (loss)");
    EXPECT_EQ(c[1].column, 10u);
    EXPECT_EQ(c[1].word_count, 3u);
    EXPECT_EQ(c[2].word_count, 1u);
    // The walk resumes where it stopped.
    uint64_t column = 10;
    // The column is both input and output: the search starts at 10, finds its label there and
    // leaves 11, one past the hit.
    std::optional<LabelCandidate> next = next_label_candidate(row, column);
    ASSERT_TRUE(next);
    EXPECT_EQ(next->column, 10u);
    EXPECT_EQ(column, 11u);
    EXPECT_TRUE(collect_label_candidates(row_of({Cell::make_number(1), text("2024"), text("#N/A")})).empty());
    EXPECT_FALSE(pick_row_label({}, 0));
}

TEST(RowLabels, Scores) {
    struct ScoreCase {
        std::vector<Cell> row;
        uint64_t value_column;
        const char* label;
        double score;
    };
    // Revenue at column 0 and the value at 40 are 40 apart: 1.007 for an adjacent left label, less
    // 39 steps of 0.018, gives 0.305.
    std::vector<Cell> far(41);
    far[0] = text("Revenue");
    std::vector<Cell> gp_vs_far(16);
    gp_vs_far[0] = text("Revenue");  // 14 columns left of the value: 0.773
    gp_vs_far[13] = text("GP");      // directly left, short: 0.757
    std::vector<Cell> gp_vs_farther(17);
    gp_vs_farther[0] = text("Revenue");  // 15 columns away: 0.755
    gp_vs_farther[14] = text("GP");
    // The labels are 50 and 49 columns from the value at 50, both beyond the cap, so both get the
    // 0.305 of distance 40.
    std::vector<Cell> two_far(51);
    two_far[0] = text("Alpha");
    two_far[1] = text("Beta");
    // The expected scores fit together: each further column costs 0.018, so Revenue falls from
    // 0.989 at distance 2 to 0.773 at 14 and 0.755 at 15. The short GP gets 0.757 instead of 1.007
    // when adjacent, which places it between those last two. The five-word label on the right
    // reaches 1.077 despite lacking the 0.03 for the left side.
    const ScoreCase cases[] = {
        {row_of({text("Revenue"), Cell(), Cell::make_number(1)}), 2, "Revenue", 0.989},
        {row_of({Cell::make_number(1), text("Net income attributable to owners")}), 0,
         "Net income attributable to owners", 1.077},
        {far, 40, "Revenue", 0.305},
        {row_of({text("GP"), Cell::make_number(1)}), 1, "GP", 0.757},
        {gp_vs_far, 14, "Revenue", 0.773},
        {gp_vs_farther, 15, "GP", 0.757},
        // Equal distance on both sides: the left one wins by the 0.03.
        {row_of({text("Left"), Cell::make_number(1), text("Right")}), 1, "Left", 1.007},
        // The nearest of three, left of the value.
        {row_of({text("Alpha"), text("Beta"), Cell::make_number(1), text("Gamma")}), 2, "Beta", 1.007},
        // Equal scores (both past the 40-column cap): the earlier candidate stays.
        {two_far, 50, "Alpha", 0.305},
    };
    for (const ScoreCase& c : cases) {
        SCOPED_TRACE(c.label);
        std::optional<RowLabel> l = pick_row_label(collect_label_candidates(c.row), c.value_column);
        ASSERT_TRUE(l);
        EXPECT_EQ(l->text, c.label);
        // The scores are sums of decimal fractions that binary doubles cannot hold exactly, hence
        // a tolerance instead of equality.
        EXPECT_NEAR(l->score, c.score, 1e-12);
    }
    // The value's own column is never its label.
    EXPECT_FALSE(pick_row_label(collect_label_candidates(row_of({text("Only")})), 0));
}

}  // namespace
