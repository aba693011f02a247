// Math, date, logic and text formulas of the reference workbooks, recomputed and compared
// with the results their authoring program stored (support/corpus_cells.h).
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <regex>

#include "support/corpus_cells.h"

namespace {

// Why the stored results differ where this engine's rules differ on purpose.
const char* const TEXT_AS_ZERO =
    "arithmetic reads text that is no plain decimal (words, currency, percent, dates, the empty text) as 0, "
    "and a Bool as 1 or 0, where the authoring program converts it or gives #VALUE!";
// Take EXP(H:H) in B36: it reads H1 here, whatever row the formula stands in, where implicit
// intersection would read H36, the cell in the formula's own row.
const char* const TOP_LEFT = "a range where one value is needed reads its top-left cell (no implicit intersection)";
const char* const LOGIC_TEXT = "AND, OR and XOR skip texts that are no numbers and count number texts";
const char* const NUMBERS_IN_RANGES =
    "numeric text and booleans count, and an error in a range ends COUNT, MIN and MAX";
// A star or question mark in the search text stands for itself, so "a*" is found only where an a
// is followed by a real asterisk.
const char* const NO_WILDCARDS = "SEARCH has no wildcards";
const char* const JOIN_RANGE = "CONCATENATE joins every cell of a range";
const char* const ERROR_AS_TEXT = "an error value stored in a cell reads as Text";
// Year 0 counts as 1900, and month 0 steps back from January to December 1899. With 1899-12-31 as
// serial 0, December 1 lies 30 days earlier, hence -30.
const char* const NEGATIVE_DATE = "DATE(0,0,1) is 1899-12-01, serial -30: years from 1 on are accepted";
const char* const NO_NAMES = "defined names and ANCHORARRAY are not resolved: the formula yields no value";

// One row gives one reason for a group of cells on one sheet. A sheet whose cells differ for
// several reasons takes several rows, as the EXP_SIGN sheet does.
struct DifferentCells {
    const char* sheet;  // "file!sheet"
    // Exactly one space between names: a doubled space would add a key with an empty cell name.
    const char* cells;  // separated by spaces
    const char* why;
};

const DifferentCells DIFFERENT_CELLS[] = {
    {"DATE_AND_TIME_DATE.xlsx!Sheet1", "D6", NEGATIVE_DATE},
    {"DATE_AND_TIME_EOMONTH.xlsx!Sheet1", "C11 C12", TEXT_AS_ZERO},
    {"LOGICAL_AND_OR_XOR.xlsx!AND XOR OR",
     "C47 D47 E47 C48 D48 E48 C49 D49 E49 C50 D50 E50 C105 D105 E105 C106 D106 E106 C107 D107 E107 C108 D108 E108",
     LOGIC_TEXT},
    {"LOOKUP_AND_REFERENCE_CHOOSE.xlsx!CHOOSE", "B11 C11", TOP_LEFT},
    {"LOOKUP_AND_REFERENCE_SORT.xlsx!Sheet3", "E2", NO_NAMES},
    {"MATH_AND_TRIGONOMETRY_ABS.xlsx!Sheet1", "B11", TEXT_AS_ZERO},
    {"MATH_AND_TRIGONOMETRY_EXP_SIGN.xlsx!EXP_SIGN", "B36 C36", TOP_LEFT},  // EXP(H:H), SIGN(H:H)
    {"MATH_AND_TRIGONOMETRY_EXP_SIGN.xlsx!EXP_SIGN",
     "B17 C17 B22 C22 B23 C23 B26 C26 B28 C28 B30 C30 B31 C31 B33 C33 B34 C34 B41 C41 B48 C48 B49 C49 B50 C50 B54 C54",
     TEXT_AS_ZERO},
    {"MATH_AND_TRIGONOMETRY_MROUND_TRUNC_INT.xlsx!TRUNC", "C24 C25 C27 C28 C31 C32 C37 C38 C45 C46", TEXT_AS_ZERO},
    {"MATH_AND_TRIGONOMETRY_MROUND_TRUNC_INT.xlsx!INT", "B22 B23 B24 B25 B27 B28 B32 B36", TEXT_AS_ZERO},
    {"MATH_AND_TRIGONOMETRY_ROUND.xlsx!Sheet1", "L4 M4 N4 T4 U4 V4 L5 M5 N5 T5 U5 V5", TOP_LEFT},
    {"MATH_AND_TRIGONOMETRY_ROUND.xlsx!Sheet1", "C36 D36 E36 C37 D37 E37", TEXT_AS_ZERO},
    {"STATISTICAL_COUNT.xlsx!Sheet1", "B11 E11 F11 B16 E16 B23 E23", NUMBERS_IN_RANGES},
    {"STATISTICAL_MIN_MAX.xlsx!Sheet1", "B2 C2 D2 E2", NUMBERS_IN_RANGES},
    {"TEXT_CONCATENATE.xlsx!Sheet2", "B2", JOIN_RANGE},
    {"TEXT_FIND_SEARCH.xlsx!Sheet1", "E18 E19 E20 E22 E23 E24 E26 E28 E29 E30 E31", NO_WILDCARDS},
    {"TEXT_REPT.xlsx!Sheet1", "C11", TEXT_AS_ZERO},
    {"example.xlsx!Sheet1", "C18", NO_NAMES},
    {"example.xlsx!Sheet1", "D26 D33", ERROR_AS_TEXT},
    {"templates_invoice.xlsx!Invoice", "H27", NO_NAMES},
};

// Flattens the table into one entry per cell, keyed "file!sheet!cell". The CHOOSE row with "B11
// C11" becomes two keys ending in "!CHOOSE!B11" and "!CHOOSE!C11", both pointing at the same
// reason. The values point to string literals, so they outlive the map.
std::map<std::string, const char*> expected_differences() {
    std::map<std::string, const char*> out;
    for (const DifferentCells& d : DIFFERENT_CELLS) {
        std::string cells = d.cells;
        size_t start = 0;
        while (start < cells.size()) {
            size_t end = cells.find(' ', start);
            // The last name has no space after it, so it ends with the text; start then lands past
            // the end and stops the loop.
            if (end == std::string::npos) end = cells.size();
            // Assignment overwrites: a cell listed in two rows keeps the reason of the later one.
            out[std::string(d.sheet) + "!" + cells.substr(start, end - start)] = d.why;
            start = end + 1;
        }
    }
    return out;
}

// Keyed by the file name alone, with no sheet or cell part, unlike the keys built above.
const std::map<std::string, const char*> EXPECTED_DIFFERENT_FILES = {
    {"STATISTICAL_COUNTIF.xlsx", "its criteria follow other rules (see the criteria corpus test)"},
};

TEST(MathTextCorpus, StoredResultsAgree) {
    std::vector<CorpusCell> cells;
    std::string why_not;
    // Without corpus cells the test counts as skipped, with the reason shown, and not as failed.
    if (!dump_corpus_cells(cells, why_not)) GTEST_SKIP() << why_not;
    // Stops here on a nearly empty dump, which would otherwise have little to compare and prove
    // nothing.
    ASSERT_GT(cells.size(), 1000u);

    // The word boundary in front and the parenthesis behind make each name match whole: COUNT(
    // matches but COUNTIF( does not, and the DAY inside TODAY( is passed over. A dot is a boundary
    // too, so a prefixed name such as _xlfn.CONCAT( still matches.
    const std::regex ours_re(
        "\\b(SUM|AVERAGE|MIN|MAX|COUNT|PRODUCT|MEDIAN|ABS|INT|SIGN|SQRT|ROUND|ROUNDUP|ROUNDDOWN|TRUNC|MOD|POWER|"
        "EXP|LN|LOG|NORMSDIST|NORMSINV|AND|OR|XOR|ISNUMBER|ISTEXT|ISERROR|ISERR|ISNA|ISLOGICAL|ISBLANK|IFS|CHOOSE|"
        "WEEKDAY|YEAR|MONTH|DAY|DATE|EOMONTH|EDATE|LEFT|MID|LEN|TRIM|UPPER|LOWER|PROPER|SUBSTITUTE|REPT|FIND|"
        "SEARCH|VALUE|CONCATENATE|CONCAT)\\(",
        std::regex::icase);
    CorpusTally tally = check_corpus_formulas(cells, ours_re, expected_differences(), EXPECTED_DIFFERENT_FILES);
    std::printf("corpus: %zu cells checked, %zu not computable here\n", tally.checked, tally.unsupported);
    // Guards against a run that agrees only because almost every formula was counted as
    // unsupported.
    EXPECT_GT(tally.checked, 100u) << tally.unsupported << " cells use functions not served yet or other syntax";
}

}  // namespace
