// MATCH, INDEX, VLOOKUP, HLOOKUP, XMATCH, XLOOKUP and the searches behind them.
#include <gtest/gtest.h>

#include <cmath>

#include "formula/eval/builtins.h"
#include "formula/functions/fn_lookup.h"
#include "formula/functions/fn_shared.h"
#include "support/formula_harness.h"

namespace {

// Column B is unsorted and column C descending on purpose, since types 1 and -1 depend on the
// order in which cells are met. For =MATCH(6,C1:C4,-1) the cells 9 and 7 are still at least 6 and
// 5 is not, so the answer is 2. A square range such as F1:H3 is searched by column, and a row is
// used when there are more columns than rows. When several arguments could fail, the key's own
// error is what comes back, as with 1/0.
TEST(Lookup, Match) {
    // D3 to D6 separate the meanings of the tilde and the question mark. "a?c" passes ab and a~b
    // and stops at abc in position 5, while "a~?c" asks for a real question mark and so reaches
    // A?C in position 6. Inserting or reordering cells in column D shifts these expected
    // positions.
    check_formulas(
        {{"A1", "1"}, {"A2", "2"}, {"A3", "3"}, {"A4", "4"}, {"A5", "5"},
         {"B1", "1"}, {"B2", "5"}, {"B3", "2"}, {"B4", "9"},
         {"C1", "9"}, {"C2", "7"}, {"C3", "5"}, {"C4", "3"},
         {"D1", "banana"}, {"D2", "apple"}, {"D3", "ab"}, {"D4", "a~b"}, {"D5", "abc"}, {"D6", "A?C"},
         {"E1", "=\"1\""}, {"E2", "x"}, {"E3", "0"}, {"E4", "0"},
         {"F1", "a"}, {"F2", "b"}, {"F3", "c"}, {"G1", "x"}, {"H1", "y"},
         {"I1", "=NA()"}, {"I2", "b"}, {"I3", "=TRUE"}, {"I4", "c"}, {"I5", "e"}},
        {
            {"=MATCH(3,A1:A5,0)", "3"},
            {"=MATCH(3.5,A1:A5,1)", "3"},
            {"=MATCH(3.5,A1:A5)", "3"},  // type 1 by default
            {"=MATCH(0.5,A1:A5,1)", "#N/A"},
            {"=MATCH(99,A1:A5,1)", "5"},
            {"=MATCH(6,A1:A5,0)", "#N/A"},
            {"=MATCH(4,B1:B4,1)", "1"},  // stops at 5, the first cell past the key
            {"=MATCH(6,C1:C4,-1)", "2"},
            {"=MATCH(10,C1:C4,-1)", "#N/A"},
            {"=MATCH(1,C1:C4,-1)", "4"},
            {"=MATCH(\"a*\",D1:D2,0)", "2"},
            {"=MATCH(\"A*\",D1:D2,0)", "2"},
            {"=MATCH(\"a~b\",D3:D4,0)", "1"},  // the tilde escapes b: only the text ab
            {"=MATCH(\"a~b\",D4:D4,0)", "#N/A"},
            {"=MATCH(\"a?c\",D1:D6,0)", "5"},
            {"=MATCH(\"a~?c\",D1:D6,0)", "6"},
            {"=MATCH(\"APPLE\",D1:D6,0)", "2"},
            {"=MATCH(1,E1:E1,0)", "#N/A"},  // the Number 1 never matches the Text 1
            {"=MATCH(\"1\",E1:E1,0)", "1"},
            {"=MATCH(Z99,E1:E4,0)", "3"},   // an empty key is the number 0
            {"=MATCH(\"b\",F1:H3)", "2"},    // first column only: F1:F3
            {"=MATCH(\"y\",F1:H1,0)", "3"},  // wider than tall: the first row
            {"=MATCH(\"y\",F1:H2,0)", "3"},
            {"=MATCH(\"d\",I1:I5,1)", "4"},  // the error and TRUE are passed over
            {"=MATCH(NA(),A1:A5,0)", "#N/A"},
            {"=MATCH(1/0,A1:A5,0)", "#DIV/0!"},
            {"=MATCH(3,A1:A5,NA())", "#N/A"},
            {"=MATCH(3,A1:A5,\"x\")", "3"},  // text reads as 0 for the type
            {"=MATCH(3,A1:A5,2^1024)", "#NUM!"},  // the overflow's error
            {"=MATCH(3,A1,0)", "#VALUE!"},
            {"=MATCH(3)", "#VALUE!"},
            {"=MATCH(3,A1:A5,0,0)", "#VALUE!"},
            {"=MATCH(5,A1:A1048576,0)", "5"},
            {"=MATCH(99,A1:A1048576,1)", "5"},  // the empty cells never compare
        });
}

// With two arguments, the number counts along a single row or column, but picks a row of a block
// and takes its first column: 2 gives b1 in A1:C1 and a2 in A1:C3. A row or column of 0 reads as 1
// here instead of returning a whole line, and fractions are cut, so 2.9 and 1.9 become row 2,
// column 1. If both numbers are errors, the row's error is returned.
TEST(Lookup, Index) {
    // The last three cases use the full sheet of 1048576 rows by 16384 columns. They pin both
    // corners and the first row past the end, so they would also show a bounds check that is off
    // by one or an attempt to copy the range.
    check_formulas(
        {{"A1", "a1"}, {"B1", "b1"}, {"C1", "c1"}, {"A2", "a2"}, {"B2", "b2"}, {"C2", "c2"},
         {"A3", "a3"}, {"B3", "b3"}, {"C3", "c3"}},
        {
            {"=INDEX(A1:C1,2)", "b1"},
            {"=INDEX(A1:A3,2)", "a2"},
            {"=INDEX(A1:C3,2)", "a2"},
            {"=INDEX(A1:C3,0,2)", "b1"},
            {"=INDEX(A1:C3,2,0)", "a2"},
            {"=INDEX(A1:C3,3,3)", "c3"},
            {"=INDEX(A1:C3,2.9,1.9)", "a2"},
            {"=INDEX(A1:C3,4,1)", "#REF!"},
            {"=INDEX(A1:C3,1,4)", "#REF!"},
            {"=INDEX(A1:C3,-1,1)", "#REF!"},
            {"=INDEX(A1:C1,4)", "#REF!"},
            {"=INDEX(A1:C3,NA())", "#N/A"},
            {"=INDEX(A1:C3,1,NA())", "#N/A"},
            {"=INDEX(A1:C3,1/0,NA())", "#DIV/0!"},
            {"=INDEX(7,1)", "7"},
            {"=INDEX(7,1,1)", "7"},
            {"=INDEX(7,2)", "#REF!"},
            {"=INDEX(A1,1)", "a1"},  // a single cell arrives as its value
            {"=LET(x,A1:C3,INDEX(x,3,2))", "b3"},
            {"=INDEX(A1:C3,1,2,3)", "#VALUE!"},
            {"=INDEX(A1:C3)", "#VALUE!"},
            {"=INDEX(D1:D3,2)", ""},  // an empty element
            {"=INDEX(A1:XFD1048576,1,1)", "a1"},  // no array of values is built
            {"=INDEX(A1:XFD1048576,1048576,16384)", ""},
            {"=INDEX(A1:XFD1048576,1048577,1)", "#REF!"},
        });
}

// The column number is checked at both ends with different errors: 0 and below give #VALUE!, past
// the table's width gives #REF!. Approximate search for 25 in 10, 20, 30 settles on 20, and 5 has
// nothing at or below it, so it is #N/A. An error in the cell that is returned passes through, as
// C2 shows, while an empty one gives empty text.
TEST(Lookup, VlookupAndHlookup) {
    // E1:F3 holds both banana and the literal text b*, in that order. The pattern "b*" therefore
    // returns 2 from banana's row, and only the escaped "b~*" gets to row 3. Swapping the two rows
    // would make both keys return the same row and the cases would no longer tell them apart.
    check_formulas(
        {{"A1", "10"}, {"B1", "ten"}, {"C1", "x"},
         {"A2", "20"}, {"B2", "twenty"}, {"C2", "=1/0"},
         {"A3", "30"}, {"B3", "thirty"},
         {"E1", "Apple"}, {"F1", "1"}, {"E2", "banana"}, {"F2", "2"}, {"E3", "b*"}, {"F3", "3"},
         {"H1", "1"}, {"I1", "2"}, {"J1", "3"}, {"H2", "one"}, {"I2", "two"}, {"J2", "three"},
         {"Data!A1", "k"}, {"Data!B1", "from data"}},
        {
            {"=VLOOKUP(20,A1:C3,2,FALSE)", "twenty"},
            {"=VLOOKUP(25,A1:C3,2,FALSE)", "#N/A"},
            {"=VLOOKUP(25,A1:C3,2,TRUE)", "twenty"},
            {"=VLOOKUP(25,A1:C3,2)", "twenty"},
            {"=VLOOKUP(5,A1:C3,2)", "#N/A"},
            {"=VLOOKUP(99,A1:C3,2)", "thirty"},
            {"=VLOOKUP(10,A1:C3,1,FALSE)", "10"},
            {"=VLOOKUP(30,A1:C3,3,FALSE)", ""},  // the empty C3
            {"=VLOOKUP(20,A1:C3,3,FALSE)", "#DIV/0!"},
            {"=VLOOKUP(20,A1:C3,0,FALSE)", "#VALUE!"},
            {"=VLOOKUP(20,A1:C3,-1,FALSE)", "#VALUE!"},
            {"=VLOOKUP(20,A1:C3,4,FALSE)", "#REF!"},
            {"=VLOOKUP(20,A1:C3,NA(),FALSE)", "#N/A"},
            {"=VLOOKUP(20,A1:C3,\"2\",FALSE)", "twenty"},
            {"=VLOOKUP(20,A1,1,FALSE)", "#VALUE!"},
            {"=VLOOKUP(NA(),A1:C3,2,FALSE)", "#N/A"},
            {"=VLOOKUP(20,A1:C3)", "#VALUE!"},
            // The flag: the texts true and false in any case, otherwise a truth value.
            {"=VLOOKUP(25,A1:C3,2,\"FALSE\")", "#N/A"},
            {"=VLOOKUP(25,A1:C3,2,\"False\")", "#N/A"},
            {"=VLOOKUP(25,A1:C3,2,\"no\")", "twenty"},  // a non-empty text is true
            {"=VLOOKUP(25,A1:C3,2,\"\")", "#N/A"},
            {"=VLOOKUP(25,A1:C3,2,\" false\")", "twenty"},  // not trimmed
            {"=VLOOKUP(25,A1:C3,2,0)", "#N/A"},
            {"=VLOOKUP(25,A1:C3,2,\"TRUE\")", "twenty"},
            {"=VLOOKUP(25,A1:C3,2,NA())", "#N/A"},  // an error flag is false: exact
            {"=VLOOKUP(\"apple\",E1:F3,2,FALSE)", "1"},
            {"=VLOOKUP(\"b*\",E1:F3,2,FALSE)", "2"},  // a pattern: banana comes first
            {"=VLOOKUP(\"b~*\",E1:F3,2,FALSE)", "3"},
            {"=VLOOKUP(\"k\",Data!A1:B1,2,FALSE)", "from data"},
            {"=VLOOKUP(20,A1:B1048576,2,FALSE)", "twenty"},
            {"=HLOOKUP(2,H1:J2,2,FALSE)", "two"},
            {"=HLOOKUP(2.5,H1:J2,2)", "two"},
            {"=HLOOKUP(2,H1:J2,1)", "2"},
            {"=HLOOKUP(2,H1:J2,3)", "#REF!"},
            {"=HLOOKUP(2,H1:J2,0)", "#VALUE!"},
            {"=HLOOKUP(4,H1:J2,2,FALSE)", "#N/A"},
        });
}

// Mode -1 accepts the nearest smaller value and mode 1 the nearest larger, by comparing values and
// not by relying on order: 2 in the list 5, 1, 3 has 3 as its nearest larger value, at position 3.
// Mode 0 takes wildcard characters literally, unlike MATCH with type 0, so "a?c" finds A?C at 2
// where MATCH finds abc at 1.
TEST(Lookup, Xmatch) {
    // D1:E2 reads row by row as a, b, c, x, which makes x number 4. The forward exact search
    // misses it because it stays in column D, but the same search run backwards covers the block.
    // G1 and G2 differ only in case, so they show which of two equal candidates wins in each
    // direction.
    check_formulas(
        {{"A1", "1"}, {"A2", "3"}, {"A3", "5"}, {"A4", "7"},
         {"B1", "5"}, {"B2", "1"}, {"B3", "3"},
         {"C1", "1"}, {"C2", "2"}, {"C3", "1"},
         {"D1", "a"}, {"E1", "b"}, {"D2", "c"}, {"E2", "x"},
         {"F1", "abc"}, {"F2", "A?C"},
         {"G1", "apple"}, {"G2", "Apple"}, {"G3", "=NA()"}, {"G4", "5"}},
        {
            {"=XMATCH(5,A1:A4)", "3"},
            {"=XMATCH(4,A1:A4)", "#N/A"},
            {"=XMATCH(4,A1:A4,-1)", "2"},
            {"=XMATCH(4,A1:A4,1)", "3"},
            {"=XMATCH(0,A1:A4,-1)", "#N/A"},
            {"=XMATCH(8,A1:A4,1)", "#N/A"},
            {"=XMATCH(3,A1:A4,1)", "2"},  // exact first
            {"=XMATCH(2,B1:B3,1)", "3"},  // values need not be sorted
            {"=XMATCH(4,B1:B3,-1)", "3"},
            {"=XMATCH(1,C1:C3,0,-1)", "3"},
            {"=XMATCH(1,C1:C3,0,1)", "1"},
            {"=XMATCH(1,C1:C3,0,2)", "1"},  // only -1 searches backwards
            {"=XMATCH(\"x\",D1:E2,0)", "#N/A"},  // a range: its first column only
            {"=XMATCH(\"x\",D1:E2,2)", "4"},     // other modes search it whole
            {"=XMATCH(\"x\",D1:E2,0,-1)", "4"},
            {"=XMATCH(\"a?c\",F1:F2,0)", "2"},
            {"=XMATCH(\"a?c\",F1:F2,2)", "1"},
            {"=MATCH(\"a?c\",F1:F2,0)", "1"},
            {"=XMATCH(\"?pple\",G1:G4,2,-1)", "2"},
            {"=XMATCH(\"x*\",G1:G4,2)", "#N/A"},
            {"=XMATCH(5,G1:G4,2)", "4"},  // mode 2 with a number: exact only
            {"=XMATCH(6,G1:G4,2)", "#N/A"},
            {"=XMATCH(\"b\",G1:G4,-1)", "1"},  // apple and Apple are equal: the first kept
            {"=XMATCH(\"b\",G1:G4,-1,-1)", "2"},
            {"=XMATCH(5,G1:G4,3)", "4"},
            {"=XMATCH(\"APPLE\",G1:G4)", "1"},
            {"=LET(x,A1:A4,XMATCH(7,x))", "4"},
            {"=XMATCH(7,7)", "1"},
            {"=XMATCH(NA(),A1:A4)", "#N/A"},
            {"=XMATCH(1,A1:A4,NA())", "#N/A"},
            {"=XMATCH(1,A1:A4,0,1/0)", "#DIV/0!"},
            {"=XMATCH(1)", "#VALUE!"},
            {"=XMATCH(1,A1:A4,0,1,1)", "#VALUE!"},
            {"=XMATCH(7,A1:A1048576)", "4"},
        });
}

// The lookup side must be one row or one column, and the return side must have the same length
// along it; otherwise the result is #VALUE! even where the key would be found. The fallback
// matters only after a miss: an NA() fallback still lets "b" return 2. A fallback range gives its
// first cell, here K1.
TEST(Lookup, Xlookup) {
    check_formulas(
        {{"A1", "a"}, {"A2", "b"}, {"A3", "c"},
         {"B1", "1"}, {"B2", "2"}, {"B3", "3"}, {"C1", "x"}, {"C2", "y"}, {"C3", "z"},
         {"E1", "10"}, {"F1", "20"}, {"G1", "30"}, {"E2", "ten"}, {"F2", "twenty"}, {"G2", "thirty"},
         {"I1", "1"}, {"I2", "2"}, {"I3", "1"}, {"J1", "first"}, {"J2", "second"}, {"J3", "third"},
         {"K1", "fallback"}},
        {
            {"=XLOOKUP(\"b\",A1:A3,B1:B3)", "2"},
            {"=XLOOKUP(\"B\",A1:A3,B1:C3)", "2"},  // the first column of the return range
            {"=XLOOKUP(\"b\",A1:A3,B1:B4)", "#VALUE!"},
            {"=XLOOKUP(\"b\",A1:B2,C1:C2)", "#VALUE!"},
            {"=XLOOKUP(\"q\",A1:A3,B1:B3)", "#N/A"},
            {"=XLOOKUP(\"q\",A1:A3,B1:B3,\"none\")", "none"},
            {"=XLOOKUP(\"q\",A1:A3,B1:B3,K1:K3)", "fallback"},
            {"=XLOOKUP(\"q\",A1:A3,B1:B3,NA())", "#N/A"},
            {"=XLOOKUP(\"b\",A1:A3,B1:B3,NA())", "2"},
            {"=XLOOKUP(\"a\",A1:A1,C1:C1)", "x"},  // one cell counts as a column
            {"=XLOOKUP(20,E1:G1,E2:G2)", "twenty"},
            {"=XLOOKUP(25,E1:G1,E2:G2,\"-\",1)", "thirty"},
            {"=XLOOKUP(25,E1:G1,E2:G2,\"-\",-1)", "twenty"},
            {"=XLOOKUP(20,E1:G1,E2:F2)", "#VALUE!"},
            {"=XLOOKUP(1,I1:I3,J1:J3)", "first"},
            {"=XLOOKUP(1,I1:I3,J1:J3,\"-\",0,-1)", "third"},
            {"=XLOOKUP(1.5,I1:I3,J1:J3,\"-\",1,-1)", "second"},
            {"=XLOOKUP(\"?\",A1:A3,B1:B3,\"-\",2)", "1"},
            {"=XLOOKUP(\"?\",A1:A3,B1:B3)", "#N/A"},
            // Arrays (here a LET-bound range) take the array path.
            {"=LET(k,A1:A3,XLOOKUP(\"c\",k,C1:C3))", "z"},
            {"=LET(k,A1:A3,v,B1:C3,XLOOKUP(\"c\",k,v))", "3"},
            {"=LET(k,A1:A3,XLOOKUP(\"c\",k,B1:B2))", "#VALUE!"},
            {"=LET(k,A1:B3,XLOOKUP(\"c\",k,B1:B3))", "#VALUE!"},
            {"=LET(k,E1:G1,v,E2:G2,XLOOKUP(30,k,v))", "thirty"},
            {"=LET(k,E1:G1,XLOOKUP(40,k,E2:G2,\"no\"))", "no"},
            {"=XLOOKUP(7,7,8)", "8"},
            {"=XLOOKUP(NA(),A1:A3,B1:B3)", "#N/A"},
            {"=XLOOKUP(\"a\",A1:A3,B1:B3,\"-\",NA())", "#N/A"},
            {"=XLOOKUP(\"a\",A1:A3)", "#VALUE!"},
            {"=XLOOKUP(\"c\",A1:A1048576,B1:B1048576)", "3"},
        });
}

// The index path (16 cells and more) and the direct scan give the same answers for every
// kind of key, at every length around the threshold.
TEST(Lookup, IndexAndScanAgree) {
    Workbook wb;
    // The column mixes numbers, texts in different case, booleans, errors, an empty entry, a text
    // "1" beside the number 1, and formulas. Repeated values (1, apple, 2.5, and zero with either
    // sign) check that both paths report the first position and not just some equal cell.
    const char* column[] = {"1",    "apple", "=TRUE", "-0",  "APPLE", "1",   "=NA()", "",    "=\"1\"", "2.5",
                            "=1/0", "b",     "=FALSE", "0",  "2.5",   "Pear", "x",    "=2*3", "apple", "7"};
    for (int i = 0; i < 20; ++i) type_cell(wb, "A" + std::to_string(i + 1), column[i]);
    EvalContext ctx = build_eval_context(wb.sheets, 0, wb.ast_cache);
    // The keys include ones that are easy to treat differently in an index and in a scan: both
    // zeros, NaN, which equals nothing including itself, an error, an empty value, and a text that
    // is not in the column.
    const Value keys[] = {make_number(1),       make_number(0),      make_number(-0.0),   make_text("apple"),
                          make_text("PEAR"),    make_text("1"),      make_bool(true),     make_bool(false),
                          make_number(2.5),     make_number(6),      make_number(7),      make_text("x"),
                          make_text("missing"), make_error(ErrorCode::NA), make_empty(),  make_number(std::nan(""))};
    for (uint32_t count = 1; count <= 20; ++count) {
        // A fresh memo for each length keeps the index count below meaningful, since indexes are
        // stored in the memo and would otherwise add up over the loop.
        EvalMemo memo;
        EvalStack stack;
        // The stack starts at a cell far outside column A, so that reading the column's formulas
        // is not taken for a cycle through the starting cell.
        eval_stack_start(stack, EvalCell{0, 100, 100});
        LookupVector vec{0, 0, 0, true, count};
        for (const Value& key : keys) {
            LookupHit a = lookup_match(ctx, vec, key, false, memo, stack);
            LookupHit b = lookup_match_linear(ctx, vec, key, memo, stack);
            EXPECT_EQ(a.found, b.found) << count << " " << value_display_text(key);
            // Positions are compared only when both paths found something; a disagreement about
            // that is already reported by the check above.
            if (a.found && b.found) {
                EXPECT_EQ(a.position, b.position) << count << " " << value_display_text(key);
            }
        }
        // All sixteen keys share one index per vector. Below the threshold none may be built, so
        // lookup_match has to fall back to scanning there.
        EXPECT_EQ(memo.lookup_indexes.indexes.size(), count >= LOOKUP_INDEX_MIN_CELLS ? 1u : 0u) << count;
    }
    // First positions, zero of either sign, and kinds that never cross.
    check_formulas({{"A1", "1"}, {"A2", "apple"}, {"A3", "-0"}, {"A4", "APPLE"}, {"A5", "1"}, {"A6", "=\"1\""},
                    {"A7", "=TRUE"}, {"A8", "=NA()"}, {"A20", "apple"}},
                   {
                       {"=MATCH(1,A1:A20,0)", "1"},
                       {"=MATCH(\"Apple\",A1:A20,0)", "2"},
                       {"=MATCH(0,A1:A20,0)", "3"},
                       {"=MATCH(-0,A1:A20,0)", "3"},
                       {"=MATCH(\"1\",A1:A20,0)", "6"},
                       {"=MATCH(TRUE,A1:A20,0)", "7"},
                       {"=MATCH(1=1,A1:A10,0)", "7"},
                       {"=MATCH(NA(),A1:A20,0)", "#N/A"},
                       {"=MATCH(\"#N/A\",A1:A20,0)", "#N/A"},  // an error cell is no text
                       {"=MATCH(Z1,A1:A20,0)", "3"},  // an empty key is 0, which -0 equals
                   });
}

TEST(Lookup, IndexIsPerBatchAndVector) {
    Workbook wb;
    // A1 to A30 hold 10, 20, ... 300 as formulas, so the value v sits at zero-based position v/10
    // - 1, and the memo shows which cells had to be computed.
    for (int i = 1; i <= 30; ++i) type_cell(wb, "A" + std::to_string(i), "=" + std::to_string(i) + "*10");
    type_cell(wb, "B1", "x");
    EvalContext ctx = build_eval_context(wb.sheets, 0, wb.ast_cache);
    EvalMemo memo;
    EvalStack stack;
    eval_stack_start(stack, EvalCell{0, 100, 100});
    // All three vectors start at A1 and differ only in length. 30 and 20 cells are enough for an
    // index, 15 is one short of the 16 needed.
    LookupVector all{0, 0, 0, true, 30}, head{0, 0, 0, true, 20}, short_one{0, 0, 0, true, 15};
    EXPECT_EQ(lookup_match(ctx, all, make_number(250), false, memo, stack).position, 24u);
    // The match is at position 24, yet all 30 cells are in the memo, because building the index
    // reads the whole vector and does not stop at the hit.
    EXPECT_EQ(memo.values.size(), 30u);  // the formula cells were evaluated on demand
    EXPECT_EQ(lookup_match(ctx, all, make_number(10), false, memo, stack).position, 0u);
    EXPECT_EQ(memo.lookup_indexes.indexes.size(), 1u);
    // 250 is in row 25, outside the first 20 cells. Answering from the 30-cell index would wrongly
    // find it, so the length has to be part of what identifies an index.
    EXPECT_FALSE(lookup_match(ctx, head, make_number(250), false, memo, stack).found);
    EXPECT_EQ(memo.lookup_indexes.indexes.size(), 2u);
    EXPECT_EQ(lookup_match(ctx, short_one, make_number(150), false, memo, stack).position, 14u);
    // The count stays at 2: the 15-cell vector was scanned, and it did not borrow the longer index
    // that covers the same cells.
    EXPECT_EQ(memo.lookup_indexes.indexes.size(), 2u);
    // A horizontal vector from the same corner is another index.
    LookupVector row{0, 0, 0, false, 20};
    EXPECT_EQ(lookup_match(ctx, row, make_text("X"), false, memo, stack).position, 1u);
    EXPECT_EQ(memo.lookup_indexes.indexes.size(), 3u);
    // Within the batch the index answers from what it saw; a new batch sees the edit.
    type_cell(wb, "A5", "999");
    EXPECT_EQ(lookup_match(ctx, all, make_number(50), false, memo, stack).position, 4u);
    EvalContext next = build_eval_context(wb.sheets, 0, wb.ast_cache);
    EvalMemo fresh;
    // 50 was the old value of A5. The new memo is what makes the edit visible, as values and
    // indexes are both kept there.
    EXPECT_FALSE(lookup_match(next, all, make_number(50), false, fresh, stack).found);
    EXPECT_EQ(lookup_match(next, all, make_number(999), false, fresh, stack).position, 4u);
    // A wildcard key bypasses the index.
    EvalMemo other;
    // Row 1 starts with the number 10 and then x. "?" stands for one character of a text, so the
    // number is passed over and B1 matches at position 1. The vector has 20 cells, enough for an
    // index, so the empty index list below is due to the wildcard and not to the length.
    EXPECT_EQ(lookup_match(next, row, make_text("?"), true, other, stack).position, 1u);
    EXPECT_TRUE(other.lookup_indexes.indexes.empty());
}

TEST(Lookup, ScanModes) {
    // Equal values are placed apart so that direction shows: 3 at positions 3 and 5, and b and B
    // at 1 and 6. The error, the empty value and NaN are there to be passed over, including by
    // keys of their own kind.
    std::vector<Value> v{make_number(5), make_text("b"), make_number(1), make_number(3), make_error(ErrorCode::NA),
                         make_number(3), make_text("B"), make_empty(), make_number(std::nan(""))};
    struct Case {
        Value key;
        int32_t mode;
        bool reverse;
        bool found;
        uint32_t position;
    };
    // Key 2 in mode 1 has 5, 3 and 3 above it; the smallest is 3, found at position 3 forwards and
    // 5 backwards. In mode -1 the same key gives 1 at position 2. Text "a" takes the next larger
    // text and never a number. The position in a row with found set to false is a filler that is
    // not compared.
    const Case cases[] = {
        {make_number(3), 0, false, true, 3},   {make_number(3), 0, true, true, 5},
        {make_number(2), 0, false, false, 0},  {make_number(2), 1, false, true, 3},
        {make_number(2), 1, true, true, 5},    {make_number(2), -1, false, true, 2},
        {make_number(4), -1, false, true, 3},  {make_number(4), -1, true, true, 5},
        {make_number(9), -1, false, true, 0},  {make_number(9), 1, false, false, 0},
        {make_number(0), -1, false, false, 0}, {make_text("a"), 1, false, true, 1},
        {make_text("a"), 1, true, true, 6},    {make_text("?"), 2, false, true, 1},
        {make_text("?"), 2, true, true, 6},    {make_text("*"), 0, false, false, 0},
        {make_number(5), 2, false, true, 0},   {make_number(4), 2, false, false, 0},
        {make_empty(), 0, false, false, 0},    {make_error(ErrorCode::NA), 0, false, false, 0},
        {make_number(std::nan("")), -1, false, false, 0},
    };
    for (const Case& c : cases) {
        LookupHit h = lookup_scan(v, c.key, c.mode, c.reverse);
        EXPECT_EQ(h.found, c.found) << value_display_text(c.key) << " mode " << c.mode << " rev " << c.reverse;
        if (h.found && c.found) {
            EXPECT_EQ(h.position, c.position) << value_display_text(c.key) << " mode " << c.mode;
        }
    }
    // An empty list gives no hit even in mode 1, where a nearest value would have been acceptable.
    EXPECT_FALSE(lookup_scan({}, make_number(1), 1, false).found);
}

TEST(Lookup, ArgToArray) {
    Workbook wb;
    type_cell(wb, "A1", "1");
    type_cell(wb, "B2", "=2+2");
    EvalContext ctx = build_eval_context(wb.sheets, 0, wb.ast_cache);
    EvalMemo memo;
    EvalStack stack;
    eval_stack_start(stack, EvalCell{0, 100, 100});
    EvalArg range;
    range.is_range = true;
    // The bounds are zero-based and inclusive, so a row_max of 1 and a col_max of 2 describe
    // A1:C2, two rows by three columns.
    range.row_max = 1, range.col_max = 2;
    Value a = arg_to_array(ctx, range, memo, stack);
    ASSERT_EQ(a.kind, ValueKind::Array);
    EXPECT_EQ(a.array->rows, 2u);
    EXPECT_EQ(a.array->cols, 3u);
    EXPECT_EQ(a.array->items[0].number, 1);
    // Items are stored row by row: B2 is row 1, column 1, so its index is 1 * 3 + 1 = 4.
    EXPECT_EQ(a.array->items[4].number, 4);  // B2 evaluated on demand
    EXPECT_EQ(a.array->items[5].kind, ValueKind::Empty);
    EvalArg shared;
    shared.value = a;
    // Comparing the pointers, not the contents, is the point: a copy would hold equal items and
    // still fail.
    EXPECT_EQ(arg_to_array(ctx, shared, memo, stack).array, a.array);  // shared, not copied
    EvalArg scalar;
    scalar.value = make_text("t");
    Value one = arg_to_array(ctx, scalar, memo, stack);
    ASSERT_EQ(one.kind, ValueKind::Array);
    EXPECT_EQ(one.array->rows * one.array->cols, 1u);
    EXPECT_EQ(one.array->items[0].text, "t");
    EvalArg huge = range;
    // These bounds cover the whole sheet, 1048576 * 16384 = 17,179,869,184 elements. The
    // conversion must answer with an error value instead of trying to allocate them.
    huge.row_max = 1048575, huge.col_max = 16383;
    EXPECT_TRUE(arg_to_array(ctx, huge, memo, stack).is_error());
}

}  // namespace

namespace {

// Array values from the dynamic-array functions take the array paths.
TEST(Lookup, ArrayArguments) {
    // SEQUENCE takes rows, columns, start and step, so SEQUENCE(5,1,10,10) is 10 to 50 and its
    // third element is 30. In =SUMPRODUCT(A1:A3,SEQUENCE(3)) the array counts as 1 at each
    // position, giving 1 + 2 + 3 = 6 and not the 14 of an element-wise product.
    check_formulas({{"A1", "1"}, {"A2", "2"}, {"A3", "3"}},
                   {
                       {"=XLOOKUP(3,SEQUENCE(5),SEQUENCE(5,1,10,10))", "30"},
                       {"=XLOOKUP(4,SEQUENCE(1,5),SEQUENCE(1,5,2,2))", "8"},  // a row lookup
                       {"=XLOOKUP(3,SEQUENCE(5),SEQUENCE(4))", "#VALUE!"},
                       {"=XLOOKUP(3,SEQUENCE(2,2),SEQUENCE(2))", "#VALUE!"},
                       {"=XLOOKUP(2.5,SEQUENCE(5),SEQUENCE(5,1,10,10),\"-\",1)", "30"},
                       {"=XLOOKUP(3,A1:A3,SEQUENCE(3,1,7))", "9"},  // a range and an array
                       {"=XMATCH(4,SEQUENCE(1,5))", "4"},
                       {"=XMATCH(5,SEQUENCE(2,3))", "5"},  // row by row
                       {"=INDEX(SEQUENCE(3,3),2,3)", "6"},
                       {"=INDEX(SEQUENCE(1,4),3)", "3"},
                       {"=INDEX(SEQUENCE(4),3)", "3"},
                       {"=SUMPRODUCT(SEQUENCE(3))", "1"},       // arrays are not expanded
                       {"=SUMPRODUCT(A1:A3,SEQUENCE(3))", "6"},  // the first element at each position
                       {"=COUNTIF(A1:A3,SEQUENCE(3))", "1"},     // the criterion is its first element
                       {"=COUNTA(SEQUENCE(3))", "1"},
                       {"=MATCH(2,SEQUENCE(3),0)", "#VALUE!"},  // MATCH needs a range
                   });
}

}  // namespace

namespace {

// INDEX reads its range as a whole read would: every formula cell evaluates (in row-major
// order, so a cycle through the INDEX cell shows up where it would), then one cell is taken.
TEST(Lookup, IndexEvaluatesTheWholeRange) {
    Workbook wb;
    type_cell(wb, "A1", "=1+1");
    type_cell(wb, "A2", "=2+2");
    // A3 and B1 depend on each other: B1 reads A1:A3, and A3 reads B1. The loop goes through a
    // cell that INDEX does not return, so it is noticed only if the whole range is evaluated.
    type_cell(wb, "A3", "=B1+1");
    type_cell(wb, "B1", "=INDEX(A1:A3,1)");
    type_cell(wb, "C1", "=INDEX(A1:A3,2)");
    EvalContext ctx = build_eval_context(wb.sheets, 0, wb.ast_cache);
    EvalMemo memo;
    EvalStack stack;
    // EvalCell is sheet, row, column, so this is B1 itself. Starting the stack there is what lets
    // A3's reference to B1 be recognised as a cycle; the far-off cell used in the other tests
    // would hide it.
    eval_stack_start(stack, EvalCell{0, 0, 1});
    std::optional<Value> b1 = eval_formula(ctx, wb.sheets[0].formulas.at(CellKey{0, 1}), memo, stack);
    ASSERT_TRUE(b1);
    EXPECT_EQ(value_display_text(*b1), "2");
    ASSERT_EQ(memo.values.size(), 3u);  // A1, A2 and A3, though only A1 was asked for
    // The cycle error lands on A3, where the loop closes, and B1 still gets its 2 because the
    // element it takes is A1.
    EXPECT_EQ(value_display_text(memo.values.at(EvalCell{0, 2, 0})), "#CIRC!");
    EXPECT_EQ(eval_cell_text(wb, "C1"), "4");
    // The same through an array value, which is built whole.
    type_cell(wb, "D1", "=LET(x,A1:A3,INDEX(x,2))");
    EXPECT_EQ(eval_cell_text(wb, "D1"), "4");
}

}  // namespace
