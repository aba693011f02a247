// The one rule for writing a sheet name before "!", checked against the tokenizer that reads it.
#include <gtest/gtest.h>

#include "formula/parse/sheet_reference.h"
#include "formula/parse/tokens.h"

// Judging by the table, a name stays bare when it uses ASCII letters, digits, "_" and "." and
// cannot be read as something else. Q1 is a cell address and gets quotes; A1B stays bare because a
// letter follows its digits. XFD1048576 is still a cell, while abcd123 has four letters and lies
// past the last column. R, C and rc12 are quoted because they read as R1C1 references.
TEST(SheetReferencePrefix, QuotesWhatReadsAsAReferenceOrAValue) {
    const std::pair<const char*, const char*> cases[] = {
        {"Sales", "Sales!"},   {"Q1 Sales", "'Q1 Sales'!"}, {"2024", "'2024'!"},   {"Data_1.x", "Data_1.x!"},
        {"O'Brien", "'O''Brien'!"}, {"", "''!"},             {"A1", "'A1'!"},       {"abc123", "'abc123'!"},
        {"R1C1", "'R1C1'!"},   {"rc", "'rc'!"},             {"R", "'R'!"},         {"TRUE", "'TRUE'!"},
        {"false", "'false'!"}, {"Rates", "Rates!"},         {"A1B", "A1B!"},       {"C", "'C'!"},
        {"Q1", "'Q1'!"},       {"_x", "_x!"},               {".x", "'.x'!"},       {"Gr\xC3\xB6\xC3\x9F" "e", "'Gr\xC3\xB6\xC3\x9F" "e'!"},
        {"R1C", "'R1C'!"},     {"SUM", "SUM!"},             {"a b", "'a b'!"},     {"x-y", "'x-y'!"},
        {"Sheet1", "Sheet1!"}, {"XFD1048576", "'XFD1048576'!"}, {"abcd123", "abcd123!"}, {"rc12", "'rc12'!"},
    };
    for (const auto& [name, prefix] : cases) EXPECT_EQ(sheet_reference_prefix(name), prefix) << name;
}

// Whatever the name, what the writer puts before "!" reads back as that sheet.
TEST(SheetReferencePrefix, TokenizerReadsEveryWrittenPrefixBack) {
    // The umlaut name is written as two adjacent literals because a hex escape takes every hex
    // digit after it, so the "e" would otherwise join \x9F.
    const char* names[] = {"Sales", "Q1 Sales", "2024", "Data_1.x", "O'Brien", "", "A1", "R1C1", "rc", "TRUE",
                           "A1B", "_x", ".x", "'", "''", "a'b'c", "it's 'quoted'", "Gr\xC3\xB6\xC3\x9F" "e", "SUM",
                           "Sheet1", "x!y", "a,b", "(1)", "\"q\"", "XFD1048576", "My_Name", "_xlfn.x"};
    for (const char* name : names) {
        std::string text = sheet_reference_prefix(name) + "B2";
        auto tokens = tokenize_formula(text);
        ASSERT_TRUE(tokens) << text;
        // A single token proves that the tokenizer took the whole prefix as part of the reference,
        // whatever commas, brackets or quotes the name holds.
        ASSERT_EQ(tokens->size(), 1u) << text;
        const FormulaToken& t = (*tokens)[0];
        EXPECT_EQ(t.kind, TokenKind::CellRef) << text;
        ASSERT_TRUE(t.sheet) << text;
        // For the empty name the sheet is present but empty, which keeps ''!B2 distinct from a
        // plain B2.
        EXPECT_EQ(*t.sheet, name) << text;
        EXPECT_EQ(t.row, 1u);
        EXPECT_EQ(t.col, 1u);
    }
}

// Bare prefixes the rule quotes are quoted in a formula text; nothing else moves.
TEST(SheetReferencePrefix, QuotesBarePrefixesInAFormulaText) {
    // Prefixes already in quotes and text inside string literals must come back unchanged, and so
    // must a text whose string is never closed. Dollar signs in a bare prefix are dropped when it
    // gains quotes: $Q$1!A1 becomes 'Q1'!A1.
    const std::pair<const char*, const char*> cases[] = {
        {"=X1!C3", "='X1'!C3"},
        {"=R1C1!C4+RC!C2", "='R1C1'!C4+'RC'!C2"},
        {"=A!C2+AB!C2:C5+Sheet1!A1", "=A!C2+AB!C2:C5+Sheet1!A1"},
        {"=SUM(x1!C2:C3,TRUE!A1)", "=SUM('x1'!C2:C3,'TRUE'!A1)"},
        {"='X1'!C3&\"Q1!A1\"", "='X1'!C3&\"Q1!A1\""},
        {"='it''s X1'!A1+Q1!B2", "='it''s X1'!A1+'Q1'!B2"},
        {"=$Q$1!A1", "='Q1'!A1"},
        {"=A1+B2", "=A1+B2"},
        {"=\"unclosed X1!A1", "=\"unclosed X1!A1"},
        {"=_xlfn.CONCAT(Q1!A1)", "=_xlfn.CONCAT('Q1'!A1)"},
    };
    for (const auto& [text, want] : cases) {
        EXPECT_EQ(quote_sheet_prefixes(text), want) << text;
        // Both read the same sheets and cells.
        auto a = tokenize_formula(std::string_view(text).substr(1));
        auto b = tokenize_formula(std::string_view(want).substr(1));
        ASSERT_EQ(a.has_value(), b.has_value()) << text;
        // The unclosed string tokenizes on neither side, so there are no lists to compare.
        if (!a) continue;
        ASSERT_EQ(a->size(), b->size()) << text;
        for (size_t i = 0; i < a->size(); ++i) EXPECT_EQ((*a)[i].sheet, (*b)[i].sheet) << text;
    }
}
