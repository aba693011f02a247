// Criteria and lookup formulas of the reference workbooks, recomputed and compared with the
// results their authoring program stored (support/corpus_cells.h).
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <regex>

#include "support/corpus_cells.h"

namespace {

// Cells where the stored result follows rules this engine does not have, each with why.
const std::map<std::string, const char*> EXPECTED_DIFFERENCES = {
    {"LOOKUP_AND_REFERENCE_XMATCH.xlsx!Sheet1!D6", "match mode 3 (regular expressions) is not provided"},
    {"LOOKUP_AND_REFERENCE_XMATCH.xlsx!Sheet1!D7", "match mode 3 (regular expressions) is not provided"},
    {"LOOKUP_AND_REFERENCE_HVLOOKUP.xlsx!HLOOKUP!R2", "an Error range-lookup flag reads as FALSE, not passed on"},
    {"LOOKUP_AND_REFERENCE_HVLOOKUP.xlsx!HLOOKUP!N12", "a table that is no range is \"#VALUE!\""},
    {"LOOKUP_AND_REFERENCE_HVLOOKUP.xlsx!HLOOKUP!N14", "a table that is no range is \"#VALUE!\""},
    {"LOOKUP_AND_REFERENCE_HVLOOKUP.xlsx!VLOOKUP!N12", "a table that is no range is \"#VALUE!\""},
    {"LOOKUP_AND_REFERENCE_HVLOOKUP.xlsx!VLOOKUP!N14", "a table that is no range is \"#VALUE!\""},
    {"STATISTICAL_COUNT.xlsx!Sheet1!E13", "a formula cell is never blank, even with an empty-text result"},
    {"STATISTICAL_COUNT.xlsx!Sheet1!F13", "a formula cell is never blank, even with an empty-text result"},
    {"STATISTICAL_COUNT.xlsx!Sheet1!E17", "a single cell arrives as its value, and an empty-text value is blank"},
    {"STATISTICAL_COUNT.xlsx!Sheet1!G17", "a single cell arrives as its value, and an empty-text value is blank"},
};

// Workbooks whose cases probe rules where this engine differs by design, so that nearly
// every cell would need its own entry above.
const std::map<std::string, const char*> EXPECTED_DIFFERENT_FILES = {
    {"STATISTICAL_COUNTIF.xlsx",
     "criteria here follow other rules: number texts compare as numbers, booleans as 1 and 0, error "
     "cells and error criteria never match, formula cells with empty results are not blank"},
};

TEST(LookupCorpus, StoredResultsAgree) {
    std::vector<CorpusCell> cells;
    std::string why_not;
    if (!dump_corpus_cells(cells, why_not)) GTEST_SKIP() << why_not;
    ASSERT_GT(cells.size(), 1000u);

    const std::regex ours_re(
        "\\b(COUNTIFS?|SUMIFS?|AVERAGEIFS?|COUNTA|COUNTBLANK|SUMPRODUCT|MATCH|INDEX|VLOOKUP|HLOOKUP|"
        "_xlfn\\.XLOOKUP|_xlfn\\.XMATCH)\\(",
        std::regex::icase);
    CorpusTally tally = check_corpus_formulas(cells, ours_re, EXPECTED_DIFFERENCES, EXPECTED_DIFFERENT_FILES);
    std::printf("corpus: %zu cells checked, %zu not computable here\n", tally.checked, tally.unsupported);
    EXPECT_GT(tally.checked, 50u) << tally.unsupported << " cells use functions not served yet or other syntax";
}

}  // namespace
