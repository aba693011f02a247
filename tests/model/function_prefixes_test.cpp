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
