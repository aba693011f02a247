// Filled copies of a formula told without the tokenizer: a text that matches a known one must
// have the relative form and base that formula_relative_key gives it, and the copies of a
// fill-down must match. Cases where only the digits differ but the form does not (constants,
// absolute rows, text literals, names with digits, sheet prefixes, whole rows, rows out of
// range) must not match.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "formula/parse/form_template.h"
#include "formula/parse/tokens.h"

namespace {

bool make_template(const std::string& text, FormTemplate& t) {
    std::string key;
    uint32_t base_row = 0, base_col = 0;
    RelativeRowDigits rows;
    if (!formula_relative_key_rows(text, key, base_row, base_col, rows)) return false;
    make_form_template(t, text, rows, base_row, base_col, 7);
    return true;
}

// A match must agree with the tokenizer: same form as the known text, the candidate's base.
void expect_match_agrees(const std::string& known, const std::string& candidate, bool& matched) {
    FormTemplate t;
    matched = false;
    if (!make_template(known, t)) return;
    uint32_t row = 0, col = 0;
    matched = match_form_template(t, candidate, row, col);
    if (!matched) return;
    std::string known_key, key;
    uint32_t kr, kc, cr, cc;
    ASSERT_TRUE(formula_relative_key(known, known_key, kr, kc)) << known;
    ASSERT_TRUE(formula_relative_key(candidate, key, cr, cc)) << candidate;
    EXPECT_EQ(key, known_key) << known << " / " << candidate;
    EXPECT_EQ(row, cr) << known << " / " << candidate;
    EXPECT_EQ(col, cc) << known << " / " << candidate;
    EXPECT_EQ(t.form, 7u);
}

TEST(FormTemplate, FilledCopiesMatchAndOthersDoNot) {
    struct Case {
        const char* known;
        const char* candidate;
        bool match;
    };
    const Case cases[] = {
        {"A1*2+B1", "A2*2+B2", true},
        {"A9*2+B9", "A10*2+B10", true},                 // the rows' digits grow
        {"SUM(A1:C1)", "SUM(A30000:C30000)", true},
        {"IF(D1>E1,D1-E1,0)", "IF(D7>E7,D7-E7,0)", true},
        {"ROUND(F1/3,2)", "ROUND(F5/3,2)", true},       // the constants stay
        {"A1+B2", "A5+B6", true},
        {"A1+B2", "A5+B5", false},                      // the rows moved apart
        {"A1*2", "A2*3", false},                        // a constant changed
        {"$A$1+B1", "$A$1+B2", true},
        {"$A$1+B1", "$A$2+B2", false},                  // an absolute row is kept as it is
        {"A$1+B1", "A$1+B9", true},
        {"\"x1\"&A1", "\"x2\"&A2", false},              // digits in a text literal
        {"\"x1\"&A1", "\"x1\"&A2", true},
        {"Data!A1+A1", "Data!A2+A2", false},            // a prefixed relative row: no template
        {"SUM(1:1)+A1", "SUM(2:2)+A2", false},          // a whole row: no template
        {"LOG10(A1)", "LOG10(A2)", true},
        {"LOG10(A1)", "LOG11(A2)", false},
        {"A1", "A0", false},                            // row 0 does not exist
        {"A1", "A4294967296", true},                    // the last row a reference holds
        {"A1", "A4294967297", false},
        {"A1", "A00000000000000000002", true},          // leading zeros read as nothing
        {"A1", "A99999999999999999999999", false},
        {"A1+1.5", "A2+1.5", true},
        {"A1+1.5", "A2+1.25", false},
        {"A1+1E5", "A2+1E5", true},
        {"A1", "B1", false},                            // a column moved: letters are kept
        {"A1", "A1 ", false},
        {"A1", "A12X", false},
        {"SUM(A1:A3)", "SUM(A2:A4)", true},
        {"SUM(A1:A3)", "SUM(A2:A5)", false},
        {"1+2", "1+2", true},                           // no relative rows: the same text only
        {"1+2", "1+3", false},
    };
    for (const Case& c : cases) {
        bool matched = false;
        expect_match_agrees(c.known, c.candidate, matched);
        EXPECT_EQ(matched, c.match) << c.known << " / " << c.candidate;
    }
}

// Random texts from pieces whose digits play every role; each filled down by a random
// distance, and each compared with random others: a match always agrees with the tokenizer,
// and a fill-down whose rows all stay on the sheet always matches.
TEST(FormTemplate, RandomTextsAgreeWithTheTokenizer) {
    std::mt19937 rng(20261217);
    auto pick = [&](int n) { return (int)(rng() % (uint32_t)n); };
    // A piece's kind and row, drawn from its own seed, so a text and its copy share them.
    struct Piece {
        int kind;
        int64_t row;
    };
    auto piece_of = [](int seed) {
        std::mt19937 local((uint32_t)seed);
        const int kind = (int)(local() % 9);
        return Piece{kind, 1 + (int64_t)(local() % 50)};
    };
    auto piece = [&](int64_t shift, int seed) -> std::string {
        const auto [kind, row] = piece_of(seed);
        switch (kind) {
        case 0: return "A" + std::to_string(row + shift);
        case 1: return "$B$" + std::to_string(row);
        case 2: return "C$" + std::to_string(row);
        case 3: return std::to_string(row % 7);
        case 4: return "\"t" + std::to_string(row) + "\"";
        case 5: return "Data!D" + std::to_string(row + shift);
        case 6: return "SUM(E" + std::to_string(row + shift) + ":F" + std::to_string(row + shift + 2) + ")";
        case 7: return "LOG10(G" + std::to_string(row + shift) + ")";
        default: return std::to_string(row) + ":" + std::to_string(row);
        }
    };
    const char* ops[] = {"+", "-", "*", "&", ">", ","};
    int matched_fills = 0;
    for (int n = 0; n < 400; ++n) {
        const int count = 1 + pick(4);
        std::vector<int> seeds(count);
        for (int& s : seeds) s = (int)rng();
        std::vector<int> joins(count);
        for (int& j : joins) j = pick(6);
        auto text = [&](int64_t shift) {
            std::string t;
            for (int i = 0; i < count; ++i) {
                if (i) t += ops[joins[i]];
                t += piece(shift, seeds[i]);
            }
            return t;
        };
        const std::string known = text(0);
        const int64_t shift = pick(3) == 0 ? -(int64_t)pick(60) : (int64_t)pick(100000);
        const std::string copy = text(shift);
        bool matched = false;
        expect_match_agrees(known, copy, matched);
        // Only plain cells' rows move; a copy with a row off the sheet reads otherwise.
        bool plain = true, on_sheet = true;
        for (int i = 0; i < count; ++i) {
            const auto [kind, row] = piece_of(seeds[i]);
            if (kind == 5 || kind == 8) plain = false;
            if ((kind == 0 || kind == 6 || kind == 7) && row + shift < 1) on_sheet = false;
        }
        if (plain && on_sheet) {
            EXPECT_TRUE(matched) << known << " / " << copy;
            matched_fills += matched;
        }
        // And against an unrelated text.
        bool other = false;
        expect_match_agrees(known, text(0) + "+1", other);
        EXPECT_FALSE(other);
    }
    EXPECT_GT(matched_fills, 50);
}

}  // namespace
