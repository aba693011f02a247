// Text functions as tables of formula -> display text. Positions and lengths count
// characters; PROPER and the case mappings are also checked against a peer in
// functions_peer_test.cpp.
#include <gtest/gtest.h>

#include "support/formula_harness.h"

namespace {

// Puts a Text cell straight into the grid, so that blanks, tabs and line breaks arrive exactly as
// given, whatever typing the same text would make of them.
void put_text(Workbook& wb, const char* ref, const char* text) {
    // Typing a placeholder comes first because the grid is indexed directly below, which is valid
    // only for a cell it already holds.
    type_cell(wb, ref, "x");
    ParsedRef r = harness_ref(wb, ref);
    Sheet& s = wb.sheets[r.sheet];
    // The grid begins at the sheet's origin, so sheet positions are shifted before indexing: with
    // origin_row 2, row 5 is grid[3].
    s.grid[r.row - s.origin_row][r.col - s.origin_col] = Cell::make_text(text);
}

// LEN measures the display text: 1/3 shows as "0." and 15 digits, 17 characters. Given A1:A3 it
// reads only the top-left cell, whose 3+1+2+1+1 characters make 8. TRIM removes plain spaces only,
// so A3 keeps its tab, no-break space and line break, and the single space before b stays as well:
// 6 characters.
TEST(TextFunctions, LengthsAndTrim) {
    Workbook wb;
    put_text(wb, "A1", "   a  b ");
    put_text(wb, "A2", "    ");
    put_text(wb, "A3", "\ta\xC2\xA0 b\n");  // tab, no-break space and line break stay
    uint32_t row = 1;
    for (FormulaCase c : std::initializer_list<FormulaCase>{
             {"=LEN(1/3)", "17"},
             {"=LEN(TRUE)", "4"},
             {"=LEN(Z1)", "0"},
             {"=LEN(\"h\xC3\xA9llo\")", "5"},
             {"=LEN(\"\xF0\x9F\x98\x80x\")", "2"},  // one character outside the BMP
             {"=LEN(NA())", "#N/A"},
             {"=LEN(A1:A3)", "8"},
             {"=TRIM(A1)", "a b"},
             {"=TRIM(A2)", ""},
             {"=LEN(TRIM(A3))", "6"},
             {"=TRIM(\"  x  \")&\"|\"", "x|"},
             {"=LEN()", "#VALUE!"},
         }) {
        // Each formula gets its own row in column AZ, clear of the inputs in A1:A3 and of Z1,
        // which must stay empty for its length of 0.
        std::string ref = "AZ" + std::to_string(row++);
        type_cell(wb, ref, c.formula);
        EXPECT_EQ(eval_cell_text(wb, ref), c.expected) << c.formula;
    }
}

// Case mapping may change the length, as sharp s becomes SS. PROPER raises a letter that follows a
// non-letter and lowers the others; digits, hyphens and apostrophes count as non-letters, which
// gives "2Nd" and "O'Neil". The first literal is split after \x9F because the e that follows is a
// hex digit and would be read as part of the escape.
TEST(TextFunctions, CaseMapping) {
    check_formulas({},
                   {
                       {"=UPPER(\"stra\xC3\x9F" "e\")", "STRASSE"},
                       {"=LOWER(\"\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3\")", "\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x82"},  // final sigma
                       {"=LOWER(\"\xCE\xA3\xCE\x91\")", "\xCF\x83\xCE\xB1"},  // not final: plain sigma
                       {"=UPPER(\"abc-\xC3\xA9\")", "ABC-\xC3\x89"},
                       {"=LOWER(\"ABC\")", "abc"},
                       {"=UPPER(1.5)", "1.5"},
                       {"=LOWER(TRUE)", "true"},
                       {"=UPPER(NA())", "#N/A"},
                       {"=PROPER(\"hello wORLD-foo\")", "Hello World-Foo"},
                       {"=PROPER(\"2nd\")", "2Nd"},
                       {"=PROPER(\"o'neil\")", "O'Neil"},
                       {"=PROPER(\"\xC3\xA9T\xC3\x89 \xC3\xA0 paris\")", "\xC3\x89t\xC3\xA9 \xC3\x80 Paris"},
                       {"=PROPER(\"\xCE\xB1\xCE\x92\xCE\x93\")", "\xCE\x91\xCE\xB2\xCE\xB3"},
                       {"=PROPER(\"a1b\")", "A1B"},
                       {"=PROPER(\"\")", ""},
                   });
}

// VALUE accepts surrounding blanks, exponents and ISO dates, but no thousands separator, empty
// text or Bool. A number goes through its display text: 0.1+0.2 is 0.30000000000000004 in binary,
// shows as 0.3 and is read back as exactly 0.3, so the comparison holds.
TEST(TextFunctions, Value) {
    check_formulas({{"A1", "2024-01-15"}},
                   {
                       {"=VALUE(\"1e3\")", "1000"},
                       {"=VALUE(\" 12 \")", "12"},
                       {"=VALUE(\"2024-01-15\")", "45306"},
                       {"=VALUE(TRUE)", "#VALUE!"},
                       {"=VALUE(0.1+0.2)", "0.3"},
                       {"=VALUE(0.1+0.2)=0.3", "TRUE"},  // rounded through its display text
                       {"=VALUE(\"1,000\")", "#VALUE!"},
                       {"=VALUE(\"\")", "#VALUE!"},
                       {"=VALUE(\"abc\")", "#VALUE!"},
                       {"=VALUE(A1)", "45306"},
                       {"=VALUE(NA())", "#N/A"},
                   });
}

// Arguments are joined from left to right and the first error ends the join, so 1/0 wins over the
// NA() after it. Empty cells add nothing, and a LET name bound to a range still joins all its
// cells. The whole-sheet range spans 1048576 x 16384 positions, about 17 billion, so visiting each
// one would never finish in a test.
TEST(TextFunctions, Concatenate) {
    check_formulas({{"A1", "1"}, {"B1", "=TRUE"}, {"C1", "=NA()"}, {"D1", "x"}, {"Data!B2", "y"}, {"Data!C9", "z"}},
                   {
                       {"=CONCATENATE(A1:B1)", "1TRUE"},
                       {"=CONCATENATE(A1:C1)", "#N/A"},
                       {"=CONCAT(\"a\",\"b\")", "ab"},
                       {"=CONCATENATE()", ""},
                       {"=CONCATENATE(A1,\"-\",D1,Z9)", "1-x"},
                       {"=CONCATENATE(A1:D1,NA())", "#N/A"},
                       {"=CONCATENATE(LET(r,A1:B1,r),\"!\")", "1TRUE!"},
                       {"=CONCATENATE(1/0,NA())", "#DIV/0!"},  // the first error met
                       // A whole-sheet range walks only the stored cells.
                       {"=CONCATENATE(Data!A1:XFD1048576)", "yz"},
                   });
}

// Counts are cut to whole numbers, 1.9 to 1, and a count past the end takes what is there, while a
// negative one is an error. MID starts at 1: start 7 in a six-character text gives empty text,
// start 0 an error. 10^400 exceeds the largest double, about 1.8E308, so the argument is already
// #NUM! when LEFT gets it.
TEST(TextFunctions, LeftMidAndRight) {
    check_formulas({{"A1", "abc"}},
                   {
                       {"=LEFT(\"abc\",0)", ""},
                       {"=LEFT(\"abc\",5)", "abc"},
                       {"=LEFT(\"abc\")", "a"},
                       {"=LEFT(\"abc\",-1)", "#VALUE!"},
                       {"=LEFT(\"abc\",1.9)", "a"},
                       {"=LEFT(NA())", "#N/A"},
                       {"=LEFT(\"abc\",NA())", "#N/A"},
                       {"=LEFT(\"abc\",10^400)", "#NUM!"},  // the overflow's error
                       {"=LEFT(\"h\xC3\xA9llo\",2)", "h\xC3\xA9"},
                       {"=LEFT(12345,2)", "12"},
                       {"=RIGHT(NA())", "A"},
                       {"=RIGHT(A1,5)", "abc"},
                       {"=MID(\"abcdef\",2,3)", "bcd"},
                       {"=MID(\"abcdef\",7,2)", ""},
                       {"=MID(\"abcdef\",0,1)", "#VALUE!"},
                       {"=MID(\"abcdef\",1,-1)", "#VALUE!"},
                       {"=MID(\"abcdef\",0,NA())", "#VALUE!"},  // the start is checked first
                       {"=MID(\"abcdef\",5,100)", "ef"},
                       {"=MID(\"h\xC3\xA9llo\",2,1)", "\xC3\xA9"},
                       {"=MID(NA(),1,1)", "#N/A"},
                       {"=MID(\"abc\",1)", "#VALUE!"},
                   });
}

// Matches are taken from left to right without overlap: "aaaa" holds "aa" at 1 and 3, not at 2.
// Instance 2 therefore gives "aab", and instance 3 does not exist, which leaves the text
// unchanged. Errors surface in argument order, so NA() as the text wins over 1/0 as the search
// text.
TEST(TextFunctions, Substitute) {
    check_formulas({},
                   {
                       {"=SUBSTITUTE(\"aaaa\",\"aa\",\"b\")", "bb"},
                       {"=SUBSTITUTE(\"aaaa\",\"aa\",\"b\",2)", "aab"},
                       {"=SUBSTITUTE(\"aaaa\",\"aa\",\"b\",3)", "aaaa"},
                       {"=SUBSTITUTE(\"aaaa\",\"\",\"b\")", "aaaa"},
                       {"=SUBSTITUTE(\"aaaa\",\"\",\"b\",NA())", "aaaa"},  // the instance is not read
                       {"=SUBSTITUTE(\"aaaa\",\"a\",\"b\",0)", "#VALUE!"},
                       {"=SUBSTITUTE(\"aaaa\",\"a\",\"b\",NA())", "#N/A"},
                       {"=SUBSTITUTE(\"Abc abc\",\"abc\",\"x\")", "Abc x"},  // case-sensitive
                       {"=SUBSTITUTE(\"a.b.c\",\".\",\"\")", "abc"},
                       {"=SUBSTITUTE(NA(),1/0,\"x\")", "#N/A"},
                       {"=SUBSTITUTE(\"a\",1/0,NA())", "#DIV/0!"},
                       {"=SUBSTITUTE(\"caf\xC3\xA9 caf\xC3\xA9\",\"\xC3\xA9\",\"e\",2)", "caf\xC3\xA9 cafe"},
                       {"=SUBSTITUTE(1.5,\".\",\",\")", "1,5"},
                   });
}

// The result counts from the beginning of the text, not from the start argument: "c" in "abcabc"
// from 4 is at 6. An empty search text is found at the start position itself, which may lie one
// past the end: 4 is accepted for "abc", 5 is not. Numbers are searched as display text, so 5 is
// the third character of "1.51".
TEST(TextFunctions, FindAndSearch) {
    check_formulas({},
                   {
                       {"=FIND(\"B\",\"abc\")", "#VALUE!"},
                       {"=SEARCH(\"B\",\"abc\")", "2"},
                       {"=FIND(\"\",\"abc\",4)", "4"},
                       {"=FIND(\"\",\"abc\",5)", "#VALUE!"},
                       {"=FIND(\"\",\"abc\")", "1"},
                       {"=FIND(\"a\",\"abc\",0)", "#VALUE!"},
                       {"=FIND(\"c\",\"abcabc\",4)", "6"},
                       {"=FIND(\"c\",\"abc\",4)", "#VALUE!"},
                       {"=FIND(\"abcd\",\"abc\")", "#VALUE!"},
                       {"=FIND(\"l\",\"h\xC3\xA9llo\")", "3"},  // characters, not bytes
                       {"=FIND(\"o\",\"h\xC3\xA9llo\",5)", "5"},
                       {"=SEARCH(\"\xC3\x89\",\"h\xC3\xA9llo\")", "#VALUE!"},  // A-Z only fold
                       {"=SEARCH(\"a*\",\"abc\")", "#VALUE!"},  // no wildcards
                       {"=SEARCH(\"?\",\"a?c\")", "2"},
                       {"=FIND(NA(),\"abc\")", "#N/A"},
                       {"=FIND(\"a\",NA())", "#N/A"},
                       {"=FIND(\"a\",\"abc\",NA())", "#N/A"},
                       {"=FIND(5,1.51)", "3"},
                       {"=FIND(\"a\")", "#VALUE!"},
                   });
}

// Two limits apply. REPT stops above 1,000,000 characters: 2 x 500000 fits, one more repeat does
// not, and empty text passes with a huge count because its product is 0. Joined and substituted
// results may reach 16 MiB, 16,777,216: a million replacements of 16 characters fit, of 17 do not.
// Replacing only instance 3 gives 999,999 + 1,000,000. In the MID case the text has 999,999
// characters, so only four remain from 999,996.
TEST(TextFunctions, ReptAndResultSizeLimits) {
    check_formulas({},
                   {
                       {"=LEN(REPT(\"ab\",500000))", "1000000"},
                       {"=REPT(\"ab\",500001)", "#VALUE!"},
                       {"=REPT(\"ab\",0)", ""},
                       {"=REPT(\"ab\",-1)", "#VALUE!"},
                       {"=REPT(\"ab\",2.9)", "abab"},
                       {"=REPT(\"abc\",5)", "abcabcabcabcabc"},
                       {"=MID(REPT(\"abc\",333333),999996,9)", "cabc"},
                       {"=REPT(\"\",2147483647)", ""},
                       {"=REPT(\"a\",1E300)", "#VALUE!"},
                       {"=REPT(NA(),1)", "#N/A"},
                       // Results above 16 MiB are "#VALUE!" instead of asking for gigabytes.
                       {"=LEN(SUBSTITUTE(REPT(\"a\",1000000),\"a\",REPT(\"b\",1000000)))", "#VALUE!"},
                       {"=LEN(SUBSTITUTE(REPT(\"a\",1000000),\"a\",REPT(\"b\",16)))", "16000000"},
                       {"=LEN(SUBSTITUTE(REPT(\"a\",1000000),\"a\",REPT(\"b\",17)))", "#VALUE!"},
                       {"=LEN(SUBSTITUTE(REPT(\"a\",1000000),\"a\",REPT(\"b\",1000000),3))", "1999999"},
                       {"=LEN(CONCATENATE(REPT(\"a\",1000000),REPT(\"a\",1000000)))", "2000000"},
                   });
    // CONCATENATE past the limit, built from a range of one-megabyte texts.
    Workbook wb;
    // Each cell holds a million characters, so 16 of them stay below 16,777,216 and the 17th goes
    // past it.
    for (int i = 1; i <= 17; ++i) type_cell(wb, "A" + std::to_string(i), "=REPT(\"x\",1000000)");
    // LEN around the join keeps the compared text short instead of 16 million characters long.
    type_cell(wb, "B1", "=LEN(CONCATENATE(A1:A16))");
    EXPECT_EQ(eval_cell_text(wb, "B1"), "16000000");
    // The limit is already passed at the last cell of the first range; the second range would
    // bring the total to 34,000,000.
    type_cell(wb, "B2", "=CONCATENATE(A1:A17,A1:A17)");
    EXPECT_EQ(eval_cell_text(wb, "B2"), "#VALUE!");
    // 16,000,000 + 777,216 is exactly 16,777,216: the limit itself is still allowed, and the &
    // operator keeps to the same one.
    type_cell(wb, "B3", "=LEN(CONCATENATE(A1:A16)&REPT(\"y\",777216))");
    EXPECT_EQ(eval_cell_text(wb, "B3"), "16777216");
    // One character more, 16,777,217 in total, turns the result into the error.
    type_cell(wb, "B4", "=CONCATENATE(A1:A16)&REPT(\"y\",777217)");
    EXPECT_EQ(eval_cell_text(wb, "B4"), "#VALUE!");
}

}  // namespace
