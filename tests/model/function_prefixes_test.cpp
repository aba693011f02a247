// Stripping "_xlfn." style prefixes in place and into a copy: the same text either way.
#include <gtest/gtest.h>

#include <string>

#include "model/function_prefixes.h"

struct PrefixCase {
    const char* text;
    const char* stripped;
};

static const PrefixCase PREFIX_CASES[] = {
    {"", ""},
    {"=A1*2+B1", "=A1*2+B1"},
    {"=_xlfn.CONCAT(A1,B1)", "=CONCAT(A1,B1)"},
    {"=_xlfn._xlws.SORT(A1:A3)", "=SORT(A1:A3)"},
    {"=_XLFN.STDEV.S(A1:A3)+_xlfn.VAR.S(B1:B3)", "=STDEV.S(A1:A3)+VAR.S(B1:B3)"},
    {"=_xlfn.CONCAT(\"_xlfn.x\",A1)", "=CONCAT(\"_xlfn.x\",A1)"},
    {"=\"a\"\"_xlfn.\"&_xlfn.X", "=\"a\"\"_xlfn.\"&X"},
    {"=\"\"\"\"&_xlfn.X", "=\"\"\"\"&X"},
    {"=_abc+_xlfn", "=_abc+_xlfn"},
    {"=my_name+_xl+_xlx", "=my_name+_xl+_xlx"},
    {"=\"open _xlfn.", "=\"open _xlfn."},
    {"_xlfn.", ""},
    {"=_xlfn._xlfn.", "="},
};

TEST(FunctionPrefixes, InPlaceAndCopyStripTheSame) {
    for (const PrefixCase& c : PREFIX_CASES) {
        std::string text = c.text;
        strip_function_prefixes_in_place(text);
        EXPECT_EQ(text, c.stripped) << c.text;
        EXPECT_EQ(strip_function_prefixes(c.text), c.stripped) << c.text;
    }
}

TEST(FunctionPrefixes, TextWithoutPrefixKeepsItsBuffer) {
    // Long enough to sit on the heap: the load hands such texts on without a copy.
    for (const char* s : {"=IF(D30000>E30000,D30000-E30000,0)", "=my_name_with_underscores+other_name*2"}) {
        std::string text = s;
        const char* before = text.data();
        strip_function_prefixes_in_place(text);
        EXPECT_EQ(text, s);
        EXPECT_EQ(text.data(), before) << s;
    }
}

// What the .xlsx writer stores: newer functions prefixed as other programs expect,
// and stripping the result gives the formula back.
TEST(FunctionPrefixes, AddedForEveryNewerFunctionAndParameter) {
    const PrefixCase cases[] = {
        // {stored in the model, written to a file}
        {"SUM(A1:A3)+IF(A1,1,2)", "SUM(A1:A3)+IF(A1,1,2)"},
        {"IFS(A1>1,\"x\",TRUE,\"y\")", "_xlfn.IFS(A1>1,\"x\",TRUE,\"y\")"},
        {"concat(a1,b1)&xor(TRUE,FALSE)", "_xlfn.concat(a1,b1)&_xlfn.xor(TRUE,FALSE)"},
        {"IFNA(VLOOKUP(1,A:B,2,0),0)", "_xlfn.IFNA(VLOOKUP(1,A:B,2,0),0)"},
        {"SORT(FILTER(A1:A9,B1:B9>0))", "_xlfn._xlws.SORT(_xlfn._xlws.FILTER(A1:A9,B1:B9>0))"},
        {"STDEV.S(A1:A3)+STDEV(A1:A3)+DAYS360(A1,B1)+DAYS(A1,B1)",
         "_xlfn.STDEV.S(A1:A3)+STDEV(A1:A3)+DAYS360(A1,B1)+_xlfn.DAYS(A1,B1)"},
        {"_xlfn.IFS(A1,1)+XLOOKUP(1,A:A,B:B)", "_xlfn.IFS(A1,1)+_xlfn.XLOOKUP(1,A:A,B:B)"},
        // texts, quoted sheet names and bracketed parts are not formulas
        {"\"IFS(\"&'IFS(x'!A1&Table1[IFS(]", "\"IFS(\"&'IFS(x'!A1&Table1[IFS(]"},
        {"SEQUENCE(3)", "_xlfn.SEQUENCE(3)"},
        {"IFS", "IFS"},  // a name, not a call
        // LET and LAMBDA parameters
        {"LET(x,2,y,x*3,x+y)", "_xlfn.LET(_xlpm.x,2,_xlpm.y,_xlpm.x*3,_xlpm.x+_xlpm.y)"},
        {"BYROW(A1:B2,LAMBDA(row,SUM(row)))", "_xlfn.BYROW(A1:B2,_xlfn.LAMBDA(_xlpm.row,SUM(_xlpm.row)))"},
        {"MAKEARRAY(2,3,LAMBDA(x,y,x*y))", "_xlfn.MAKEARRAY(2,3,_xlfn.LAMBDA(_xlpm.x,_xlpm.y,_xlpm.x*_xlpm.y))"},
        {"LET(area, 3, area*X1)", "_xlfn.LET(_xlpm.area, 3, _xlpm.area*X1)"},
        {"", ""},
    };
    for (const PrefixCase& c : cases) {
        EXPECT_EQ(add_function_prefixes(c.text), c.stripped) << c.text;
        EXPECT_EQ(strip_function_prefixes(add_function_prefixes(c.text)), strip_function_prefixes(c.text)) << c.text;
    }
    EXPECT_STREQ(function_storage_prefix("filter"), "_xlfn._xlws.");
    EXPECT_STREQ(function_storage_prefix("Textjoin"), "_xlfn.");
    EXPECT_EQ(function_storage_prefix("SUM"), nullptr);
}
